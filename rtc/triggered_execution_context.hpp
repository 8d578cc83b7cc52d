#pragma once
// Execution contexts that advance only when ticked, through
// OpenRTM::ExtTrigExecutionContextService::tick():
//   ExtTrigExecutionContext    tick() wakes the context's own thread for one cycle and returns
//                              at once; ticks that arrive during a cycle fold into one.
//   OpenHRPExecutionContext    tick() runs one cycle in the caller's thread and returns when it
//                              is done, after sleeping out the rest of the period.
//   SimulatorExecutionContext  as OpenHRP; activate, deactivate and reset take effect inside
//                              the call, between ticks.
// The cycles themselves, the requests and the dropping of members that cannot be reached are
// the engine's (rtc/execution_context_engine.hpp), as for the periodic context.

#include "rtc/execution_context_servant.hpp"
#include "rtc/idl/ExtTrigExecutionContextService.hh"

#include <optional>
#include <string>

namespace RTC {

class TriggeredExecutionContext
    : public ExecutionContextServant<POA_OpenRTM::ExtTrigExecutionContextService> {
  public:
    enum class Kind { ExtTrig, OpenHRP, Simulator };
    // The kind an exec_cxt.periodic.type names, if it names one of these.
    static std::optional<Kind> kindOf(const std::string& type);

    // props: the component's "exec_cxt" node (periodic.rate, sync_transition, ...).
    TriggeredExecutionContext(Kind kind, const coil::Properties& props, const rtc::OrbContext& orb);
    ~TriggeredExecutionContext() override;
    TriggeredExecutionContext(const TriggeredExecutionContext&) = delete;
    TriggeredExecutionContext& operator=(const TriggeredExecutionContext&) = delete;

    // ExtTrigExecutionContextService
    void tick() override;
    // ExecutionContext
    ReturnCode_t start() override;
    ReturnCode_t stop() override;

  protected:
    ReturnCode_t request(LightweightRTObject_ptr comp, Request what) override;

  private:
    void worker();

    const Kind kind_;
};

}  // namespace RTC
