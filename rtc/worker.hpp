#pragma once
// The process's worker thread: runs posted clean-ups one after another (never inside the ORB
// call or the cycle that asked for them) and, between them and at least every 100 ms, the
// manager's housekeeping (naming keep-alive, signals).

#include "platform/guarded.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

namespace rtc {

class Worker {
  public:
    explicit Worker(std::function<void()> housekeeping);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Tasks posted after stop() are dropped.
    void post(std::function<void()> task);
    // Ends the thread after the task it runs; joins it unless called from it.
    void stop();

  private:
    void loop();

    struct Queue {
        std::deque<std::function<void()>> tasks;
        bool stopped = false;
    };
    vostrel::Guarded<Queue> queue_;
    std::condition_variable wake_;
    std::function<void()> housekeeping_;
    std::thread thread_;
};

}  // namespace rtc
