#pragma once
// What every example controller process does around its component: the profile it registers
// (identity, parameters with their defaults, and types and ranges where given), one instance,
// --help, and the manager in blocking mode.

#include <span>

#include "rtc/rtc.hpp"

namespace example {

struct Param {
    const char* name;
    const char* value;                 // the default, as text
    const char* type = nullptr;        // conf.__type__, e.g. "double"
    const char* constraint = nullptr;  // conf.__constraints__, e.g. "0<=x<=3"
};

// Registers the component type (category "example") and creates one instance; aborts when
// that fails, as there is nothing to run then.
void registerController(RTC::Manager* manager, const char* type, const char* description,
                        std::span<const Param> params, RTC::RtcNewFunc create,
                        RTC::RtcDeleteFunc destroy);

// Prints usage for --help or -h; otherwise runs the manager with init until it ends.
int runController(int argc, char** argv, const char* usage, RTC::ModuleInitProc init);

}  // namespace example
