/*
 * Tests RunMetrics, the JSON and text reports built from its summary, and CycleClock. RunMetrics
 * gathers per-cycle statistics of a run. CycleClock decides whether cycles advance real or
 * simulated time. The helper at() builds a CycleOutputs with the robot's pose, the persons in
 * world coordinates and their robot-relative copies. addCycle takes one of these with the ids
 * present that cycle, and from those ids entries and departures are counted. The summary is
 * checked directly, round-tripped through toJson and summaryFromJson, and printed by printMetrics.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/metrics_report.hpp"
#include "sim/cycle_clock.hpp"
#include "sim/run_metrics.hpp"

namespace vostrel {
namespace {

// One cycle's outputs with the robot at (x, y) heading along x, persons at world points, and
// the followed person (index) among them.
CycleOutputs at(double x, double y, std::vector<Vec2> persons, std::int32_t followed = -1) {
    // The relative copies only subtract the robot's position, which equals the robot frame solely
    // because the heading is 0.
    CycleOutputs o;
    o.robotState.data = {x, y, 0.0};
    o.persons.data = persons;
    o.peopleData.id = followed;
    for (const Vec2& p : persons) o.peopleData.person.push_back({p.x - x, p.y - y, 0.0, {}});
    return o;
}

TEST(RunMetrics, SumsPathFollowDistancesApproachesWallsAndPersons) {
    // A wall 0.2 m above the start: the robot's disc overlaps it there only.
    RunMetrics m({Segment::fromPoints({-1, 0.2}, {1, 0.2})});
    const std::vector<std::int32_t> ids12{1, 2}, ids23{2, 3}, ids3{3};
    m.addCycle(at(0, 0, {{1, 0}, {0, -0.4}}, 0), ids12);    // followed at 1 m, one within 0.5 m
    m.addCycle(at(3, -4, {{7, -4}, {3, -4.3}}, 0), ids23);  // 4 m away, 0.3 m
    m.addCycle(at(3, -4, {{3.3, -4}}, 0), ids3);            // 0.3 m
    // No followed person this cycle, so the follow statistics cover the first three cycles.
    m.addCycle(at(3, -4, {}), {});                          // nobody left
    const RunMetrics::Summary s = m.summary();
    EXPECT_EQ(s.cycles, 4);
    // From (0,0) to (3,-4) is 5 m, and the robot stays there afterwards.
    EXPECT_DOUBLE_EQ(s.pathLength, 5.0);
    EXPECT_EQ(s.followCycles, 3);
    // The followed distances are 1, 4 and 0.3, so the median is 1 and the minimum 0.3. Only 1 lies
    // in the 0.5 to 3 m band.
    EXPECT_DOUBLE_EQ(*s.followMedian, 1.0);
    EXPECT_NEAR(*s.followMinimum, 0.3, 1e-12);
    EXPECT_EQ(s.followWithinBand, 1);
    // Over all persons, the nearest is 0.3 m away. The first three cycles each had someone within
    // 0.5 m (0.4, 0.3 and 0.3), giving three intrusion cycles.
    EXPECT_NEAR(*s.closestApproach, 0.3, 1e-12);
    EXPECT_EQ(s.intrusionCycles, 3);
    EXPECT_EQ(s.wallOverlapCycles, 1);
    // Ids 1 and 2 start. Id 3 enters in cycle 2, as 1 leaves. Id 2 leaves in cycle 3 and id 3 in
    // cycle 4, so three left and none remain.
    EXPECT_EQ(s.personsAtStart, 2);
    EXPECT_EQ(s.personsEntered, 1);
    EXPECT_EQ(s.personsLeft, 3);
    EXPECT_EQ(s.personsAtEnd, 0);

    const nlohmann::json j = toJson(s);
    EXPECT_EQ(j["followed_person"]["median_distance_m"], 1.0);
    EXPECT_EQ(j["persons"]["left"], 3);
    const RunMetrics::Summary back = summaryFromJson(j);
    EXPECT_EQ(back.personsLeft, 3);
    EXPECT_EQ(back.followMinimum, s.followMinimum);
    // The summary read back from JSON must give exactly the same JSON again.
    EXPECT_EQ(toJson(back), j);
    std::ostringstream text;
    printMetrics(text, s);
    EXPECT_NE(text.str().find("cycles overlapping a wall     : 1\n"), std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("median 1.000 m, minimum 0.300 m"), std::string::npos) << text.str();
    // The share is of the cycles the person was there, not of the run's.
    EXPECT_DOUBLE_EQ(j["followed_person"]["share_of_present_cycles_within_0.5_3_m"], 1.0 / 3.0);
    EXPECT_NE(text.str().find("0.5-3 m in 33.3 % of the cycles present"), std::string::npos)
        << text.str();
}

TEST(RunMetrics, ARunWithoutPersonsOrTargetReportsNothingSeen) {
    RunMetrics m({});
    m.addCycle(at(0, 0, {}), {});
    const RunMetrics::Summary s = m.summary();
    // With no followed person and nobody seen, both optionals stay empty. The closest approach is
    // written to JSON as null.
    EXPECT_FALSE(s.followMedian);
    EXPECT_FALSE(s.closestApproach);
    const nlohmann::json j = toJson(s);
    EXPECT_TRUE(j["closest_approach_m"].is_null());
    // A person who was never present gives a share of 0.0.
    EXPECT_EQ(j["followed_person"]["share_of_present_cycles_within_0.5_3_m"], 0.0);
}

TEST(CycleClock, SimulatedAdvancesOneStepPerCycleRealIsTheDefault) {
    std::ostringstream err;
    // With no step text, the step is the period of the 10 Hz rate, 100 ms. The clock starts at 0,
    // and two cycles reach 200.
    CycleClock fromRate("simulated", "", 10.0, err);  // 10 Hz: 100 ms
    EXPECT_TRUE(fromRate.simulated());
    EXPECT_EQ(fromRate.now(), 0u);
    fromRate.startCycle();
    fromRate.startCycle();
    EXPECT_EQ(fromRate.now(), 200u);
    // A step given as text overrides the rate: one cycle moves 40 even though the 1000 Hz rate
    // would give 1.
    CycleClock given("simulated", "40", 1000.0, err);
    given.startCycle();
    EXPECT_EQ(given.now(), 40u);
    EXPECT_EQ(err.str(), "");

    // 1e6 Hz is a 0.001 ms period, and the step does not drop below 1 ms.
    CycleClock fast("simulated", "", 1e6, err);  // a period under 1 ms still steps 1 ms
    EXPECT_EQ(fast.step(), 1u);
    // An empty mode and "real" both give a real clock and no warning.
    EXPECT_FALSE(CycleClock("", "", 10.0, err).simulated());
    EXPECT_FALSE(CycleClock("real", "", 10.0, err).simulated());
    EXPECT_EQ(err.str(), "");
}

TEST(CycleClock, BadValuesNameTheirKeyAndFallBack) {
    std::ostringstream err;
    // A misspelt mode falls back to real time and quotes the key and the value given.
    CycleClock clock("simulted", "", 10.0, err);
    EXPECT_FALSE(clock.simulated());
    EXPECT_NE(err.str().find("vostrel.clock: \"simulted\""), std::string::npos) << err.str();
    // Zero, a negative number, a unit suffix and an oversized number are each refused, naming the
    // key. The step then falls back to the rate's period, 100 ms.
    for (const char* bad : {"0", "-5", "12ms", "99999999999"}) {
        std::ostringstream e;
        CycleClock c("simulated", bad, 10.0, e);
        EXPECT_EQ(c.step(), 100u) << bad;
        EXPECT_NE(e.str().find("vostrel.clock.step_ms"), std::string::npos) << bad;
    }
}

}  // namespace
}  // namespace vostrel
