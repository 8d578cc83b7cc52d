/*
 * Answers the execution context's CORBA calls that do not depend on the IDL base, turning
 * component references into the engine's member slots. bindOwner activates the servant, keeps its
 * reference (which addComponent hands to each component's attach_context) and puts the owner in
 * the table as handle 0. Requests, states and the rate go to the engine. The face itself keeps
 * only the driver's thread, joined by start, stop and halt, and the POA binding held in binding_.
 */
#include "rtc/execution_context_servant.hpp"

#include "rtc/nv_util.hpp"
#include "rtc/rt_object.hpp"
#include "rtc/transport_errors.hpp"

namespace RTC {

ContextFace::ContextFace(const char* typeName, const coil::Properties& props,
                         const rtc::OrbContext& orb)
    : engine_(typeName, rtc::ExecutionContextEngine::Settings::from(props)),
      props_(props),
      orb_(orb) {}

ContextFace::~ContextFace() {
    // Ends the driver's thread before engine_ and the other members are destroyed.
    halt();
}

void ContextFace::joinThread() {
    // Joining from the driver's own thread would throw std::system_error, so in that case the
    // thread is left for a later join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

ReturnCode_t ContextFace::start(const std::function<void()>& driver) {
    return engine_.start([&] {
        joinThread();  // one that stopped itself from a callback
        if (driver) {
            thread_ = std::thread(driver);
        }
        // With no driver and no earlier thread left, thread_ holds no thread and this is the
        // default id.
        return thread_.get_id();
    });
}

ReturnCode_t ContextFace::stop() {
    return engine_.stop([this] { joinThread(); });
}

void ContextFace::halt() {
    engine_.halt();
    joinThread();
}

void ContextFace::bindOwner(PortableServer::Servant servant, RTObject_impl* owner,
                            RTC::RTObject_ptr ownerRef) {
    PortableServer::POA_ptr poa = orb_.poa();
    // objRef returns nil until this has run, because binding_ holds no reference before it.
    PortableServer::ObjectId_var oid = poa->activate_object(servant);
    CORBA::Object_var obj = poa->id_to_reference(oid.in());
    {
        auto b = binding_.lock();
        b->oid = oid._retn();
        b->activated = true;
        b->ref = RTC::ExecutionContextService::_narrow(obj.in());
        b->owner = RTC::RTObject::_duplicate(ownerRef);
    }
    // Handle 0 and owner=true put it first in the table and make the engine refuse its removal.
    engine_.add(rtc::localMember(*owner, ownerRef), 0, true);
}

RTC::ExecutionContextService_ptr ContextFace::objRef() const {
    auto b = binding_.lock();
    // The caller owns the duplicate.
    return RTC::ExecutionContextService::_duplicate(b->ref.in());
}

void ContextFace::deactivate() {
    PortableServer::ObjectId_var oid;
    {
        auto b = binding_.lock();
        if (!b->activated) {
            return;
        }
        // Cleared under the lock, so of two calls only one reaches the POA; the POA call itself
        // runs unlocked.
        b->activated = false;
        oid = b->oid._retn();
    }
    try {
        orb_.poa()->deactivate_object(oid.in());
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("execution context deactivation", e);
    }
}

rtc::ExecutionContextEngine::SlotPtr ContextFace::find(RTC::LightweightRTObject_ptr comp) const {
    if (CORBA::is_nil(comp)) {
        return nullptr;
    }
    for (const auto& slot : engine_.slots()) {
        try {
            // Compares against each member in table order; a comparison that throws is logged and
            // that member skipped, so one unreachable peer does not hide the rest.
            if (comp->_is_equivalent(slot->member->ref())) {
                return slot;
            }
        } catch (const CORBA::Exception& e) {
            rtc::noteTransportError("execution context member lookup", e);
        }
    }
    return nullptr;
}

ReturnCode_t ContextFace::addComponent(RTC::LightweightRTObject_ptr comp) {
    if (CORBA::is_nil(comp)) {
        return BAD_PARAMETER;
    }
    // Refuses a component already in the table, the owner included.
    if (find(comp)) {
        return PRECONDITION_NOT_MET;
    }
    ExecutionContextHandle_t handle = -1;
    RTC::DataFlowComponentAction_var dataflow;
    std::string name;
    try {
        RTC::ExecutionContextService_var self = objRef();
        // The component's own handle for this context becomes the slot's handle; a CORBA failure
        // here, or a negative handle, refuses it as BAD_PARAMETER.
        handle = comp->attach_context(self.in());
        // Either narrow gives nil for a component lacking that interface: remoteMember then gets a
        // nil dataflow object or an empty name.
        dataflow = RTC::DataFlowComponentAction::_narrow(comp);
        RTC::RTObject_var rtobj = RTC::RTObject::_narrow(comp);
        if (!CORBA::is_nil(rtobj.in())) {
            RTC::ComponentProfile_var profile = rtobj->get_component_profile();
            name = static_cast<const char*>(profile->instance_name);
        }
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("execution context add_component", e);
        return BAD_PARAMETER;
    }
    if (handle < 0) {
        return BAD_PARAMETER;
    }
    engine_.add(rtc::remoteMember(comp, dataflow.in(), std::move(name)), handle, false);
    return RTC_OK;
}

ReturnCode_t ContextFace::removeComponent(RTC::LightweightRTObject_ptr comp) {
    auto slot = find(comp);
    if (!slot) {
        return BAD_PARAMETER;
    }
    // Only a removal the engine accepts is followed by detach_context, whose failure is logged and
    // still answered RTC_OK.
    const ReturnCode_t rc = engine_.remove(slot);
    if (rc != RTC_OK) {
        return rc;
    }
    try {
        slot->member->ref()->detach_context(slot->handle);
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("execution context detach_context", e);
    }
    return RTC_OK;
}

LifeCycleState ContextFace::stateOf(RTC::LightweightRTObject_ptr comp) const {
    auto slot = find(comp);
    return slot ? engine_.stateOf(slot) : CREATED_STATE;
}

ExecutionContextProfile* ContextFace::profile() const {
    // The caller takes ownership of the returned profile.
    auto* profile = new ExecutionContextProfile();
    profile->kind = PERIODIC;
    // The current rate, while the "rate" property below is the configured string: after
    // set_rate(500) with nothing configured they read 500 and "1000".
    profile->rate = engine_.rate();
    {
        auto b = binding_.lock();
        profile->owner = RTC::RTObject::_duplicate(b->owner.in());
    }
    rtc::appendString(profile->properties, "type", engine_.typeName());
    rtc::appendString(profile->properties, "rate", props_.getProperty("periodic.rate", "1000"));
    rtc::appendString(profile->properties, "sync_transition",
                      props_.getProperty("sync_transition", "YES"));
    rtc::appendString(profile->properties, "transition_timeout",
                      props_.getProperty("transition_timeout", "0.5"));
    for (const auto& slot : engine_.slots()) {
        // The owner is reported in profile->owner, not among the participants.
        if (slot->owner) {
            continue;
        }
        try {
            // A member that is not an RTObject narrows to nil and is listed as a nil reference;
            // one whose narrow throws is left out.
            RTC::RTObject_var rtobj = RTC::RTObject::_narrow(slot->member->ref());
            CORBA::ULong n = profile->participants.length();
            profile->participants.length(n + 1);
            profile->participants[n] = rtobj._retn();
        } catch (const CORBA::Exception& e) {
            rtc::noteTransportError("execution context profile", e);
        }
    }
    return profile;
}

}  // namespace RTC
