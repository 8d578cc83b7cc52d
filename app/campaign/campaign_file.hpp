#pragma once
// A campaign: one file naming environments, controllers, a grid of settings and seeds; its jobs
// are their cross product. Read and checked in full before anything runs.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/goal_task.hpp"

namespace vostrel::campaign {

using Setting = std::pair<std::string, std::string>;  // key, value as text

struct Environment {
    std::string name;    // unique; default: the field file's stem
    std::string field;   // absolute
    std::string config;  // absolute, or empty
    std::optional<Goal> goal;
    std::vector<Setting> sets;  // fixed component settings
};

struct Controller {
    std::string name;           // "none": the simulator alone, no controller
    std::string program;        // absolute
    std::string instance;       // the name it registers, e.g. Follower0
    std::string conf;           // its rtc.conf, absolute, or empty
    std::vector<Setting> sets;  // fixed controller parameters
};

struct GridAxis {
    std::string key;  // a component key, or CONTROLLER.KEY
    std::vector<std::string> values;
};

struct Campaign {
    std::string file;      // absolute
    std::string programs;  // the folder of vostrel-run and vostrel-sim
    std::string name;
    int cycles = 0;
    double maxSeconds = 0;  // > 0: instead of cycles
    std::uint32_t periodMs = 100;
    std::vector<std::uint32_t> seeds;
    int threads = 1;  // per job
    bool outputs = false;
    bool stopOnCollision = false;
    std::vector<Environment> environments;
    std::vector<Controller> controllers;
    std::vector<GridAxis> grid;
};

struct Job {
    std::string id;  // stable: depends only on what the job runs
    std::size_t environment = 0;
    std::size_t controller = 0;
    std::vector<Setting> settings;  // the grid's values for this job, by key name
    std::uint32_t seed = 0;
};

// Reads and checks a campaign file; on any fault writes FILE:LINE: key: reason lines to err
// and returns nothing. programs: the folder vostrel-run, vostrel-sim and the example
// controllers live in.
std::optional<Campaign> readCampaign(const std::string& path, const std::string& programs,
                                     std::ostream& err);

// The jobs: environments x controllers x grid x seeds, in that nesting. Grid keys of one
// controller vary only its own jobs.
std::vector<Job> planJobs(const Campaign& campaign);

// The job's id: a hash of environment, controller, settings (sorted) and seed, so that adding a
// seed or a value leaves the other ids alone.
std::string jobId(const std::string& environment, const std::string& controller,
                  std::vector<Setting> settings, std::uint32_t seed);

}  // namespace vostrel::campaign
