/*
 * Copies one cycle's outputs into caller-owned flat buffers. Pose and velocity come first, then
 * each ray both as sent and in metres, then each person's row in the world frame and in the robot
 * frame with its id, and last the padding rows up to the slots' capacity. The ray angles are a
 * separate function because they depend only on the sensor and its mounting, so a caller can
 * compute them once.
 */
#include "python/observation_fill.hpp"

#include <algorithm>

#include "environment/pose_2d.hpp"

namespace vostrel {

void fillObservation(const SteppedRun& stepped, const ObservationSlots& s) {
    const CycleOutputs& o = stepped.outputs();
    const Pose2D& pose = o.robotState.data;
    s.pose[0] = pose.x;
    s.pose[1] = pose.y;
    s.pose[2] = pose.heading;
    s.velocity[0] = o.robotVelocity.data.vx;
    s.velocity[1] = o.robotVelocity.data.va;

    const RangeSensor& sensor = stepped.run().sensor();
    const std::vector<std::int32_t>& readings = o.rangeData.data.distance;
    const std::int32_t far = sensor.farCode();
    const double farMetres = sensor.maxDistance();
    for (std::size_t i = 0; i < readings.size(); ++i) {
        s.scanMm[i] = readings[i];
        // The far code becomes the sensor's maximum distance instead of its value read as
        // millimetres. Any other reading is divided by 1000: 2500 gives 2.5 m.
        s.scan[i] = readings[i] == far ? farMetres : readings[i] / 1000.0;
    }

    const std::size_t n = o.persons.data.size();
    const std::vector<std::int32_t>& ids = stepped.personIds();
    for (std::size_t i = 0; i < n; ++i) {
        s.persons[2 * i] = o.persons.data[i].x;
        s.persons[2 * i + 1] = o.persons.data[i].y;
        // Indexes peopleData.person and ids with the same i as persons.data, so all three must
        // list the crowd in one order with at least n entries.
        const TrackedPerson& p = o.peopleData.person[i];
        s.people[4 * i] = p.x;
        s.people[4 * i + 1] = p.y;
        s.people[4 * i + 2] = p.velocity.vx;
        s.people[4 * i + 3] = p.velocity.vy;
        s.ids[i] = ids[i];
    }
    // With n = 3 and capacity 5, rows 3 and 4 are cleared. When capacity equals n, these fills are
    // empty ranges.
    std::fill(s.persons + 2 * n, s.persons + 2 * s.capacity, 0.0);
    std::fill(s.people + 4 * n, s.people + 4 * s.capacity, 0.0);
    std::fill(s.ids + n, s.ids + s.capacity, -1);
    if (s.mask != nullptr) {
        std::fill(s.mask, s.mask + n, true);
        std::fill(s.mask + n, s.mask + s.capacity, false);
    }
}

void fillScanAngles(const RangeSensor& sensor, double sensorHeading, std::span<double> angles) {
    // The sensor's scale has 90 degrees straight ahead.
    const double first = sensor.startAngle() - 90.0;
    const double step = sensor.angularStep();
    // Ray i lies at startAngle - 90 + i * step degrees, converted to radians and added to the
    // mounting heading. With start 0, step 0.5 and heading 0, ray 2 is at -89 degrees, about
    // -1.553 rad.
    for (std::size_t i = 0; i < angles.size(); ++i)
        angles[i] = sensorHeading + (first + step * static_cast<double>(i)) * kRadiansPerDegree;
}

}  // namespace vostrel
