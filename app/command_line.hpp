#pragma once

#include <CLI/CLI.hpp>

#include <limits>
#include <optional>

namespace vostrel {

// Parses the command line. --help prints the help and gives 0; any other error is printed with
// the parser's words and gives 1, the exit code every tool documents for a bad command line
// (the parser's own codes, 100 and up, mean nothing to a caller). nullopt: go on.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 1;
    }
}

// A count from 0 to the largest int, with bounds a reader can take in (the parser's
// NonNegativeNumber names the largest double, 309 digits).
inline CLI::Range countRange() {
    return CLI::Range(0, std::numeric_limits<int>::max());
}

}  // namespace vostrel
