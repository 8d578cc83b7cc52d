#include "web/latest_state.hpp"

#include <utility>

#include "web/view_json.hpp"

namespace vostrel {

bool LatestState::offer(ViewState& state) {
    std::unique_lock lock(slotLock_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    std::swap(pending_, state);
    ++pendingNumber_;
    stale_.store(false, std::memory_order_relaxed);
    lock.unlock();
    offered_.notify_all();
    return true;
}

void LatestState::finish(ViewState& last, std::string endJson) {
    {
        std::lock_guard lock(slotLock_);
        std::swap(pending_, last);
        ++pendingNumber_;
        stale_.store(false, std::memory_order_relaxed);
        ended_ = std::make_shared<const std::string>(std::move(endJson));
    }
    offered_.notify_all();
}

void LatestState::finish(std::string endJson) {
    {
        std::lock_guard lock(slotLock_);
        if (ended_) return;
        ended_ = std::make_shared<const std::string>(std::move(endJson));
    }
    offered_.notify_all();
}

void LatestState::restart() {
    std::lock_guard lock(slotLock_);
    ended_.reset();
}

std::uint64_t LatestState::seenByNewcomer() const {
    std::lock_guard lock(slotLock_);
    if (pendingNumber_ == 0) return 0;
    return stale_.load(std::memory_order_relaxed) && !ended_ ? pendingNumber_ : pendingNumber_ - 1;
}

LatestState::Next LatestState::waitNext(std::uint64_t seen,
                                        std::chrono::steady_clock::time_point deadline,
                                        std::shared_ptr<const std::string>& end) {
    std::unique_lock lock(slotLock_);
    offered_.wait_until(lock, deadline,
                        [&] { return stopped_ || pendingNumber_ > seen || ended_ != nullptr; });
    if (stopped_) return Next::Nothing;
    if (pendingNumber_ > seen) return Next::Newer;
    end = ended_;  // taken here: a new run may clear it the next moment
    return ended_ ? Next::Ended : Next::Nothing;
}

LatestState::Encoded LatestState::latest() {
    std::lock_guard encode(encodeLock_);
    {
        std::lock_guard slot(slotLock_);
        if (pendingNumber_ == encoded_.number) return encoded_;
        std::swap(pending_, scratch_);
        encoded_.number = pendingNumber_;
    }
    encoded_.json = std::make_shared<const std::string>(stateJson(scratch_));
    return encoded_;
}

bool LatestState::sleepUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(slotLock_);
    offered_.wait_until(lock, deadline, [&] { return stopped_; });
    return !stopped_;
}

void LatestState::stop() {
    {
        std::lock_guard lock(slotLock_);
        stopped_ = true;
    }
    offered_.notify_all();
}

bool LatestState::stopped() const {
    std::lock_guard lock(slotLock_);
    return stopped_;
}

}  // namespace vostrel
