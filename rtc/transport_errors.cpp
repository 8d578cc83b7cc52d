#include "rtc/transport_errors.hpp"

#include <omniORB4/CORBA.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace rtc {
namespace {

struct Site {
    std::uint64_t count = 0;
    std::uint64_t spokenAt = 0;  // count when the site last spoke
    std::chrono::steady_clock::time_point lastSpoke{};
};

std::mutex sitesMutex;
std::map<std::string, Site> sites;  // guarded by sitesMutex
std::atomic<bool> echo{false};

void note(const char* site, const char* what) {
    const auto now = std::chrono::steady_clock::now();
    std::uint64_t count = 0;
    std::uint64_t since = 0;
    {
        std::lock_guard<std::mutex> lock(sitesMutex);
        Site& s = sites[site];
        ++s.count;
        if (!echo.load(std::memory_order_relaxed) ||
            (s.spokenAt != 0 && now - s.lastSpoke < std::chrono::seconds(1)))
            return;
        since = s.count - s.spokenAt;
        count = s.count;
        s.spokenAt = s.count;
        s.lastSpoke = now;
    }
    std::fprintf(stderr, "transport error at %s: %s (%llu so far, %llu since last said)\n", site,
                 what, static_cast<unsigned long long>(count),
                 static_cast<unsigned long long>(since));
}

}  // namespace

void noteTransportError(const char* site, const CORBA::Exception& error) {
    note(site, error._name());
}

void noteTransportError(const char* site, const char* what) {
    note(site, what);
}

std::uint64_t transportErrorCount(const std::string& site) {
    std::lock_guard<std::mutex> lock(sitesMutex);
    auto it = sites.find(site);
    return it == sites.end() ? 0 : it->second.count;
}

std::map<std::string, std::uint64_t> transportErrorCounts() {
    std::lock_guard<std::mutex> lock(sitesMutex);
    std::map<std::string, std::uint64_t> out;
    for (const auto& [name, s] : sites)
        out[name] = s.count;
    return out;
}

void setTransportErrorEcho(bool on) {
    echo.store(on, std::memory_order_relaxed);
}

}  // namespace rtc
