#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "sim/configuration.hpp"

namespace vostrel {

// The component's parameters of a batch run, as vostrel-sim and vostrel-run take them:
// `configFile` first, then every KEY=VALUE of `sets` in order, then `field`. A FieldDataFile
// named by the configuration file may lie next to it: that folder is added to `fieldFolders`.
// Errors name `tool`, the option and the key on `err`; false then.
bool configureRun(const std::string& configFile, const std::vector<std::string>& sets,
                  const std::string& field, const char* tool, Configuration& config,
                  std::vector<std::string>& fieldFolders, std::ostream& err);

// Loads the environment file as activation will and says whether it loaded cleanly; if not,
// prints the loader's messages and the place where loading stopped (FILE:LINE:COLUMN) on `err`,
// then one line naming `tool` and the file. A successful load prints nothing.
bool environmentLoads(const Configuration& config, const std::vector<std::string>& fieldFolders,
                      const char* tool, std::ostream& err);

}  // namespace vostrel
