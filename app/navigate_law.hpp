#pragma once
// The navigator's control law: a dynamic window over the scan and the tracked persons, kept
// apart from the component so that it can be read and tried without an ORB. A baseline to
// compare against, not a planner: it has no map and can be trapped where the straight way to
// the goal is walled off.

#include <vector>

namespace navigator {

struct Velocity {
    double vx = 0;  // forward [m/s]
    double va = 0;  // turn rate, counter-clockwise [rad/s]
};

// Something to keep away from, in the robot's frame (x ahead, y to the left): a scan point
// (radius 0, standing) or a tracked person (its radius, moving at vx, vy).
struct Obstacle {
    double x = 0, y = 0;
    double vx = 0, vy = 0;
    double radius = 0;
    bool person = false;
};

// Limits and weights. The navigator binds each one to a parameter (see navigator --help).
struct NavigateLaw {
    double goalRadius = 0.5;     // stop this close to the goal [m]
    double maxSpeed = 0.8;       // [m/s]
    double maxTurn = 1.0;        // [rad/s]
    double maxAccel = 0.4;       // what the wheels can do [m/s^2]
    double robotRadius = 0.225;  // [m]
    double wallMargin = 0.1;     // clearance kept from scan points [m]
    double personMargin = 0.3;   // clearance kept from persons [m]
    double horizon = 2.0;        // how far ahead each candidate is followed [s]
    double headingWeight = 1.0;  // weights of the score of a candidate
    double clearanceWeight = 0.4;
    double speedWeight = 0.3;
};

// The command toward a goal at (gx, gy) in the robot's frame, `seconds` after `previous`.
// Candidates are the speeds and turn rates the wheels can reach by then; each is followed
// along its arc for the horizon, with the persons moving on at their velocities, and dropped
// when it comes closer than the margins to anything; the best score of heading to the goal,
// clearance and speed wins. With no candidate left the robot stops and turns toward the goal.
Velocity navigate(double gx, double gy, const std::vector<Obstacle>& obstacles,
                  const NavigateLaw& law, const Velocity& previous, double seconds);

}  // namespace navigator
