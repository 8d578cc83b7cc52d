/*
 * Counts transport failures per site and, with echo on, turns them into console lines at most once
 * a second per site. TransportErrorLog keeps counts and timing in one guarded state, with the
 * clock and console sink passed in, while the free functions forward to a single process-wide
 * instance made on first use.
 */
#include "rtc/transport_errors.hpp"

#include "rtc/string_util.hpp"

#include <omniORB4/CORBA.h>

#include <cstdio>

namespace rtc {

TransportErrorLog::TransportErrorLog(Clock clock, Sink sink)
    : clock_(std::move(clock)), sink_(std::move(sink)) {}

void TransportErrorLog::note(const char* site, const char* what) {
    std::string line;
    {
        auto state = state_.lock();
        // operator[] creates the site's entry on its first note.
        Site& s = state->sites[site];
        ++s.count;
        // Counting happens even when echo is off.
        if (!state->echo) {
            return;
        }
        const auto now = clock_();
        // spokenAt 0 means never spoken, so the first error always speaks. Errors at 0, 0.3, 0.7
        // and 1.2 s say "1 so far, 1 since last said", then nothing twice, then "4 so far, 3 since
        // last said".
        if (s.spokenAt != 0 && now - s.lastSpoke < std::chrono::seconds(1)) {
            return;
        }
        line = std::string("transport error at ") + site + ": " + what + " (" +
               std::to_string(s.count) + " so far, " + std::to_string(s.count - s.spokenAt) +
               " since last said)";
        s.spokenAt = s.count;
        s.lastSpoke = now;
    }
    // The sink runs outside the lock, so slow console output does not hold up other threads noting
    // errors.
    sink_(line);
}

std::uint64_t TransportErrorLog::count(const std::string& site) const {
    auto state = state_.lock();
    auto it = state->sites.find(site);
    return it == state->sites.end() ? 0 : it->second.count;
}

std::map<std::string, std::uint64_t> TransportErrorLog::counts() const {
    std::map<std::string, std::uint64_t> out;
    auto state = state_.lock();
    for (const auto& [name, s] : state->sites) {
        out[name] = s.count;
    }
    return out;
}

void TransportErrorLog::setEcho(bool on) {
    state_.lock()->echo = on;
}

namespace {
// Never destroyed: ORB and sender threads may still note errors while the process ends.
TransportErrorLog& processLog() {
    static auto* log = new TransportErrorLog(
        [] { return std::chrono::steady_clock::now(); },
        [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    return *log;
}
}  // namespace

void noteTransportError(const char* site, const CORBA::Exception& error) {
    processLog().note(site, error._name());
}

void noteTransportError(const char* site, const char* what) {
    processLog().note(site, what);
}

std::uint64_t transportErrorCount(const std::string& site) {
    return processLog().count(site);
}

std::map<std::string, std::uint64_t> transportErrorCounts() {
    return processLog().counts();
}

void setTransportErrorEcho(bool on) {
    processLog().setEcho(on);
}

bool echoesTransportErrors(std::string_view logLevel) {
    // " Debug " becomes "debug" and asks for echo; "INFO" does not.
    const std::string level = toLower(trim(std::string(logLevel)));
    return level == "debug" || level == "trace" || level == "verbose" || level == "paranoid";
}

}  // namespace rtc
