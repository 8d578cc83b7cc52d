#pragma once
// The lifecycle of an execution context's members, whatever decides when its cycles run: the
// member table, the requests and their synchronous wait, the transitions, the three passes of
// a cycle and the rate. The periodic context and the triggered ones are drivers that call
// cycle() when it is time; the engine calls its members only through ContextMember.
//
// Rules every context follows:
// - Requests (and a failed callback) only mark the next state; the cycle makes the change.
//   A synchronous requester waits for it at most the request's timeout. An activation that
//   has not finished by then is withdrawn, or if already under way abandoned: the member is
//   told (ContextMember::setActivationAbandoned) and stays INACTIVE whatever on_activated
//   returns, on_deactivated running if it succeeded. A callback's own request does not wait
//   (the cycle it runs in would wait for itself).
// - A cycle: for every member in table order (the owner first, then the participants in the
//   order they joined) the pending transition; then on_execute for the ACTIVE members and
//   on_error for those in ERROR; then on_state_update for the members that executed and are
//   still to stay ACTIVE. A failing on_execute, on_state_update or on_rate_changed sends the
//   member to ERROR at the next cycle, a failing on_activated in the same transition
//   (on_deactivated if it was ACTIVE, then on_aborting).
// - A member that cannot be reached (CallResult::lost) is dropped from the table, with one
//   console line, so that a hung or dead peer costs one call timeout and not one per cycle.

#include "platform/guarded.hpp"
#include "rtc/context_member.hpp"
#include "rtc/properties.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rtc {

class ExecutionContextEngine {
  public:
    enum class Request { Activate, Deactivate, Reset };
    using Clock = std::chrono::steady_clock;

    // What the component's "exec_cxt" node asks for.
    struct Settings {
        double rate = 1000.0;
        bool sync[3] = {true, true, true};    // indexed by Request
        double timeout[3] = {0.5, 0.5, 0.5};  // seconds, indexed by Request
        static Settings from(const coil::Properties& props);
    };

    // One row of the member table. Its state is reachable only under the engine's lock.
    class Slot {
      public:
        const std::shared_ptr<ContextMember> member;
        const RTC::ExecutionContextHandle_t handle;
        const bool owner;
        Slot(std::shared_ptr<ContextMember> m, RTC::ExecutionContextHandle_t h, bool isOwner)
            : member(std::move(m)), handle(h), owner(isOwner) {}

      private:
        friend class ExecutionContextEngine;
        struct State {
            RTC::LifeCycleState cur = RTC::INACTIVE_STATE;
            RTC::LifeCycleState next = RTC::INACTIVE_STATE;
            bool requested[3] = {false, false, false};  // indexed by Request
            bool abandoned = false;  // the activation's requester timed out and was told so
            bool lost = false;       // dropped from the table
        };
        State state_;
    };
    using SlotPtr = std::shared_ptr<Slot>;

    // typeName: the context's type, for console lines.
    ExecutionContextEngine(std::string typeName, const Settings& settings);
    ExecutionContextEngine(const ExecutionContextEngine&) = delete;
    ExecutionContextEngine& operator=(const ExecutionContextEngine&) = delete;

    const std::string& typeName() const { return typeName_; }

    // ---- The member table.
    // The owner goes first, participants after the others.
    SlotPtr add(std::shared_ptr<ContextMember> member, RTC::ExecutionContextHandle_t handle,
                bool owner);
    // BAD_PARAMETER for the owner or a member no longer in the table, PRECONDITION_NOT_MET
    // while it is ACTIVE.
    RTC::ReturnCode_t remove(const SlotPtr& slot);
    std::vector<SlotPtr> slots() const;
    // CREATED_STATE for a member no longer in the table.
    RTC::LifeCycleState stateOf(const SlotPtr& slot) const;

    // ---- Requests.
    // Marks the request, wakes the driver's thread and, if synchronous and not asked from a
    // callback, waits for the cycle that carries it out.
    RTC::ReturnCode_t request(const SlotPtr& slot, Request what);
    // Carries the request out in the caller's thread, between cycles: a deactivation runs
    // one whole cycle, so that the other members get theirs; the others only the member's
    // transition. Not from a callback (see onCycleThread).
    RTC::ReturnCode_t requestNow(const SlotPtr& slot, Request what);

    // ---- The context itself.
    bool running() const;
    // Runs on_startup for every member, marks the context running and calls launch (outside
    // the lock), which starts the driver's thread if it has one and returns its id.
    RTC::ReturnCode_t start(const std::function<std::thread::id()>& launch);
    // Marks the context stopped, wakes and joins the driver (joinDriver), waits for a cycle
    // under way in another thread and runs on_shutdown for every member.
    RTC::ReturnCode_t stop(const std::function<void()>& joinDriver);
    // Marks the context stopped and wakes the driver, calling no member: for a destructor,
    // when the owner may be gone already.
    void halt();
    double rate() const;
    // Calls on_rate_changed for every member; a member that fails goes to ERROR and its code
    // is returned, the new rate staying in effect.
    RTC::ReturnCode_t setRate(double rate);

    // ---- Cycles (one at a time, whichever thread calls).
    // Runs one cycle if the context is running: whether a member changed state in the
    // transition pass, or nullopt when it is not running.
    std::optional<bool> cycle();
    // Whether the calling thread is inside a cycle (so inside a callback of this context).
    bool onCycleThread() const { return cycleThread_.load() == std::this_thread::get_id(); }
    // The thread that ran the latest cycle, or the one start launched.
    std::thread::id lastCycleThread() const { return lastThread_.load(); }

    // ---- Waits of a driver's thread. A request, a tick (wake) and stop end them.
    enum class Woken { Stopped, Asked, TimedOut };
    void wake();
    // Every member INACTIVE with nothing asked of it: nothing to run until a request.
    bool idle() const;
    Woken waitForWake(std::optional<Clock::time_point> until = std::nullopt);

  private:
    struct Shared {
        std::vector<SlotPtr> members;
        double rate = 1000.0;
        bool running = false;
        bool wake = false;
    };
    using Locked = vostrel::Guarded<Shared>::Access;

    // The one way to a slot's state: with the lock in hand.
    static Slot::State& at(Locked& /*held*/, Slot& slot) { return slot.state_; }
    static const Slot::State& at(Locked& /*held*/, const Slot& slot) { return slot.state_; }

    // A callback; nullopt when the member was lost (and is now dropped).
    std::optional<RTC::ReturnCode_t> call(Slot& slot, Callback cb);
    void drop(Slot& slot, const char* reason);
    void setState(Slot& slot, RTC::LifeCycleState cur, RTC::LifeCycleState next);
    void fail(Slot& slot);
    std::vector<SlotPtr> takeRequests();
    bool transition(Slot& slot);
    bool runCycle();

    const std::string typeName_;
    const Settings settings_;
    std::mutex cycleMutex_;  // one cycle at a time; taken before the state's lock, never after
    mutable vostrel::Guarded<Shared> shared_;
    std::condition_variable changed_;             // notified after every change of shared_
    std::atomic<std::thread::id> cycleThread_{};  // the thread inside a cycle, if any
    std::atomic<std::thread::id> lastThread_{};
};

}  // namespace rtc
