// The stepped run and its parallel worlds without Python: these run under the sanitizers too.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "python/vector_run.hpp"

namespace vostrel {
namespace {

// Builds a fresh configuration from the station example with the robot at (20, 3) and
// simulate_skip 2, so no two runs share one.
Configuration station() {
    Configuration config;
    config.FieldDataFile = std::string(VOSTREL_SOURCE_DIR) + "/examples/station.txt";
    applySettings(config,
                  {{"robot_init_x", "20.0"}, {"robot_init_y", "3.0"}, {"simulate_skip", "2"}});
    return config;
}

double command(std::size_t world, int cycle, int which) {
    // The first command is 0.2 + 0.1·world (world 2 gets 0.4) and the second is 0.3·sin(cycle +
    // world), so every world's commands differ and change each cycle.
    return which == 0 ? 0.2 + 0.1 * static_cast<double>(world) : 0.3 * std::sin(cycle + world);
}

// Uses exact equality with no tolerance: a world stepped in the vector must reproduce its
// standalone run value for value.
void expectSameOutputs(const CycleOutputs& a, const CycleOutputs& b, const std::string& where) {
    EXPECT_EQ(a.robotState.data.x, b.robotState.data.x) << where;
    EXPECT_EQ(a.robotState.data.y, b.robotState.data.y) << where;
    EXPECT_EQ(a.robotState.data.heading, b.robotState.data.heading) << where;
    EXPECT_EQ(a.rangeData.data.distance, b.rangeData.data.distance) << where;
    ASSERT_EQ(a.persons.data.size(), b.persons.data.size()) << where;
    for (std::size_t i = 0; i < a.persons.data.size(); ++i) {
        EXPECT_EQ(a.persons.data[i].x, b.persons.data[i].x) << where;
        EXPECT_EQ(a.persons.data[i].y, b.persons.data[i].y) << where;
    }
}

// oneTBB hands the worlds to its threads inside its uninstrumented library, so the
// sanitizer sees none of the ordering and reports the worlds' own data; ASan runs these.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_THREAD_SANITIZER() \
    GTEST_SKIP() << "worlds on oneTBB's threads: not checkable under ThreadSanitizer"
#else
// Expands to a no-op statement, so the macro call still compiles when nothing is skipped.
#define SKIP_UNDER_THREAD_SANITIZER() (void)0
#endif

TEST(VectorRun, WorldsSteppedTogetherAreTheRunsOfTheirSeedsAlone) {
    SKIP_UNDER_THREAD_SANITIZER();
    const std::vector<std::uint32_t> seeds{3, 4, 5, 6};
    // Each of the four seeded worlds is paired with a standalone SteppedRun built from the same
    // configuration, second argument and seed.
    VectorRun together(station(), 100, seeds, 2);
    std::vector<std::unique_ptr<SteppedRun>> alone;
    for (std::uint32_t seed : seeds)
        alone.push_back(std::make_unique<SteppedRun>(station(), 100, seed));
    for (int cycle = 1; cycle <= 12; ++cycle) {
        std::vector<double> actions;
        // The actions form one flat vector with two entries per world: world w's pair sits at 2w
        // and 2w + 1, the layout together.step reads.
        for (std::size_t w = 0; w < seeds.size(); ++w) {
            actions.push_back(command(w, cycle, 0));
            actions.push_back(command(w, cycle, 1));
            alone[w]->step(actions[2 * w], actions[2 * w + 1]);
        }
        together.step(actions);
        for (std::size_t w = 0; w < seeds.size(); ++w)
            expectSameOutputs(together.world(w).outputs(), alone[w]->outputs(),
                              "world " + std::to_string(w) + ", cycle " + std::to_string(cycle));
    }
    // One world again from its seed: only that one starts over.
    together.reset({1}, {4});
    // After world 1 restarts from seed 4 its step count is 0, while world 2 keeps its 12 cycles.
    EXPECT_EQ(together.world(1).run().stepCount(), 0);
    EXPECT_EQ(together.world(2).run().stepCount(), 12);
}

TEST(VectorRun, ACommandNoRobotCanTakeMovesNoWorld) {
    SKIP_UNDER_THREAD_SANITIZER();
    VectorRun worlds(station(), 100, {1, 2}, 2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // World 0's pair (0.3, 0.0) is acceptable; world 1's ±1e308 is not, so the error message must
    // begin with "world 1: ".
    const std::vector<double> actions{0.3, 0.0, 1e308, -1e308};
    try {
        worlds.step(actions);
        FAIL() << "the command was taken";
    } catch (const CommandError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("world 1: ", 0), 0u) << e.what();
    }
    EXPECT_THROW(worlds.step(std::vector<double>{nan, 0.0, 0.0, 0.0}), CommandError);
    // Neither world has stepped after the rejections, not even world 0 whose command was valid: a
    // rejected vector moves no world.
    EXPECT_EQ(worlds.world(0).run().stepCount(), 0);
    EXPECT_EQ(worlds.world(1).run().stepCount(), 0);
}

TEST(SteppedRun, TheFirstObservationLeavesTheRunsDrawsAlone) {
    // The scan at activation draws its noise from a copy: the run's sequence stays where a
    // plain activation leaves it, which is what vostrel-sim's cycles start from.
    Configuration noisy = station();
    applySettings(noisy, {{"range_std_deviation", "0.05"}});
    SteppedRun stepped(noisy, 100, 9);
    SimulatedClock clock(0);
    SteadyClock steady;
    std::ostringstream out, err;
    SimulationRun plain(clock, steady, out, err, 9);
    plain.activate(noisy);
    // The stepped run's random state must equal that of a plain SimulationRun activated with the
    // same configuration and seed 9, even though the stepped run has already taken a noisy scan.
    EXPECT_EQ(stepped.run().state().random.state(), plain.state().random.state());
    // Activation alone already yields a full scan, at least one person, and the robot at the
    // configured x of 20.0.
    EXPECT_EQ(stepped.outputs().rangeData.data.distance.size(), 480u);
    EXPECT_FALSE(stepped.outputs().persons.data.empty());
    EXPECT_EQ(stepped.outputs().robotState.data.x, 20.0);
}

TEST(SteppedRun, BadSettingsAndFilesSayWhich) {
    Configuration config = station();
    try {
        // A value that is not a number for a known key raises SettingError, and the message names
        // that key.
        applySettings(config, {{"range_data_num", "many"}});
        FAIL();
    } catch (const SettingError& e) {
        EXPECT_NE(std::string(e.what()).find("range_data_num"), std::string::npos);
    }
    config.FieldDataFile = std::string(VOSTREL_SOURCE_DIR) + "/examples";  // a folder
    // A directory given as the field file raises FieldError, and 0 as the second argument raises
    // SettingError.
    EXPECT_THROW(SteppedRun(config, 100, 1), FieldError);
    EXPECT_THROW(SteppedRun(station(), 0, 1), SettingError);
}

}  // namespace
}  // namespace vostrel
