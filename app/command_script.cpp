/*
 * Parses a size-bounded command file of "CYCLE VX VA" lines into a CommandScript, stopping at the
 * first bad line with PATH:LINE on err.
 */
#include "app/command_script.hpp"

#include <ostream>
#include <sstream>

#include "sim/bounded_file.hpp"

namespace vostrel {

std::optional<CommandScript> readCommandScript(const std::string& path, std::ostream& err) {
    const auto text = readBoundedFile(path, kMaxCommandFileBytes, "a command file", err);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    CommandScript script;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        int cycle = 0;
        VelocityCommand c;
        std::string rest;
        if (!(fields >> cycle)) {
            // A line left with only spaces, tabs or \r after its comment is removed is skipped;
            // anything else that does not start with a number is an error.
            if (fields.eof() && line.find_first_not_of(" \t\r") == std::string::npos) continue;
            err << path << ":" << lineNo << ": expected \"CYCLE VX VA\"\n";
            return std::nullopt;
        }
        // Extra fields and cycles below 1 are refused; "5 0.2 0.1" sets cycle 5.
        if (!(fields >> c.vx >> c.va) || (fields >> rest) || cycle < 1) {
            err << path << ":" << lineNo << ": expected \"CYCLE VX VA\" with CYCLE >= 1\n";
            return std::nullopt;
        }
        // A later line for the same cycle replaces the earlier one.
        script[cycle] = c;
    }
    return script;
}

}  // namespace vostrel
