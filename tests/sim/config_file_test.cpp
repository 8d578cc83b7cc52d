/*
 * Tests readConfigFile, which reads a configuration file into a Configuration and writes its
 * problems to an error stream. Each test writes its text to a temporary file with writeTemp, calls
 * the reader, checks the result, the fields set and the error text, and removes the file. Taken
 * together, the tests expect the following. Only conf.default keys are applied. Other sets,
 * constraint entries and runtime keys pass silently. A bad value or an unknown key leaves the
 * whole Configuration as it was. Each error names the file, the line and the key.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/config_file.hpp"

namespace vostrel {
namespace {

// The file is named after the hash of its text, so tests with different contents get different
// paths in the gtest temp directory. Two tests with identical text would share one file.
std::string writeTemp(const std::string& text) {
    const std::string path = ::testing::TempDir() + "vostrel_conf_" +
                             std::to_string(std::hash<std::string>{}(text)) + ".conf";
    // The unnamed ofstream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path) << text;
    return path;
}

TEST(ConfigFile, ReadsDefaultSetAndSkipsOthers) {
    const std::string path = writeTemp(
        "# comment\n\nconf.default.robot_init_x: 7.25\nconf.default.FieldDataFile = station.txt\n"
        "conf.fast.robot_init_x: 99\nexec_cxt.periodic.rate: 10\n");
    Configuration c;
    std::ostringstream err;
    // ASSERT stops the test on failure and prints the reader's messages, so the field checks never
    // run on a half-read file.
    ASSERT_TRUE(readConfigFile(path, c, err)) << err.str();
    // 7.25 is exact in binary, so exact equality holds. The conf.fast value 99 for the same key
    // was not applied.
    EXPECT_EQ(c.robot_init_x, 7.25);
    // The key is followed by '=' here rather than ':', and both separators are accepted.
    EXPECT_EQ(c.FieldDataFile, "station.txt");
    std::remove(path.c_str());
}

TEST(ConfigFile, BadValueNamesFileLineAndKeyAndChangesNothing) {
    const std::string path =
        writeTemp("conf.default.robot_init_y: 2.0\nconf.default.range_data_num: many\n");
    Configuration c;
    std::ostringstream err;
    EXPECT_FALSE(readConfigFile(path, c, err));
    // Lines count from 1, so the bad value on the second line must appear as the path followed by
    // :2:.
    EXPECT_NE(err.str().find(path + ":2:"), std::string::npos);
    EXPECT_NE(err.str().find("range_data_num"), std::string::npos);
    EXPECT_EQ(c.robot_init_y, 1.0);
    std::remove(path.c_str());
}

TEST(ConfigFile, MissingFileAndUnknownKey) {
    Configuration c;
    std::ostringstream err;
    // A missing file fails, and only the result is checked here, not the message.
    EXPECT_FALSE(readConfigFile("/no/such/file.conf", c, err));
    // A device that never ends is read only up to the limit.
    std::ostringstream endless;
    // /dev/zero never reaches end of file, so this only returns because the reader stops at
    // 1048576 bytes and reports that exact line.
    EXPECT_FALSE(readConfigFile("/dev/zero", c, endless));
    EXPECT_EQ(endless.str(),
              "/dev/zero: larger than 1 MB (1048576 bytes), the limit of a configuration file\n");
    const std::string path = writeTemp("conf.default.robot_speed: 1\n");
    // The value is well formed, but robot_speed is no parameter, so the file is refused. err still
    // holds the first message, and the find looks through both.
    EXPECT_FALSE(readConfigFile(path, c, err));
    EXPECT_NE(err.str().find("robot_speed"), std::string::npos);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace vostrel

namespace vostrel {
namespace {

// Whitespace before the # (spaces on one line, a tab on the other) makes the rest a comment and is
// trimmed from the value. room#2.txt keeps its # because no whitespace precedes it.
TEST(ConfigFile, TrailingCommentsAreDroppedButAHashInsideAValueStays) {
    const std::string path = writeTemp(
        "conf.default.robot_init_x: 7.25   # where the corridor starts\n"
        "conf.default.FieldDataFile: room#2.txt\t# the second room\n");
    Configuration c;
    std::ostringstream err;
    ASSERT_TRUE(readConfigFile(path, c, err)) << err.str();
    EXPECT_EQ(c.robot_init_x, 7.25);
    EXPECT_EQ(c.FieldDataFile, "room#2.txt");
    std::remove(path.c_str());
}

TEST(ConfigFile, EveryUnknownKeyIsNamedWithItsLineAndNothingIsApplied) {
    const std::string path = writeTemp(
        "conf.default.robot_init_x: 7.25\n"
        "robot_init_y: 2\n"                        // the prefix forgotten
        "conf.default.robot_sped: 1\n"             // a typo
        "conf.fast.range_data_num: 3\n"            // another set: fine
        "conf.__constraints__.robot_tread: x>0\n"  // for tools: fine
        "exec_cxt.periodic.rate: 10\n"             // the runtime's: fine
        "port.inport.robotControlInfo.buffer.length: 4\n"
        "vostrel.display.window: NO\n");  // belongs in rtc.conf
    Configuration c;
    std::ostringstream err;
    EXPECT_FALSE(readConfigFile(path, c, err));
    EXPECT_EQ(err.str(),
              path + ":2: unknown key \"robot_init_y\" (write conf.default.robot_init_y)\n" + path +
                  ":3: unknown parameter \"robot_sped\"\n" + path +
                  ":8: unknown key \"vostrel.display.window\"\n");
    EXPECT_EQ(c.robot_init_x, 3.5);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace vostrel
