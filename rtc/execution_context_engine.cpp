/*
 * Runs the lifecycle state machine of an execution context over a table of member slots, apart
 * from whatever thread drives it. A request (activate, deactivate, reset) only marks a slot and
 * wakes the driver; runCycle, under cycleMutex_, turns the marks into target states, walks each
 * slot to its target through transition, then calls on_execute on active members, on_error on
 * those in error, and on_state_update on those it executed. Slot state and the flags running and
 * wake live in shared_ and are read and written under its lock, with changed_ notified so that
 * synchronous requesters and waitForWake see each change. A member whose call reports it lost is
 * removed from the table and skipped from then on.
 */
#include "rtc/execution_context_engine.hpp"

#include "rtc/string_util.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace rtc {

namespace {

using RTC::ACTIVE_STATE;
using RTC::ERROR_STATE;
using RTC::INACTIVE_STATE;
using RTC::LifeCycleState;
using RTC::ReturnCode_t;

// Takes the whole text as a number: "20" gives 20, while "", "20Hz", "0" and "-1" all give the
// fallback.
double positive(const std::string& text, double fallback) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    return (!text.empty() && *end == '\0' && v > 0) ? v : fallback;
}

// Row order is the Request order that index() yields: activation, deactivation, reset; kFrom and
// kTo follow the same order.
constexpr const char* kRequestKeys[][2] = {{"sync_activation", "activation_timeout"},
                                           {"sync_deactivation", "deactivation_timeout"},
                                           {"sync_reset", "reset_timeout"}};
// The state a request needs, and the one it leads to.
constexpr LifeCycleState kFrom[] = {INACTIVE_STATE, ACTIVE_STATE, ERROR_STATE};
constexpr LifeCycleState kTo[] = {ACTIVE_STATE, INACTIVE_STATE, INACTIVE_STATE};

int index(ExecutionContextEngine::Request what) {
    return static_cast<int>(what);
}

}  // namespace

// sync_transition absent means synchronous; a per-request sync key overrides it. Timeouts fall
// back to transition_timeout, then 0.5 s: with transition_timeout "2" and activation_timeout "0",
// activation waits 2 s, because zero is not positive.
ExecutionContextEngine::Settings ExecutionContextEngine::Settings::from(
    const coil::Properties& props) {
    Settings s;
    s.rate = positive(props.getProperty("periodic.rate"), 1000.0);
    const bool sync =
        !props.hasKey("sync_transition") || rtc::isYes(props.getProperty("sync_transition"));
    const double timeout = positive(props.getProperty("transition_timeout"), 0.5);
    for (int r = 0; r < 3; ++r) {
        const char* syncKey = kRequestKeys[r][0];
        s.sync[r] = props.hasKey(syncKey) ? rtc::isYes(props.getProperty(syncKey)) : sync;
        s.timeout[r] = positive(props.getProperty(kRequestKeys[r][1]), timeout);
    }
    return s;
}

ExecutionContextEngine::ExecutionContextEngine(std::string typeName, const Settings& settings)
    : typeName_(std::move(typeName)), settings_(settings) {
    // The rate lives in the shared state because setRate changes it from other threads.
    shared_.lock()->rate = settings.rate;
}

// ---- The member table.

ExecutionContextEngine::SlotPtr ExecutionContextEngine::add(std::shared_ptr<ContextMember> member,
                                                            RTC::ExecutionContextHandle_t handle,
                                                            bool owner) {
    auto slot = std::make_shared<Slot>(std::move(member), handle, owner);
    Locked s = shared_.lock();
    // The owner goes to the front, so every cycle, start and stop call it before the participants;
    // others follow in order of addition.
    s->members.insert(owner ? s->members.begin() : s->members.end(), slot);
    return slot;
}

ReturnCode_t ExecutionContextEngine::remove(const SlotPtr& slot) {
    Locked s = shared_.lock();
    Slot::State& st = at(s, *slot);
    // The owner cannot be removed, and a lost slot is already gone. A slot with an activation
    // pending but not yet done is still INACTIVE and may be removed.
    if (slot->owner || st.lost) {
        return RTC::BAD_PARAMETER;
    }
    if (st.cur == ACTIVE_STATE) {
        return RTC::PRECONDITION_NOT_MET;
    }
    std::erase(s->members, slot);
    return RTC::RTC_OK;
}

std::vector<ExecutionContextEngine::SlotPtr> ExecutionContextEngine::slots() const {
    return shared_.lock()->members;
}

LifeCycleState ExecutionContextEngine::stateOf(const SlotPtr& slot) const {
    Locked s = shared_.lock();
    const Slot::State& st = at(s, *slot);
    // Lost or no longer in the table reads as CREATED_STATE.
    return st.lost || std::find(s->members.begin(), s->members.end(), slot) == s->members.end()
               ? RTC::CREATED_STATE
               : st.cur;
}

// ---- Calls and state changes.

std::optional<ReturnCode_t> ExecutionContextEngine::call(Slot& slot, Callback cb) {
    const CallResult result = slot.member->call(cb, slot.handle);
    // A lost member is dropped at once; nullopt tells callers to stop handling this slot.
    if (result.lost != nullptr) {
        drop(slot, result.lost);
        return std::nullopt;
    }
    return result.code;
}

void ExecutionContextEngine::drop(Slot& slot, const char* reason) {
    {
        Locked s = shared_.lock();
        Slot::State& st = at(s, slot);
        // The lost flag makes a second drop of the same slot do nothing and print nothing.
        if (st.lost) {
            return;
        }
        st.lost = true;
        // Matched by address, since only a Slot reference is at hand here.
        std::erase_if(s->members, [&](const SlotPtr& p) { return p.get() == &slot; });
    }
    changed_.notify_all();
    std::cerr << typeName_ << ": participant " << slot.member->name() << " dropped (" << reason
              << ")" << std::endl;
}

// Sets both states and wakes requesters waiting in request() for the state to change.
void ExecutionContextEngine::setState(Slot& slot, LifeCycleState cur, LifeCycleState next) {
    {
        Locked s = shared_.lock();
        at(s, slot).cur = cur;
        at(s, slot).next = next;
    }
    changed_.notify_all();
}

void ExecutionContextEngine::fail(Slot& slot) {
    Locked s = shared_.lock();
    // Only marks the target; the ERROR branch of transition in the next cycle calls on_aborting
    // and moves the slot there.
    at(s, slot).next = ERROR_STATE;
}

// ---- Requests.

ReturnCode_t ExecutionContextEngine::request(const SlotPtr& slot, Request what) {
    const int r = index(what);
    Locked s = shared_.lock();
    Slot::State& st = at(s, *slot);
    if (st.lost) {
        return RTC::BAD_PARAMETER;
    }
    if (st.cur != kFrom[r]) {
        return RTC::PRECONDITION_NOT_MET;
    }
    st.requested[r] = true;
    s->wake = true;
    changed_.notify_all();
    // Returns at once for an asynchronous request, or when called from the thread running a cycle,
    // which would otherwise wait for a cycle that cannot proceed until it returns.
    if (!settings_.sync[r] || onCycleThread()) {
        return RTC::RTC_OK;
    }
    // The timeout is in seconds as a double: 0.5 becomes 500 ms.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(settings_.timeout[r]));
    s.waitUntil(changed_, deadline, [&](Shared&) { return st.cur != kFrom[r] || st.lost; });
    if (what == Request::Activate) {
        // Still INACTIVE at the deadline: a request no cycle has taken yet is withdrawn; one
        // transition has already begun is marked abandoned, so transition undoes it.
        if (st.cur == INACTIVE_STATE && !st.lost) {
            // Not done in time: withdraw a request not yet taken up, abandon one under way.
            if (st.requested[r]) {
                st.requested[r] = false;
            } else if (st.next == ACTIVE_STATE) {
                st.abandoned = true;
                slot->member->setActivationAbandoned(true);
            }
            return RTC::RTC_ERROR;
        }
        // An activation that ended in ERROR answers PRECONDITION_NOT_MET; a lost member, still
        // INACTIVE, answers RTC_ERROR.
        return st.cur == ACTIVE_STATE  ? RTC::RTC_OK
               : st.cur == ERROR_STATE ? RTC::PRECONDITION_NOT_MET
                                       : RTC::RTC_ERROR;
    }
    // Deactivation and reset succeed only if INACTIVE is reached by the deadline.
    return st.cur == INACTIVE_STATE ? RTC::RTC_OK : RTC::RTC_ERROR;
}

ReturnCode_t ExecutionContextEngine::requestNow(const SlotPtr& slot, Request what) {
    const int r = index(what);
    // Holding cycleMutex_ keeps a cycle from running at the same time, so the state checked below
    // is the state the transition starts from.
    std::lock_guard<std::mutex> cycleLock(cycleMutex_);
    {
        Locked s = shared_.lock();
        Slot::State& st = at(s, *slot);
        if (st.lost) {
            return RTC::BAD_PARAMETER;
        }
        if (st.cur != kFrom[r]) {
            return RTC::PRECONDITION_NOT_MET;  // a cycle got there first
        }
        st.requested[r] = true;
    }
    if (what == Request::Deactivate) {
        // A deactivation runs a full cycle, so every other member's execute and state-update
        // callbacks are also called once here.
        runCycle();
    } else {
        cycleThread_ = std::this_thread::get_id();
        // takeRequests turns the pending requests of every slot into targets, but only this slot
        // is transitioned; the others move in the next cycle, since their targets stay set.
        takeRequests();
        transition(*slot);
        cycleThread_ = std::thread::id();
    }
    Locked s = shared_.lock();
    const Slot::State& st = at(s, *slot);
    // Success only if the slot reached the request's target state and was not lost on the way.
    return !st.lost && st.cur == kTo[r] ? RTC::RTC_OK : RTC::RTC_ERROR;
}

// ---- The context itself.

bool ExecutionContextEngine::running() const {
    return shared_.lock()->running;
}

ReturnCode_t ExecutionContextEngine::start(const std::function<std::thread::id()>& launch) {
    std::vector<SlotPtr> members;
    {
        Locked s = shared_.lock();
        if (s->running) {
            return RTC::PRECONDITION_NOT_MET;
        }
        members = s->members;
    }
    for (auto& m : members) {
        // Startup results are ignored; a member lost here is dropped and the context starts
        // without it.
        call(*m, Callback::Startup);
    }
    shared_.lock()->running = true;
    // A default thread id from launch leaves lastThread_ as it was.
    if (std::thread::id id = launch(); id != std::thread::id()) {
        lastThread_ = id;
    }
    return RTC::RTC_OK;
}

ReturnCode_t ExecutionContextEngine::stop(const std::function<void()>& joinDriver) {
    {
        Locked s = shared_.lock();
        if (!s->running) {
            return RTC::PRECONDITION_NOT_MET;
        }
        // Cleared first and notified, so the driver's waitForWake returns Stopped and joinDriver
        // can finish.
        s->running = false;
    }
    changed_.notify_all();
    joinDriver();
    // A cycle in progress in another thread finishes before the shutdown callbacks.
    std::unique_lock<std::mutex> cycleLock(cycleMutex_, std::defer_lock);
    // Stop called from inside a callback of a running cycle skips the lock, which its own cycle
    // already holds.
    if (!onCycleThread()) {
        cycleLock.lock();
    }
    for (auto& m : slots()) {
        call(*m, Callback::Shutdown);
    }
    return RTC::RTC_OK;
}

// Only clears running and wakes waiters: no shutdown callbacks and no join.
void ExecutionContextEngine::halt() {
    shared_.lock()->running = false;
    changed_.notify_all();
}

double ExecutionContextEngine::rate() const {
    return shared_.lock()->rate;
}

ReturnCode_t ExecutionContextEngine::setRate(double rate) {
    // Written as a negation so that NaN is rejected along with zero and negative rates.
    if (!(rate > 0.0)) {
        return RTC::BAD_PARAMETER;
    }
    std::vector<SlotPtr> members;
    {
        Locked s = shared_.lock();
        s->rate = rate;
        members = s->members;
    }
    ReturnCode_t result = RTC::RTC_OK;
    for (auto& m : members) {
        auto rc = call(*m, Callback::RateChanged);
        // A failing member is sent to ERROR at the next cycle; the result is the last failing
        // code. A member lost here does not count.
        if (rc && *rc != RTC::RTC_OK) {
            result = *rc;
            Locked s = shared_.lock();
            at(s, *m).next = ERROR_STATE;
            s->wake = true;
        }
    }
    changed_.notify_all();
    return result;
}

// ---- Cycles.

std::vector<ExecutionContextEngine::SlotPtr> ExecutionContextEngine::takeRequests() {
    Locked s = shared_.lock();
    // Cleared here, not in waitForWake, so a wake before this point is not lost.
    s->wake = false;
    for (auto& m : s->members) {
        Slot::State& st = at(s, *m);
        for (int r = 0; r < 3; ++r) {
            // A request counts only if the slot is still in the state it needs; every request flag
            // is cleared either way.
            if (st.requested[r] && st.cur == kFrom[r]) {
                st.next = kTo[r];
                if (r == index(Request::Activate)) {
                    // A new activation clears the abandoned mark left by an earlier timed-out one
                    // and tells the member.
                    st.abandoned = false;
                    m->member->setActivationAbandoned(false);
                }
            }
            st.requested[r] = false;
        }
    }
    return s->members;
}

bool ExecutionContextEngine::transition(Slot& m) {
    bool changed = false;
    // Entry actions can change next again (a failed activation); follow at most that far.
    for (int step = 0; step < 3; ++step) {
        LifeCycleState cur;
        LifeCycleState next;
        {
            Locked s = shared_.lock();
            const Slot::State& st = at(s, m);
            if (st.lost || st.cur == st.next) {
                return changed;
            }
            cur = st.cur;
            next = st.next;
        }
        changed = true;
        // Leaving ACTIVE always calls on_deactivated first; its result is ignored and only a lost
        // member stops the walk.
        if (cur == ACTIVE_STATE && !call(m, Callback::Deactivated)) {
            return changed;
        }
        if (next == ACTIVE_STATE) {
            const auto rc = call(m, Callback::Activated);
            if (!rc) {
                return changed;
            }
            bool abandoned = false;
            {
                // One lock for the check and the new state: a requester timing out now either
                // sees ACTIVE or has abandoned the activation.
                Locked s = shared_.lock();
                Slot::State& st = at(s, m);
                // Reads and clears the abandoned mark in one step.
                std::swap(abandoned, st.abandoned);
                if (!abandoned) {
                    st.cur = ACTIVE_STATE;
                    // cur becomes ACTIVE even when on_activated failed, so the next step calls
                    // on_deactivated before on_aborting.
                    st.next = *rc == RTC::RTC_OK ? ACTIVE_STATE : ERROR_STATE;
                }
            }
            changed_.notify_all();
            if (abandoned) {
                // Its requester heard RTC_ERROR: it must not turn ACTIVE behind its back.
                if (*rc == RTC::RTC_OK && !call(m, Callback::Deactivated)) {
                    return changed;
                }
                setState(m, INACTIVE_STATE, INACTIVE_STATE);
            }
        } else if (next == ERROR_STATE) {
            // Reached for an ERROR target from INACTIVE or, after on_deactivated, from ACTIVE.
            if (!call(m, Callback::Aborting)) {
                return changed;
            }
            setState(m, ERROR_STATE, ERROR_STATE);
        } else if (cur == ERROR_STATE) {
            const auto rc = call(m, Callback::Reset);
            if (!rc) {
                return changed;
            }
            // A failed reset leaves the slot in ERROR.
            const LifeCycleState after = *rc == RTC::RTC_OK ? INACTIVE_STATE : ERROR_STATE;
            setState(m, after, after);
        } else {
            // Leaving ACTIVE for INACTIVE, after on_deactivated above.
            setState(m, INACTIVE_STATE, INACTIVE_STATE);
        }
    }
    return changed;
}

// nullopt when the context is not running; the lock serialises cycles with requestNow and stop.
std::optional<bool> ExecutionContextEngine::cycle() {
    std::lock_guard<std::mutex> cycleLock(cycleMutex_);
    if (!running()) {
        return std::nullopt;
    }
    return runCycle();
}

bool ExecutionContextEngine::runCycle() {
    cycleThread_ = std::this_thread::get_id();
    lastThread_ = std::this_thread::get_id();
    const std::vector<SlotPtr> members = takeRequests();
    bool changed = false;
    for (auto& m : members) {
        changed = transition(*m) || changed;
    }
    struct Seen {
        LifeCycleState cur;
        LifeCycleState next;
        bool lost;
    };
    // States change on other threads too (requests, set_rate): read under the lock.
    auto seen = [this](const Slot& m) {
        Locked s = shared_.lock();
        const Slot::State& st = at(s, m);
        return Seen{st.cur, st.next, st.lost};
    };
    // Only members that ran on_execute in this cycle get on_state_update.
    std::vector<bool> executed(members.size(), false);
    for (std::size_t i = 0; i < members.size(); ++i) {
        Slot& m = *members[i];
        const Seen now = seen(m);
        if (now.lost) {
            continue;
        }
        if (now.cur == ACTIVE_STATE && now.next == ACTIVE_STATE) {
            executed[i] = true;
            const auto rc = call(m, Callback::Execute);
            if (rc && *rc != RTC::RTC_OK) {
                // The failing member skips on_state_update, since its target is no longer ACTIVE,
                // and goes to ERROR in the next cycle.
                fail(m);
            }
        } else if (now.cur == ERROR_STATE) {
            // on_error is called on every cycle while in ERROR; its result is ignored.
            call(m, Callback::Error);
        }
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        Slot& m = *members[i];
        const Seen now = seen(m);
        if (!executed[i] || now.lost || now.next != ACTIVE_STATE) {
            continue;
        }
        const auto rc = call(m, Callback::StateUpdate);
        if (rc && *rc != RTC::RTC_OK) {
            fail(m);
        }
    }
    cycleThread_ = std::thread::id();
    changed_.notify_all();
    return changed;
}

// ---- Waits of a driver's thread.

void ExecutionContextEngine::wake() {
    {
        Locked s = shared_.lock();
        // A wake while stopped is ignored, so a later start does not begin with a stale wake.
        if (!s->running) {
            return;
        }
        s->wake = true;
    }
    changed_.notify_all();
}

bool ExecutionContextEngine::idle() const {
    Locked s = shared_.lock();
    for (const auto& m : s->members) {
        const Slot::State& st = at(s, *m);
        // Any member not settled in INACTIVE, or with an activation or reset pending, makes the
        // context busy. A pending deactivation does not, since it has no effect on an INACTIVE
        // member. An empty table is idle.
        if (st.cur != INACTIVE_STATE || st.next != INACTIVE_STATE ||
            st.requested[index(Request::Activate)] || st.requested[index(Request::Reset)]) {
            return false;
        }
    }
    return true;
}

ExecutionContextEngine::Woken ExecutionContextEngine::waitForWake(
    std::optional<Clock::time_point> until) {
    Locked s = shared_.lock();
    auto woken = [&] { return s->wake || !s->running; };
    if (until) {
        // TimedOut only when the deadline passes with no wake and no stop.
        if (!s.waitUntil(changed_, *until, [&](Shared&) { return woken(); })) {
            return Woken::TimedOut;
        }
    } else {
        s.wait(changed_, [&](Shared&) { return woken(); });
    }
    // The wake flag is not cleared here, so until a cycle runs takeRequests, each further call
    // answers Asked at once.
    return s->running ? Woken::Asked : Woken::Stopped;
}

}  // namespace rtc
