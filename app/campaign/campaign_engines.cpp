/*
 * Hands the queued jobs to GNU parallel or a Slurm job array and watches until they end.
 * writeQueue must run first: both engines read DIR/queue.txt, and Progress reads it again when
 * built, then rereads every queued job's status on each update. start forks a child with stdin
 * from /dev/null and output appended to a log, optionally piping stdout back; capture uses that
 * for sbatch and squeue. runParallel polls parallel every half second; runSlurm submits and, with
 * wait, polls squeue every second until the array no longer appears.
 */
#include "app/campaign/campaign_engines.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "app/campaign/campaign_job.hpp"

namespace vostrel::campaign {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Blank lines are skipped; a missing file gives an empty list.
std::vector<std::string> readQueue(const std::string& dir) {
    std::vector<std::string> ids;
    std::ifstream in(dir + "/queue.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ids.push_back(line);
    return ids;
}

// Starts a program with its output in log; -1 when it cannot be started.
pid_t start(const std::vector<std::string>& argv, const std::string& log, bool pipeOut, int* out) {
    int fds[2] = {-1, -1};
    if (pipeOut && ::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) ::_exit(127);
        ::dup2(pipeOut ? fds[1] : fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pipeOut) {
        ::close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

// Runs a short command and returns its standard output; exit code in code.
std::string capture(const std::vector<std::string>& argv, const std::string& log, int& code) {
    int fd = -1;
    const pid_t pid = start(argv, log, true, &fd);
    std::string text;
    if (pid < 0) {
        code = 127;
        return text;
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return text;
}

// Holds the queue and the start time, so elapsed time and the estimate count from when watching
// began.
class Progress {
  public:
    Progress(std::ostream& err, const EngineOptions& o, bool terminal)
        : err_(err),
          dir_(o.dir),
          queue_(readQueue(o.dir)),
          terminal_(terminal),
          begin_(std::chrono::steady_clock::now()) {}

    void show(bool last = false) {
        const auto now = std::chrono::steady_clock::now();
        // On a terminal each call redraws; otherwise a line is printed at most every 5 s, except
        // the final one.
        if (!last && !terminal_ && now - shown_ < 5s) return;
        shown_ = now;
        const std::string text =
            progressText(dir_, queue_, std::chrono::duration<double>(now - begin_).count());
        if (terminal_)
            err_ << '\r' << text << "\x1b[K" << (last ? "\n" : "") << std::flush;
        else
            err_ << text << '\n' << std::flush;
    }

  private:
    std::ostream& err_;
    std::string dir_;
    std::vector<std::string> queue_;
    bool terminal_;
    std::chrono::steady_clock::time_point begin_;
    std::chrono::steady_clock::time_point shown_{};
};

}  // namespace

// Failed and running jobs are queued again as well as unstarted ones, so a rerun resumes and
// retries; the file is rewritten each call.
std::vector<std::string> writeQueue(const Plan& plan, const std::string& dir) {
    std::vector<std::string> ids;
    for (const PlannedJob& job : plan.jobs)
        if (readStatus(dir, job.id).state != "done") ids.push_back(job.id);
    std::ofstream out(dir + "/queue.txt");
    for (const auto& id : ids) out << id << '\n';
    return ids;
}

std::string progressText(const std::string& dir, const std::vector<std::string>& queue,
                         double elapsed) {
    std::size_t done = 0, failed = 0, running = 0;
    for (const auto& id : queue) {
        const JobStatus s = readStatus(dir, id);
        done += s.state == "done";
        failed += s.state == "failed";
        running += s.state == "running";
    }
    // Extrapolates the mean time per ended job: 10 ended after 600 s out of 40 leaves 60 × 30 =
    // 1800 s, shown 0:30:00. An empty queue shows 0:00:00.
    const std::size_t ended = done + failed;
    std::string left = "-";
    if (ended > 0 && ended < queue.size()) {
        const auto s = static_cast<long>(elapsed / static_cast<double>(ended) *
                                         static_cast<double>(queue.size() - ended));
        left = fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    } else if (ended == queue.size()) {
        left = "0:00:00";
    }
    return fmt::format("campaign: {} done  {} failed  {} running  {} total  {} left", done, failed,
                       running, queue.size(), left);
}

bool runParallel(const EngineOptions& o, std::size_t queued, std::ostream& err, bool terminal) {
    if (queued == 0) return true;
    // The leading + makes parallel append to its job log across runs; each line of queue.txt (the
    // :::: source) replaces {}, giving self job DIR ID per job.
    std::vector<std::string> argv{"parallel", "--will-cite", "--halt",
                                  "never",    "--joblog",    "+" + o.dir + "/parallel.joblog"};
    if (o.slots > 0) argv.insert(argv.end(), {"-j", std::to_string(o.slots)});
    argv.insert(argv.end(), {o.self, "job", o.dir, "{}", "::::", o.dir + "/queue.txt"});
    const pid_t pid = start(argv, o.dir + "/parallel.log", false, nullptr);
    if (pid < 0) {
        err << "vostrel-campaign: cannot start GNU parallel\n";
        return false;
    }
    Progress progress(err, o, terminal);
    int status = 0;
    // Any non-zero waitpid result, the exit or an error, ends the polling.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        progress.show();
        std::this_thread::sleep_for(500ms);
    }
    progress.show(true);
    // Only exit code 255 counts as failure; any other code or a signal returns true.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 255) {
        err << "vostrel-campaign: GNU parallel failed; see " << o.dir << "/parallel.log\n";
        return false;
    }
    return true;
}

bool runSlurm(const EngineOptions& o, std::size_t queued, std::ostream& err, bool terminal) {
    if (queued == 0) return true;
    const std::string slurmDir = o.dir + "/slurm";
    fs::create_directories(slurmDir);
    const std::string script = slurmDir + "/array.sbatch";
    {
        std::ofstream out(script);
        // Indices 0 to queued − 1 match the lines of queue.txt; with slots, %N caps running tasks,
        // e.g. 0-99%8.
        out << "#!/bin/sh\n"
            << "# One task per job of the campaign; task N runs line N of queue.txt.\n"
            << "#SBATCH --job-name=vostrel-campaign\n"
            << "#SBATCH --array=0-" << queued - 1
            << (o.slots > 0 ? "%" + std::to_string(o.slots) : "") << "\n"
            << "#SBATCH --output=" << slurmDir << "/%A_%a.out\n"
            << "#SBATCH --chdir=" << o.dir << "\n"
            << "#SBATCH --ntasks=1\n"
            << "#SBATCH --cpus-per-task=" << o.threads << "\n";
        if (!o.partition.empty()) out << "#SBATCH --partition=" << o.partition << "\n";
        if (!o.timeLimit.empty()) out << "#SBATCH --time=" << o.timeLimit << "\n";
        out << "exec " << o.self << " job " << o.dir << " --line \"$SLURM_ARRAY_TASK_ID\"\n";
    }
    int code = 0;
    const std::string answer =
        capture({"sbatch", "--parsable", script}, slurmDir + "/sbatch.log", code);
    // --parsable output may carry ;cluster after the id, so only text before the first ; or
    // newline is kept.
    const std::string id = answer.substr(0, answer.find_first_of(";\n"));
    if (code != 0 || id.empty()) {
        err << "vostrel-campaign: sbatch " << script << " refused (exit code " << code << "); see "
            << slurmDir << "/sbatch.log\n";
        return false;
    }
    std::ofstream(slurmDir + "/array.id") << id << '\n';
    err << "vostrel-campaign: submitted Slurm array job " << id << " (" << queued
        << " tasks); logs in " << slurmDir << "/\n";
    if (!o.wait) return true;
    Progress progress(err, o, terminal);
    for (;;) {
        progress.show();
        std::this_thread::sleep_for(1s);
        const std::string left =
            capture({"squeue", "-h", "-j", id, "-o", "%i"}, slurmDir + "/squeue.log", code);
        // squeue forgets a finished job after a while and then says it is invalid.
        if (left.find_first_not_of(" \n") == std::string::npos) break;
    }
    progress.show(true);
    return true;
}

}  // namespace vostrel::campaign
