/*
 * Runs SimulationRun end to end on example environments, with simulated clocks and both console
 * streams captured in one buffer. It checks the output samples, the console text and that runs are
 * reproducible. A Harness owns the clocks, the buffer and the run, and each of its cycles advances
 * the main clock by 100 before calling execute. Tests activate the run before cycling and
 * deactivate it at the end. checkOutputs asserts what every cycle's samples must satisfy.
 * expectGolden compares the console with a file in tests/sim/data, which it rewrites first when
 * VOSTREL_UPDATE_GOLDEN is set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

#include "app/command_script.hpp"
#include "sim/simulation_run.hpp"
#include "tests/people/crowded_file.hpp"

namespace vostrel {
namespace {

// The build must define VOSTREL_SOURCE_DIR as the path of the source tree.
const std::string kSource = VOSTREL_SOURCE_DIR;
const std::string kData = kSource + "/tests/sim/data/";

Configuration configFor(const std::string& example) {
    Configuration c;
    c.FieldDataFile = kSource + "/examples/" + example;
    return c;
}

// Plain default options, which tests adjust on the returned copy.
RunOptions headless() {
    RunOptions o;
    return o;
}

// A run on simulated clocks whose whole console (both streams, interleaved) is captured.
struct Harness {
    // Both clocks start at 0, and the harness only ever advances the first.
    SimulatedClock clock{0};
    SimulatedClock statsClock{0};
    std::ostringstream console;
    // run is declared last because members are built in declaration order, and its constructor
    // takes references to the clocks and the console above.
    SimulationRun run;

    explicit Harness(std::uint32_t seed, RunOptions options = headless())
        : run(clock, statsClock, console, console, seed, std::move(options)) {}

    void cycle(const Configuration& c, std::optional<VelocityCommand> command = std::nullopt) {
        // The clock moves by one 100 ms period before execute, which the ramp limit of 0.04 per
        // cycle relies on.
        clock.advance(100);
        run.execute(c, command);
    }
};

void expectGolden(const std::string& name, const std::string& now) {
    const std::string file = kData + name;
    // When the variable is set, the stored file is overwritten with the current output, so the
    // comparison below passes by construction.
    if (std::getenv("VOSTREL_UPDATE_GOLDEN") != nullptr) std::ofstream(file) << now;
    std::ifstream in(file);
    const std::string stored{std::istreambuf_iterator<char>(in), {}};
    // A missing or empty golden file fails the test, so it can never pass as a match.
    ASSERT_FALSE(stored.empty()) << file;
    EXPECT_EQ(now, stored) << "console output differs from " << file;
}

// Checks what every cycle's samples must satisfy whatever the crowd does.
void checkOutputs(const SimulationRun& run, const Configuration& c) {
    const CycleOutputs& o = run.outputs();
    const Pose2D pose = run.robotPose();
    EXPECT_EQ(o.robotState.data, pose);
    // ASSERT rather than EXPECT, because the loop below indexes both lists by the crowd's size.
    ASSERT_EQ(o.persons.data.size(), run.crowd()->persons().size());
    ASSERT_EQ(o.peopleData.person.size(), o.persons.data.size());
    std::int32_t followed = -1;
    for (std::size_t i = 0; i < o.persons.data.size(); ++i) {
        const Person& p = run.crowd()->persons()[i];
        // followed is the index in the crowd of the person with the target id, or -1 if that
        // person is absent, and peopleData.id must equal it.
        if (p.id == c.following_target_id) followed = static_cast<std::int32_t>(i);
        // Back from the robot frame to the world gives the person's position and velocity.
        const TrackedPerson& t = o.peopleData.person[i];
        // Robot-frame coordinates are rotated by the heading and shifted by the pose. At heading 0
        // this is just pose plus (t.x, t.y).
        const double ch = std::cos(pose.heading), sh = std::sin(pose.heading);
        EXPECT_NEAR(pose.x + t.x * ch - t.y * sh, p.position().x, 1e-9);
        EXPECT_NEAR(pose.y + t.x * sh + t.y * ch, p.position().y, 1e-9);
        // Velocities are only rotated, not shifted.
        EXPECT_NEAR(t.velocity.vx * ch - t.velocity.vy * sh, p.velocity().x, 1e-9);
        EXPECT_NEAR(t.velocity.vx * sh + t.velocity.vy * ch, p.velocity().y, 1e-9);
        EXPECT_EQ(t.z, 0.0);
        EXPECT_EQ(t.velocity.va, 0.0);
    }
    EXPECT_EQ(o.peopleData.id, followed);
    // There is one distance per configured ray. -30 and 0.5 are exact in float, so they are
    // compared exactly.
    EXPECT_EQ(o.rangeData.data.distance.size(), static_cast<std::size_t>(c.range_data_num));
    EXPECT_EQ(o.rangeData.data.startPosition, -30.0f);
    EXPECT_EQ(o.rangeData.data.dataInterval, 0.5f);
    EXPECT_EQ(o.rangeData.tm.sec, o.persons.tm.sec);
    EXPECT_EQ(o.robotVelocity.data.vy, 0.0);
}

// 300 cycles on the office with a scripted drive: the console is compared byte for byte, and
// every cycle's samples are checked against the crowd and the robot.
TEST(SimulationRun, GoldenOfficeRunWithScriptedCommands) {
    std::ostringstream scriptErrors;
    // The script maps a cycle number to the command sent in that cycle.
    const auto script = readCommandScript(kData + "commands.txt", scriptErrors);
    ASSERT_TRUE(script) << scriptErrors.str();
    const Configuration c = configFor("office.txt");
    // A fixed seed makes the crowd and the console reproducible from run to run.
    Harness h(20261207);
    h.run.activate(c);
    double previousSpeed = 0.0;
    std::string trace;  // robot pose and persons every 50 cycles, at full precision
    char line[160];
    for (int cycle = 1; cycle <= 300; ++cycle) {
        std::optional<VelocityCommand> command;
        // Cycles without a scripted command pass nullopt, and the last command stays in force.
        if (auto it = script->find(cycle); it != script->end()) command = it->second;
        h.cycle(c, command);
        checkOutputs(h.run, c);
        // The wheels ramp at 0.4 m/s^2: at most 40 mm/s of change per 100 ms cycle.
        const double speed = h.run.outputs().robotVelocity.data.vx;
        // 0.4 m/s² over 0.1 s is 0.04 m/s. The 1e-12 absorbs rounding in the subtraction.
        EXPECT_LE(std::abs(speed - previousSpeed), 0.04 + 1e-12) << "cycle " << cycle;
        previousSpeed = speed;
        if (cycle % 50 != 0) continue;
        const Pose2D p = h.run.robotPose();
        // %.17g prints enough digits to tell any two doubles apart, so a change in a single bit of
        // the pose changes the golden text.
        std::snprintf(line, sizeof line, "cycle %d robot %.17g %.17g %.17g\n", cycle, p.x, p.y,
                      p.heading);
        trace += line;
        for (const Vec2& q : h.run.outputs().persons.data) {
            std::snprintf(line, sizeof line, "  person %.17g %.17g\n", q.x, q.y);
            trace += line;
        }
    }
    h.run.deactivate();
    // The trace follows the console after a separator line, so both are kept in one golden file.
    expectGolden("office_300.txt", h.console.str() + "--- trace\n" + trace);
}

// Helpers for the crowd and the wall cast from the first person on, on two and three threads:
// every sample and the whole console as on one thread, while the robot drives along the walls.
TEST(SimulationRun, HelperThreadsChangeNoBit) {
    std::ostringstream scriptErrors;
    const auto script = readCommandScript(kData + "commands.txt", scriptErrors);
    ASSERT_TRUE(script) << scriptErrors.str();
    Configuration c;
    // test::crowded derives a crowded environment file from the station sample, so that many
    // persons are present.
    c.FieldDataFile = test::crowded(kSource + "/examples/station.txt", "0.3");
    for (const int threads : {2, 3}) {
        RunOptions one = headless();
        one.threads = 1;
        // The single-threaded run with the same seed is the reference for each thread count.
        Harness reference(7, one);
        reference.run.activate(c);
        RunOptions helped = headless();
        helped.threads = threads;
        helped.threadsFrom = 0;
        Harness h(7, helped);
        h.run.activate(c);
        for (int cycle = 1; cycle <= 150; ++cycle) {
            std::optional<VelocityCommand> command;
            if (auto it = script->find(cycle); it != script->end()) command = it->second;
            reference.cycle(c, command);
            h.cycle(c, command);
            const CycleOutputs& a = reference.run.outputs();
            const CycleOutputs& b = h.run.outputs();
            // ASSERT stops at the first cycle that differs, naming the thread count and the cycle.
            ASSERT_EQ(a.persons.data, b.persons.data) << threads << " threads, cycle " << cycle;
            ASSERT_EQ(a.rangeData.data.distance, b.rangeData.data.distance) << cycle;
            ASSERT_EQ(a.robotState.data, b.robotState.data) << cycle;
        }
        // Enough persons for the pass to hand out chunks of 16.
        EXPECT_GT(h.run.crowd()->persons().size(), 32u);
        h.run.deactivate();
        reference.run.deactivate();
        // Consoles are compared after deactivation, so the closing messages are covered as well.
        EXPECT_EQ(h.console.str(), reference.console.str());
    }
}

TEST(SimulationRun, GoldenWarmUpUntilTheFollowedPersonEnters) {
    Configuration c = configFor("station.txt");
    // With simulate_skip 2, activation runs the crowd until the person with following_target_id
    // has entered, before the first cycle.
    c.simulate_skip = 2;
    c.following_target_id = 5;
    Harness h(99);
    h.run.activate(c);
    // With seed 99, the followed person is the newest at the end of the warm-up.
    EXPECT_EQ(h.run.crowd()->persons().back().id, 5);
    for (int cycle = 1; cycle <= 50; ++cycle) {
        h.cycle(c);
        checkOutputs(h.run, c);
    }
    h.run.deactivate();
    expectGolden("station_skip2_50.txt", h.console.str());
}

// When the followed person enters together with another one it is never the newest; the
// warm-up still ends with it in the crowd (seed 59 and 1797133200 are such runs of the
// station sample), and it always ends as soon as that person is in.
TEST(SimulationRun, WarmUpEndsWithTheFollowedPersonInTheCrowdOnEverySeed) {
    Configuration c = configFor("station.txt");
    c.simulate_skip = 2;
    c.following_target_id = 2;
    int notNewest = 0;
    std::vector<std::uint32_t> seeds{1797133200u};
    // Seeds 1 to 60 are tried, plus one large seed.
    for (std::uint32_t seed = 1; seed <= 60; ++seed) seeds.push_back(seed);
    for (std::uint32_t seed : seeds) {
        Harness h(seed);
        h.run.activate(c);
        const auto& persons = h.run.crowd()->persons();
        const auto followed =
            std::find_if(persons.begin(), persons.end(), [](const Person& p) { return p.id == 2; });
        ASSERT_NE(followed, persons.end()) << "seed " << seed;
        // Ids are given in order of entry and the station has three entrances: a larger id
        // came in a later step than the followed person's.
        EXPECT_LE(persons.back().id, 4) << "seed " << seed << ": waited past its entry";
        // No run may end the warm-up by its bound instead of by the entry.
        EXPECT_EQ(h.console.str().find("Warm-up stopped"), std::string::npos) << "seed " << seed;
        // Counts the runs where someone entered in the same step as the followed person.
        notNewest += persons.back().id != 2;
        h.cycle(c);
        // From the first cycle on, the followed person's index is reported.
        EXPECT_GE(h.run.outputs().peopleData.id, 0) << "seed " << seed;
    }
    EXPECT_GE(notNewest, 2) << "the seeds no longer test two persons entering together";
}

TEST(SimulationRun, WarmUpGivesUpAfterItsBound) {
    Configuration c = configFor("office.txt");
    c.simulate_skip = 2;
    c.following_target_id = 1000000;  // never the newest person within the bound
    Harness h(5);
    h.run.activate(c);
    // The warm-up ends by its bound of 600 s of simulated time, with persons already present. The
    // run then goes on to its first step.
    EXPECT_NE(h.console.str().find("Warm-up stopped after 600 s of simulated time"),
              std::string::npos);
    EXPECT_FALSE(h.run.crowd()->persons().empty());
    h.cycle(c);
    EXPECT_NE(h.console.str().find("[ STEP 1 ]"), std::string::npos);
}

TEST(SimulationRun, RampFollowsTheCommandOneCycleLate) {
    const Configuration c = configFor("office.txt");
    Harness h(1);
    h.run.activate(c);
    // A command takes effect one cycle later: after this cycle the speed is still 0 and the robot
    // has not moved.
    h.cycle(c, VelocityCommand{0.2, 0.0, 0.0});
    EXPECT_EQ(h.run.outputs().robotVelocity.data.vx, 0.0);
    EXPECT_EQ(h.run.outputs().robotState.data.x, c.robot_init_x);
    h.cycle(c);
    // One ramp step gives 0.04 m/s.
    EXPECT_NEAR(h.run.outputs().robotVelocity.data.vx, 0.04, 1e-12);
    for (int i = 0; i < 10; ++i) h.cycle(c);
    // The ramp reaches 0.2 after five steps and then holds, so ten more cycles end at exactly the
    // command.
    EXPECT_NEAR(h.run.outputs().robotVelocity.data.vx, 0.2, 1e-12);
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Each search restarts one past the last match, so overlapping occurrences are counted too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// inf - inf in the drive used to turn the pose into NaN for good.
TEST(SimulationRun, CommandsWithoutFiniteWheelSpeedsAreRefusedAndReportedOncePerSecond) {
    const Configuration c = configFor("office.txt");
    Harness h(5);
    h.run.activate(c);
    h.cycle(c, VelocityCommand{0.2, 0.0, 0.0});
    // A valid 0.2 command is given first. The console is then cleared, so only refusal lines are
    // counted.
    h.console.str("");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Nine refusals in 0.9 s from one source: a single line; another source has its own.
    for (int i = 0; i < 9; ++i)
        h.run.execute(c, VelocityCommand{i % 2 ? nan : 1e308, 0.0, -1e308}, "peer A"),
            h.clock.advance(100);
    h.run.execute(c, VelocityCommand{nan, 0.0, 0.0}, "peer B");
    h.clock.advance(100);
    // A is refused again exactly 1 s after its first report. So one line sums up the nine refusals
    // since then, 10 for A in all.
    h.run.execute(c, VelocityCommand{nan, 0.0, 0.0}, "peer A");
    const std::string console = h.console.str();
    EXPECT_EQ(countOf(console, "Refused "), 3u) << console;
    EXPECT_NE(console.find("Refused 1 velocity command from peer A (1 in all): vx 1e+308, vy 0, "
                           "va -1e+308 would not give finite wheel speeds; the previous command "
                           "stays in force.\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("Refused 1 velocity command from peer B (1 in all)"), std::string::npos);
    EXPECT_NE(console.find("Refused 9 velocity commands from peer A (10 in all)"),
              std::string::npos);
    // The total counts each refusal, not each line: 10 from A and 1 from B.
    EXPECT_EQ(h.run.commandRefusals().total(), 11u);

    // The earlier command stayed in force and a valid one still steers.
    EXPECT_NEAR(h.run.outputs().robotVelocity.data.vx, 0.2, 1e-12);
    h.cycle(c, VelocityCommand{-0.1, 0.0, 0.3});
    for (int i = 0; i < 20; ++i) {
        h.cycle(c);
        checkOutputs(h.run, c);
        const Pose2D& p = h.run.robotPose();
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.heading));
    }
    // From 0.2 down to -0.1 takes eight steps of 0.04, well within 21 cycles.
    EXPECT_NEAR(h.run.outputs().robotVelocity.data.vx, -0.1, 1e-12);
}

TEST(SimulationRun, SecondActivationStartsAfresh) {
    const Configuration c = configFor("office.txt");
    Harness h(3);
    h.run.activate(c);
    h.cycle(c);
    h.cycle(c);
    h.run.deactivate();
    const std::string first = h.console.str();
    h.console.str("");
    h.run.activate(c);
    h.cycle(c);
    h.run.deactivate();
    const std::string second = h.console.str();
    // The second activation prints the initialisation again and counts steps from 1, so nothing
    // was carried over from the first.
    EXPECT_NE(second.find("- Start Initialization"), std::string::npos);
    EXPECT_NE(second.find("Number of optimised Subareas = 20"), std::string::npos);
    EXPECT_NE(second.find("\n[ STEP 1 ]\n"), std::string::npos);
    EXPECT_EQ(second.find("[ STEP 2 ]"), std::string::npos);
    EXPECT_NE(second.find("The end of Simulation."), std::string::npos);
    EXPECT_EQ(h.run.stepCount(), 1);
    EXPECT_FALSE(h.run.active());
}

TEST(SimulationRun, NoEntranceMeansNoNetworkNoWarmUpAndAnEmptyCrowd) {
    const std::string field = ::testing::TempDir() + "no_entrance.txt";
    // A closed 10 by 5 rectangle with no entrance, so no person can ever enter.
    std::ofstream(field) << "Walls { 0,0,10,0; 10,0,10,5; 10,5,0,5; 0,5,0,0; }\n";
    Configuration c;
    c.FieldDataFile = field;
    Harness h(1);
    h.run.activate(c);
    h.cycle(c);
    EXPECT_EQ(h.console.str().find("spatial network"), std::string::npos);
    EXPECT_NE(h.console.str().find("Number of persons = 0\n"), std::string::npos);
    // Without entrances there are no subareas and no counts.
    EXPECT_TRUE(h.run.withAreas([](const SubareaList& l, const std::vector<int>& counts) {
        return l.empty() && counts.empty();
    }));
    EXPECT_TRUE(h.run.outputs().persons.data.empty());
    // With nobody present, no index is reported for the followed person.
    EXPECT_EQ(h.run.outputs().peopleData.id, -1);
    h.run.withGlobalMap([](const AbsoluteMapData& m) {
        // A 10 by 5 m room gives a global map of 101 by 51 cells.
        EXPECT_EQ(m.mapconfig.width, 101u);
        EXPECT_EQ(m.mapconfig.height, 51u);
    });
}

TEST(SimulationRun, SimulatePeopleOffNeverAdvancesTheCrowd) {
    Configuration c = configFor("cafeteria.txt");
    // simulate_people 0 keeps the crowd from advancing at all.
    c.simulate_people = 0;
    Harness h(1);
    h.run.activate(c);
    for (int i = 0; i < 20; ++i) h.cycle(c);
    EXPECT_TRUE(h.run.crowd()->persons().empty());
}

TEST(SimulationRun, ServiceRecordsCarryTheCrowdCountsAndTheLocalMap) {
    const Configuration c = configFor("cafeteria.txt");
    Harness h(11);
    h.run.activate(c);
    for (int i = 0; i < 200; ++i) h.cycle(c);
    // withAreas passes the subarea list and the per-subarea counts, and returns what the callback
    // returns.
    const int counted = h.run.withAreas([](const SubareaList& l, const std::vector<int>& counts) {
        EXPECT_EQ(counts.size(), l.size());
        int n = 0;
        for (const int k : counts) n += k;
        return n;
    });
    // After 200 cycles, someone is counted, and the sum is no more than the crowd's size.
    EXPECT_GT(counted, 0);
    EXPECT_LE(counted, static_cast<int>(h.run.crowd()->persons().size()));
    h.run.withLocalMap([&](const RelativeMapData& m) {
        // The local map is 200 cells wide with its origin at -5. It carries this cycle's pose and
        // the persons' timestamp.
        EXPECT_EQ(m.mapconfig.width, 200u);
        EXPECT_EQ(m.mapconfig.origin.x, -5.0);
        EXPECT_EQ(m.pose, h.run.robotPose());
        EXPECT_EQ(m.tm.sec, h.run.outputs().persons.tm.sec);
    });
}

}  // namespace
}  // namespace vostrel
