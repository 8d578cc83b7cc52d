/*
 * Runs posted tasks one at a time on a single thread and calls the housekeeping function after
 * each task and after each wait. Each wait ends after at most 100 ms, so housekeeping keeps
 * running while the queue is idle. post() and stop() share the locked Queue with the thread and
 * signal wake_. Once stopped is set, tasks are neither accepted nor run.
 */
#include "rtc/worker.hpp"

#include "rtc/transport_errors.hpp"

#include <omniORB4/CORBA.h>

#include <chrono>
#include <exception>

namespace rtc {

// thread_ is declared last, so queue_, wake_ and housekeeping_ are built before loop() starts
// using them.
Worker::Worker(std::function<void()> housekeeping)
    : housekeeping_(std::move(housekeeping)), thread_([this] { loop(); }) {}

Worker::~Worker() {
    stop();
}

void Worker::post(std::function<void()> task) {
    {
        auto queue = queue_.lock();
        if (queue->stopped) {
            return;
        }
        queue->tasks.push_back(std::move(task));
    }
    // Notifying after the lock is released spares the woken thread from blocking on it at once.
    wake_.notify_all();
}

void Worker::stop() {
    queue_.lock()->stopped = true;
    wake_.notify_all();
    // Joining from the worker itself, as a task calling stop() would, would wait forever, so that
    // case only sets the flag.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void Worker::loop() {
    for (;;) {
        std::function<void()> task;
        {
            auto queue = queue_.lock();
            queue.waitUntil(wake_,
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(100),
                            [](const Queue& q) { return q.stopped || !q.tasks.empty(); });
            // Stop wins over pending tasks: any still queued are dropped unrun.
            if (queue->stopped) {
                return;
            }
            if (!queue->tasks.empty()) {
                task = std::move(queue->tasks.front());
                queue->tasks.pop_front();
            }
        }
        // The task runs outside the lock, so it can post() further work without blocking on the
        // queue.
        if (task) {
            try {
                task();
            } catch (const CORBA::Exception& e) {
                // A clean-up that failed leaves nothing to undo; the next one still runs.
                noteTransportError("worker task", e);
            } catch (const std::exception& e) {
                noteTransportError("worker task", e.what());
            } catch (...) {
                noteTransportError("worker task", "an exception of unknown type");
            }
        }
        if (housekeeping_) {
            housekeeping_();
        }
    }
}

}  // namespace rtc
