/*
 * Tests the checks made on settings. rtc::satisfiesConstraint and rtc::convertsTo test a value's
 * text against a published constraint or type. The ceilings in parameterConstraints cap the size
 * settings. warnAboutSettings reports values used outside their range. rtc::findFile and
 * loadFieldFile search for the environment file. The constraint cases show the forms understood: a
 * one- or two-sided range and a parenthesised enumeration matched exactly, while any other form
 * accepts everything. Ceilings are checked twice: setParameter refuses a value above one, and
 * settingAboveCeiling reports a field that was set past one directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "rtc/config_constraint.hpp"
#include "rtc/file_search.hpp"
#include "sim/configuration.hpp"
#include "sim/field_file.hpp"
#include "sim/parameter_constraints.hpp"

namespace vostrel {
namespace {

namespace fs = std::filesystem;

// Drops the reason, for cases where only the verdict matters.
bool satisfies(const char* constraint, const char* value) {
    std::string why;
    return rtc::satisfiesConstraint(constraint, value, why);
}

TEST(Constraint, RangesEnumerationsAndUnreadableForms) {
    struct Case {
        const char* constraint;
        const char* value;
        bool satisfied;
    };
    // Strict and inclusive bounds are kept as written. Spaces in the constraint and around the
    // value are ignored, and the variable need not be named x. Enumeration members are trimmed but
    // compared case-sensitively, so "yes" fails (YES,NO).
    for (const Case& c : std::initializer_list<Case>{
             {"x>=0", "0", true},
             {"x>=0", "-0.001", false},
             {"x>0", "0", false},
             {"x<100", " 99.5 ", true},
             {"x<100", "100", false},
             {"0<=x<=100", "100", true},
             {"0 <= x <= 100", "100.5", false},
             {"0<x<=1", "0", false},
             {"-1.5<=value", "-1.5", true},
             {"(YES,NO)", "NO", true},
             {"( 0, 1, 2 )", "2", true},
             {"(YES,NO)", "yes", false},
         })
        EXPECT_EQ(satisfies(c.constraint, c.value), c.satisfied) << c.constraint << " " << c.value;
    // A number is required where a range is given.
    std::string why;
    EXPECT_FALSE(rtc::satisfiesConstraint("x>=0", "wide", why));
    // A non-number is quoted, and the constraint follows in parentheses.
    EXPECT_EQ(why, "\"wide\" is not a number (x>=0)");
    EXPECT_FALSE(rtc::satisfiesConstraint("0<=x<=100", "101", why));
    // A number out of range is given bare, followed by the constraint.
    EXPECT_EQ(why, "101 is outside 0<=x<=100");
    // What cannot be read constrains nothing.
    EXPECT_TRUE(satisfies("", "anything"));
    EXPECT_TRUE(satisfies("x~3", "anything"));
    EXPECT_TRUE(satisfies("[0,1]", "7"));
}

TEST(Constraint, PublishedTypesTakeWholeNumbersNumbersOrAnyText) {
    std::string why;
    // int accepts surrounding spaces but not a fraction. The reason quotes the value and names the
    // type.
    EXPECT_TRUE(rtc::convertsTo("int", " -12 ", why));
    EXPECT_FALSE(rtc::convertsTo("int", "4.5", why));
    EXPECT_EQ(why, "\"4.5\" is not a value of type int");
    // 99999999999 is refused as long, and -1 is refused as unsigned int.
    EXPECT_FALSE(rtc::convertsTo("long", "99999999999", why));
    EXPECT_FALSE(rtc::convertsTo("unsigned int", "-1", why));
    EXPECT_TRUE(rtc::convertsTo("double", "1e-3", why));
    // A unit suffix makes the text no double, while string accepts anything.
    EXPECT_FALSE(rtc::convertsTo("double", "0.5m", why));
    EXPECT_TRUE(rtc::convertsTo("string", "any text", why));
}

TEST(ParameterConstraints, DefaultsSatisfyTheirPublishedRanges) {
    const Configuration defaults;
    for (const ParameterConstraint& c : parameterConstraints()) {
        // Every constrained key must be in the parameter table, and its default text must meet its
        // constraint. So defaults never produce a warning.
        const Parameter* p = findParameter(c.key);
        ASSERT_NE(p, nullptr) << c.key;
        std::string why;
        EXPECT_TRUE(rtc::satisfiesConstraint(c.constraint, p->defaultText, why)) << c.key << why;
    }
}

// Every size has a ceiling, published as its constraint's upper bound: the ceiling passes, the
// next value up is refused by the conversion, naming the key, and by the check at activation.
TEST(ParameterConstraints, SizesAboveTheirCeilingAreRefusedWithTheirKey) {
    int sizes = 0;
    for (const ParameterConstraint& c : parameterConstraints()) {
        // Only constraints with a finite ceiling are counted as sizes.
        if (!std::isfinite(c.ceiling)) continue;
        ++sizes;
        const Parameter* p = findParameter(c.key);
        ASSERT_NE(p, nullptr) << c.key;
        // Whole-number types go one past the ceiling. Doubles go 0.1 % past it, written by
        // to_string with six decimals, which both checks must still read as a number.
        const bool whole = p->type != ParameterType::Double;
        const auto text = [&](double v) {
            return whole ? std::to_string(std::llround(v)) : std::to_string(v);
        };
        const std::string ceiling = text(c.ceiling);
        const std::string above = text(whole ? c.ceiling + 1 : c.ceiling * 1.001);
        std::string why;
        EXPECT_TRUE(rtc::satisfiesConstraint(c.constraint, ceiling, why));
        EXPECT_FALSE(rtc::satisfiesConstraint(c.constraint, above, why)) << c.key;

        Configuration config;
        std::string error;
        // Exactly the ceiling is taken, and it leaves settingAboveCeiling empty.
        EXPECT_TRUE(setParameter(config, c.key, ceiling, error)) << error;
        EXPECT_EQ(settingAboveCeiling(config), "");
        const std::string before = parameterText(config, *p);
        EXPECT_FALSE(setParameter(config, c.key, above, error));
        // rfind from position 0 only matches at the start, so the error must begin with the key
        // and a space.
        EXPECT_EQ(error.rfind(std::string(c.key) + " ", 0), 0u) << error;
        EXPECT_EQ(parameterText(config, *p), before);  // left as it was
    }
    EXPECT_EQ(sizes, 6);  // rays, the local map's sides and scale, two more scales

    Configuration config;
    config.range_data_num = 1000000000;  // as the framework's binding sets it, unchecked
    EXPECT_EQ(settingAboveCeiling(config),
              "range_data_num 1000000000 is above 100000, the most it may be (1<=x<=100000)");
    config = Configuration{};
    config.show_map_scale = 1e9;
    // A double size past its ceiling is reported the same way.
    EXPECT_NE(settingAboveCeiling(config).find("show_map_scale"), std::string::npos);
}

// Three walls from (0,0) to (w,0), (w,h) and (0,h) leave the left side open. The extent is still
// 0..w by 0..h, as the warning below shows.
Environment roomOf(double w, double h) {
    Environment e;
    e.walls.add(Segment::fromPoints({0, 0}, {w, 0}));
    e.walls.add(Segment::fromPoints({w, 0}, {w, h}));
    e.walls.add(Segment::fromPoints({w, h}, {0, h}));
    return e;
}

TEST(SettingWarnings, OneLineForEachSettingUsedAsGivenOutsideItsRange) {
    const Environment room = roomOf(10, 8);
    std::ostringstream none;
    // A default Configuration in a 10 by 8 room prints nothing.
    warnAboutSettings(Configuration{}, room, none);
    EXPECT_EQ(none.str(), "");

    Configuration c;
    c.range_data_num = 0;
    c.range_max_distance = -2.5;
    c.walkingrate_mean = -1;
    c.simulate_skip = 3;
    c.robot_init_x = 12;
    c.robot_tread = -1;  // replaced by its default elsewhere, with a line of its own
    std::ostringstream err;
    warnAboutSettings(c, room, err);
    // One line per setting, in a fixed order unrelated to the order of the assignments above.
    // robot_tread gets none here. A start at x 12 lies past the room's width of 10.
    EXPECT_EQ(err.str(),
              "Warning: walkingrate_mean -1 is outside x>=0: persons draw their walking speeds "
              "around a negative mean.\n"
              "Warning: range_max_distance -2.5 is outside x>=0: no beam can measure anything.\n"
              "Warning: range_data_num 0 is outside 1<=x<=100000: every scan is empty.\n"
              "Warning: simulate_skip 3 is outside (0,1,2): the warm-up waits for the first "
              "person, as with 1.\n"
              "Warning: robot_init_x 12, robot_init_y 1: the robot starts outside the "
              "environment (0..10 by 0..8).\n");
}

TEST(SettingWarnings, BoundaryValuesAndAnEmptyEnvironmentStayQuiet) {
    Configuration c;
    c.range_data_num = 1;
    c.range_max_distance = 0;
    c.walkingrate_mean = 0;
    c.simulate_skip = 2;
    // Each of these sits exactly on its bound, and (10,0) is on the room's edge. Staying quiet
    // shows the bounds are inclusive.
    c.robot_init_x = 10;
    c.robot_init_y = 0;
    std::ostringstream err;
    warnAboutSettings(c, roomOf(10, 8), err);
    // Without walls (the loader has said why) there is no extent to be outside of.
    c.robot_init_x = -50;
    warnAboutSettings(c, Environment{}, err);
    EXPECT_EQ(err.str(), "");
}

class FileSearch : public ::testing::Test {
  protected:
    // The directory is removed before it is created, so files left by an aborted earlier run
    // cannot change what is found.
    void SetUp() override {
        root_ = fs::path(::testing::TempDir()) / "vostrel_file_search";
        fs::remove_all(root_);
        fs::create_directories(root_ / "conf");
        // One wall is enough to make the file a valid environment.
        std::ofstream(root_ / "conf" / "field.txt") << "Walls 0, 0, 4, 0;\n";
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(FileSearch, WorkingDirectoryFirstThenTheNamingFilesFolder) {
    std::vector<std::string> tried;
    const std::string folder = (root_ / "conf").string();
    // The empty folder stands for the working directory, which is tried first. The file is found
    // only in the second folder. tried records both paths, so this assumes no field.txt in the
    // working directory.
    EXPECT_EQ(rtc::findFile("field.txt", {"", folder}, tried),
              (root_ / "conf" / "field.txt").string());
    EXPECT_EQ(tried.size(), 2u);
    EXPECT_EQ(tried[0], (fs::current_path() / "field.txt").string());
    // An absolute name is taken as it is.
    const std::string absolute = (root_ / "nothing.txt").string();
    // An absolute name skips the folders and is the only path tried. A miss returns the empty
    // string, and tried is replaced rather than appended to.
    EXPECT_EQ(rtc::findFile(absolute, {folder}, tried), "");
    EXPECT_EQ(tried, std::vector<std::string>{absolute});
    // Items are joined by commas, with "and" before the last.
    EXPECT_EQ(rtc::listOfPaths({"a", "b", "c"}), "a, b and c");
}

TEST_F(FileSearch, TheLoaderNamesThePathsTriedWhenTheFileIsNowhere) {
    std::ostringstream err;
    const std::string folder = (root_ / "conf").string();
    std::string path;
    // The optional last argument receives the path where the file was found.
    const FieldData found = loadFieldFile("field.txt", {folder}, err, &path);
    EXPECT_TRUE(loadedCleanly(found)) << err.str();
    EXPECT_EQ(path, (root_ / "conf" / "field.txt").string());

    err.str("");
    const FieldData missing = loadFieldFile("gone.txt", {folder}, err);
    EXPECT_FALSE(loadedCleanly(missing));
    // A miss gives the open error with the name as written, then the full paths tried, working
    // directory first.
    EXPECT_NE(err.str().find("Error! File \"gone.txt\" could not open.\n"), std::string::npos);
    EXPECT_NE(err.str().find("The environment file was looked for at " +
                             (fs::current_path() / "gone.txt").string() + " and " +
                             (root_ / "conf" / "gone.txt").string() + ".\n"),
              std::string::npos)
        << err.str();
    // foldersOf takes the folder of each comma-separated file and returns them last file first.
    // Empty input gives no folders.
    EXPECT_EQ(foldersOf("a/one.conf,b/c/two.conf"), (std::vector<std::string>{"b/c", "a"}));
    EXPECT_EQ(foldersOf(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace vostrel
