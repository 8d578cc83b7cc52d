#include <gtest/gtest.h>

#include <cmath>

#include "app/navigate_law.hpp"

namespace navigator {
namespace {

std::vector<Obstacle> wallAcross(double x) {
    std::vector<Obstacle> scan;
    for (double y = -3; y <= 3; y += 0.05) scan.push_back({x, y, 0, 0, 0, false});
    return scan;
}

TEST(NavigateLaw, DrivesStraightAtAFreeGoalAndStopsThere) {
    const NavigateLaw law;
    Velocity v{};
    for (int i = 0; i < 30; ++i) v = navigate(10, 0, {}, law, v, 0.1);
    EXPECT_NEAR(v.vx, law.maxSpeed, 1e-9) << "up to the limit, by the wheels' steps";
    EXPECT_NEAR(v.va, 0, 1e-9);
    const Velocity first = navigate(10, 0, {}, law, {}, 0.1);
    EXPECT_NEAR(first.vx, law.maxAccel * 0.1, 1e-9) << "no faster than the wheels follow";
    const Velocity at = navigate(0.3, 0.1, {}, law, {0.5, 0}, 0.1);
    EXPECT_EQ(at.vx, 0);
    EXPECT_EQ(at.va, 0);
    const Velocity behind = navigate(-5, 0.1, {}, law, {}, 0.1);
    EXPECT_GT(std::abs(behind.va), 0.5) << "turns toward a goal behind";
}

TEST(NavigateLaw, NeverPicksAnArcIntoAWallOrAnOncomingPerson) {
    const NavigateLaw law;
    // A wall 0.6 m ahead, moving at 0.5 m/s: every arc forward reaches it within the horizon
    // but braking ones; the robot slows and turns.
    const Velocity v = navigate(10, 0, wallAcross(0.6), law, {0.5, 0}, 0.1);
    EXPECT_LT(v.vx, 0.5);
    // A person standing 1.5 m ahead, within reach of the horizon: it steers aside, still moving.
    const std::vector<Obstacle> person{{1.5, 0, 0, 0, 0.2, true}};
    const Velocity aside = navigate(10, 0, person, law, {0.5, 0}, 0.1);
    EXPECT_GT(std::abs(aside.va), 0.1);
    EXPECT_GT(aside.vx, 0.4);
    // Boxed in all round: brakes and faces the goal.
    std::vector<Obstacle> ring;
    for (int k = 0; k < 72; ++k)
        ring.push_back({0.3 * std::cos(k * 0.0873), 0.3 * std::sin(k * 0.0873), 0, 0, 0, false});
    const Velocity boxed = navigate(0, 10, ring, law, {0.2, 0}, 0.1);
    EXPECT_NEAR(boxed.vx, 0.16, 1e-9);
    EXPECT_NEAR(boxed.va, law.maxTurn, 1e-9);
}

}  // namespace
}  // namespace navigator
