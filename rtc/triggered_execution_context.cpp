/*
 * Adapts the shared execution-context servant to contexts that advance only on tick(), with
 * behaviour chosen by the Kind fixed at construction. An ExtTrig context runs worker() on a thread
 * of its own, which runs one engine cycle per wake that tick() sends. The other kinds run the
 * cycle inside tick() itself and start face_ with no thread. The Simulator kind also hands
 * activation requests straight to the engine instead of the base path.
 */
#include "rtc/triggered_execution_context.hpp"

#include "rtc/fixed_deadline.hpp"

#include <chrono>

namespace RTC {

namespace {
constexpr const char* kTypeNames[] = {"ExtTrigExecutionContext", "OpenHRPExecutionContext",
                                      "SimulatorExecutionContext"};
}  // namespace

std::optional<TriggeredExecutionContext::Kind> TriggeredExecutionContext::kindOf(
    const std::string& type) {
    // The loop index becomes the Kind, so kTypeNames must list the names in the enum's order; a
    // name matching none of them gives nullopt.
    for (int k = 0; k < 3; ++k) {
        if (type == kTypeNames[k]) {
            return static_cast<Kind>(k);
        }
    }
    return std::nullopt;
}

TriggeredExecutionContext::TriggeredExecutionContext(Kind kind, const coil::Properties& props,
                                                     const rtc::OrbContext& orb)
    : ExecutionContextServant(kTypeNames[static_cast<int>(kind)], props, orb), kind_(kind) {}

TriggeredExecutionContext::~TriggeredExecutionContext() {
    face_.halt();
}

void TriggeredExecutionContext::tick() {
    rtc::ExecutionContextEngine& ec = engine();
    if (ec.onCycleThread()) {
        return;  // a callback ticking its own context would wait for itself
    }
    if (kind_ == Kind::ExtTrig) {
        ec.wake();
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    // Sleeps only when a cycle ran: if periodOf gives 10 ms for rate() and the cycle took 3 ms,
    // the caller is held about 7 ms more, and a cycle longer than the period returns at once.
    if (ec.cycle().has_value()) {
        std::this_thread::sleep_until(begin + rtc::periodOf(ec.rate()));
    }
}

void TriggeredExecutionContext::worker() {
    rtc::ExecutionContextEngine& ec = engine();
    // The body is empty because cycle() does the work; the thread ends when the engine reports
    // Stopped or a cycle yields nothing.
    while (ec.waitForWake() != rtc::ExecutionContextEngine::Woken::Stopped &&
           ec.cycle().has_value()) {
    }
}

ReturnCode_t TriggeredExecutionContext::start() {
    // Only ExtTrig has a thread of its own; the others cycle in the ticking thread.
    if (kind_ == Kind::ExtTrig) {
        return face_.start([this] { worker(); });
    }
    return face_.start(nullptr);
}

ReturnCode_t TriggeredExecutionContext::stop() {
    return face_.stop();
}

ReturnCode_t TriggeredExecutionContext::request(LightweightRTObject_ptr comp, Request what) {
    // Other kinds, and calls made from the cycle thread itself, take the base class's path.
    if (kind_ != Kind::Simulator || engine().onCycleThread()) {
        return ExecutionContextServant::request(comp, what);
    }
    auto slot = face_.find(comp);
    // A component not found among the members gives BAD_PARAMETER.
    return slot ? engine().requestNow(slot, what) : BAD_PARAMETER;
}

}  // namespace RTC
