/*
 * Names the ways a run can end, parses goal text into a Goal, and decides after each cycle whether
 * the run has reached its goal or, when asked to, touched someone.
 */
#include "sim/goal_task.hpp"

#include <cmath>
#include <sstream>
#include <vector>

namespace vostrel {

const char* terminationName(Termination t) {
    switch (t) {
        case Termination::Goal:
            return "goal";
        case Termination::Collision:
            return "collision";
        case Termination::Timeout:
            return "timeout";
        case Termination::ControllerLost:
            return "controller lost";
        case Termination::CrowdStepFailed:
            return "crowd step failed";
    }
    // A value outside the enum also reads "timeout".
    return "timeout";
}

std::optional<Goal> parseGoal(const std::string& text, std::string& error) {
    std::vector<double> v;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        std::size_t used = 0;
        double x = 0;
        try {
            // stod skips leading blanks and throws on text that is not a number or is out of
            // range; both cases count as nothing used.
            x = std::stod(part, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // Trailing blanks are allowed, anything else is not: " 2 " passes, while "2m" and "inf"
        // are refused.
        if (used == 0 || part.find_first_not_of(" \t", used) != std::string::npos ||
            !std::isfinite(x)) {
            error = "'" + part + "' is not a number";
            return std::nullopt;
        }
        v.push_back(x);
    }
    if (v.size() < 2 || v.size() > 3) {
        error = "expected X,Y or X,Y,R in metres";
        return std::nullopt;
    }
    if (v.size() == 3 && !(v[2] > 0)) {
        error = "the radius must be above 0";
        return std::nullopt;
    }
    // "3,4" gives a goal at (3, 4) with a 0.5 m radius; "3,4,1.5" sets the radius to 1.5 m.
    return Goal{{v[0], v[1]}, v.size() == 3 ? v[2] : 0.5};
}

std::optional<Termination> GoalTask::afterCycle(const SocialMetrics& metrics) {
    if (ended_) return ended_;
    // The goal is checked first, so a cycle that both reaches it and makes a new contact ends as
    // Goal.
    if (goal_ && (metrics.robotPosition() - goal_->at).length() <= goal_->radius) {
        // timeToGoal_ is set only here, so it stays empty for every other ending.
        timeToGoal_ = metrics.seconds();
        ended_ = Termination::Goal;
    } else if (stopOnCollision_ && metrics.newContacts() > 0) {
        ended_ = Termination::Collision;
    }
    return ended_;
}

}  // namespace vostrel
