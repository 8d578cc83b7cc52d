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

// The first cycles are slow (threads and caches start up): the first estimate, after a second,
// is taken from the cycles since, and holds for a steady rate.
TEST(ProgressLine, TheFirstEstimateIsNotSpoiltByASlowStart) {
    std::ostringstream out;
    SimulatedClock clock;
    constexpr int kTotal = 20000;
    ProgressLine line(out, kTotal, 100, clock, false);
    std::string first;
    for (int cycle = 1; cycle <= kTotal; ++cycle) {
        clock.advance(cycle <= 20 ? 20 : cycle % 2);  // 20 ms each, then 0.5 ms
        const std::size_t before = out.str().size();
        line.update(cycle, 5);
        const std::string written = out.str().substr(before);
        if (first.empty() && written.find("-:--:--") == std::string::npos) first = written;
    }
    // The second line, a second after the first: 18741 cycles left at 2000 a second.
    EXPECT_EQ(first, "cycle 1259/20000  t 125.9 s  persons 5  2000.0 cycles/s  0:00:09 left\n");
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
