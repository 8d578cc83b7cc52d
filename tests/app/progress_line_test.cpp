#include "app/progress_line.hpp"

#include "app/console_gate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

namespace vostrel {
namespace {

TEST(ProgressLine, TheLineSaysWhereTheRunIsAndWhatIsLeft) {
    EXPECT_EQ(ProgressLine::format(120, 600, 12.0, 34, 40.0),
              "cycle 120/600  t 12.0 s  persons 34  40.0 cycles/s  0:00:12 left");
    EXPECT_EQ(ProgressLine::format(1, 100000, 0.1, 0, 2.5),
              "cycle 1/100000  t 0.1 s  persons 0  2.5 cycles/s  11:06:40 left");
    EXPECT_EQ(ProgressLine::format(0, 10, 0.0, 0, 0.0),
              "cycle 0/10  t 0.0 s  persons 0  - cycles/s  -:--:-- left");
    EXPECT_EQ(ProgressLine::format(10, 10, 1.0, 2, 0.0),
              "cycle 10/10  t 1.0 s  persons 2  - cycles/s  0:00:00 left");
    // A driver that cannot count the persons leaves them out; an estimate replaces the rate's.
    EXPECT_EQ(ProgressLine::format(120, 600, 12.0, std::nullopt, 40.0, 95.0),
              "cycle 120/600  t 12.0 s  40.0 cycles/s  0:01:35 left");
}

TEST(ProgressLine, OnATerminalOneLineIsRedrawnAtMostEveryTenthOfASecond) {
    std::ostringstream out;
    SimulatedClock clock(5000);
    {
        ProgressLine line(out, 4, 100, clock, true);
        clock.advance(50);
        line.update(1, 3);  // the first is always shown, without a guess from one cycle
        clock.advance(50);
        line.update(2, 3);  // too soon
        clock.advance(100);
        line.update(3, 4);
        line.update(4, 5);  // the last is always shown
    }                       // the line is closed once
    EXPECT_EQ(out.str(),
              "\rcycle 1/4  t 0.1 s  persons 3  - cycles/s  -:--:-- left\033[K"
              "\rcycle 3/4  t 0.3 s  persons 4  - cycles/s  -:--:-- left\033[K"
              "\rcycle 4/4  t 0.4 s  persons 5  20.0 cycles/s  0:00:00 left\033[K\n");
}

TEST(ProgressLine, IntoAFileWholeLinesNowAndThen) {
    std::ostringstream out;
    SimulatedClock clock;
    ProgressLine line(out, 3000, 100, clock, false);
    for (int cycle = 1; cycle <= 3000; ++cycle) {
        clock.advance(1);
        line.update(cycle, 7);
    }
    line.finish();
    const std::string text = out.str();
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\033'), std::string::npos);
    // The first line knows no rate yet.
    const std::regex lines(
        "cycle 1/3000  t 0.1 s  persons 7  - cycles/s  -:--:-- left\n"
        "(cycle \\d+/3000  t [0-9.]+ s  persons 7  [0-9.]+ cycles/s  "
        "\\d+:\\d\\d:\\d\\d left\n){3}");
    EXPECT_TRUE(std::regex_match(text, lines)) << text;  // 1, 1001, 2001, 3000
    EXPECT_NE(text.find("cycle 3000/3000  t 300.0 s  persons 7  1000.0 cycles/s  0:00:00 left\n"),
              std::string::npos);
}

// A crowd that fills the floor slows every cycle: at 1 ms more per 1000 cycles the first
// estimate, after a second, is within a tenth of the truth; at a steady rate it is exact.
TEST(ProgressLine, TheFirstEstimateAllowsForCyclesThatGrowSlower) {
    for (const double growth : {0.0, 0.001}) {
        std::ostringstream out;
        SimulatedClock clock;
        constexpr int kTotal = 20000;
        ProgressLine line(out, kTotal, 100, clock, false);
        double now = 0.0;
        double atFirstEstimate = -1.0;
        std::string firstEstimate;
        for (int cycle = 1; cycle <= kTotal; ++cycle) {
            now += 0.2 + growth * cycle;  // ms
            clock.advance(static_cast<Tick>(std::lround(now)) - clock.now());
            const std::size_t before = out.str().size();
            line.update(cycle, std::nullopt);
            const std::string written = out.str().substr(before);
            if (atFirstEstimate < 0 && !written.empty() &&
                written.find("-:--:--") == std::string::npos) {
                atFirstEstimate = now;
                firstEstimate = written;
            }
        }
        ASSERT_GE(atFirstEstimate, 0.0) << out.str();
        const std::smatch hms = [&] {
            std::smatch m;
            std::regex_search(firstEstimate, m, std::regex("(\\d+):(\\d\\d):(\\d\\d) left"));
            return m;
        }();
        ASSERT_FALSE(hms.empty()) << firstEstimate;
        const double said = std::stoi(hms[1]) * 3600 + std::stoi(hms[2]) * 60 + std::stoi(hms[3]);
        const double truth = (now - atFirstEstimate) / 1000.0;
        EXPECT_NEAR(said, truth, 0.1 * truth + 1.0) << firstEstimate << " growth " << growth;
    }
}

// Another line on the terminal: the progress line steps aside and comes back at once.
TEST(ProgressLine, StepsAsideForOtherLinesOnATerminal) {
    std::ostringstream out;
    SimulatedClock clock;
    ProgressLine line(out, 10, 100, clock, true);
    line.update(1, 0);
    line.stepAside();
    out << "Warning: something\n";
    clock.advance(1);
    line.update(2, 0);  // within the redraw interval, yet due again
    line.finish();
    EXPECT_EQ(out.str(),
              "\rcycle 1/10  t 0.1 s  persons 0  - cycles/s  -:--:-- left\033[K"
              "\r\033[KWarning: something\n"
              "\rcycle 2/10  t 0.2 s  persons 0  - cycles/s  -:--:-- left\033[K\n");
}

TEST(ConsoleGate, DropsBlankLinesAndCallsAheadOfEachLine) {
    std::ostringstream target;
    int calls = 0;
    ConsoleGate gate(target.rdbuf(), true, [&] { ++calls; });
    std::ostream out(&gate);
    out << "\n[ STEP 1 ]\n\n\nNumber of persons = 3\n"
        << '\n'
        << "x"
        << "y\n";
    EXPECT_EQ(target.str(), "[ STEP 1 ]\nNumber of persons = 3\nxy\n");
    EXPECT_EQ(calls, 3);
    std::ostringstream kept;
    ConsoleGate plain(kept.rdbuf(), false, nullptr);
    std::ostream same(&plain);
    same << "\na\n\n";
    EXPECT_EQ(kept.str(), "\na\n\n");
}

}  // namespace
}  // namespace vostrel
