#pragma once
// The CORBA face every execution context shows, whatever drives its cycles: the servant's
// registration, the member table by reference, requests, rate and profile, all answered by
// one ExecutionContextEngine. A driver derives from ExecutionContextServant<its IDL base> and
// adds only start, stop and when a cycle runs.

#include "platform/guarded.hpp"
#include "rtc/execution_context_engine.hpp"
#include "rtc/idl/RTC.hh"
#include "rtc/orb_context.hpp"
#include "rtc/properties.hpp"

#include <functional>
#include <string>
#include <thread>

namespace RTC {

class RTObject_impl;

// The part of the face that does not depend on the IDL base.
class ContextFace {
  public:
    using Request = rtc::ExecutionContextEngine::Request;

    ContextFace(const char* typeName, const coil::Properties& props, const rtc::OrbContext& orb);
    ~ContextFace();
    ContextFace(const ContextFace&) = delete;
    ContextFace& operator=(const ContextFace&) = delete;

    rtc::ExecutionContextEngine& engine() { return engine_; }
    const rtc::ExecutionContextEngine& engine() const { return engine_; }

    // Activates the servant and binds the owning component as handle 0.
    void bindOwner(PortableServer::Servant servant, RTObject_impl* owner, RTObject_ptr ownerRef);
    ExecutionContextService_ptr objRef() const;
    // Deactivates the servant (once).
    void deactivate();

    // Starts the context: on_startup for every member, then driver (when there is one) on a
    // thread of the context's own.
    ReturnCode_t start(const std::function<void()>& driver);
    // Stops the context: its thread ends, then on_shutdown for every member.
    ReturnCode_t stop();
    // Stops the thread calling no member: for a driver's destructor, which must end the
    // thread before its own members go.
    void halt();

    rtc::ExecutionContextEngine::SlotPtr find(LightweightRTObject_ptr comp) const;
    ReturnCode_t addComponent(LightweightRTObject_ptr comp);
    ReturnCode_t removeComponent(LightweightRTObject_ptr comp);
    LifeCycleState stateOf(LightweightRTObject_ptr comp) const;
    ExecutionContextProfile* profile() const;

  private:
    struct Binding {
        RTObject_var owner;
        ExecutionContextService_var ref;
        PortableServer::ObjectId_var oid;
        bool activated = false;
    };

    void joinThread();

    rtc::ExecutionContextEngine engine_;
    std::thread thread_;  // touched by start, stop and halt only
    const coil::Properties props_;
    const rtc::OrbContext orb_;
    mutable vostrel::Guarded<Binding> binding_;
};

template <class Base>
class ExecutionContextServant : public virtual Base {
  public:
    using Request = ContextFace::Request;

    ExecutionContextServant(const char* typeName, const coil::Properties& props,
                            const rtc::OrbContext& orb)
        : face_(typeName, props, orb) {}

    void bindOwner(RTObject_impl* owner, RTObject_ptr ownerRef) {
        face_.bindOwner(this, owner, ownerRef);
    }
    ExecutionContextService_ptr getObjRef() const { return face_.objRef(); }
    // Stops the context (if running) and deactivates the servant.
    void shutdown() {
        this->stop();
        face_.deactivate();
    }
    // The thread that runs the cycles (for a context run by its callers: the latest one).
    std::thread::id threadId() const { return face_.engine().lastCycleThread(); }

    // ExecutionContext
    CORBA::Boolean is_running() override { return face_.engine().running(); }
    CORBA::Double get_rate() override { return face_.engine().rate(); }
    ReturnCode_t set_rate(CORBA::Double rate) override { return face_.engine().setRate(rate); }
    ReturnCode_t add_component(LightweightRTObject_ptr comp) override {
        return face_.addComponent(comp);
    }
    ReturnCode_t remove_component(LightweightRTObject_ptr comp) override {
        return face_.removeComponent(comp);
    }
    ReturnCode_t activate_component(LightweightRTObject_ptr comp) override {
        return request(comp, Request::Activate);
    }
    ReturnCode_t deactivate_component(LightweightRTObject_ptr comp) override {
        return request(comp, Request::Deactivate);
    }
    ReturnCode_t reset_component(LightweightRTObject_ptr comp) override {
        return request(comp, Request::Reset);
    }
    LifeCycleState get_component_state(LightweightRTObject_ptr comp) override {
        return face_.stateOf(comp);
    }
    ExecutionKind get_kind() override { return PERIODIC; }
    // ExecutionContextService
    ExecutionContextProfile* get_profile() override { return face_.profile(); }

  protected:
    rtc::ExecutionContextEngine& engine() { return face_.engine(); }
    // How a request is carried out; by default marked for the next cycle.
    virtual ReturnCode_t request(LightweightRTObject_ptr comp, Request what) {
        auto slot = face_.find(comp);
        return slot ? engine().request(slot, what) : BAD_PARAMETER;
    }

    ContextFace face_;
};

}  // namespace RTC
