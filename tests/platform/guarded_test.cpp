/*
 * Checks Guarded<int> with two threads: tryLock fails while a lock() handle is alive and succeeds
 * once it is gone, with() runs a callable on the guarded value, and waitUntil lets a setter thread
 * take the lock, store 3 and notify, then returns true once the predicate holds.
 */
#include "platform/guarded.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vostrel {
namespace {

TEST(Guarded, TryLockFailsWhileHeldAndWaitersWakeOnTheValue) {
    Guarded<int> value(1);
    {
        auto held = value.lock();
        *held = 2;
        std::thread other([&] { EXPECT_FALSE(value.tryLock()); });
        other.join();
    }
    ASSERT_TRUE(value.tryLock());
    EXPECT_EQ(value.with([](int& v) { return v * 10; }), 20);

    std::condition_variable changed;
    std::thread setter([&] {
        *value.lock() = 3;
        changed.notify_all();
    });
    auto access = value.lock();
    const bool ready =
        access.waitUntil(changed, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                         [](const int& v) { return v == 3; });
    EXPECT_TRUE(ready);
    access.unlock();
    setter.join();
}

}  // namespace
}  // namespace vostrel
