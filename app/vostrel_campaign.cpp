// vostrel-campaign: experiments over environments, controllers, settings and seeds, from one
// TOML file, run on GNU parallel or as a Slurm job array, collected into one table and a report.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/campaign/campaign_collect.hpp"
#include "app/campaign/campaign_engines.hpp"
#include "app/campaign/campaign_file.hpp"
#include "app/campaign/campaign_job.hpp"
#include "app/campaign/campaign_plan.hpp"
#include "app/campaign/campaign_report.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vostrel::campaign;

// Returns the path of the running executable, read from /proc/self/exe. When that link cannot be
// read it falls back to the bare program name, whose parent_path() is then empty. The result is
// handed to readCampaign as a folder and to the engines as eo.self.
std::string self() {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "vostrel-campaign" : p.string();
}

// Resolves against the current directory and normalizes without touching the filesystem or
// resolving symlinks; for example "out/./a/../b" run in /home/u gives "/home/u/out/b".
std::string absolute(const std::string& path) {
    return fs::absolute(path).lexically_normal().string();
}

// Used by the plan subcommand. Campaign diagnostics go to stderr, so on refusal only a closing
// line is added and nullopt tells the caller to exit 1.
std::optional<Plan> planOf(const std::string& file, const std::string& dir) {
    const auto campaign = readCampaign(file, fs::path(self()).parent_path().string(), std::cerr);
    if (!campaign) {
        std::cerr << "vostrel-campaign: " << file << " refused; nothing was run\n";
        return std::nullopt;
    }
    return makePlan(*campaign, dir);
}

// Collects and writes the tables; 0 when every job is done, 3 otherwise.
int collectInto(const std::string& dir) {
    std::string error;
    const auto c = collect(dir, error);
    // collect and writeTables report through the same error string, and either failure gives exit
    // 1. Exit 3 is kept for tables that were written while some jobs are not done.
    if (!c || !writeTables(*c, dir, error)) {
        std::cerr << "vostrel-campaign: " << error << "\n";
        return 1;
    }
    // The done count is rows minus failed; for example 12 rows with 2 failed prints "12 jobs, 10
    // done, 2 not done".
    std::cerr << "vostrel-campaign: " << c->rows.size() << " jobs, " << c->rows.size() - c->failed
              << " done, " << c->failed << " not done; " << dir << "/results.csv, " << dir
              << "/summary.csv\n";
    // Lists each row whose state is anything other than "done" with its id, environment,
    // controller and seed, adding the reason only when one was recorded.
    for (const Row& r : c->rows)
        if (r.status.state != "done")
            std::cerr << "  " << r.job->id << " (" << r.job->environment << ", "
                      << r.job->controller << ", seed " << r.job->seed << "): " << r.status.state
                      << (r.status.reason.empty() ? "" : ": " + r.status.reason) << "\n";
    return c->failed > 0 ? 3 : 0;
}

// Reads the plan from dir and looks a job up by id with a linear search; the first match is run
// and runJob's result becomes the exit code. When line is 0 or more, the id is taken from that
// line of queue.txt instead.
int runJobCommand(const std::string& dir, const std::string& id, int line) {
    std::string error;
    const auto plan = readPlan(dir, error);
    if (!plan) {
        std::cerr << "vostrel-campaign: " << error << "\n";
        return 1;
    }
    std::string wanted = id;
    if (line >= 0) {
        std::ifstream in(dir + "/queue.txt");
        for (int i = 0; i <= line && std::getline(in, wanted);) ++i;
        if (!in) {
            std::cerr << "vostrel-campaign: " << dir << "/queue.txt has no line " << line << "\n";
            return 1;
        }
    }
    for (const PlannedJob& job : plan->jobs)
        if (job.id == wanted) return runJob(dir, job);
    std::cerr << "vostrel-campaign: " << dir << "/plan.json has no job " << wanted << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "vostrel-campaign: runs a campaign (environments x controllers x grid x seeds, from a TOML "
        "file) through GNU parallel or a Slurm job array, and collects one results table, a "
        "summary with 95 % intervals and an HTML report. See docs/campaigns.md."};
    // Exactly one subcommand must be given, so at most one of the dispatch branches below runs.
    app.require_subcommand(1);

    // Shared by every subcommand; only the chosen subcommand's options fill them.
    std::string file, dir;
    auto* plan = app.add_subcommand("plan",
                                    "Check FILE and list its jobs, one a line: id, environment, "
                                    "controller, settings, seed, output folder");
    plan->add_option("FILE", file, "Campaign file")->required();
    // Optional for plan only; when left empty the plan is made for "campaign" under the current
    // directory.
    plan->add_option("--out", dir, "The folder the jobs would write under")->capture_default_str();

    EngineOptions eo;
    std::string engine = "parallel";
    auto* run = app.add_subcommand("run",
                                   "Run the jobs not done yet, then collect; exit 3 when any job "
                                   "failed (after all the others)");
    run->add_option("FILE", file, "Campaign file")->required();
    run->add_option("--out", dir, "Output folder")->required();
    run->add_option("--engine", engine,
                    "parallel (GNU parallel, this machine) or slurm (a job array)")
        ->check(CLI::IsMember({"parallel", "slurm"}))
        ->capture_default_str();
    run->add_option("-j,--jobs", eo.slots,
                    "Jobs at once (default: parallel: the cores; slurm: no limit)")
        ->check(CLI::Range(1, 100000));
    run->add_flag("!--wait,--no-wait", eo.wait, "Slurm: return once submitted; collect later");
    run->add_option("--partition", eo.partition, "Slurm partition");
    run->add_option("--time", eo.timeLimit, "Slurm time limit per job, e.g. 00:30:00");

    auto* collectCmd = app.add_subcommand("collect",
                                          "Write DIR/results.csv and DIR/summary.csv; exit 3 "
                                          "when any job is not done");
    collectCmd->add_option("DIR", dir, "Campaign folder")->required();

    auto* report = app.add_subcommand("report",
                                      "Write DIR/report.html: one self-contained page with the "
                                      "summary and a box plot per metric and cell");
    report->add_option("DIR", dir, "Campaign folder")->required();

    std::string id;
    // -1 means --line was not given; the job branch needs either this or an ID.
    int line = -1;
    auto* job =
        app.add_subcommand("job", "Run one job of a planned campaign (what the engines call)");
    job->add_option("DIR", dir, "Campaign folder")->required();
    job->add_option("ID", id, "Job id");
    job->add_option("--line", line, "Run the job on this line (from 0) of DIR/queue.txt instead");
    CLI11_PARSE(app, argc, argv);

    // A subcommand pointer tests true only when that subcommand was parsed.
    if (*plan) {
        const std::string out = absolute(dir.empty() ? "campaign" : dir);
        const auto p = planOf(file, out);
        if (!p) return 1;
        for (const PlannedJob& j : p->jobs) std::cout << planLine(j, out) << '\n';
        return 0;
    }
    if (*run) {
        // Made absolute because this path is given to the engines and written into the plan.
        eo.dir = absolute(dir);
        eo.self = self();
        const auto campaign =
            readCampaign(file, fs::path(eo.self).parent_path().string(), std::cerr);
        if (!campaign) {
            std::cerr << "vostrel-campaign: " << file << " refused; nothing was run\n";
            return 1;
        }
        eo.threads = campaign->threads;
        const Plan p = makePlan(*campaign, eo.dir);
        std::string error;
        // The jobs folder exists before the plan, the campaign copy and the queue are written into
        // the campaign folder.
        fs::create_directories(eo.dir + "/jobs");
        if (!writePlan(p, eo.dir, error)) {
            std::cerr << "vostrel-campaign: " << error << "\n";
            return 1;
        }
        // Keeps the campaign file beside its results; a rerun into the same folder replaces the
        // earlier copy.
        fs::copy_file(file, eo.dir + "/campaign.toml", fs::copy_options::overwrite_existing);
        // Holds only the jobs still to run, so the gap between plan and queue sizes is reported as
        // done before.
        const auto queue = writeQueue(p, eo.dir);
        std::cerr << "vostrel-campaign: " << p.jobs.size() << " jobs, "
                  << p.jobs.size() - queue.size() << " done before, " << queue.size()
                  << " to run on " << engine << "\n";
        const bool terminal = ::isatty(STDERR_FILENO) != 0;
        const bool ok = engine == "slurm" ? runSlurm(eo, queue.size(), std::cerr, terminal)
                                          : runParallel(eo, queue.size(), std::cerr, terminal);
        if (!ok) return 1;
        // A Slurm run with --no-wait returns once the array is submitted; the tables come later
        // from the collect subcommand.
        if (engine == "slurm" && !eo.wait) return 0;
        return collectInto(eo.dir);
    }
    if (*collectCmd) return collectInto(absolute(dir));
    // Collects without writing the tables. Jobs that are not done do not change the exit code
    // here: 0 once the page is written.
    if (*report) {
        std::string error;
        const auto c = collect(absolute(dir), error);
        if (!c) {
            std::cerr << "vostrel-campaign: " << error << "\n";
            return 1;
        }
        std::ofstream out(dir + "/report.html");
        out << reportHtml(*c);
        // Checked after the write, so a failed open and a failed write both end here.
        if (!out) {
            std::cerr << "vostrel-campaign: cannot write " << dir << "/report.html\n";
            return 1;
        }
        std::cerr << "vostrel-campaign: " << dir << "/report.html\n";
        return 0;
    }
    // Only the job subcommand reaches this point.
    if (id.empty() && line < 0) {
        std::cerr << "vostrel-campaign: job needs an ID or --line N\n";
        return 1;
    }
    return runJobCommand(absolute(dir), id, line);
}
