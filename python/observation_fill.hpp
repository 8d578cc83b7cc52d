#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "python/stepped_run.hpp"

namespace vostrel {

// Where one world's observation goes: plain buffers the caller owns (a NumPy array's memory, or
// one row of a stacked one). Person rows beyond the crowd are padding: zeros, id -1, mask false.
struct ObservationSlots {
    double* pose = nullptr;          // x, y, heading
    double* velocity = nullptr;      // forward speed, turn rate
    double* scan = nullptr;          // rays, metres; the far code as the maximum distance
    std::int32_t* scanMm = nullptr;  // rays, the readings as sent
    double* persons = nullptr;       // capacity x 2, world frame
    double* people = nullptr;        // capacity x 4, robot frame: x, y, vx, vy
    std::int32_t* ids = nullptr;     // capacity
    bool* mask = nullptr;            // capacity; may be null
    std::size_t capacity = 0;        // person rows; at least the crowd's size
};

// The run's last cycle into slots.
void fillObservation(const SteppedRun& run, const ObservationSlots& slots);

// The rays' angles in radians from the robot's heading, counter-clockwise, in ray order, for a
// sensor turned by sensorHeading radians on the robot.
void fillScanAngles(const RangeSensor& sensor, double sensorHeading, std::span<double> angles);

}  // namespace vostrel
