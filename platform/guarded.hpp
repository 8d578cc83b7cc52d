#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace vostrel {

// A value and the mutex that guards it, in one type: the value is reached only through an
// access that holds the lock for as long as it lives. What a lock guards is then written in
// the code rather than in a comment, and a use outside the lock does not compile.
template <class T>
class Guarded {
  public:
    template <class U>
    class BasicAccess {
      public:
        U& operator*() const { return *value_; }
        U* operator->() const { return value_; }
        // Waits on cv until ready(value) holds or the deadline passes; the lock is held
        // whenever ready runs, and released while waiting. Returns what ready last said.
        template <class Clock, class Duration, class Ready>
        bool waitUntil(std::condition_variable& cv,
                       const std::chrono::time_point<Clock, Duration>& deadline, Ready ready) {
            return cv.wait_until(lock_, deadline, [&] { return ready(*value_); });
        }
        // Waits on cv until ready(value) holds, as above without a deadline.
        template <class Ready>
        void wait(std::condition_variable& cv, Ready ready) {
            cv.wait(lock_, [&] { return ready(*value_); });
        }

        // Lets go early, e.g. to notify waiters outside the lock; the value is out of reach
        // from then on.
        void unlock() { lock_.unlock(); }

      private:
        friend class Guarded;
        BasicAccess(U& value, std::unique_lock<std::mutex> lock)
            : value_(&value), lock_(std::move(lock)) {}
        U* value_;
        std::unique_lock<std::mutex> lock_;
    };
    using Access = BasicAccess<T>;
    using ConstAccess = BasicAccess<const T>;

    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Access lock() { return Access(value_, std::unique_lock<std::mutex>(mutex_)); }
    ConstAccess lock() const { return ConstAccess(value_, std::unique_lock<std::mutex>(mutex_)); }
    // Nothing when another thread holds the lock: for a caller that must never wait.
    std::optional<Access> tryLock() {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Access(value_, std::move(lock));
    }
    // Calls f(value) under the lock and returns what it returns.
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::forward<F>(f)(value_);
    }
    template <class F>
    decltype(auto) with(F&& f) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::forward<F>(f)(value_);
    }

  private:
    mutable std::mutex mutex_;
    T value_;
};

}  // namespace vostrel
