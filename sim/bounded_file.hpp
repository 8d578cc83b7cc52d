#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>

namespace vostrel {

// Limits of the small text files a run reads besides the environment.
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{1} << 20;    // 1 MB
inline constexpr std::size_t kMaxCommandFileBytes = std::size_t{64} << 20;  // 64 MB

// Reads the whole file at `path`, at most `limit` bytes: a device or pipe that never ends
// (/dev/zero) is read only that far. When the file cannot be opened or is larger, says so on
// `err`, naming the file, the limit and `what` it is ("a command file"), and gives nullopt.
std::optional<std::string> readBoundedFile(const std::string& path, std::size_t limit,
                                           const char* what, std::ostream& err);

}  // namespace vostrel
