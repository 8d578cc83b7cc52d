#pragma once
// What the command line and the configuration files settle: the manager's properties, the
// ORB's arguments, and each component's properties. Nothing here ends the process: a fault
// comes back as the message the program prints before it ends.

#include "rtc/properties.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rtc {

struct ManagerConfig {
    coil::Properties properties;
    std::vector<std::string> orbArgs;  // the program's name first
};

// -f FILE, -o KEY:VALUE, -i, -p PORT, -a, -d and -ORBxxx VALUE; without -f the first
// configuration file found of $RTC_MANAGER_CONFIG and the usual places. Nothing, with error
// set, for an unknown option, a missing value, a -f file that is missing (unless -i), or a
// configuration file (rtc.conf or a component's *.config_file) that is too large.
std::optional<ManagerConfig> readManagerConfig(int argc, char** argv, std::string& error);

enum class FileRead { Loaded, Missing, TooLarge };
// Adds the rtc.conf-syntax file's keys to into; for TooLarge, error says so.
FileRead loadConfigFile(const std::string& path, coil::Properties& into, std::string& error);

// "key=value&key=value", each side trimmed.
coil::Properties parseQuery(const std::string& query);

// A component's properties: its factory's profile, the manager's exec_cxt, naming, corba, os,
// logger and sdo nodes, the creation query's arguments, then <category>.<type> and
// <category>.<instance> of the configuration (their config_file too). instanceFor names the
// instance when the arguments do not. A configuration file that is named but missing is
// reported on log and skipped; one too large fails the component (nothing, error set).
std::optional<coil::Properties> componentProperties(
    const coil::Properties& managerConfig, const coil::Properties& profile,
    const coil::Properties& args,
    const std::function<std::string(const std::string& typeName)>& instanceFor, std::ostream& log,
    std::string& error);

}  // namespace rtc
