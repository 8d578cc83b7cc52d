// The execution contexts' lifecycle engine in one process, with members of the test's own
// making and no ORB: the rules every context kind shares.

#include "rtc/execution_context_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using rtc::Callback;
using rtc::ExecutionContextEngine;
using Request = ExecutionContextEngine::Request;

namespace {

const char* nameOf(Callback cb) {
    switch (cb) {
        case Callback::Startup:
            return "startup";
        case Callback::Shutdown:
            return "shutdown";
        case Callback::Activated:
            return "activated";
        case Callback::Deactivated:
            return "deactivated";
        case Callback::Aborting:
            return "aborting";
        case Callback::Error:
            return "error";
        case Callback::Reset:
            return "reset";
        case Callback::Execute:
            return "execute";
        case Callback::StateUpdate:
            return "state_update";
        case Callback::RateChanged:
            return "rate_changed";
    }
    return "?";
}

// Every call goes into one journal shared by the members, as "<member>.<callback>".
struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(lines, {});
    }
};

class FakeMember : public rtc::ContextMember {
  public:
    FakeMember(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}

    rtc::CallResult call(Callback cb, RTC::ExecutionContextHandle_t) override {
        journal_.add(name_ + "." + nameOf(cb));
        std::function<rtc::CallResult()> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = hooks_.find(cb);
            if (it == hooks_.end()) {
                return {};
            }
            hook = it->second;
        }
        return hook();
    }
    const std::string& name() const override { return name_; }
    RTC::LightweightRTObject_ptr ref() const override { return RTC::LightweightRTObject::_nil(); }
    void setActivationAbandoned(bool abandoned) override { abandoned_ = abandoned; }

    void on(Callback cb, std::function<rtc::CallResult()> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hooks_[cb] = std::move(hook);
    }
    void answer(Callback cb, RTC::ReturnCode_t code) {
        on(cb, [code] { return rtc::CallResult{code}; });
    }
    std::atomic<bool> abandoned_{false};

  private:
    const std::string name_;
    Journal& journal_;
    std::mutex mutex_;
    std::map<Callback, std::function<rtc::CallResult()>> hooks_;
};

// A gate a callback waits at until the test opens it.
class Gate {
  public:
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void pass() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reached_ = true;
        }
        cv_.notify_all();
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }
    bool waitReached() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 5s, [this] { return reached_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    bool reached_ = false;
};

ExecutionContextEngine::Settings settings(bool sync, double timeout = 5.0) {
    ExecutionContextEngine::Settings s;
    for (int r = 0; r < 3; ++r) {
        s.sync[r] = sync;
        s.timeout[r] = timeout;
    }
    return s;
}

class Engine : public ::testing::Test {
  protected:
    void build(const ExecutionContextEngine::Settings& s) {
        engine_ = std::make_unique<ExecutionContextEngine>("TestContext", s);
        owner_ = std::make_shared<FakeMember>("owner", journal_);
        peer_ = std::make_shared<FakeMember>("peer", journal_);
        ownerSlot_ = engine_->add(owner_, 0, true);
        peerSlot_ = engine_->add(peer_, 1000, false);
        ASSERT_EQ(engine_->start([] { return std::thread::id(); }), RTC::RTC_OK);
    }
    // Runs cycles on a thread of its own, as a driver would, until the test ends.
    void drive() {
        driver_ = std::thread([this] {
            while (!stopDriver_) {
                engine_->cycle();
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    void TearDown() override {
        stopDriver_ = true;
        if (driver_.joinable()) {
            driver_.join();
        }
    }

    Journal journal_;
    std::unique_ptr<ExecutionContextEngine> engine_;
    std::shared_ptr<FakeMember> owner_, peer_;
    ExecutionContextEngine::SlotPtr ownerSlot_, peerSlot_;
    std::atomic<bool> stopDriver_{false};
    std::thread driver_;
};

using Lines = std::vector<std::string>;

// A cycle makes every member's transition, then runs the do pass, then the state updates, in
// table order (owner first); a failed state update leaves through on_deactivated and
// on_aborting to on_error every cycle, until a reset that succeeds.
TEST_F(Engine, PassesRunInTableOrderAndAFailedStateUpdateLeadsToOnError) {
    build(settings(false));
    EXPECT_EQ(journal_.take(), (Lines{"owner.startup", "peer.startup"}));
    ASSERT_EQ(engine_->request(ownerSlot_, Request::Activate), RTC::RTC_OK);
    ASSERT_EQ(engine_->request(peerSlot_, Request::Activate), RTC::RTC_OK);
    EXPECT_EQ(engine_->request(peerSlot_, Request::Reset), RTC::PRECONDITION_NOT_MET);
    ASSERT_EQ(engine_->cycle(), true);
    EXPECT_EQ(journal_.take(), (Lines{"owner.activated", "peer.activated", "owner.execute",
                                      "peer.execute", "owner.state_update", "peer.state_update"}));

    peer_->answer(Callback::StateUpdate, RTC::RTC_ERROR);
    engine_->cycle();
    EXPECT_EQ(engine_->stateOf(peerSlot_), RTC::ACTIVE_STATE);  // until the next cycle
    peer_->answer(Callback::StateUpdate, RTC::RTC_OK);
    peer_->answer(Callback::Reset, RTC::RTC_ERROR);
    journal_.take();
    engine_->cycle();
    EXPECT_EQ(journal_.take(), (Lines{"peer.deactivated", "peer.aborting", "owner.execute",
                                      "peer.error", "owner.state_update"}));
    EXPECT_EQ(engine_->stateOf(peerSlot_), RTC::ERROR_STATE);

    ASSERT_EQ(engine_->request(peerSlot_, Request::Reset), RTC::RTC_OK);
    engine_->cycle();
    EXPECT_EQ(engine_->stateOf(peerSlot_), RTC::ERROR_STATE) << "a failed reset stays in ERROR";
    peer_->answer(Callback::Reset, RTC::RTC_OK);
    ASSERT_EQ(engine_->request(peerSlot_, Request::Reset), RTC::RTC_OK);
    journal_.take();
    engine_->cycle();
    EXPECT_EQ(journal_.take(), (Lines{"peer.reset", "owner.execute", "owner.state_update"}));
    EXPECT_EQ(engine_->stateOf(peerSlot_), RTC::INACTIVE_STATE);

    // A failed rate change sends an INACTIVE member to ERROR through on_aborting alone.
    peer_->answer(Callback::RateChanged, RTC::BAD_PARAMETER);
    EXPECT_EQ(engine_->setRate(20.0), RTC::BAD_PARAMETER);
    EXPECT_EQ(engine_->rate(), 20.0);
    journal_.take();
    engine_->cycle();
    EXPECT_EQ(journal_.take(),
              (Lines{"peer.aborting", "owner.execute", "peer.error", "owner.state_update"}));
}

bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// An activation that outlasts its requester's timeout is abandoned: the requester hears
// RTC_ERROR, the member is told and ends INACTIVE, deactivated since it had succeeded. One
// that no cycle took up is withdrawn. The next activation starts afresh.
TEST_F(Engine, ActivationOutlastingItsTimeoutIsAbandonedOrWithdrawn) {
    build(settings(true, 0.3));
    ASSERT_EQ(engine_->request(peerSlot_, Request::Activate), RTC::RTC_ERROR);  // no cycle ran
    engine_->cycle();
    EXPECT_EQ(engine_->stateOf(peerSlot_), RTC::INACTIVE_STATE) << "a withdrawn request ran";

    Gate gate;
    peer_->on(Callback::Activated, [&] {
        gate.pass();
        return rtc::CallResult{};
    });
    drive();
    EXPECT_EQ(engine_->request(peerSlot_, Request::Activate), RTC::RTC_ERROR);
    ASSERT_TRUE(gate.waitReached());
    EXPECT_TRUE(peer_->abandoned_);
    Lines seen;
    gate.open();
    ASSERT_TRUE(eventually([&] {
        for (auto& line : journal_.take()) {
            seen.push_back(line);
        }
        return contains(seen, "peer.deactivated");
    }));
    EXPECT_EQ(engine_->stateOf(peerSlot_), RTC::INACTIVE_STATE);
    EXPECT_FALSE(contains(seen, "peer.execute")) << "an abandoned activation ran the member";

    peer_->answer(Callback::Activated, RTC::RTC_OK);
    EXPECT_EQ(engine_->request(peerSlot_, Request::Activate), RTC::RTC_OK);
    EXPECT_FALSE(peer_->abandoned_);
}

// A member that cannot be reached is dropped at the first failed call, said once on the
// console; the others run on, and a requester waiting for it is answered at once.
TEST_F(Engine, MemberLostInTheTransportIsDroppedOnce) {
    build(settings(false));
    ASSERT_EQ(engine_->request(ownerSlot_, Request::Activate), RTC::RTC_OK);
    ASSERT_EQ(engine_->request(peerSlot_, Request::Activate), RTC::RTC_OK);
    engine_->cycle();
    peer_->on(Callback::Execute, [] { return rtc::CallResult{RTC::RTC_ERROR, "COMM_FAILURE"}; });
    journal_.take();
    ::testing::internal::CaptureStderr();
    engine_->cycle();
    engine_->cycle();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "TestContext: participant peer dropped (COMM_FAILURE)\n");
    EXPECT_EQ(journal_.take(), (Lines{"owner.execute", "peer.execute", "owner.state_update",
                                      "owner.execute", "owner.state_update"}));
    EXPECT_EQ(engine_->stateOf(peerSlot_), RTC::CREATED_STATE);
    EXPECT_EQ(engine_->slots().size(), 1u);
    EXPECT_EQ(engine_->request(peerSlot_, Request::Deactivate), RTC::BAD_PARAMETER);
    EXPECT_EQ(engine_->remove(peerSlot_), RTC::BAD_PARAMETER);
}

// A requester waiting for a member that is lost meanwhile hears at once, not at its timeout.
TEST_F(Engine, RequesterWaitingForALostMemberIsAnsweredAtOnce) {
    build(settings(true, 30.0));
    drive();
    ASSERT_EQ(engine_->request(peerSlot_, Request::Activate), RTC::RTC_OK);
    peer_->on(Callback::Deactivated, [] { return rtc::CallResult{RTC::RTC_ERROR, "TIMEOUT"}; });
    ::testing::internal::CaptureStderr();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(engine_->request(peerSlot_, Request::Deactivate), RTC::RTC_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine_->stateOf(peerSlot_), RTC::CREATED_STATE);
}

// A callback's own requests do not wait for the cycle it runs in; they take effect at the next
// one. A deactivation asked while the member executes waits for that cycle to end (state
// update included) and runs no further execute.
TEST_F(Engine, RequestsFromCallbacksAndDuringACycleTakeEffectAtTheNextCycle) {
    build(settings(true, 30.0));
    std::atomic<int> fromCallback{-1};
    peer_->on(Callback::Execute, [&] {
        int first = -1;
        fromCallback.compare_exchange_strong(first,
                                             engine_->request(ownerSlot_, Request::Deactivate));
        return rtc::CallResult{};
    });
    drive();
    ASSERT_EQ(engine_->request(ownerSlot_, Request::Activate), RTC::RTC_OK);
    ASSERT_EQ(engine_->request(peerSlot_, Request::Activate), RTC::RTC_OK);
    ASSERT_TRUE(eventually([&] { return engine_->stateOf(ownerSlot_) == RTC::INACTIVE_STATE; }));
    EXPECT_EQ(fromCallback, RTC::RTC_OK);

    Gate gate;
    std::atomic<bool> gated{false};
    peer_->on(Callback::Execute, [&] {
        if (!gated.exchange(true)) {
            gate.pass();
        }
        return rtc::CallResult{};
    });
    ASSERT_TRUE(gate.waitReached());
    journal_.take();
    auto deactivation = std::async(
        std::launch::async, [&] { return engine_->request(peerSlot_, Request::Deactivate); });
    EXPECT_EQ(deactivation.wait_for(50ms), std::future_status::timeout);
    gate.open();
    EXPECT_EQ(deactivation.get(), RTC::RTC_OK);
    Lines seen = journal_.take();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "peer.state_update");
    EXPECT_EQ(seen[1], "peer.deactivated");
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(contains(journal_.take(), "peer.execute"));
}

// What the simulator's context does inside activate and deactivate: the transition at once,
// and for a deactivation a whole cycle, so the other members still get theirs.
TEST_F(Engine, RequestNowMakesTheTransitionInTheCallersThread) {
    build(settings(false));
    // Inside the transition the caller's thread is the cycle's: a request of the callback's
    // own must not take the cycle again (it would wait for itself).
    std::atomic<bool> onCycle{false};
    owner_->on(Callback::Activated, [&] {
        onCycle = engine_->onCycleThread();
        return rtc::CallResult{};
    });
    ASSERT_EQ(engine_->requestNow(ownerSlot_, Request::Activate), RTC::RTC_OK);
    EXPECT_TRUE(onCycle);
    EXPECT_FALSE(engine_->onCycleThread());
    ASSERT_EQ(engine_->requestNow(peerSlot_, Request::Activate), RTC::RTC_OK);
    EXPECT_EQ(engine_->requestNow(peerSlot_, Request::Activate), RTC::PRECONDITION_NOT_MET);
    journal_.take();
    ASSERT_EQ(engine_->requestNow(ownerSlot_, Request::Deactivate), RTC::RTC_OK);
    EXPECT_EQ(journal_.take(), (Lines{"owner.deactivated", "peer.execute", "peer.state_update"}));

    // Stopped: no cycle runs, every member hears on_shutdown once.
    ASSERT_EQ(engine_->stop([] {}), RTC::RTC_OK);
    EXPECT_EQ(engine_->cycle(), std::nullopt);
    EXPECT_EQ(engine_->stop([] {}), RTC::PRECONDITION_NOT_MET);
    EXPECT_EQ(journal_.take(), (Lines{"owner.shutdown", "peer.shutdown"}));
}

}  // namespace
