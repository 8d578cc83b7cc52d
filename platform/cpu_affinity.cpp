/*
 * Reads and sets the calling thread's CPU affinity with sched_getaffinity and sched_setaffinity,
 * and converts CPU lists to and from the kernel's comma-and-range text. It also claims one CPU per
 * process by holding a non-blocking exclusive flock on a lock file for that CPU. Parsed lists come
 * back sorted and free of duplicates, which is the shape cpuListText needs to collapse runs into
 * ranges. A CpuClaim owns the descriptor of its lock file, and closing it on destruction or
 * move-assignment frees the CPU for other processes.
 */
#include "platform/cpu_affinity.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace vostrel {

CpuList allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CpuList cpus;
    // Pid 0 means the calling thread; on failure the result is an empty list.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

bool keepThreadOn(const CpuList& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cpus) {
        // CPU_SET has room only for 0..CPU_SETSIZE-1, so any other number fails the whole call
        // before the affinity is touched.
        if (c < 0 || c >= CPU_SETSIZE) {
            errno = EINVAL;
            return false;
        }
        CPU_SET(c, &set);
    }
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

std::optional<CpuList> parseCpuList(const std::string& text) {
    CpuList cpus;
    const char* at = text.data();
    const char* const end = at + text.size();
    // Reads one decimal number and moves past it only on success. A minus sign parses but n < 0
    // rejects it, and a leading space fails from_chars outright.
    const auto number = [&](int& n) {
        const auto [next, ec] = std::from_chars(at, end, n);
        if (ec != std::errc{} || n < 0 || n >= CPU_SETSIZE) return false;
        at = next;
        return true;
    };
    while (at != end) {
        int from = 0;
        if (!number(from)) return std::nullopt;
        int to = from;
        if (at != end && *at == '-') {
            ++at;
            if (!number(to) || to < from) return std::nullopt;
        }
        for (int c = from; c <= to; ++c) cpus.push_back(c);
        // After a number or range only a comma may follow, and a trailing comma fails: "0-3,6"
        // passes, while "0-3," and "0 3" give nullopt.
        if (at != end && (*at != ',' || ++at == end)) return std::nullopt;
    }
    if (cpus.empty()) return std::nullopt;
    // Overlapping pieces such as "2-4,3" collect 2,3,4,3; sorting and unique leave 2,3,4.
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

std::string cpuListText(const CpuList& cpus) {
    std::string text;
    // Walks runs of consecutive numbers. For 0,1,2,3,6, i=0 stretches j to 3 and writes "0-3",
    // then i=4 writes ",6".
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
        if (!text.empty()) text += ',';
        text += std::to_string(cpus[i]);
        if (j > i) text += '-' + std::to_string(cpus[j]);
        i = j + 1;
    }
    return text;
}

CpuClaim::~CpuClaim() {
    if (fd_ >= 0) ::close(fd_);
}

// Both members start at -1 from their initializers, so the move assignment finds no descriptor to
// close.
CpuClaim::CpuClaim(CpuClaim&& other) noexcept {
    *this = std::move(other);
}

CpuClaim& CpuClaim::operator=(CpuClaim&& other) noexcept {
    if (this != &other) {
        // Releases the lock this claim holds before taking over the other's; the source is left at
        // -1 so its destructor closes nothing.
        if (fd_ >= 0) ::close(fd_);
        cpu_ = std::exchange(other.cpu_, -1);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::optional<CpuClaim> CpuClaim::take(const std::string& directory, const CpuList& among,
                                       int first) {
    // An existing directory is accepted as it is; the 0700 mode applies only when the directory is
    // created here.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    CpuList order = among;
    const auto at = std::find(order.begin(), order.end(), first);
    // Keeps the order of among but starts at first: among 0,1,2,3 with first 2 tries 2,3,0,1.
    if (at != order.end()) std::rotate(order.begin(), at, order.end());
    for (const int cpu : order) {
        const std::string path = directory + "/cpu" + std::to_string(cpu) + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A file that cannot be opened ends the whole search rather than moving on to the next
        // CPU.
        if (fd < 0) return std::nullopt;
        // With LOCK_NB, a lock held elsewhere fails at once and the next CPU is tried. On success
        // the descriptor stays open inside the claim, which keeps the lock held.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            CpuClaim claim;
            claim.cpu_ = cpu;
            claim.fd_ = fd;
            return claim;
        }
        ::close(fd);
    }
    return std::nullopt;
}

std::string CpuClaim::defaultDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime directory is already per user; the temporary fallback is shared, so the uid
    // keeps different users' claims apart.
    if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/vostrel-cpus";
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    return base + "/vostrel-cpus-" + std::to_string(::getuid());
}

}  // namespace vostrel
