#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace vostrel {

// The one line a long batch run shows while it works: cycle / total, simulated time, persons,
// cycles per second and the time left. On a terminal the line is redrawn in place; into a
// file, where nothing can be redrawn, a new line is written now and then.
//
// The rate, and the time left from it, are those of the last seconds rather than the run's
// average, which the slow first cycles (threads and caches starting up) would spoil, and a
// single cycle is no measure: both are shown once a second of the run has been measured.
class ProgressLine {
  public:
    // `clock` measures real time; `terminal` chooses redrawing over appending.
    ProgressLine(std::ostream& out, int totalCycles, std::uint32_t periodMs, Clock& clock,
                 bool terminal);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // After each cycle; writes only when enough real time has passed, and always after the last.
    // Without `persons` (a driver that cannot count them) the line leaves them out.
    void update(int cycle, std::optional<std::size_t> persons);
    // Erases a redrawn line so that another line can take its place; the next update draws it
    // again.
    void stepAside();
    // Closes the line, so that what follows starts on a line of its own; only once.
    void finish();

    // The text of the line; a rate of 0 or less means "not known yet". The time left is
    // `secondsLeft` when given, else the cycles left at `cyclesPerSecond`.
    static std::string format(int cycle, int totalCycles, double simulatedSeconds,
                              std::optional<std::size_t> persons, double cyclesPerSecond,
                              std::optional<double> secondsLeft = std::nullopt);

    static constexpr Tick kTerminalInterval = 100;  // ms between redraws
    static constexpr Tick kFileInterval = 1000;     // ms between appended lines
    static constexpr Tick kFirstEstimate = 1000;    // ms measured before a rate is shown
    static constexpr Tick kSampleInterval = 250;    // ms between the rate's samples
    static constexpr std::size_t kSamples = 40;     // the last 10 s, the rate the newer half

  private:
    struct Sample {
        Tick tick;
        int cycle;
    };
    // Cycles per second of late; nullopt before the first estimate.
    std::optional<double> recentRate(Tick now, int cycle) const;

    std::ostream& out_;
    int total_;
    std::uint32_t period_;
    Clock& clock_;
    bool terminal_;
    Tick start_;
    Tick lastWrite_;
    std::deque<Sample> samples_;
    bool written_ = false;
    bool open_ = false;    // a redrawn line waits for its end
    bool redraw_ = false;  // the line stepped aside and is due again
};

}  // namespace vostrel
