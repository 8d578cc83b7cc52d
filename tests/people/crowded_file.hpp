#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace vostrel::test {

// A copy of an environment file with every entrance admitting somebody about every `interval`
// seconds; its path, in the test's temporary folder.
inline std::string crowded(const std::string& path, const std::string& interval) {
    std::ifstream in(path);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto begin = text.find("Entrance");
    const auto end = text.find('}', begin);
    const std::string block =
        std::regex_replace(text.substr(begin, end - begin),
                           std::regex(R"(,\s*[0-9.]+,\s*[0-9.]+;)"), ", " + interval + ", 0.05;");
    text.replace(begin, end - begin, block);
    const std::string out = ::testing::TempDir() + "crowded_" + std::to_string(text.size());
    std::ofstream(out) << text;
    return out;
}

}  // namespace vostrel::test
