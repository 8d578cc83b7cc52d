#pragma once
// Transport failures the runtime carries on after (a peer gone, a port deleted meanwhile, a
// naming server down) go through one place instead of an empty catch: each is counted by the
// site that met it, and with echo on (logger.log_level DEBUG or finer) each site says so on
// the console at most once a second, with its count since it last spoke.

#include "platform/guarded.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace CORBA {
class Exception;
}

namespace rtc {

// site: a short fixed text naming the call that failed, e.g. "out-port push".
void noteTransportError(const char* site, const CORBA::Exception& error);
// For failures that are not CORBA exceptions (a nil reference where one was expected).
void noteTransportError(const char* site, const char* what);

std::uint64_t transportErrorCount(const std::string& site);
std::map<std::string, std::uint64_t> transportErrorCounts();
void setTransportErrorEcho(bool on);
// Whether a logger.log_level asks for the echo: DEBUG, TRACE, VERBOSE or PARANOID.
bool echoesTransportErrors(std::string_view logLevel);

// The counting and the rate of the echo, apart from the process's console and clock.
class TransportErrorLog {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(const std::string& line)>;
    TransportErrorLog(Clock clock, Sink sink);

    void note(const char* site, const char* what);
    std::uint64_t count(const std::string& site) const;
    std::map<std::string, std::uint64_t> counts() const;
    void setEcho(bool on);

  private:
    struct Site {
        std::uint64_t count = 0;
        std::uint64_t spokenAt = 0;  // count when the site last spoke
        std::chrono::steady_clock::time_point lastSpoke{};
    };
    struct State {
        std::map<std::string, Site> sites;
        bool echo = false;
    };
    Clock clock_;
    Sink sink_;
    vostrel::Guarded<State> state_;
};

}  // namespace rtc
