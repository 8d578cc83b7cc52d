#include "app/navigate_law.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace navigator {

namespace {

constexpr int kSpeeds = 6;           // samples of the speed window, besides its ends
constexpr int kTurns = 14;           // samples of the turn window
constexpr double kStep = 0.2;        // s, along a candidate's arc
constexpr double kSeenWithin = 4.0;  // m: farther scan points cannot matter within the horizon

double wrap(double a) {
    return std::remainder(a, 2 * std::numbers::pi);
}

// The smallest clearance along the arc of (v, w) over the horizon, less each obstacle's
// margin; below 0 the candidate collides. Also where the arc ends.
struct Arc {
    double clearance = std::numeric_limits<double>::infinity();
    double x = 0, y = 0, heading = 0;
};

Arc follow(double v, double w, const std::vector<const Obstacle*>& near, const NavigateLaw& law) {
    Arc arc;
    for (double t = kStep; t <= law.horizon + 1e-9; t += kStep) {
        arc.x += v * std::cos(arc.heading) * kStep;
        arc.y += v * std::sin(arc.heading) * kStep;
        arc.heading += w * kStep;
        for (const Obstacle* o : near) {
            const double ox = o->x + o->vx * t, oy = o->y + o->vy * t;
            const double margin = o->person ? law.personMargin : law.wallMargin;
            const double gap =
                std::hypot(ox - arc.x, oy - arc.y) - o->radius - law.robotRadius - margin;
            arc.clearance = std::min(arc.clearance, gap);
        }
        if (arc.clearance < 0) break;
    }
    return arc;
}

}  // namespace

Velocity navigate(double gx, double gy, const std::vector<Obstacle>& obstacles,
                  const NavigateLaw& law, const Velocity& previous, double seconds) {
    const double distance = std::hypot(gx, gy);
    if (!std::isfinite(distance) || distance <= law.goalRadius) return {};
    std::vector<const Obstacle*> near;
    for (const Obstacle& o : obstacles)
        if (o.person || std::hypot(o.x, o.y) < kSeenWithin) near.push_back(&o);

    const double reach = law.maxAccel * std::max(seconds, 0.05);
    const double vLow = std::max(0.0, previous.vx - reach);
    const double vHigh = std::clamp(previous.vx + reach, 0.0, law.maxSpeed);
    Velocity best;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (int i = 0; i <= kSpeeds + 1; ++i) {
        const double v = vLow + (vHigh - vLow) * i / (kSpeeds + 1);
        // No faster than what still stops short of the goal.
        if (v > std::sqrt(2 * law.maxAccel * distance) + reach) continue;
        for (int k = 0; k <= kTurns; ++k) {
            const double w = -law.maxTurn + 2 * law.maxTurn * k / kTurns;
            const Arc arc = follow(v, w, near, law);
            if (arc.clearance < 0) continue;
            const double toGoal = std::atan2(gy - arc.y, gx - arc.x) - arc.heading;
            const double heading = 1.0 - std::abs(wrap(toGoal)) / std::numbers::pi;
            const double score = law.headingWeight * heading +
                                 law.clearanceWeight * std::min(arc.clearance, 1.0) +
                                 law.speedWeight * v / std::max(law.maxSpeed, 1e-9);
            if (score > bestScore) {
                bestScore = score;
                best = {v, w};
            }
        }
    }
    if (bestScore == -std::numeric_limits<double>::infinity()) {
        // Boxed in: brake and face the goal, so that a way that opens is taken at once.
        return {vLow, std::clamp(std::atan2(gy, gx), -law.maxTurn, law.maxTurn)};
    }
    return best;
}

}  // namespace navigator
