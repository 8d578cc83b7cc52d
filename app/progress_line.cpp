/*
 * Tracks the progress of a run and writes it as one status line. The constructor takes a first
 * sample of tick and cycle. Each update adds a sample when at least kSampleInterval has passed,
 * keeping at most kSamples, and writes only at the last cycle, at the first write, after
 * stepAside, or once the interval has passed. It estimates the rate from the newer half of the
 * samples and lets format build the text. On a terminal the line is redrawn in place until
 * stepAside erases it or finish ends it; the destructor calls finish.
 */
#include "app/progress_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace vostrel {

namespace {

// Rounds to whole seconds before splitting into hours, minutes and seconds, so 3725.4 gives
// "1:02:05".
std::string clockText(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& out, int totalCycles, std::uint32_t periodMs, Clock& clock,
                           bool terminal)
    : out_(out),
      total_(totalCycles),
      period_(periodMs),
      clock_(clock),
      terminal_(terminal),
      start_(clock.now()),
      lastWrite_(start_),
      samples_{{start_, 0}} {}

ProgressLine::~ProgressLine() {
    finish();
}

std::string ProgressLine::format(int cycle, int totalCycles, double simulatedSeconds,
                                 std::optional<std::size_t> persons, double cyclesPerSecond,
                                 std::optional<double> secondsLeft) {
    // The defaults stand when no rate is known: a dash for the rate and an empty clock for the
    // time left.
    char rate[32] = "-";
    char left[32] = "-:--:--";
    if (cyclesPerSecond > 0.0 && std::isfinite(cyclesPerSecond)) {
        // Without a given secondsLeft the time left is the remaining cycles at this rate: 600
        // cycles left at 50 cycles/s shows 0:00:12.
        std::snprintf(rate, sizeof rate, "%.1f", cyclesPerSecond);
        std::snprintf(
            left, sizeof left, "%s",
            clockText(secondsLeft.value_or((totalCycles - cycle) / cyclesPerSecond)).c_str());
    } else if (cycle >= totalCycles) {
        std::snprintf(left, sizeof left, "0:00:00");  // a run faster than the clock's tick
    }
    char who[48] = "";
    if (persons) std::snprintf(who, sizeof who, "  persons %zu", *persons);
    char text[200];
    std::snprintf(text, sizeof text, "cycle %d/%d  t %.1f s%s  %s cycles/s  %s left", cycle,
                  totalCycles, simulatedSeconds, who, rate, left);
    return text;
}

// Gives nothing until kFirstEstimate of real time has passed since the constructor.
std::optional<double> ProgressLine::recentRate(Tick now, int cycle) const {
    if (now - start_ < kFirstEstimate) return std::nullopt;
    // The newer half of the window: the start-up's slow first cycles soon drop out of it.
    const Sample& from = samples_[samples_.size() / 2];
    // No progress, or no time passed, since the chosen sample gives no rate. Worked example: a
    // sample at tick 5000 and cycle 100, and now tick 7000 at cycle 300, give 200 * 1000 / 2000 =
    // 100 cycles/s.
    if (cycle <= from.cycle || now <= from.tick) return std::nullopt;
    return (cycle - from.cycle) * 1000.0 / (now - from.tick);
}

void ProgressLine::update(int cycle, std::optional<std::size_t> persons) {
    const Tick now = clock_.now();
    // Samples are spaced by real time, not by cycles, so the deque spans about kSamples times
    // kSampleInterval however fast the run goes.
    if (now - samples_.back().tick >= kSampleInterval) {
        samples_.push_back({now, cycle});
        if (samples_.size() > kSamples) samples_.pop_front();
    }
    const Tick interval = terminal_ ? kTerminalInterval : kFileInterval;
    // Writing is skipped only while all of these hold: the run is not done, a line was already
    // written, no redraw is due, and the interval has not passed.
    if (cycle < total_ && written_ && !redraw_ && now - lastWrite_ < interval) return;
    double rate = recentRate(now, cycle).value_or(0.0);
    // At the last cycle with no recent rate, such as a run shorter than a second, the whole run's
    // average is used instead.
    if (rate <= 0.0 && cycle >= total_ && now > start_) rate = cycle * 1000.0 / (now - start_);
    // The simulated time is cycles times the period in ms: cycle 250 at 100 ms is 25.0 s.
    const std::string text = format(cycle, total_, cycle * (period_ / 1000.0), persons, rate);
    if (terminal_) {
        out_ << '\r' << text << "\033[K" << std::flush;  // erase what a longer line left
        open_ = true;
    } else {
        out_ << text << '\n' << std::flush;
    }
    lastWrite_ = now;
    written_ = true;
    redraw_ = false;
}

// Only a redrawn terminal line is open; appended file lines need no erasing.
void ProgressLine::stepAside() {
    if (!open_) return;
    out_ << "\r\033[K" << std::flush;
    open_ = false;
    redraw_ = true;
}

// The newline is written once, because open_ is cleared; later calls and the destructor then do
// nothing.
void ProgressLine::finish() {
    if (!open_) return;
    out_ << '\n' << std::flush;
    open_ = false;
}

}  // namespace vostrel
