/*
 * Runs one planned job as a child process and records it in the job folder's status.json, which
 * readStatus turns back into a JobStatus for any reader of the shared folder. runJob writes a
 * running status before it forks, waits while passing SIGTERM and SIGINT on to the child, then
 * writes done or failed with exit code, wall time, host and a reason.
 */
#include "app/campaign/campaign_job.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace vostrel::campaign {

namespace {

namespace fs = std::filesystem;

void writeStatus(const std::string& folder, const JobStatus& s) {
    const nlohmann::json j{{"state", s.state},
                           {"exit_code", s.exitCode},
                           {"reason", s.reason},
                           {"seconds", s.seconds},
                           {"host", s.host}};
    // Readers on other nodes must never see half a file.
    {
        std::ofstream out(folder + "/status.json.new");
        out << j.dump(1) << '\n';
    }
    // The rename replaces status.json in one step, so a reader sees either the old status or the
    // new one.
    fs::rename(folder + "/status.json.new", folder + "/status.json");
}

std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// The child that passOn forwards signals to; -1 until runJob has forked one.
pid_t g_child = -1;
extern "C" void passOn(int sig) {
    if (g_child > 0) ::kill(g_child, sig);
}

}  // namespace

bool finished(const JobStatus& s) {
    return s.state == "done" || s.state == "failed";
}

JobStatus readStatus(const std::string& dir, const std::string& id) {
    JobStatus s;
    std::ifstream in(jobDir(dir, id) + "/status.json");
    // No status file means the job is reported as not run, with exit code -1.
    if (!in) return s;
    try {
        const auto j = nlohmann::json::parse(in);
        s.state = j.value("state", "failed");
        s.exitCode = j.value("exit_code", -1);
        s.reason = j.value("reason", "");
        s.seconds = j.value("seconds", 0.0);
        s.host = j.value("host", "");
    } catch (const std::exception&) {
        // A file that does not parse, or a field of the wrong type, counts as failed rather than
        // not run.
        s.state = "failed";
        s.reason = "status.json cannot be read";
    }
    return s;
}

std::string failureReason(const std::string& consoleFile, const std::string& program, int exitCode,
                          int signal) {
    if (signal > 0) return "killed by signal " + std::to_string(signal);
    std::ifstream in(consoleFile);
    const std::string mark = program + ": ";
    std::string last;
    // The last line the program said of itself, leaving out where its logs are kept.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(mark, 0) == 0 && line.compare(mark.size(), 8, "logs in ") != 0)
            last = line.substr(mark.size());
    // Example: exit 2, where the console's last matching line is "vostrel-run: no field", gives
    // "exit code 2: no field".
    const std::string code = "exit code " + std::to_string(exitCode);
    return last.empty() ? code : code + ": " + last;
}

int runJob(const std::string& dir, const PlannedJob& job) {
    const std::string folder = jobDir(dir, job.id);
    fs::create_directories(folder);
    JobStatus s;
    s.state = "running";
    s.host = hostName();
    writeStatus(folder, s);
    const std::string console = folder + "/console.log";
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // In the child, any failure before execv ends it with 127, which runJob reads as a command
    // that could not start.
    if (pid == 0) {
        const int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        std::vector<char*> args;
        for (const std::string& a : job.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid > 0) {
        // A cancelled job stops its run, which stops what it started.
        g_child = pid;
        std::signal(SIGTERM, passOn);
        std::signal(SIGINT, passOn);
        // waitpid is retried when a signal interrupts it, so the final status is written only
        // after the child has ended.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const int signal = pid > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // A fork failure gives 127. A command killed by a signal gives 128 plus its number, e.g. 137
    // for signal 9.
    s.exitCode = pid < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + signal;
    s.state = s.exitCode == 0 ? "done" : "failed";
    // Exit 127 with no file at argv[0] is reported as "cannot start". Otherwise the reason comes
    // from the signal or the console log.
    if (s.exitCode != 0)
        s.reason = s.exitCode == 127 && signal == 0 && !fs::exists(job.argv[0])
                       ? "cannot start " + job.argv[0]
                       : failureReason(console, fs::path(job.argv[0]).filename().string(),
                                       s.exitCode, signal);
    writeStatus(folder, s);
    return s.exitCode;
}

}  // namespace vostrel::campaign
