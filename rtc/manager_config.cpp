/*
 * Builds the manager's properties from built-in defaults, a configuration file, system facts and
 * command-line overrides, in that order, and derives the ORB's arguments from the result.
 * readManagerConfig drives this, and every file goes through loadConfigFile, which caps the size
 * so an endless file fails instead of filling memory. componentProperties later layers a
 * component's profile, selected manager nodes, creation arguments and the per-type and
 * per-instance configuration, including their own files. Faults come back as an empty optional
 * with the error string set, never by ending the process.
 */
#include "rtc/manager_config.hpp"

#include "rtc/file_search.hpp"
#include "rtc/string_util.hpp"

#include <sys/utsname.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

namespace rtc {
namespace {

// Alternating keys and values: the starting properties before any file or option is applied.
const char* const kDefaults[] = {
    "corba.nameservers",
    "localhost",
    "corba.id",
    "omniORB",
    "naming.enable",
    "YES",
    "naming.type",
    "corba",
    "naming.formats",
    "%h.host_cxt/%n.rtc",
    "naming.update.enable",
    "YES",
    "naming.update.interval",
    "10.0",
    "naming.update.rebind",
    "NO",
    "exec_cxt.periodic.type",
    "PeriodicExecutionContext",
    "exec_cxt.periodic.rate",
    "1000",
    "exec_cxt.sync_transition",
    "YES",
    "exec_cxt.transition_timeout",
    "0.5",
    "manager.instance_name",
    "manager",
    "manager.components.naming_policy",
    "process_unique",
    "manager.shutdown_on_nortcs",
    "YES",
    "logger.enable",
    "NO",
    "",
};

// Tried in this order after $RTC_MANAGER_CONFIG when no -f is given; the first that loads is used.
const char* const kConfigSearch[] = {"./rtc.conf", "/etc/rtc.conf", "/etc/rtc/rtc.conf",
                                     "/usr/local/etc/rtc.conf", "/usr/local/etc/rtc/rtc.conf"};

// The most a configuration file may hold: a device that never ends (/dev/zero) is read only
// this far instead of until the memory runs out.
constexpr std::size_t kMaxConfigFileBytes = std::size_t{1} << 20;

void addSystemKeys(coil::Properties& config) {
    struct utsname uts {};
    // When uname fails the os.* keys are left out; manager.pid is set either way.
    if (::uname(&uts) == 0) {
        config.setProperty("os.name", uts.sysname);
        config.setProperty("os.release", uts.release);
        config.setProperty("os.version", uts.version);
        config.setProperty("os.arch", uts.machine);
        config.setProperty("os.hostname", uts.nodename);
    }
    config.setProperty("manager.pid", std::to_string(::getpid()));
}

// corba.endpoints / corba.endpoint and corba.args as ORB options.
void addOrbOptions(const coil::Properties& config, std::vector<std::string>& orbArgs) {
    // corba.endpoints come before corba.endpoint; each becomes -ORBendPoint plus an address: "all"
    // gives "giop:tcp::", "host" without a colon gives "giop:tcp:host:", and ":2810" from -p 2810
    // gives "giop:tcp::2810".
    std::vector<std::string> endpoints = split(config.getProperty("corba.endpoints"), ',');
    for (const auto& ep : split(config.getProperty("corba.endpoint"), ',')) {
        endpoints.push_back(ep);
    }
    for (const auto& ep : endpoints) {
        orbArgs.push_back("-ORBendPoint");
        if (toLower(ep) == "all") {
            orbArgs.push_back("giop:tcp::");
        } else {
            orbArgs.push_back("giop:tcp:" + (ep.find(':') == std::string::npos ? ep + ":" : ep));
        }
    }
    // corba.args is split on whitespace, each word a separate ORB argument.
    std::istringstream extra(config.getProperty("corba.args"));
    std::string token;
    while (extra >> token) {
        orbArgs.push_back(token);
    }
}

// A component configuration file named relative to the working directory, or else to the
// rtc.conf naming it; empty when neither has it.
std::string findComponentFile(const coil::Properties& managerConfig, const std::string& file,
                              std::vector<std::string>& tried) {
    return findFile(file, {folderOf(managerConfig.getProperty("config_file"))}, tried);
}

// The component configuration files that rtc.conf names and that exist must be readable
// before any component is made: one without end stops the program at start.
bool componentFilesFit(const coil::Properties& config, std::string& error) {
    const std::string suffix = ".config_file";
    for (const auto& key : config.propertyNames()) {
        // Only keys longer than the suffix and ending in it count, such as
        // "example.Foo.config_file"; the manager's own "config_file" is shorter than the suffix
        // and is skipped.
        if (key.size() <= suffix.size() ||
            key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        std::vector<std::string> tried;
        const std::string found = findComponentFile(config, config.getProperty(key), tried);
        coil::Properties ignored;
        // Only an oversized file fails here; a missing one is left for componentProperties to
        // report.
        if (!found.empty() && loadConfigFile(found, ignored, error) == FileRead::TooLarge) {
            return false;
        }
    }
    return true;
}

}  // namespace

FileRead loadConfigFile(const std::string& path, coil::Properties& into, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened counts as Missing, with error left untouched.
    if (!in) {
        return FileRead::Missing;
    }
    // Reading one byte past the limit tells an oversized file apart: a file of exactly 1048576
    // bytes loads, one of 1048577 gives TooLarge.
    std::string text(kMaxConfigFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxConfigFileBytes) {
        error = path + ": larger than 1 MB (" + std::to_string(kMaxConfigFileBytes) +
                " bytes), the limit of a configuration file";
        return FileRead::TooLarge;
    }
    std::istringstream lines(text);
    into.load(lines);
    return FileRead::Loaded;
}

coil::Properties parseQuery(const std::string& query) {
    coil::Properties props;
    for (const auto& pair : split(query, '&')) {
        auto eq = pair.find('=');
        // A pair without '=' is dropped: "a=1&b" gives only a=1.
        if (eq != std::string::npos) {
            props.setProperty(trim(pair.substr(0, eq)), trim(pair.substr(eq + 1)));
        }
    }
    return props;
}

std::optional<ManagerConfig> readManagerConfig(int argc, char** argv, std::string& error) {
    ManagerConfig out;
    coil::Properties& config = out.properties;
    config = coil::Properties(kDefaults);
    std::string file;
    bool ignoreMissing = false;
    std::vector<std::pair<std::string, std::string>> overrides;
    // The program name goes first, as the ORB's argv[0].
    out.orbArgs.push_back(argc > 0 ? argv[0] : "rtc");
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A value-taking option with no following argument falls through to the error branch
        // below.
        if (arg == "-f" && i + 1 < argc) {
            file = argv[++i];
        } else if (arg == "-i") {
            ignoreMissing = true;
        } else if (arg == "-o" && i + 1 < argc) {
            std::string kv = argv[++i];
            auto colon = kv.find(':');
            if (colon != std::string::npos) {
                // An -o value without a colon is ignored.
                overrides.emplace_back(trim(kv.substr(0, colon)), trim(kv.substr(colon + 1)));
            }
        } else if (arg == "-p" && i + 1 < argc) {
            // -p 2810 becomes corba.endpoints=:2810, which addOrbOptions turns into an endpoint on
            // every interface.
            overrides.emplace_back("corba.endpoints", std::string(":") + argv[++i]);
        } else if (arg == "-a") {
            overrides.emplace_back("manager.corba_servant", "NO");
        } else if (arg == "-d") {
            overrides.emplace_back("manager.is_master", "YES");
        } else if (arg.rfind("-ORB", 0) == 0 && i + 1 < argc) {
            out.orbArgs.push_back(arg);
            out.orbArgs.push_back(argv[++i]);
        } else {
            // A typo would otherwise start the process with settings nobody asked for.
            const std::string self = argc > 0 ? std::string(argv[0]) : std::string("rtc");
            // With no '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole name is
            // kept.
            const std::string name = self.substr(self.find_last_of('/') + 1);
            const bool takesValue =
                arg == "-f" || arg == "-o" || arg == "-p" || arg.rfind("-ORB", 0) == 0;
            error = name + ": " + (takesValue ? "missing value after " : "unknown option ") + arg +
                    "; see " + name + " --help";
            return std::nullopt;
        }
    }

    // With -f, a missing file is fatal unless -i was given; with -i, config_file still records the
    // name.
    if (!file.empty()) {
        const FileRead read = loadConfigFile(file, config, error);
        if (read == FileRead::TooLarge) {
            return std::nullopt;
        }
        if (read == FileRead::Missing && !ignoreMissing) {
            error = "configuration file " + file + " not found";
            return std::nullopt;
        }
        config.setProperty("config_file", file);
    } else {
        // Without -f, the environment's file comes first, then the fixed list: Missing moves on,
        // TooLarge stops everything, the first Loaded wins; if none loads, config_file stays unset
        // and the defaults alone apply.
        const char* env = std::getenv("RTC_MANAGER_CONFIG");
        std::vector<std::string> candidates;
        if (env != nullptr && *env != '\0') {
            candidates.emplace_back(env);
        }
        candidates.insert(candidates.end(), std::begin(kConfigSearch), std::end(kConfigSearch));
        for (const auto& path : candidates) {
            const FileRead read = loadConfigFile(path, config, error);
            if (read == FileRead::TooLarge) {
                return std::nullopt;
            }
            if (read == FileRead::Loaded) {
                config.setProperty("config_file", path);
                break;
            }
        }
    }

    // Overrides go last, so -o, -p, -a and -d beat both the file and the system keys.
    addSystemKeys(config);
    for (const auto& [key, value] : overrides) {
        config.setProperty(key, value);
    }
    // Checked after the overrides, so a component file named by -o is checked too.
    if (!componentFilesFit(config, error)) {
        return std::nullopt;
    }
    // ORB options come from the final properties, overrides included.
    addOrbOptions(config, out.orbArgs);
    return out;
}

std::optional<coil::Properties> componentProperties(
    const coil::Properties& managerConfig, const coil::Properties& profile,
    const coil::Properties& args,
    const std::function<std::string(const std::string& typeName)>& instanceFor, std::ostream& log,
    std::string& error) {
    // Merged in this order: profile, the manager's nodes, manager.instance_name, then the creation
    // arguments.
    coil::Properties props = profile;
    for (const char* node : {"exec_cxt", "naming", "corba", "os", "logger", "sdo"}) {
        if (const coil::Properties* n = managerConfig.findNode(node)) {
            props.getNode(node) << *n;
        }
    }
    props.setProperty("manager.instance_name", managerConfig.getProperty("manager.instance_name"));
    props << args;

    const std::string category = props.getProperty("category");
    const std::string typeName = props.getProperty("type_name");
    std::string loaded;
    // Applies one configuration level: its config_file's contents first, then its inline keys;
    // false only when the file is too large.
    auto applyLevel = [&](const std::string& key) {
        const coil::Properties* node = managerConfig.findNode(key);
        if (node == nullptr) {
            return true;
        }
        std::string file = node->getProperty("config_file");
        if (!file.empty()) {
            // Named relative to the working directory, or else to the rtc.conf naming it.
            std::vector<std::string> tried;
            const std::string found = findComponentFile(managerConfig, file, tried);
            coil::Properties fromFile;
            const FileRead read =
                found.empty() ? FileRead::Missing : loadConfigFile(found, fromFile, error);
            if (read == FileRead::TooLarge) {
                return false;
            }
            if (read == FileRead::Loaded) {
                props << fromFile;
                loaded += (loaded.empty() ? "" : ",") + found;
            } else {
                // A named file that is missing is logged with the paths tried and does not fail
                // the component.
                log << "component configuration file " << file << " not found (looked at "
                    << listOfPaths(tried) << ")" << std::endl;
            }
        }
        // config_file is removed from the inline copy so the path itself is not merged; the
        // result's config_file is set at the end to the files actually loaded.
        coil::Properties inline_ = *node;
        inline_.removeNode("config_file");
        props << inline_;
        return true;
    };
    // The type level comes first, e.g. category "example" and type "Foo" read example.Foo; an
    // instance_name it sets is then used for the instance level.
    if (!applyLevel(category + "." + typeName)) {
        return std::nullopt;
    }
    std::string instance = props.getProperty("instance_name");
    // instanceFor is called only when neither the profile, the arguments nor the type level named
    // the instance.
    if (instance.empty()) {
        instance = instanceFor(typeName);
    }
    props.setProperty("instance_name", instance);
    if (!applyLevel(category + "." + instance)) {
        return std::nullopt;
    }
    // A comma-separated list of the files loaded at both levels, empty when none was.
    props.setProperty("config_file", loaded);
    return props;
}

}  // namespace rtc
