// The goal task end to end: vostrel-sim and vostrel-run end the run at the goal and report how.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/rtc/rtc_test_env.hpp"

namespace {

// Root of the source tree, for the example field and configuration.
const std::string kSource = VOSTREL_SOURCE_DIR;

// Parses a metrics file the run must have written; the parse fails if it is missing or not JSON.
nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

TEST(GoalRun, VostrelSimEndsAtTheGoalOrAsATimeout) {
    // A fresh temp directory for the three metrics files.
    const std::string dir = rtctest::makeTempDir();
    // The office robot faces 200 degrees; a goal 1 m ahead of it along that line.
    const std::string common = std::string(VOSTREL_SIM) + " --field " + kSource +
                               "/examples/office.txt --config " + kSource +
                               "/examples/vostrel_office.conf --no-images --quiet --seed 4 "
                               "--velocity 0.5,0 --max-seconds 20 --metrics " +
                               dir;
    // A goal with radius 0.2 m, which the run reaches well inside its 20 s.
    ASSERT_EQ(rtctest::runCommand(common + "/reach.json --goal 1.06,2.958,0.2").first, 0);
    const auto reach = readJson(dir + "/reach.json");
    EXPECT_EQ(reach["termination"], "goal");
    EXPECT_EQ(reach["success"], true);
    EXPECT_LT(reach["cycles"].get<int>(), 60) << "the run ended at the goal";
    // time_to_goal_s is the cycle count times the 0.1 s cycle.
    EXPECT_NEAR(reach["time_to_goal_s"].get<double>(), reach["cycles"].get<int>() * 0.1, 1e-9);
    EXPECT_EQ(reach["goal"]["radius_m"], 0.2);

    // A goal given without a radius that the robot does not reach within --max-seconds.
    ASSERT_EQ(rtctest::runCommand(common + "/miss.json --goal 20,10").first, 0);
    const auto miss = readJson(dir + "/miss.json");
    EXPECT_EQ(miss["termination"], "timeout");
    EXPECT_EQ(miss["success"], false);
    EXPECT_EQ(miss["cycles"], 200) << "--max-seconds 20 at 100 ms";
    // A run that misses gets an spl of 0.
    EXPECT_EQ(miss["spl"], 0.0);
    // A malformed goal is refused, naming the part that is not a number; 2>&1 brings the message
    // into the output.
    EXPECT_NE(rtctest::runCommand(common + "/bad.json --goal 1,x 2>&1")
                  .second.find("--goal 1,x: 'x' is not a number"),
              std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(GoalRun, TheNavigatorCrossesTheOfficeAndVostrelRunStopsThere) {
    const std::string dir = rtctest::makeTempDir();
    // The controller named by a path relative to the working directory, as one types it.
    const std::filesystem::path navigator(NAVIGATOR);
    // The command changes to NAVIGATOR's grandparent directory and names the controller as
    // parent/file, a path relative to it.
    const auto [code, output] = rtctest::runCommand(
        "cd " + navigator.parent_path().parent_path().string() + " && " + VOSTREL_RUN +
        " --controller " + (navigator.parent_path().filename() / navigator.filename()).string() +
        " --field " + kSource + "/examples/office.txt --config " + kSource +
        "/examples/vostrel_office.conf --goal 22,2 --max-seconds 90 --seed 3 "
        "--threads 1 --metrics " +
        dir + "/m.json --logs " + dir + "/logs 2>&1");
    ASSERT_EQ(code, 0) << output;
    const auto m = readJson(dir + "/m.json");
    EXPECT_EQ(m["termination"], "goal") << output;
    // Under 90 s at 100 ms per cycle, so the run stopped at the goal before the time limit.
    EXPECT_LT(m["cycles"].get<int>(), 900);
    // The controller process was started and ran.
    EXPECT_EQ(m["controller"]["status"], "ran");
    // vostrel-run also prints the outcome in its summary on the console.
    EXPECT_NE(output.find("outcome                       : goal, success yes"), std::string::npos)
        << output;
    std::filesystem::remove_all(dir);
}

}  // namespace
