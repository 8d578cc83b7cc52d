/*
 * Hands the newest ViewState from the cycle thread to server threads through one guarded slot.
 * Each state gets a number, so a viewer can tell a newer state from one it has already sent. offer
 * only tries the lock, while finish takes it outright and also stores the end event's data. Server
 * threads wait on offered_, and latest encodes in a separate buffer, so every viewer of one number
 * shares a single JSON text.
 */
#include "web/latest_state.hpp"

#include <utility>

#include "web/view_json.hpp"

namespace vostrel {

bool LatestState::offer(ViewState& state) {
    auto slot = slot_.tryLock();
    if (!slot) return false;
    // After the swap, state holds the slot's previous content, and the cycle refills those buffers
    // next time.
    std::swap((*slot)->pending, state);
    // Numbers start at 0, meaning nothing offered, so the first offer makes it 1.
    ++(*slot)->number;
    stale_.store(false, std::memory_order_relaxed);
    slot->unlock();
    offered_.notify_all();
    return true;
}

void LatestState::finish(ViewState& last, std::string endJson) {
    {
        auto slot = slot_.lock();
        std::swap(slot->pending, last);
        ++slot->number;
        stale_.store(false, std::memory_order_relaxed);
        slot->ended = std::make_shared<const std::string>(std::move(endJson));
    }
    offered_.notify_all();
}

void LatestState::finish(std::string endJson) {
    {
        auto slot = slot_.lock();
        // A run that already ended keeps its first end data; a second call changes nothing and
        // wakes nobody.
        if (slot->ended) return;
        slot->ended = std::make_shared<const std::string>(std::move(endJson));
    }
    offered_.notify_all();
}

void LatestState::restart() {
    slot_.lock()->ended.reset();
}

std::uint64_t LatestState::seenByNewcomer() const {
    auto slot = slot_.lock();
    if (slot->number == 0) return 0;
    // With number 5: if the slot is stale and the run has not ended, the newcomer counts 5 as seen
    // and waits for 6; otherwise it counts 4 and gets state 5 at once.
    return stale_.load(std::memory_order_relaxed) && !slot->ended ? slot->number : slot->number - 1;
}

LatestState::Next LatestState::waitNext(std::uint64_t seen,
                                        std::chrono::steady_clock::time_point deadline,
                                        std::shared_ptr<const std::string>& end) {
    auto slot = slot_.lock();
    slot.waitUntil(offered_, deadline, [&](const Slot& s) {
        return s.stopped || s.number > seen || s.ended != nullptr;
    });
    if (slot->stopped) return Next::Nothing;
    if (slot->number > seen) return Next::Newer;
    end = slot->ended;  // taken here: a new run may clear it the next moment
    return slot->ended ? Next::Ended : Next::Nothing;
}

LatestState::Encoded LatestState::latest() {
    auto encoding = encoding_.lock();
    {
        auto slot = slot_.lock();
        // Number already encoded: the cached text is shared without encoding again.
        if (slot->number == encoding->encoded.number) return encoding->encoded;
        std::swap(slot->pending, encoding->scratch);
        encoding->encoded.number = slot->number;
    }
    // Encoding runs outside the slot's lock, so a concurrent offer from the cycle is not kept
    // waiting by stateJson.
    encoding->encoded.json = std::make_shared<const std::string>(stateJson(encoding->scratch));
    return encoding->encoded;
}

bool LatestState::sleepUntil(std::chrono::steady_clock::time_point deadline) {
    auto slot = slot_.lock();
    slot.waitUntil(offered_, deadline, [](const Slot& s) { return s.stopped; });
    return !slot->stopped;
}

void LatestState::stop() {
    slot_.lock()->stopped = true;
    offered_.notify_all();
}

bool LatestState::stopped() const {
    return slot_.lock()->stopped;
}

}  // namespace vostrel
