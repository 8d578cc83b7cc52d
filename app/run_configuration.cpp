/*
 * Prepares a batch run before anything is simulated. configureRun applies the configuration file,
 * then each --set KEY=VALUE in order, then an explicit field file, and stops at the first error.
 * environmentLoads then loads the environment file as activation would, so that a bad file is
 * reported before the run starts.
 */
#include "app/run_configuration.hpp"

#include <ostream>
#include <sstream>

#include "rtc/file_search.hpp"
#include "sim/config_file.hpp"
#include "sim/field_file.hpp"

namespace vostrel {

bool configureRun(const std::string& configFile, const std::vector<std::string>& sets,
                  const std::string& field, const char* tool, Configuration& config,
                  std::vector<std::string>& fieldFolders, std::ostream& err) {
    if (!configFile.empty() && !readConfigFile(configFile, config, err)) return false;
    // The field named by the configuration file is kept, so that its folder is searched only if no
    // later --set or --field replaced it.
    const std::string named = config.FieldDataFile;
    for (const std::string& set : sets) {
        const auto eq = set.find('=');
        std::string error;
        if (eq == std::string::npos) {
            err << tool << ": --set " << set << ": expected KEY=VALUE\n";
            return false;
        }
        // The key is the text before the first '=', so "a=b=c" sets a to "b=c".
        if (!setParameter(config, set.substr(0, eq), set.substr(eq + 1), error)) {
            err << tool << ": --set " << set << ": " << error << "\n";
            return false;
        }
    }
    if (!field.empty()) config.FieldDataFile = field;
    if (!configFile.empty() && config.FieldDataFile == named)
        fieldFolders.push_back(rtc::folderOf(configFile));
    return true;
}

bool environmentLoads(const Configuration& config, const std::vector<std::string>& fieldFolders,
                      const char* tool, std::ostream& err) {
    std::ostringstream said;  // a clean load's summary is the simulator's to print
    std::string path;
    const FieldData field = loadFieldFile(config.FieldDataFile, fieldFolders, said, &path);
    if (loadedCleanly(field)) return true;
    err << said.str();
    printStopPlace(path, field, err);
    // The file opened and parsed but was not a clean load, so it is called empty of environment
    // data rather than broken.
    err << tool << ": the environment file " << path << " did not load"
        << (field.opened() && field.ok() ? " (it holds no environment data)" : "")
        << "; nothing was run\n";
    return false;
}

}  // namespace vostrel
