/*
 * Tests that a RunDisplay added as an observer to a SimulationRun has no window until activation,
 * writes one PNG frame per executed cycle into a directory, and drops its window at deactivation.
 * A second test checks that an annotated display's window is as wide as a plain one and taller by
 * AnnotationLayer::bandHeight of that width. The fixture loads the office example file and drives
 * the run by advancing a simulated clock before each execute call, so any number of cycles can be
 * stepped deterministically.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "display/run_display.hpp"
#include "sim/simulation_run.hpp"

namespace vostrel {
namespace {

// The frames directory carries the process id in its name so concurrent test processes do not
// share files; it is removed both in the constructor and in the destructor, so each test starts
// empty and leaves nothing behind.
struct DisplayedRun : ::testing::Test {
    SimulatedClock clock{0};
    SimulatedClock statsClock{0};
    std::ostringstream console;
    SimulationRun run{clock, statsClock, console, console, 5, {}};
    Configuration config;
    std::filesystem::path frames = std::filesystem::temp_directory_path() /
                                   ("vostrel-run-display-" + std::to_string(getpid()));

    DisplayedRun() {
        config.FieldDataFile = std::string(VOSTREL_SOURCE_DIR) + "/examples/office.txt";
        std::filesystem::remove_all(frames);
    }
    ~DisplayedRun() override { std::filesystem::remove_all(frames); }

    // The clock moves on by 100 before every execute, so each cycle sees time pass and produces
    // one step.
    void cycles(int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(100);
            run.execute(config, std::nullopt);
        }
    }
};

TEST_F(DisplayedRun, OpensAtActivationDrawsEveryCycleAndClosesAtDeactivation) {
    RunDisplay display({{false, frames.string()}, {}}, console);
    run.addObserver(display);
    EXPECT_EQ(display.window(), nullptr);
    run.activate(config);
    ASSERT_NE(display.window(), nullptr);
    EXPECT_EQ(display.window()->framesWritten(), 0u);
    cycles(3);
    EXPECT_EQ(display.window()->framesWritten(), 3u);
    // Each file is named by the step it shows.
    EXPECT_FALSE(std::filesystem::exists(frames / "000000.png"));
    EXPECT_TRUE(std::filesystem::exists(frames / "000001.png"));
    EXPECT_TRUE(std::filesystem::exists(frames / "000003.png"));
    EXPECT_TRUE(display.frameError().empty());
    run.deactivate();
    EXPECT_EQ(display.window(), nullptr);

    // A new activation opens a new window, whose frames start again from the first.
    run.activate(config);
    ASSERT_NE(display.window(), nullptr);
    // The count restarts at 0 because the window is a new object, not the one from the first
    // activation.
    EXPECT_EQ(display.window()->framesWritten(), 0u);
    cycles(1);
    EXPECT_EQ(display.window()->framesWritten(), 1u);
    run.deactivate();
    run.removeObserver(display);
}

// The annotation's band sits above the same world picture the plain display draws.
TEST_F(DisplayedRun, TheAnnotatedWindowIsTheBandTallerThanThePlainOne) {
    RunDisplay plain({{false, ""}, {}}, console);
    RunDisplay annotated({{false, ""}, {true, 2.0}}, console);
    // Both displays observe the same run and the same cycles, so any difference in size comes only
    // from the annotation band.
    run.addObserver(plain);
    run.addObserver(annotated);
    run.activate(config);
    cycles(2);
    const SimulationWindow& p = *plain.window();
    const SimulationWindow& a = *annotated.window();
    EXPECT_EQ(a.width(), p.width());
    // The expected height is the plain height plus a band whose height is derived from the plain
    // width alone.
    EXPECT_EQ(a.height(), p.height() + AnnotationLayer::bandHeight(p.width()));
    run.deactivate();
}

}  // namespace
}  // namespace vostrel
