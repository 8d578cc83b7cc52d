#pragma once
// The plan of a campaign as written into its output folder: every job with the command line
// that runs it, so that a job runs from the folder alone (on any node that shares it), and
// collect and report know the columns.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/campaign/campaign_file.hpp"

namespace vostrel::campaign {

struct PlannedJob {
    std::string id;
    std::string environment;
    std::string controller;
    std::vector<Setting> settings;
    std::uint32_t seed = 0;
    std::vector<std::string> argv;  // program first; every path absolute
};

struct Plan {
    std::string name;
    std::vector<std::string> gridKeys;
    std::vector<PlannedJob> jobs;
};

// The plan of a campaign whose jobs write under dir (absolute).
Plan makePlan(const Campaign& campaign, const std::string& dir);

nlohmann::json toJson(const Plan& plan);
Plan planFromJson(const nlohmann::json& json);

// DIR/plan.json; nothing (with the reason in error) when it cannot be read.
std::optional<Plan> readPlan(const std::string& dir, std::string& error);
bool writePlan(const Plan& plan, const std::string& dir, std::string& error);

// Where a job keeps its files.
std::string jobDir(const std::string& dir, const std::string& id);

// One line of `plan`: id, environment, controller, settings, seed, output folder, by tabs.
std::string planLine(const PlannedJob& job, const std::string& dir);

}  // namespace vostrel::campaign
