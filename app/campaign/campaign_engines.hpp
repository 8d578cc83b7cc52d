#pragma once
// The engines that run a campaign's jobs: GNU parallel on this machine, a Slurm job array on a
// cluster. Neither schedules anything itself; both run `vostrel-campaign job DIR ...` per job,
// and both resume: only jobs not done are handed over.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/campaign/campaign_plan.hpp"

namespace vostrel::campaign {

struct EngineOptions {
    std::string self;       // this program, absolute
    std::string dir;        // the campaign's folder, absolute
    int slots = 0;          // jobs at once; 0: parallel's default (cores), Slurm's (no limit)
    bool wait = true;       // Slurm: wait for the array, showing progress
    std::string partition;  // Slurm
    std::string timeLimit;  // Slurm, per task, e.g. 00:10:00
    int threads = 1;        // per job: Slurm's --cpus-per-task
};

// The ids of the jobs still to run (not done), in plan order; written to DIR/queue.txt, one a
// line, which the engines read.
std::vector<std::string> writeQueue(const Plan& plan, const std::string& dir);

// Runs the queue through GNU parallel with its job log (DIR/parallel.joblog); returns once all
// have ended. False (reason on err) when parallel cannot be started.
bool runParallel(const EngineOptions& o, std::size_t queued, std::ostream& err, bool terminal);

// Writes DIR/slurm/array.sbatch and submits it; with wait, returns when the array has left
// the queue. False (reason on err) when sbatch refuses.
bool runSlurm(const EngineOptions& o, std::size_t queued, std::ostream& err, bool terminal);

// done / failed / running / total and the time left, for the jobs of the queue.
std::string progressText(const std::string& dir, const std::vector<std::string>& queue,
                         double elapsedS);

}  // namespace vostrel::campaign
