// The run's helper threads: offers that helpers join or miss, closed safely either way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "people/crowd_threads.hpp"

namespace vostrel {
namespace {

using namespace std::chrono_literals;

// Waits up to two seconds for flag; false when no helper came (a machine without workers).
bool cameWithin(const std::atomic<bool>& flag) {
    for (int i = 0; i < 2000 && !flag.load(); ++i) std::this_thread::sleep_for(1ms);
    return flag.load();
}

TEST(CrowdThreads, HelpersWorkOnlyWhileTheOfferIsOpenEachInItsOwnSlot) {
    CrowdThreads threads(3, 0);
    std::atomic<int> inside{0};
    std::atomic<int> calls{0};
    std::atomic<bool> badSlot{false};
    std::atomic<bool> came{false};
    for (int round = 0; round < 50; ++round) {
        CrowdThreads::Offer offer;
        threads.open(
            offer,
            [&](int slot) {
                if (slot < 1 || slot > 2) badSlot = true;
                ++inside;
                ++calls;
                came = true;
                std::this_thread::sleep_for(100us);
                --inside;
            },
            2);
        if (round == 0 && !cameWithin(came)) GTEST_SKIP() << "no helper thread came";
        EXPECT_EQ(offer.close(), nullptr);
        // Nobody is inside once closed, and helpers still queued never call the work.
        EXPECT_EQ(inside.load(), 0);
        const int after = calls.load();
        std::this_thread::sleep_for(200us);
        EXPECT_EQ(calls.load(), after);
    }
    EXPECT_FALSE(badSlot.load());
}

// A run kept on one CPU (as vostrel-run keeps the simulator) still gets its helpers, on the
// CPUs it is given: oneTBB would size its pool by the one CPU and start its workers there.
TEST(CrowdThreads, ARunKeptOnOneCpuGetsHelpersOnTheGivenCpus) {
    const CpuList allowed = allowedCpus();
    if (allowed.size() < 2) GTEST_SKIP() << "one CPU only";
    ASSERT_TRUE(keepThreadOn({allowed.front()}));
    CrowdThreads threads(2, 0, allowed);
    const bool helps = threads.helpsWith(1);
    std::atomic<bool> came{false};
    CpuList seen;
    if (helps) {
        CrowdThreads::Offer offer;
        threads.open(
            offer,
            [&](int) {
                if (!came.exchange(true)) seen = allowedCpus();
            },
            1);
        for (int i = 0; i < 10000 && !came.load(); ++i) std::this_thread::sleep_for(1ms);
        offer.close();
    }
    ASSERT_TRUE(keepThreadOn(allowed));
    ASSERT_TRUE(helps);
    ASSERT_TRUE(came.load()) << "no helper came within 10 s";
    EXPECT_EQ(seen, allowed);
}

TEST(CrowdThreads, AHelpersErrorIsHandedToTheOfferingThreadOnce) {
    CrowdThreads threads(2, 0);
    std::atomic<bool> came{false};
    CrowdThreads::Offer offer;
    threads.open(
        offer,
        [&](int) {
            came = true;
            throw std::runtime_error("helper failed");
        },
        1);
    if (!cameWithin(came)) GTEST_SKIP() << "no helper thread came";
    const std::exception_ptr error = offer.close();
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
    EXPECT_EQ(offer.close(), nullptr);
}

// Offers opened and dropped at once leave their helper tasks queued behind them; those must
// find the offer closed, never a destroyed one (the address sanitizer checks the latter).
TEST(CrowdThreads, HelpersThatComeAfterTheOfferWentDoNothing) {
    CrowdThreads threads(2, 0);
    std::atomic<int> calls{0};
    for (int i = 0; i < 2000; ++i) {
        auto offer = std::make_unique<CrowdThreads::Offer>();
        threads.open(
            *offer, [&](int) { ++calls; }, 1);
        offer.reset();
    }
    const int after = calls.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), after);
}

TEST(CrowdThreads, OneThreadOrASmallCrowdTakesNoHelpers) {
    EXPECT_FALSE(CrowdThreads(1, 0).helpsWith(100000));
    EXPECT_FALSE(CrowdThreads(2, 500).helpsWith(499));
    EXPECT_TRUE(CrowdThreads(2, 500).helpsWith(500));
    // With one thread an offer is for the offering thread alone.
    CrowdThreads one(1, 0);
    CrowdThreads::Offer offer;
    bool called = false;
    one.open(
        offer, [&](int) { called = true; }, 4);
    std::this_thread::sleep_for(1ms);
    EXPECT_EQ(offer.close(), nullptr);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vostrel
