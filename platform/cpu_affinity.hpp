#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vostrel {

// Which CPUs a thread may run on, as a sorted list of CPU numbers.
using CpuList = std::vector<int>;

// The CPUs the calling thread may run on now.
CpuList allowedCpus();
// Keeps the calling thread (and the threads and processes it starts from now on) on these
// CPUs. False, with errno set, when the system refuses (none of them is ours to use).
bool keepThreadOn(const CpuList& cpus);

// "0-3,6" and the like, as the kernel writes it in /proc/PID/status; nullopt for anything else,
// an empty list included.
std::optional<CpuList> parseCpuList(const std::string& text);
// The list in the same form, ranges collapsed.
std::string cpuListText(const CpuList& cpus);

// One CPU of the allowed ones, held by this process for as long as the claim lives, so that
// runs of one user started side by side take different CPUs. A claim is an flock() on a file
// per CPU in a directory (the lock goes with the process however it ends).
class CpuClaim {
  public:
    CpuClaim() = default;
    ~CpuClaim();
    CpuClaim(CpuClaim&& other) noexcept;
    CpuClaim& operator=(CpuClaim&& other) noexcept;
    CpuClaim(const CpuClaim&) = delete;
    CpuClaim& operator=(const CpuClaim&) = delete;

    // The first free CPU of `among`, trying `first` first when it is among them; nullopt when
    // every one is held by another claim or the directory cannot be used.
    static std::optional<CpuClaim> take(const std::string& directory, const CpuList& among,
                                        int first = -1);
    // Where a user's claims live: $XDG_RUNTIME_DIR, or the temporary directory, per user.
    static std::string defaultDirectory();

    int cpu() const { return cpu_; }

  private:
    int cpu_ = -1;
    int fd_ = -1;
};

}  // namespace vostrel
