#pragma once

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/goal_task.hpp"
#include "sim/run_metrics.hpp"
#include "sim/social_metrics.hpp"

namespace vostrel {

struct MeasureOptions {
    double personRadius = 0.2;  // m, range_person_radius
    double periodS = 0.1;
    std::optional<Goal> goal;
    bool stopOnCollision = false;
};

// Everything a batch driver measures in a run: the run metrics, the social-navigation
// measures and the goal task that may end the run. Both vostrel-sim and the component's
// recorder (for vostrel-run) feed one, so their JSON is the same.
class RunMeasures {
  public:
    RunMeasures(const std::vector<Segment>& walls, const MeasureOptions& options)
        : run_(walls),
          social_(walls, options.personRadius, options.periodS),
          task_(options.goal, options.stopOnCollision) {}

    // After every cycle; how the run ends there, if it does. Cycles after the end are ignored.
    std::optional<Termination> addCycle(const CycleOutputs& outputs,
                                        std::span<const std::int32_t> ids);
    // The driver's own reason to end (the first reason given counts).
    void end(Termination why) { task_.end(why); }
    const std::optional<Termination>& ended() const { return task_.ended(); }

    // The whole metrics object; a run that has not ended is reported as a timeout.
    nlohmann::json json() const;

  private:
    RunMetrics run_;
    SocialMetrics social_;
    GoalTask task_;
};

// Adds the social measures and the outcome to a metrics object (thresholds beside values).
void addSocialMetrics(nlohmann::json& json, const SocialMetrics::Summary& s, const GoalTask& task,
                      double personRadius);
// Prints the metrics on out and writes them to path; false (with a message on err) when the
// file cannot be written.
bool reportMeasures(const RunMeasures& measures, const std::string& path, std::ostream& out,
                    std::ostream& err);
// Keys of the metrics object that hold a threshold or setting rather than a measured value.
bool isThresholdKey(const std::string& key);
// The outcome and social measures as a few console lines (from the JSON, as vostrel-run has it).
void printSocialMetrics(std::ostream& out, const nlohmann::json& json);

}  // namespace vostrel
