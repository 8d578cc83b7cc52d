#include <gtest/gtest.h>

#include "app/run_measures.hpp"
#include "sim/goal_task.hpp"
#include "sim/social_metrics.hpp"

namespace vostrel {
namespace {

// A cycle 0.1 s after the last: robot at (x, y) with heading h and forward speed v, persons at
// world points (ids given beside), the followed person by list position.
CycleOutputs at(int cycle, double x, double y, std::vector<Vec2> persons, double h = 0,
                double v = 0, std::int32_t followed = -1) {
    CycleOutputs o;
    o.robotState.tm = stampOf(static_cast<std::uint32_t>(100 * cycle));
    o.robotState.data = {x, y, h};
    o.robotVelocity.data.vx = v;
    o.persons.data = persons;
    o.peopleData.id = followed;
    for (const Vec2& p : persons) o.peopleData.person.push_back({p.x - x, p.y - y, 0.0, {}});
    return o;
}

TEST(SocialMetrics, BlamesEachContactOnWhoeverClosedTheGap) {
    SocialMetrics m({}, 0.2, 0.1);  // contact below 0.425 m centre to centre
    const std::vector<std::int32_t> one{7}, two{7, 8};
    m.addCycle(at(1, 0, 0, {{1.0, 0}}), one);
    m.addCycle(at(2, 0.7, 0, {{1.0, 0}}), one);          // the robot drives into a standing person
    m.addCycle(at(3, 0.7, 0, {{1.0, 0}}), one);          // still touching: the same contact
    m.addCycle(at(4, 0.0, 0, {{1.0, 0}}), one);          // apart
    m.addCycle(at(5, 0.0, 0, {{0.3, 0}}), one);          // the person walks into the standing robot
    m.addCycle(at(6, 3.0, 0, {{9, 9}, {3.2, 0}}), two);  // a newcomer appears on the robot
    const auto s = m.summary();
    EXPECT_EQ(s.robotOnPerson, 1);
    EXPECT_EQ(s.personOnRobot, 2);
    EXPECT_NEAR(*s.minDistance, 0.2, 1e-12);
    EXPECT_NEAR(*s.minClearance, 0.2 - 0.425, 1e-12);
    EXPECT_EQ(*s.minTimeToCollision, 0.0);
}

TEST(SocialMetrics, TimeToCollisionExtrapolatesBothAtConstantVelocity) {
    SocialMetrics m({}, 0.2, 0.1);
    const std::vector<std::int32_t> one{1};
    // Person walks toward the standing robot at 1 m/s from 5.425 m: contact in 5 s.
    m.addCycle(at(1, 0, 0, {{5.525, 0}}), one);
    m.addCycle(at(2, 0, 0, {{5.425, 0}}), one);
    EXPECT_NEAR(*m.summary().minTimeToCollision, 5.0, 1e-9);
    // Walking away never collides: the minimum stays.
    m.addCycle(at(3, 0, 0, {{5.525, 0}}), one);
    EXPECT_NEAR(*m.summary().minTimeToCollision, 5.0, 1e-9);
}

TEST(SocialMetrics, ZonesComplianceMotionAndFollowing) {
    SocialMetrics m({Segment::fromPoints({-1, 5.1}, {1, 5.1})}, 0.2, 0.1);
    const std::vector<std::int32_t> one{1}, none{};
    m.addCycle(at(1, 0, 0, {{0.3, 0}}, 0, 0.0, 0), one);    // intimate, followed at 0.3 m
    m.addCycle(at(2, 0, 0, {{1.5, 0}}, 0.5, 0.1, 0), one);  // social, at 1.5 m: in band
    m.addCycle(at(3, 0, 0, {}, -0.5, 0.3, -1), none);       // nobody; target lost
    m.addCycle(at(4, 0, 5, {}, -0.5, 0.3, -1), none);       // jumps onto a wall
    const auto s = m.summary();
    EXPECT_DOUBLE_EQ(s.intimateShare, 0.25);
    EXPECT_DOUBLE_EQ(s.personalShare, 0.0);
    EXPECT_DOUBLE_EQ(s.socialShare, 0.25);
    EXPECT_DOUBLE_EQ(s.personalSpaceCompliance, 0.75);
    EXPECT_DOUBLE_EQ(*s.followingRate, 0.5);
    EXPECT_NEAR(s.lostTarget, 0.2, 1e-9);
    EXPECT_NEAR(s.headingChanges, 1.5, 1e-12);
    // Speeds 0, 0.1, 0.3, 0.3 at 0.1 s: accelerations 1, 2, 0; jerks 10 and 20.
    EXPECT_NEAR(*s.jerkMean, 15.0, 1e-9);
    EXPECT_NEAR(s.timeNotMoving, 0.3, 1e-9);
    EXPECT_EQ(s.wallCollisions, 1);
    EXPECT_DOUBLE_EQ(s.pathLength, 5.0);
}

TEST(GoalTask, EndsAtTheGoalOrAtTheFirstContactAndReportsTheOutcome) {
    std::string error;
    EXPECT_FALSE(parseGoal("1,x", error));
    EXPECT_EQ(error, "'x' is not a number");
    EXPECT_FALSE(parseGoal("1,2,0", error));
    EXPECT_FALSE(parseGoal("1", error));
    const auto goal = parseGoal("4,0", error);
    ASSERT_TRUE(goal);
    EXPECT_EQ(goal->radius, 0.5);

    MeasureOptions options;
    options.goal = goal;
    RunMeasures reach({}, options);
    const std::vector<std::int32_t> none{};
    EXPECT_FALSE(reach.addCycle(at(1, 0, 0, {}), none));
    EXPECT_FALSE(reach.addCycle(at(2, 2, 0, {}), none));
    EXPECT_EQ(reach.addCycle(at(3, 2, 3, {}), none), std::nullopt);
    EXPECT_EQ(reach.addCycle(at(4, 3.6, 0, {}), none), Termination::Goal);
    reach.addCycle(at(5, 9, 9, {}), none);  // after the end: not measured
    const auto j = reach.json();
    EXPECT_EQ(j["termination"], "goal");
    EXPECT_EQ(j["success"], true);
    EXPECT_NEAR(j["time_to_goal_s"].get<double>(), 0.4, 1e-9);
    EXPECT_NEAR(j["path_length_m"].get<double>(), 2 + 3 + 3.4, 1e-9);
    EXPECT_NEAR(j["path_length_ratio"].get<double>(), 8.4 / 4.0, 1e-9);
    EXPECT_NEAR(j["spl"].get<double>(), 4.0 / 8.4, 1e-9);
    EXPECT_EQ(j["goal"]["radius_m"], 0.5);
    EXPECT_EQ(j["personal_space_m"], 0.5);
    EXPECT_TRUE(isThresholdKey("personal_space_m"));
    EXPECT_FALSE(isThresholdKey("personal_space_compliance"));

    options.stopOnCollision = true;
    RunMeasures bump({}, options);
    bump.addCycle(at(1, 0, 0, {{1, 0}}), std::vector<std::int32_t>{1});
    EXPECT_EQ(bump.addCycle(at(2, 0.7, 0, {{1, 0}}), std::vector<std::int32_t>{1}),
              Termination::Collision);
    EXPECT_EQ(bump.json()["success"], false);
    EXPECT_EQ(bump.json()["spl"], 0.0);

    RunMeasures plain({}, {});
    plain.addCycle(at(1, 0, 0, {}), none);
    plain.end(Termination::CrowdStepFailed);
    plain.end(Termination::Timeout);  // the first reason counts
    EXPECT_EQ(plain.json()["termination"], "crowd step failed");
    EXPECT_TRUE(plain.json()["success"].is_null());
}

}  // namespace
}  // namespace vostrel
