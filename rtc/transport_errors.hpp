#pragma once
// Transport failures the runtime carries on after (a peer gone, a port deleted meanwhile, a
// naming server down) go through one place instead of an empty catch: each is counted by the
// site that met it, and with echo on (logger.log_level DEBUG or finer) each site says so on
// the console at most once a second, with its count since it last spoke.

#include <cstdint>
#include <map>
#include <string>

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

}  // namespace rtc
