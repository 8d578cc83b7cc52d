/*
 * Registers the run-ending options that two command lines share, and turns a time limit into a
 * cycle count.
 */
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "sim/goal_task.hpp"

namespace vostrel {

// --goal, --max-seconds and --stop-on-collision, the same in vostrel-sim and vostrel-run.
inline void addGoalOptions(CLI::App& app, std::string& goal, double& maxSeconds,
                           bool& stopOnCollision) {
    app.add_option("--goal", goal,
                   "The goal task: the run succeeds and ends when the robot's centre comes "
                   "within R metres (default 0.5) of X,Y; otherwise it ends as a timeout")
        ->type_name("X,Y[,R]")
        ->check([](const std::string& text) {
            std::string error;
            // An empty string accepts the text; otherwise the message names the option and the
            // text before parseGoal's reason.
            return parseGoal(text, error) ? std::string() : "--goal " + text + ": " + error;
        });
    app.add_option("--max-seconds", maxSeconds,
                   "Simulated seconds the run may last; replaces --cycles")
        ->type_name("S")
        ->check(CLI::Range(0.001, 1e7));
    app.add_flag("--stop-on-collision", stopOnCollision,
                 "End the run at the first contact of the robot with a person or a wall");
}

// The cycles that cover seconds at period milliseconds (at least one).
inline int cyclesFor(double seconds, std::uint32_t periodMs) {
    // Example: 2.5 s at 100 ms is 25 cycles; the 1e-9 keeps rounding noise from adding a 26th.
    // 0.03 s at 100 ms gives 0.3, which rounds up to 1.
    return std::max(1, static_cast<int>(std::ceil(seconds * 1000.0 / periodMs - 1e-9)));
}

}  // namespace vostrel
