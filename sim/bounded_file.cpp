/*
 * Reads a whole file into a string in 64 KiB chunks, refusing it once more than limit bytes have
 * arrived. Open, size and read failures are reported on err.
 */
#include "sim/bounded_file.hpp"

#include <array>
#include <fstream>
#include <ostream>

namespace vostrel {

std::optional<std::string> readBoundedFile(const std::string& path, std::size_t limit,
                                           const char* what, std::ostream& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << path << ": cannot open " << what << "\n";
        return std::nullopt;
    }
    std::string text;
    std::array<char, 65536> chunk;
    // The loop stops as soon as the text passes limit, so at most limit plus one chunk is read; a
    // file of exactly limit bytes ends on an empty read and is accepted.
    while (text.size() <= limit && in.read(chunk.data(), chunk.size()).gcount() > 0)
        text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) {
        err << path << ": larger than " << (limit >> 20) << " MB (" << limit
            << " bytes), the limit of " << what << "\n";
        return std::nullopt;
    }
    // Reaching end of file sets eof and fail but not bad, so only a real read error is reported
    // here.
    if (in.bad()) {
        err << path << ": cannot read " << what << "\n";
        return std::nullopt;
    }
    return text;
}

}  // namespace vostrel
