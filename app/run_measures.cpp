/*
 * Collects a run's measures and turns them into JSON and console text. RunMeasures feeds each
 * cycle to the run metrics and the social metrics, then lets the goal task decide whether the run
 * has ended. addSocialMetrics writes the outcome and social values next to the thresholds they
 * were measured against, using null where a value does not exist. reportMeasures prints that
 * object and writes it to a file. printSocialMetrics reads the same keys back from JSON, so a
 * report from either driver prints the same way.
 */
#include "app/run_measures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <set>

#include "app/metrics_report.hpp"

namespace vostrel {

namespace {

// An absent measure becomes JSON null, not 0, so readers can tell "never measured" from zero.
nlohmann::json orNull(const std::optional<double>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// Missing or null keys show as "-", booleans as yes/no, and numbers with three decimals and the
// unit: 0.12345 with " m" gives "0.123 m".
std::string text(const nlohmann::json& j, const char* key, const char* unit) {
    if (!j.contains(key) || j[key].is_null()) return "-";
    if (j[key].is_boolean()) return j[key].get<bool>() ? "yes" : "no";
    if (j[key].is_string()) return j[key].get<std::string>();
    return fmt::format("{:.3f}{}", j[key].get<double>(), unit);
}

}  // namespace

std::optional<Termination> RunMeasures::addCycle(const CycleOutputs& outputs,
                                                 std::span<const std::int32_t> ids) {
    // After the end, every call returns the same reason and adds nothing, so late cycles do not
    // change any measure.
    if (task_.ended()) return task_.ended();
    run_.addCycle(outputs, ids);
    social_.addCycle(outputs, ids);
    // The task is asked last, because it decides from the social metrics this cycle has just
    // updated.
    return task_.afterCycle(social_);
}

nlohmann::json RunMeasures::json() const {
    nlohmann::json j = toJson(run_.summary());
    addSocialMetrics(j, social_.summary(), task_, social_.personRadius());
    return j;
}

void addSocialMetrics(nlohmann::json& j, const SocialMetrics::Summary& s, const GoalTask& task,
                      double personRadius) {
    using S = SocialMetrics;
    // A run that never ended counts as a timeout.
    const Termination end = task.ended().value_or(Termination::Timeout);
    j["termination"] = terminationName(end);
    j["simulated_s"] = s.seconds;
    if (const auto& goal = task.goal()) {
        const bool success = end == Termination::Goal;
        // The straight distance runs from the robot's start to the goal centre, not to the edge of
        // the goal radius.
        const double straight = (goal->at - s.start).length();
        j["goal"] = {{"x", goal->at.x}, {"y", goal->at.y}, {"radius_m", goal->radius}};
        j["success"] = success;
        j["time_to_goal_s"] = orNull(task.timeToGoal());
        // A robot that starts at the goal has no straight distance, so the ratio is null rather
        // than a division by zero.
        j["path_length_ratio"] =
            straight > 0 ? nlohmann::json(s.pathLength / straight) : nlohmann::json(nullptr);
        // Success weighted by path length, against the straight line as the shortest path.
        j["spl"] = success ? straight / std::max(s.pathLength, straight) : 0.0;
        // With a straight distance of 0 and no path, the formula above would be 0/0, so starting
        // at the goal counts as a perfect 1.
        if (straight == 0 && success) j["spl"] = 1.0;
    } else {
        // Without a goal the keys are still written as null, so every metrics object has the same
        // keys.
        for (const char* key : {"goal", "success", "time_to_goal_s", "path_length_ratio", "spl"})
            j[key] = nullptr;
    }
    j["time_not_moving_s"] = s.timeNotMoving;
    j["not_moving_below_m_s"] = S::kNotMovingBelow;
    j["min_distance_to_person_m"] = orNull(s.minDistance);
    j["min_clearance_to_person_m"] = orNull(s.minClearance);
    j["robot_radius_m"] = S::kRobotRadius;
    j["person_radius_m"] = personRadius;
    j["robot_on_person_collisions"] = s.robotOnPerson;
    j["person_on_robot_collisions"] = s.personOnRobot;
    j["wall_collisions"] = s.wallCollisions;
    j["min_time_to_collision_s"] = orNull(s.minTimeToCollision);
    j["intimate_zone_share"] = s.intimateShare;
    j["intimate_zone_m"] = {0.0, S::kIntimateZone};
    j["personal_zone_share"] = s.personalShare;
    j["personal_zone_m"] = {S::kIntimateZone, S::kPersonalZone};
    j["social_zone_share"] = s.socialShare;
    j["social_zone_m"] = {S::kPersonalZone, S::kSocialZone};
    j["personal_space_compliance"] = s.personalSpaceCompliance;
    j["personal_space_m"] = S::kPersonalSpace;
    j["jerk_mean_m_s3"] = orNull(s.jerkMean);
    j["heading_changes_rad"] = s.headingChanges;
    j["following_rate"] = orNull(s.followingRate);
    j["following_band_m"] = {S::kFollowNear, S::kFollowFar};
    j["lost_target_s"] = s.lostTarget;
}

// The console summary comes first, so it is printed even when the file cannot be written.
bool reportMeasures(const RunMeasures& measures, const std::string& path, std::ostream& out,
                    std::ostream& err) {
    const nlohmann::json j = measures.json();
    out << '\n';
    printMetrics(out, summaryFromJson(j));
    printSocialMetrics(out, j);
    std::ofstream file(path);
    file << j.dump(2) << '\n';
    // Checked after the write, so a file that failed to open is caught here as well.
    if (!file) {
        err << "cannot write the metrics to " << path << "\n";
        return false;
    }
    return true;
}

bool isThresholdKey(const std::string& key) {
    // Built once on first use. "goal" and its subkeys count as settings, because they describe the
    // task rather than measure it.
    static const std::set<std::string> keys{"goal",
                                            "goal.x",
                                            "goal.y",
                                            "goal.radius_m",
                                            "not_moving_below_m_s",
                                            "robot_radius_m",
                                            "person_radius_m",
                                            "intimate_zone_m",
                                            "personal_zone_m",
                                            "social_zone_m",
                                            "personal_space_m",
                                            "following_band_m"};
    return keys.count(key) > 0;
}

// The collision counts default to 0 when missing, while every other value goes through text and
// shows "-".
void printSocialMetrics(std::ostream& out, const nlohmann::json& j) {
    out << fmt::format("  outcome                       : {}, success {}, time to goal {}\n",
                       text(j, "termination", ""), text(j, "success", ""),
                       text(j, "time_to_goal_s", " s"))
        << fmt::format("  efficiency                    : path ratio {}, SPL {}, {} not moving\n",
                       text(j, "path_length_ratio", ""), text(j, "spl", ""),
                       text(j, "time_not_moving_s", " s"))
        << fmt::format(
               "  safety                        : clearance {}, collisions robot-on-person {}, "
               "person-on-robot {}, wall {}, time to collision {}\n",
               text(j, "min_clearance_to_person_m", " m"), j.value("robot_on_person_collisions", 0),
               j.value("person_on_robot_collisions", 0), j.value("wall_collisions", 0),
               text(j, "min_time_to_collision_s", " s"))
        << fmt::format(
               "  comfort                       : zones intimate {} personal {} social {}, "
               "compliance {}, jerk {}, heading changes {}\n",
               text(j, "intimate_zone_share", ""), text(j, "personal_zone_share", ""),
               text(j, "social_zone_share", ""), text(j, "personal_space_compliance", ""),
               text(j, "jerk_mean_m_s3", " m/s3"), text(j, "heading_changes_rad", " rad"))
        << fmt::format("  following                     : rate {}, target lost {}\n",
                       text(j, "following_rate", ""), text(j, "lost_target_s", " s"));
}

}  // namespace vostrel
