/*
 * Builds the two kinds of member an execution context calls: one that calls the owning component's
 * callbacks directly, and one that calls a participant through its CORBA references. Both pass a
 * Callback value to the invoke template, which picks the matching on_* method at compile time from
 * what the receiver has. The remote member turns a CORBA system exception into a lost reason,
 * which the engine answers by dropping the member. Any other exception, on either kind, becomes a
 * plain RTC_ERROR.
 */
#include "rtc/context_member.hpp"

#include "rtc/rt_object.hpp"
#include "rtc/transport_errors.hpp"

namespace rtc {

namespace {

// One callback by name on any receiver that has it. A switch rather than a table of member
// pointers: the undefined-behaviour checker misreads indexing such a table.
template <class Target>
RTC::ReturnCode_t invoke(Target& t, Callback cb, RTC::ExecutionContextHandle_t h) {
    // Lifecycle callbacks, compiled only for a receiver that has on_startup; a callback not in
    // this group falls through to the next block.
    if constexpr (requires { t.on_startup(h); }) {
        switch (cb) {
            case Callback::Startup:
                return t.on_startup(h);
            case Callback::Shutdown:
                return t.on_shutdown(h);
            case Callback::Activated:
                return t.on_activated(h);
            case Callback::Deactivated:
                return t.on_deactivated(h);
            case Callback::Aborting:
                return t.on_aborting(h);
            case Callback::Error:
                return t.on_error(h);
            case Callback::Reset:
                return t.on_reset(h);
            default:
                break;
        }
    }
    // Cycle callbacks, compiled only for a receiver that has on_execute. A receiver without the
    // group asked for, or a callback in neither group, ends in RTC_ERROR below.
    if constexpr (requires { t.on_execute(h); }) {
        switch (cb) {
            case Callback::Execute:
                return t.on_execute(h);
            case Callback::StateUpdate:
                return t.on_state_update(h);
            case Callback::RateChanged:
                return t.on_rate_changed(h);
            default:
                break;
        }
    }
    return RTC::RTC_ERROR;
}

bool isCycleCallback(Callback cb) {
    return cb == Callback::Execute || cb == Callback::StateUpdate || cb == Callback::RateChanged;
}

class LocalMember final : public ContextMember {
  public:
    LocalMember(RTC::RTObject_impl& owner, RTC::LightweightRTObject_ptr ref)
        : owner_(owner),
          ref_(RTC::LightweightRTObject::_duplicate(ref)),
          name_(owner.getInstanceName()) {}

    // Exceptions thrown by the owner's own code become RTC_ERROR with no lost reason, so the owner
    // is never dropped.
    CallResult call(Callback cb, RTC::ExecutionContextHandle_t handle) override {
        try {
            return {invoke(owner_, cb, handle)};
        } catch (...) {
            return {RTC::RTC_ERROR};
        }
    }
    const std::string& name() const override { return name_; }
    RTC::LightweightRTObject_ptr ref() const override { return ref_.in(); }
    void setActivationAbandoned(bool abandoned) override {
        owner_.setActivationAbandoned(abandoned);
    }

  private:
    RTC::RTObject_impl& owner_;
    // The member holds its own duplicate of the reference, released with the member; ref() hands
    // it out without duplicating.
    RTC::LightweightRTObject_var ref_;
    const std::string name_;
};

class RemoteMember final : public ContextMember {
  public:
    RemoteMember(RTC::LightweightRTObject_ptr ref, RTC::DataFlowComponentAction_ptr dataflow,
                 std::string name)
        : ref_(RTC::LightweightRTObject::_duplicate(ref)),
          dataflow_(RTC::DataFlowComponentAction::_duplicate(dataflow)),
          name_(std::move(name)) {}

    // Lifecycle callbacks go to the LightweightRTObject reference, cycle callbacks to the
    // DataFlowComponentAction one.
    CallResult call(Callback cb, RTC::ExecutionContextHandle_t handle) override {
        try {
            if (!isCycleCallback(cb)) {
                return {invoke(*ref_.in(), cb, handle)};
            }
            // With no dataflow reference, every cycle callback counts as RTC_OK, so such a
            // participant never fails a cycle.
            if (CORBA::is_nil(dataflow_.in())) {
                return {RTC::RTC_OK};
            }
            return {invoke(*dataflow_.in(), cb, handle)};
        } catch (const CORBA::TIMEOUT& e) {
            noteTransportError("execution context participant call", e);
            return {RTC::RTC_ERROR, "did not answer within the call timeout"};
        } catch (const CORBA::SystemException& e) {
            noteTransportError("execution context participant call", e);
            // Any other system exception also sets a lost reason (the exception's name), so the
            // engine drops the participant.
            return {RTC::RTC_ERROR, e._name()};
        } catch (...) {
            // Not a transport failure: only RTC_ERROR, and the member stays.
            return {RTC::RTC_ERROR};
        }
    }
    const std::string& name() const override { return name_; }
    RTC::LightweightRTObject_ptr ref() const override { return ref_.in(); }

  private:
    RTC::LightweightRTObject_var ref_;
    RTC::DataFlowComponentAction_var dataflow_;
    const std::string name_;
};

}  // namespace

std::shared_ptr<ContextMember> localMember(RTC::RTObject_impl& owner,
                                           RTC::LightweightRTObject_ptr ref) {
    return std::make_shared<LocalMember>(owner, ref);
}

std::shared_ptr<ContextMember> remoteMember(RTC::LightweightRTObject_ptr ref,
                                            RTC::DataFlowComponentAction_ptr dataflow,
                                            std::string name) {
    return std::make_shared<RemoteMember>(ref, dataflow, std::move(name));
}

}  // namespace rtc
