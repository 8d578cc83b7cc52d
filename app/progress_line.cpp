#include "app/progress_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace vostrel {

namespace {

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
    char rate[32] = "-";
    char left[32] = "-:--:--";
    if (cyclesPerSecond > 0.0 && std::isfinite(cyclesPerSecond)) {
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

std::optional<std::pair<double, double>> ProgressLine::estimate(Tick now, int cycle) const {
    if (now - start_ < kFirstEstimate || cycle <= 0) return std::nullopt;
    // Seconds per cycle in the older and the newer half of the window, and how fast it grows
    // per cycle; the cycles left then take R·t + slope·R²/2.
    const Sample& oldest = samples_.front();
    const Sample& middle = samples_[samples_.size() / 2];
    const double seconds = (now - oldest.tick) / 1000.0;
    const int cycles = cycle - oldest.cycle;
    if (cycles <= 0 || seconds <= 0.0) return std::nullopt;
    const double perCycle = seconds / cycles;
    double slope = 0.0;
    const int olderCycles = middle.cycle - oldest.cycle;
    const int newerCycles = cycle - middle.cycle;
    if (olderCycles > 0 && newerCycles > 0) {
        const double older = (middle.tick - oldest.tick) / 1000.0 / olderCycles;
        const double newer = (now - middle.tick) / 1000.0 / newerCycles;
        // Slower cycles are extrapolated; faster ones only lower the rate itself.
        slope = std::max(0.0, (newer - older) / ((olderCycles + newerCycles) / 2.0));
    }
    // The newer half's mean is the cost half way through it; the next cycle costs more.
    const double newest = newerCycles > 0 ? (now - middle.tick) / 1000.0 / newerCycles : perCycle;
    const double next = newest + slope * newerCycles / 2.0;
    const double left = total_ - cycle;
    return std::pair{1.0 / newest, left * next + slope * left * left / 2.0};
}

void ProgressLine::update(int cycle, std::optional<std::size_t> persons) {
    const Tick now = clock_.now();
    if (now - samples_.back().tick >= kSampleInterval) {
        samples_.push_back({now, cycle});
        if (samples_.size() > kSamples) samples_.pop_front();
    }
    const Tick interval = terminal_ ? kTerminalInterval : kFileInterval;
    if (cycle < total_ && written_ && !redraw_ && now - lastWrite_ < interval) return;
    std::string text;
    if (const auto e = estimate(now, cycle))
        text = format(cycle, total_, cycle * (period_ / 1000.0), persons, e->first, e->second);
    else if (cycle >= total_ && now > start_)
        text = format(cycle, total_, cycle * (period_ / 1000.0), persons,
                      cycle * 1000.0 / (now - start_));
    else
        text = format(cycle, total_, cycle * (period_ / 1000.0), persons, 0.0);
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

void ProgressLine::stepAside() {
    if (!open_) return;
    out_ << "\r\033[K" << std::flush;
    open_ = false;
    redraw_ = true;
}

void ProgressLine::finish() {
    if (!open_) return;
    out_ << '\n' << std::flush;
    open_ = false;
}

}  // namespace vostrel
