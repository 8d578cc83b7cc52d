#pragma once
// A value that can only be reached with its mutex held: lock() hands out an accessor that
// holds the lock for as long as it lives, so the locking rule is in the type, not a comment.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rtc {

template <class T>
class Guarded {
  public:
    class Locked {
      public:
        T* operator->() { return value_; }
        T& operator*() { return *value_; }

        // Waits on the guard's condition, the lock released meanwhile.
        template <class Predicate>
        void wait(Predicate done) {
            guard_->changed_.wait(lock_, done);
        }
        // False when the time ran out with done still false.
        template <class Clock, class Duration, class Predicate>
        bool waitUntil(const std::chrono::time_point<Clock, Duration>& until, Predicate done) {
            return guard_->changed_.wait_until(lock_, until, done);
        }

      private:
        friend class Guarded;
        explicit Locked(Guarded& guard)
            : lock_(guard.mutex_), guard_(&guard), value_(&guard.value_) {}
        std::unique_lock<std::mutex> lock_;
        Guarded* guard_;
        T* value_;
    };

    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    Locked lock() { return Locked(*this); }
    // Wakes every waiter to look at the value again; call after changing it.
    void notifyAll() { changed_.notify_all(); }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    T value_;
};

}  // namespace rtc
