/*
 * Scores a run's social behaviour from its cycle outputs, one addCycle per cycle. addCycle works
 * out the cycle's duration from the stamps and the robot's step, counts wall contacts, then hands
 * over to addPersons for distances, zones, times to collision and contacts with persons, and to
 * addMotion for jerk and turning. Each of these keeps the previous cycle's positions, speed,
 * heading and touching ids so that motion and new contacts can be told apart; summary turns the
 * counters into shares and means.
 */
#include "sim/social_metrics.hpp"

#include "sim/run_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vostrel {

namespace {

double stampSeconds(const TimeStamp& t) {
    return t.sec + t.nsec * 1e-9;
}

// The first time t >= 0 at which two discs at relative position r moving at relative velocity
// v come within reach; 0 when they already touch, nothing when they never will.
std::optional<double> timeToContact(Vec2 r, Vec2 v, double reach) {
    // c is the squared gap between the centre distance and the reach; at or below zero the discs
    // already overlap.
    const double c = r.dot(r) - reach * reach;
    if (c <= 0) return 0.0;
    const double a = v.dot(v);
    const double b = r.dot(v);
    // Not moving, or moving apart (b >= 0), never brings them closer.
    if (a == 0 || b >= 0) return std::nullopt;
    const double disc = b * b - a * c;
    if (disc < 0) return std::nullopt;
    // Smaller root of a t² + 2 b t + c = 0. Example: r (2, 0), v (-1, 0), reach 1 gives c 3, a 1,
    // b -2, disc 1, t = (2 - 1) / 1 = 1.
    return (-b - std::sqrt(disc)) / a;
}

void keepMin(std::optional<double>& m, double v) {
    if (!m || v < *m) m = v;
}

}  // namespace

void SocialMetrics::addCycle(const CycleOutputs& o, std::span<const std::int32_t> ids) {
    const double stamp = stampSeconds(o.robotState.tm);
    // Example: stamps 10.0 then 10.1 give dt 0.1; the first cycle or a stamp that does not
    // increase falls back to the configured period, which keeps dt above zero for the divisions
    // below.
    const double dt = lastStamp_ && stamp > *lastStamp_ ? stamp - *lastStamp_ : periodS_;
    lastStamp_ = stamp;
    const Vec2 robot{o.robotState.data.x, o.robotState.data.y};
    const Vec2 step = sum_.cycles == 0 ? Vec2{0, 0} : robot - sum_.end;
    if (sum_.cycles == 0) sum_.start = robot;
    sum_.end = robot;
    sum_.seconds += dt;
    sum_.pathLength += step.length();
    // A step shorter than the threshold speed times dt counts the whole cycle as standing still.
    if (step.length() < kNotMovingBelow * dt) sum_.timeNotMoving += dt;
    newContacts_ = 0;

    bool onWall = false;
    for (const Segment& wall : walls_)
        onWall = onWall || distanceToSegment(robot, wall) < kRobotRadius;
    // Only the cycle the robot first reaches a wall counts; staying on it does not add more
    // collisions.
    if (onWall && !onWall_) {
        ++sum_.wallCollisions;
        ++newContacts_;
    }
    onWall_ = onWall;

    addPersons(o, ids, robot, step, dt);
    addMotion(o, dt);

    const auto& tracked = o.peopleData.person;
    if (o.peopleData.id >= 0 && static_cast<std::size_t>(o.peopleData.id) < tracked.size()) {
        const TrackedPerson& p = tracked[static_cast<std::size_t>(o.peopleData.id)];
        const double d = std::hypot(p.x, p.y);
        ++followPresent_;
        if (d >= kFollowNear && d <= kFollowFar) ++followInBand_;
        followSeen_ = true;
    } else if (followSeen_) {
        // Lost time starts counting only once the target has been seen.
        sum_.lostTarget += dt;
    }
    ++sum_.cycles;
}

void SocialMetrics::addPersons(const CycleOutputs& o, std::span<const std::int32_t> ids, Vec2 robot,
                               Vec2 robotStep, double dt) {
    const double reach = kRobotRadius + personRadius_;
    // A first cycle has a zero step, so the robot counts as standing.
    const Vec2 robotVelocity = robotStep * (1.0 / dt);
    bool inIntimate = false, inPersonal = false, inSocial = false, tooClose = false;
    std::unordered_map<std::int32_t, Vec2> now;
    std::unordered_set<std::int32_t> touching;
    // Persons without an id, or ids without a position, are left out.
    const std::size_t n = std::min(o.persons.data.size(), ids.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 p = o.persons.data[i];
        const std::int32_t id = ids[i];
        now.emplace(id, p);
        const double d = (p - robot).length();
        keepMin(sum_.minDistance, d);
        // Negative when the discs overlap.
        keepMin(sum_.minClearance, d - reach);
        inIntimate = inIntimate || d < kIntimateZone;
        inPersonal = inPersonal || (d >= kIntimateZone && d < kPersonalZone);
        inSocial = inSocial || (d >= kPersonalZone && d < kSocialZone);
        tooClose = tooClose || d < kPersonalSpace;

        const auto last = lastPersons_.find(id);
        const Vec2 personStep = last == lastPersons_.end() ? Vec2{0, 0} : p - last->second;
        // Only persons also present last cycle have a velocity, so a newcomer gives no time to
        // collision.
        if (last != lastPersons_.end()) {
            const Vec2 relative = personStep * (1.0 / dt) - robotVelocity;
            if (const auto t = timeToContact(p - robot, relative, reach))
                keepMin(sum_.minTimeToCollision, *t);
        }
        // Cycles in each zone count when any person is in it, so one cycle can fall in several
        // zones.
        if (d >= reach) continue;
        touching.insert(id);
        if (touching_.count(id)) continue;  // the same contact as last cycle
        // Blame goes to whichever closed more of the gap along the line between the two
        // centres in this cycle; a person who has just appeared on the robot walked into it.
        const Vec2 toPerson = d > 0 ? (p - robot) * (1.0 / d) : Vec2{1, 0};
        const double robotApproach = robotStep.dot(toPerson);
        const double personApproach =
            last == lastPersons_.end() ? INFINITY : -personStep.dot(toPerson);
        // Example: the robot closed 0.05 m and the person 0.02 m, so the robot is blamed; a robot
        // that closed nothing or moved away never is.
        if (robotApproach > 0 && robotApproach >= personApproach)
            ++sum_.robotOnPerson;
        else
            ++sum_.personOnRobot;
        ++newContacts_;
    }
    intimate_ += inIntimate;
    personal_ += inPersonal;
    social_ += inSocial;
    compliant_ += !tooClose;
    // Persons gone this cycle drop out, so a returning person is treated as new.
    lastPersons_ = std::move(now);
    touching_ = std::move(touching);
}

void SocialMetrics::addMotion(const CycleOutputs& o, double dt) {
    const double speed = o.robotVelocity.data.vx;
    if (lastSpeed_) {
        const double accel = (speed - *lastSpeed_) / dt;
        if (lastAccel_) {
            // Jerk needs three speed samples: two for the first acceleration and a third for its
            // change.
            jerkSum_ += std::abs(accel - *lastAccel_) / dt;
            ++jerkCount_;
        }
        lastAccel_ = accel;
    }
    lastSpeed_ = speed;
    const double heading = o.robotState.data.heading;
    if (lastHeading_)
        sum_.headingChanges +=
            std::abs(std::remainder(heading - *lastHeading_, 2 * std::numbers::pi));
    lastHeading_ = heading;
}

SocialMetrics::Summary SocialMetrics::summary() const {
    Summary s = sum_;
    // With no cycles the shares are left as the summary holds them rather than divided by zero.
    if (s.cycles > 0) {
        const double n = static_cast<double>(s.cycles);
        s.intimateShare = static_cast<double>(intimate_) / n;
        s.personalShare = static_cast<double>(personal_) / n;
        s.socialShare = static_cast<double>(social_) / n;
        s.personalSpaceCompliance = static_cast<double>(compliant_) / n;
    }
    if (jerkCount_ > 0) s.jerkMean = jerkSum_ / static_cast<double>(jerkCount_);
    if (followPresent_ > 0)
        s.followingRate = static_cast<double>(followInBand_) / static_cast<double>(followPresent_);
    return s;
}

}  // namespace vostrel
