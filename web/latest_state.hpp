#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/guarded.hpp"
#include "web/view_state.hpp"

namespace vostrel {

// The hand-over from the cycle to the live view: one slot with the newest state. The cycle
// never waits on it; a state offered while a server thread holds the slot for an instant is
// skipped, like every state a viewer is too slow for. Each state is encoded once, on a server
// thread, however many viewers take it.
class LatestState {
  public:
    struct Encoded {
        std::uint64_t number = 0;  // 0: nothing offered yet
        std::shared_ptr<const std::string> json;
    };

    // Cycle thread. Puts state into the slot and hands back the slot's previous content, so
    // that its buffers are reused; false (state untouched) when the slot is busy.
    bool offer(ViewState& state);
    // Cycle thread: a cycle went by without an offer, so the slot no longer holds the newest
    // state and a viewer who comes now waits for the next one.
    void passed() { stale_.store(true, std::memory_order_relaxed); }
    // Run's end, on the cycle's thread (it may wait here): puts the last state into the slot
    // however busy it is, then marks the run ended; endJson is the end event's data.
    void finish(ViewState& last, std::string endJson);
    // Without a last state: the run is gone (the server stops) and nothing more will come.
    void finish(std::string endJson);
    // A new run began: streams carry on with its states.
    void restart();

    // Server threads. The newest state, encoded.
    Encoded latest();
    // What a new viewer counts as seen: everything but the newest state, or everything when
    // the slot holds an older one (the newest then comes with the next cycle).
    std::uint64_t seenByNewcomer() const;
    enum class Next { Newer, Ended, Nothing };
    // Until a state newer than `seen` (Newer), the run's end once `seen` is its last state
    // (Ended, with the end event's data in `end`), or the deadline or stop() (Nothing).
    Next waitNext(std::uint64_t seen, std::chrono::steady_clock::time_point deadline,
                  std::shared_ptr<const std::string>& end);
    // Until the deadline (true) or stop().
    bool sleepUntil(std::chrono::steady_clock::time_point deadline);
    // Wakes every waiting thread for good.
    void stop();
    bool stopped() const;

  private:
    // Held for a swap only.
    struct Slot {
        ViewState pending;
        std::uint64_t number = 0;
        bool stopped = false;
        std::shared_ptr<const std::string> ended;  // the end event's data once the run ended
    };
    vostrel::Guarded<Slot> slot_;
    std::condition_variable offered_;
    std::atomic<bool> stale_ = false;  // cycles went by since the slot's state

    // The cycle never takes this one.
    struct Encoding {
        Encoded encoded;
        ViewState scratch;
    };
    vostrel::Guarded<Encoding> encoding_;
};

}  // namespace vostrel
