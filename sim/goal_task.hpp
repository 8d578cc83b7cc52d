#pragma once

#include <optional>
#include <string>

#include "environment/vec2.hpp"
#include "sim/social_metrics.hpp"

namespace vostrel {

// How a run ended. Runs without a goal end by timeout when their length runs out.
enum class Termination { Goal, Collision, Timeout, ControllerLost, CrowdStepFailed };

// The texts the metrics carry: "goal", "collision", "timeout", "controller lost", "crowd step
// failed".
const char* terminationName(Termination t);

// The goal task: reach a point within a radius before the time runs out, optionally without
// touching anybody or any wall.
struct Goal {
    Vec2 at;
    double radius = 0.5;  // m, the robot's centre must come this close
};

// Reads "X,Y" or "X,Y,R" (metres); nothing, with the reason in error, otherwise.
std::optional<Goal> parseGoal(const std::string& text, std::string& error);

class GoalTask {
  public:
    GoalTask(std::optional<Goal> goal, bool stopOnCollision)
        : goal_(goal), stopOnCollision_(stopOnCollision) {}

    // After each cycle the metrics have taken in: how the run ends there, if it does. Once
    // ended it stays ended.
    std::optional<Termination> afterCycle(const SocialMetrics& metrics);
    // The driver's own reasons (time out, a lost controller, a failed step); the first one
    // given counts.
    void end(Termination why) {
        if (!ended_) ended_ = why;
    }

    const std::optional<Goal>& goal() const { return goal_; }
    const std::optional<Termination>& ended() const { return ended_; }
    std::optional<double> timeToGoal() const { return timeToGoal_; }

  private:
    std::optional<Goal> goal_;
    bool stopOnCollision_;
    std::optional<Termination> ended_;
    std::optional<double> timeToGoal_;
};

}  // namespace vostrel
