#pragma once
// A component as an execution context calls it: the owner in this process, called directly,
// or a participant anywhere, called over CORBA. The engine knows only this face, so its rules
// are the same for both and can be tested with members of its own making.

#include "rtc/idl/RTC.hh"

#include <memory>
#include <string>

namespace RTC {
class RTObject_impl;
}

namespace rtc {

enum class Callback {
    Startup,
    Shutdown,
    Activated,
    Deactivated,
    Aborting,
    Error,
    Reset,
    Execute,
    StateUpdate,
    RateChanged,
};

// What one callback came to.
struct CallResult {
    RTC::ReturnCode_t code = RTC::RTC_OK;
    // Set when the member could not be reached (no answer within the call timeout, process
    // gone): why, for the console. The member is then dropped from the context.
    const char* lost = nullptr;
};

class ContextMember {
  public:
    virtual ~ContextMember() = default;
    // An exception of the component's own is RTC_ERROR, never a lost member.
    virtual CallResult call(Callback cb, RTC::ExecutionContextHandle_t handle) = 0;
    // For console lines.
    virtual const std::string& name() const = 0;
    // The component's reference (not duplicated), to find it by; nil for a member of a test.
    virtual RTC::LightweightRTObject_ptr ref() const = 0;
    // Told when an activation under way is abandoned (true) and when a new one starts.
    virtual void setActivationAbandoned(bool /*abandoned*/) {}
};

// The context's owner, called directly. ref: the owner's own reference.
std::shared_ptr<ContextMember> localMember(RTC::RTObject_impl& owner,
                                           RTC::LightweightRTObject_ptr ref);
// A component of any process, called through its reference; dataflow is nil for a component
// that has no cycle callbacks.
std::shared_ptr<ContextMember> remoteMember(RTC::LightweightRTObject_ptr ref,
                                            RTC::DataFlowComponentAction_ptr dataflow,
                                            std::string name);

}  // namespace rtc
