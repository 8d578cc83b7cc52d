#pragma once
// One job of a campaign: runs its command line in its own folder and leaves status.json
// beside the metrics, so that collect, resume and the progress line need nothing but the
// shared folder.

#include <optional>
#include <string>

#include "app/campaign/campaign_plan.hpp"

namespace vostrel::campaign {

struct JobStatus {
    std::string state = "not run";  // "running", "done" (exit 0), "failed"
    int exitCode = -1;
    std::string reason;    // why it failed
    double seconds = 0.0;  // wall time of the job's command
    std::string host;
};

JobStatus readStatus(const std::string& dir, const std::string& id);
bool finished(const JobStatus& s);

// Runs the job (console in its folder's console.log, working directory its folder) and
// returns the command's exit code.
int runJob(const std::string& dir, const PlannedJob& job);

// The reason a failed command gives: the last line its program printed under its own name,
// else the exit code.
std::string failureReason(const std::string& consoleFile, const std::string& program, int exitCode,
                          int signal);

}  // namespace vostrel::campaign
