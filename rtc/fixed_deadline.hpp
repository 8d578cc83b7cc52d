#pragma once
// Fixed-rate scheduling: deadlines lie on a grid one period apart, so the time a wake-up
// takes does not accumulate, and an overrun skips the deadlines it missed instead of
// running them back to back.

#include <chrono>
#include <cstdint>

namespace rtc {

// previous + period, or the first grid point after now when that one has passed already.
inline std::chrono::steady_clock::time_point nextDeadline(
    std::chrono::steady_clock::time_point previous, std::chrono::steady_clock::duration period,
    std::chrono::steady_clock::time_point now) {
    if (period <= std::chrono::steady_clock::duration::zero()) {
        return now;
    }
    auto next = previous + period;
    if (next <= now) {
        next += period * ((now - next) / period + 1);
    }
    return next;
}

// Rate-keeping scheduling for an execution context, where every deadline is a cycle owed:
// after a late cycle the next one is due at once, and cycles run back to back until the grid
// is met again, so a slow cycle or a busy machine costs no cycles. Only deadlines more than
// `backlog` in the past are given up (`dropped` counts them): after a stopped process or a
// suspended machine, running them all would send the peers a burst of samples of one instant.
struct CatchUp {
    std::chrono::steady_clock::time_point next;
    std::int64_t dropped = 0;
};

inline CatchUp catchUpDeadline(std::chrono::steady_clock::time_point previous,
                               std::chrono::steady_clock::duration period,
                               std::chrono::steady_clock::time_point now,
                               std::chrono::steady_clock::duration backlog) {
    if (period <= std::chrono::steady_clock::duration::zero()) {
        return {now, 0};
    }
    CatchUp out{previous + period, 0};
    if (now - out.next > backlog) {
        const auto excess = now - out.next - backlog;
        out.dropped = (excess + period - std::chrono::steady_clock::duration(1)) / period;
        out.next += period * out.dropped;
    }
    return out;
}

inline std::chrono::steady_clock::duration periodOf(double rateHz) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / rateHz));
}

}  // namespace rtc
