#include "rtc/periodic_execution_context.hpp"

#include "rtc/fixed_deadline.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace RTC {

namespace {
// How far behind its schedule the context still makes up every cycle it owes; deadlines
// further back are dropped (see rtc::catchUpDeadline).
constexpr std::chrono::steady_clock::duration kCatchUpLimit = std::chrono::seconds(1);
}  // namespace

PeriodicExecutionContext::PeriodicExecutionContext(const coil::Properties& props,
                                                   const rtc::OrbContext& orb)
    : ExecutionContextServant("PeriodicExecutionContext", props, orb) {}

PeriodicExecutionContext::~PeriodicExecutionContext() {
    face_.halt();
}

ReturnCode_t PeriodicExecutionContext::start() {
    return face_.start([this] { run(); });
}

ReturnCode_t PeriodicExecutionContext::stop() {
    return face_.stop();
}

void PeriodicExecutionContext::run() {
    using Clock = std::chrono::steady_clock;
    using Woken = rtc::ExecutionContextEngine::Woken;
    rtc::ExecutionContextEngine& ec = engine();
    // The deadline the current cycle belongs to; unset after an idle wait, when the schedule
    // starts afresh from the wake-up.
    Clock::time_point deadline{};
    bool anchored = false;
    double scheduledRate = 0;
    for (;;) {
        const Clock::time_point begin = Clock::now();
        if (!anchored) {
            deadline = begin;
            anchored = true;
        }
        const std::optional<bool> transitioned = ec.cycle();
        if (!transitioned) {
            return;  // stopped
        }
        // The time a state change took (an activation may build for seconds) is no cycle
        // owed: the schedule starts afresh with the new states.
        if (*transitioned) {
            deadline = Clock::now();
        }
        if (ec.idle()) {
            ec.waitForWake();
            anchored = false;
            continue;
        }
        const double rate = ec.rate();
        if (rate != scheduledRate) {
            scheduledRate = rate;
            if (!*transitioned) {
                deadline = begin;
            }
        }
        const Clock::duration period = rtc::periodOf(rate);
        const Clock::duration backlog = std::max(period, kCatchUpLimit);
        const rtc::CatchUp due = rtc::catchUpDeadline(deadline, period, Clock::now(), backlog);
        if (due.dropped > 0) {
            const auto members = ec.slots();
            const bool named = !members.empty() && members.front()->owner;
            std::cerr << (named ? members.front()->member->name() + ": " : std::string())
                      << "execution context: " << due.dropped
                      << (due.dropped == 1 ? " cycle" : " cycles")
                      << " dropped, the context was more than "
                      << std::chrono::duration<double>(backlog).count() << " s behind its schedule"
                      << std::endl;
        }
        // Cycles are counted from fixed deadlines, so wake-up latency does not add up, and a
        // late cycle is made up at once. A request that wakes the thread early runs an extra
        // cycle and keeps the schedule.
        if (ec.waitForWake(due.next) == Woken::TimedOut) {
            deadline = due.next;
        }
    }
}

}  // namespace RTC
