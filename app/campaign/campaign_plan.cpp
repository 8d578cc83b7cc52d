/*
 * Turns a checked Campaign into a Plan whose jobs each carry a full command line pointing into
 * their own folder, and moves that plan to and from DIR/plan.json. makePlan follows planJobs'
 * order and commandOf builds each argv. toJson writes every field that planFromJson reads back, so
 * a job read from the folder runs the same command.
 */
#include "app/campaign/campaign_plan.hpp"

#include <filesystem>
#include <fstream>

namespace vostrel::campaign {

namespace {

namespace fs = std::filesystem;

// Shortest text of v to six decimals: 2.5 becomes "2.500000" and then "2.5", and 3.0 becomes "3."
// and then "3".
std::string number(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::vector<std::string> commandOf(const Campaign& c, const Job& job, const std::string& folder) {
    const Environment& e = c.environments[job.environment];
    const Controller& k = c.controllers[job.controller];
    // The controller named "none" runs vostrel-sim alone, without controller flags or a logs
    // folder.
    const bool alone = k.name == "none";
    std::vector<std::string> a{
        (fs::path(c.programs) / (alone ? "vostrel-sim" : "vostrel-run")).string()};
    if (!alone) {
        a.insert(a.end(), {"--controller", k.program, "--controller-name", k.instance});
        if (!k.conf.empty()) a.insert(a.end(), {"--controller-conf", k.conf});
        a.insert(a.end(), {"--logs", folder + "/logs"});
    } else {
        a.insert(a.end(), {"--no-images"});
    }
    a.insert(a.end(), {"--field", e.field});
    if (!e.config.empty()) a.insert(a.end(), {"--config", e.config});
    // A key with a dot goes to the controller under the part after the first dot, so
    // ("Follower.gain", "2") becomes --controller-set gain=2. Other keys become --set KEY=VALUE.
    auto set = [&](const Setting& s) {
        const auto dot = s.first.find('.');
        if (dot == std::string::npos)
            a.insert(a.end(), {"--set", s.first + "=" + s.second});
        else
            a.insert(a.end(), {"--controller-set", s.first.substr(dot + 1) + "=" + s.second});
    };
    // Environment settings come first, then the controller's own, which are always controller
    // parameters and never split at a dot, then the job's grid values.
    for (const Setting& s : e.sets) set(s);
    for (const Setting& s : k.sets)
        a.insert(a.end(), {"--controller-set", s.first + "=" + s.second});
    for (const Setting& s : job.settings) set(s);
    a.insert(a.end(), {"--seed", std::to_string(job.seed), "--period", std::to_string(c.periodMs),
                       "--threads", std::to_string(c.threads)});
    // maxSeconds above zero replaces the cycle count, so exactly one of the two limits is passed.
    if (c.maxSeconds > 0)
        a.insert(a.end(), {"--max-seconds", number(c.maxSeconds)});
    else
        a.insert(a.end(), {"--cycles", std::to_string(c.cycles)});
    if (e.goal)
        a.insert(a.end(), {"--goal", number(e.goal->at.x) + "," + number(e.goal->at.y) + "," +
                                         number(e.goal->radius)});
    if (c.stopOnCollision) a.push_back("--stop-on-collision");
    a.insert(a.end(), {"--metrics", folder + "/metrics.json"});
    if (c.outputs) a.insert(a.end(), {"--output", folder + "/cycles.jsonl"});
    return a;
}

}  // namespace

// For example, dir /data/c1 and id ab12 give /data/c1/jobs/ab12.
std::string jobDir(const std::string& dir, const std::string& id) {
    return dir + "/jobs/" + id;
}

Plan makePlan(const Campaign& c, const std::string& dir) {
    Plan plan;
    plan.name = c.name;
    for (const GridAxis& a : c.grid) plan.gridKeys.push_back(a.key);
    // Each argv's output paths are built from the job's folder under dir, so dir has to be the
    // folder the plan is written to.
    for (const Job& job : planJobs(c)) {
        plan.jobs.push_back({job.id, c.environments[job.environment].name,
                             c.controllers[job.controller].name, job.settings, job.seed,
                             commandOf(c, job, jobDir(dir, job.id))});
    }
    return plan;
}

nlohmann::json toJson(const Plan& plan) {
    nlohmann::json jobs = nlohmann::json::array();
    for (const PlannedJob& j : plan.jobs) {
        nlohmann::json settings = nlohmann::json::array();
        // Settings are stored as [key, value] arrays in their order and read back by position in
        // planFromJson.
        for (const auto& [k, v] : j.settings) settings.push_back({k, v});
        jobs.push_back({{"id", j.id},
                        {"environment", j.environment},
                        {"controller", j.controller},
                        {"settings", settings},
                        {"seed", j.seed},
                        {"argv", j.argv}});
    }
    return {{"name", plan.name}, {"grid_keys", plan.gridKeys}, {"jobs", jobs}};
}

Plan planFromJson(const nlohmann::json& j) {
    Plan plan;
    plan.name = j.at("name").get<std::string>();
    plan.gridKeys = j.at("grid_keys").get<std::vector<std::string>>();
    // at() throws on any missing field, and readPlan turns that into an error message.
    for (const auto& job : j.at("jobs")) {
        PlannedJob p;
        p.id = job.at("id").get<std::string>();
        p.environment = job.at("environment").get<std::string>();
        p.controller = job.at("controller").get<std::string>();
        for (const auto& s : job.at("settings"))
            p.settings.emplace_back(s.at(0).get<std::string>(), s.at(1).get<std::string>());
        p.seed = job.at("seed").get<std::uint32_t>();
        p.argv = job.at("argv").get<std::vector<std::string>>();
        plan.jobs.push_back(std::move(p));
    }
    return plan;
}

std::optional<Plan> readPlan(const std::string& dir, std::string& error) {
    const std::string path = dir + "/plan.json";
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read (is " + dir + " a campaign's folder?)";
        return std::nullopt;
    }
    try {
        return planFromJson(nlohmann::json::parse(in));
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return std::nullopt;
    }
}

bool writePlan(const Plan& plan, const std::string& dir, std::string& error) {
    const std::string path = dir + "/plan.json";
    // The plan is written to plan.json.new and renamed over plan.json only when the stream reports
    // no error, so a failed write leaves an existing plan in place.
    std::ofstream out(path + ".new");
    out << toJson(plan).dump(1) << '\n';
    out.close();
    std::error_code ec;
    if (out) fs::rename(path + ".new", path, ec);
    if (!out || ec) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string planLine(const PlannedJob& job, const std::string& dir) {
    std::string settings;
    // Settings join as k=v pairs with commas, e.g. speed=1,gap=2, or become - when there are none,
    // so every line keeps six tab-separated fields.
    for (const auto& [k, v] : job.settings) settings += (settings.empty() ? "" : ",") + k + "=" + v;
    return job.id + '\t' + job.environment + '\t' + job.controller + '\t' +
           (settings.empty() ? "-" : settings) + '\t' + std::to_string(job.seed) + '\t' +
           jobDir(dir, job.id);
}

}  // namespace vostrel::campaign
