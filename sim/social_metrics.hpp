#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "environment/segment.hpp"
#include "sim/cycle_outputs.hpp"

namespace vostrel {

// The social-navigation measures of a run, the ones benchmarks of crowd navigation report:
// efficiency, safety, comfort and following. Fed once per cycle like RunMetrics; every
// threshold is a constant here so that the report can print it beside the value.
class SocialMetrics {
  public:
    static constexpr double kRobotRadius = 0.225;    // m, the disc the display draws
    static constexpr double kNotMovingBelow = 0.05;  // m/s
    static constexpr double kIntimateZone = 0.45;    // m, centre to centre
    static constexpr double kPersonalZone = 1.2;     // m
    static constexpr double kSocialZone = 3.6;       // m
    static constexpr double kPersonalSpace = 0.5;    // m, for the compliance share
    static constexpr double kFollowNear = 1.0;       // m, the band of the following rate
    static constexpr double kFollowFar = 2.0;        // m

    struct Summary {
        std::int64_t cycles = 0;
        double seconds = 0.0;  // simulated time covered by the cycles
        double pathLength = 0.0;
        double timeNotMoving = 0.0;
        std::optional<double> minDistance;   // centre to centre, m
        std::optional<double> minClearance;  // less both radii, m
        std::int64_t robotOnPerson = 0;
        std::int64_t personOnRobot = 0;
        std::int64_t wallCollisions = 0;
        std::optional<double> minTimeToCollision;  // s
        double intimateShare = 0.0;
        double personalShare = 0.0;
        double socialShare = 0.0;
        double personalSpaceCompliance = 1.0;
        std::optional<double> jerkMean;  // m/s^3
        double headingChanges = 0.0;     // rad
        std::optional<double> followingRate;
        double lostTarget = 0.0;  // s
        Vec2 start;               // the robot's centre in the first cycle
        Vec2 end;                 // and in the last
    };

    // personRadius: the persons' body radius (the laser's range_person_radius); periodS: the
    // cycle's length, used for the first cycle, the later ones are told by the stamps.
    SocialMetrics(std::vector<Segment> walls, double personRadius, double periodS)
        : walls_(std::move(walls)), personRadius_(personRadius), periodS_(periodS) {}

    // ids: the crowd's person ids in the order of the outputs' person lists.
    void addCycle(const CycleOutputs& outputs, std::span<const std::int32_t> ids);
    Summary summary() const;

    double personRadius() const { return personRadius_; }
    // Contacts that began in the last cycle added (persons and walls).
    std::int64_t newContacts() const { return newContacts_; }
    // The simulated seconds covered so far.
    double seconds() const { return sum_.seconds; }
    Vec2 robotPosition() const { return sum_.end; }

  private:
    void addPersons(const CycleOutputs& o, std::span<const std::int32_t> ids, Vec2 robot,
                    Vec2 robotStep, double dt);
    void addMotion(const CycleOutputs& o, double dt);

    std::vector<Segment> walls_;
    double personRadius_;
    double periodS_;
    Summary sum_;
    std::optional<double> lastStamp_;
    std::optional<double> lastHeading_;
    std::optional<double> lastSpeed_;
    std::optional<double> lastAccel_;
    double jerkSum_ = 0.0;
    std::int64_t jerkCount_ = 0;
    std::int64_t intimate_ = 0, personal_ = 0, social_ = 0, compliant_ = 0;
    std::int64_t followPresent_ = 0, followInBand_ = 0;
    bool followSeen_ = false;
    bool onWall_ = false;
    std::int64_t newContacts_ = 0;
    std::unordered_map<std::int32_t, Vec2> lastPersons_;  // id -> position last cycle
    std::unordered_set<std::int32_t> touching_;           // ids in contact last cycle
};

}  // namespace vostrel
