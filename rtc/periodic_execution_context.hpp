#pragma once
// The owned periodic execution context: a thread of its own runs the engine's cycles on fixed
// deadlines, one period apart. A request wakes the thread at once, so a synchronous activation
// answers within milliseconds rather than after a period. With every component inactive the
// thread sleeps until the next request. A late cycle is made up at once (cycles run back to
// back until the schedule is met), so the count of cycles keeps to elapsed time x rate.
// Deadlines more than a second (at least a period) in the past are dropped and said on the
// console, and a state change starts the schedule afresh.

#include "rtc/execution_context_servant.hpp"

namespace RTC {

class PeriodicExecutionContext : public ExecutionContextServant<POA_RTC::ExecutionContextService> {
  public:
    // props: the component's "exec_cxt" node (periodic.rate, sync_transition, ...).
    PeriodicExecutionContext(const coil::Properties& props, const rtc::OrbContext& orb);
    ~PeriodicExecutionContext() override;
    PeriodicExecutionContext(const PeriodicExecutionContext&) = delete;
    PeriodicExecutionContext& operator=(const PeriodicExecutionContext&) = delete;

    ReturnCode_t start() override;
    ReturnCode_t stop() override;

  private:
    void run();
};

}  // namespace RTC
