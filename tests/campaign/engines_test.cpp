// Whole campaigns: the small example campaign through GNU parallel (with resume and the report
// in a real browser) and through a one-node Slurm cluster started here, which must give the
// same results.csv apart from the timing columns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/rtc/rtc_test_env.hpp"
#include "tests/web/chromium_pipe.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Root of the source tree from the build, where examples/ is read from.
const std::string kSource = VOSTREL_SOURCE_DIR;

// Counts newline characters, so a text whose last line ends in a newline gives its number of
// lines.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The whole file as a string; a file that cannot be opened gives an empty one.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// results.csv without its timing columns (the last two: wall_s, host).
std::string withoutTiming(const std::string& csv) {
    std::istringstream in(csv);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // Cutting twice at the last comma drops the last two columns, "...,goal,1.500,h" becoming
        // "...,goal"; every line, the header included, needs at least two commas.
        for (int k = 0; k < 2; ++k) line.erase(line.rfind(','));
        out += line + '\n';
    }
    return out;
}

// Sanitized builds run every process several times slower: one seed instead of three there.
#ifdef VOSTREL_SANITIZED
constexpr int kSeeds = 1;
#else
// The example's own count = 3, left as it is.
constexpr int kSeeds = 3;
#endif
// Four jobs per seed: the example has four cells, which summary.csv shows as four rows under its
// header.
constexpr int kJobs = 4 * kSeeds;

// The small example campaign, shortened to keep the test short.
std::string smallCampaign(const std::string& dir) {
    std::string text = readFile(kSource + "/examples/campaign.toml");
    // Fewer cycles per run; each pattern must match the example's text exactly, or regex_replace
    // leaves the text unchanged.
    text = std::regex_replace(text, std::regex("cycles = 300"), "cycles = 120");
    text = std::regex_replace(text, std::regex("count = 3"), "count = " + std::to_string(kSeeds));
    // Paths into examples/ are made absolute, so the copy written to the temp directory still
    // finds its fields and configuration.
    text = std::regex_replace(text, std::regex("\"examples/"), "\"" + kSource + "/examples/");
    const std::string path = dir + "/campaign.toml";
    std::ofstream(path) << text;
    return path;
}

// Exit status of the campaign tool, and its output with stderr merged in.
struct Outcome {
    int code;
    std::string output;
};

Outcome campaign(const std::string& args) {
    const auto [code, output] =
        rtctest::runCommand(std::string(VOSTREL_CAMPAIGN) + " " + args + " 2>&1");
    return {code, output};
}

class CampaignEngines : public ::testing::Test {
  protected:
    // Runs once for the whole suite: one temp directory and one shortened campaign file that every
    // test reuses.
    static void SetUpTestSuite() {
        dir_ = rtctest::makeTempDir();
        file_ = smallCampaign(dir_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    // The run on GNU parallel that the tests share, made the first time it is asked for.
    static const Outcome& parallel() {
        // Whichever test asks first starts the run, and the rest read the same outcome and files
        // under dir_/parallel, so neither test order nor filtering matters.
        if (!parallel_)
            parallel_ =
                campaign("run " + file_ + " --out " + dir_ + "/parallel --engine parallel -j 2");
        return *parallel_;
    }
    static std::string dir_, file_;
    static std::optional<Outcome> parallel_;
};
// Static members defined out of class; parallel_ starts empty.
std::string CampaignEngines::dir_, CampaignEngines::file_;
std::optional<Outcome> CampaignEngines::parallel_;

TEST_F(CampaignEngines, ParallelRunsEveryJobAndResumesOnlyWhatIsNotDone) {
    ASSERT_EQ(parallel().code, 0) << parallel().output;
    // The final progress line: every job done, none failed or still running.
    EXPECT_NE(
        parallel().output.find("campaign: " + std::to_string(kJobs) +
                               " done  0 failed  0 running  " + std::to_string(kJobs) + " total"),
        std::string::npos)
        << parallel().output;
    const std::string results = readFile(dir_ + "/parallel/results.csv");
    std::istringstream lines(results);
    std::string header, row, last;
    std::getline(lines, header);
    // walkingrate_mean, the one grid key, sits between controller and seed.
    EXPECT_EQ(header.substr(0, 73),
              "id,environment,controller,walkingrate_mean,seed,status,exit_code,reason,c");
    int rows = 0;
    while (std::getline(lines, row)) {
        ++rows;
        last = row;
        // Each row is done, with exit code 0 and an empty reason.
        EXPECT_NE(row.find(",done,0,,"), std::string::npos) << row;
    }
    EXPECT_EQ(rows, kJobs);
    // A header and one line per cell.
    EXPECT_EQ(lineCount(readFile(dir_ + "/parallel/summary.csv")), 5u);

    // A job that failed (here: its status says so) runs again; the done ones do not.
    const std::string status =
        dir_ + "/parallel/jobs/" + last.substr(0, last.find(',')) + "/status.json";
    std::ofstream(status) << R"({"state":"failed","exit_code":2,"reason":"test"})";
    // Same command and output directory, so the run resumes instead of starting over.
    const Outcome again =
        campaign("run " + file_ + " --out " + dir_ + "/parallel --engine parallel -j 2");
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_NE(again.output.find(std::to_string(kJobs) + " jobs, " + std::to_string(kJobs - 1) +
                                " done before, 1 to run"),
              std::string::npos)
        << again.output;
    // The job run again gives the same results, apart from wall time and host.
    EXPECT_EQ(withoutTiming(readFile(dir_ + "/parallel/results.csv")), withoutTiming(results));
    EXPECT_EQ(lineCount(readFile(dir_ + "/parallel/parallel.joblog")), kJobs + 1u)
        << "one job log line per job run, appended";
}

TEST_F(CampaignEngines, AFailingJobCarriesItsReasonAndMakesRunFailAfterTheOthers) {
    const std::string bad = dir_ + "/bad.toml";
    // Adds a controller named none to a copy of the shared campaign file.
    std::ofstream(bad) << readFile(file_) << "\n[[controller]]\nname = \"none\"\n";
    // The follower's jobs set a parameter it does not have; the simulator alone runs.
    std::string text = readFile(bad);
    // One walkingrate_mean value and a parameter the follower does not have, max_sped. The
    // follower's job then fails on its setting, while the none job, with no follower settings,
    // runs.
    text =
        std::regex_replace(text, std::regex("\\[grid\\]\n\"walkingrate_mean\" = \\[1.0, 1.33\\]"),
                           "[grid]\n\"walkingrate_mean\" = [1.0]\n\"follower.max_sped\" = [1.0]");
    // One seed: one job per controller.
    text = std::regex_replace(text, std::regex("count = 3"), "count = 1");
    std::ofstream(bad) << text;
    const Outcome out = campaign("run " + bad + " --out " + dir_ + "/bad --engine parallel -j 2");
    // The other jobs still finish, and then the run exits with 3.
    EXPECT_EQ(out.code, 3) << out.output;
    const std::string results = readFile(dir_ + "/bad/results.csv");
    // The failed row carries exit code 1 and the message of the rejected --controller-set as its
    // reason.
    EXPECT_NE(results.find(",follower,1,1,1,failed,1,\"exit code 1: --controller-set max_sped=1: "
                           "Follower0: "),
              std::string::npos)
        << results;
    // The none job has an empty cell for the follower's key and is done.
    EXPECT_NE(results.find(",none,,1,1,done,0,,"), std::string::npos) << results;
}

TEST_F(CampaignEngines, TheReportIsOnePageThatDrawsItsBoxPlotsInABrowser) {
    ASSERT_EQ(parallel().code, 0) << parallel().output;
    // report writes report.html into the output directory of the shared parallel run.
    const Outcome out = campaign("report " + dir_ + "/parallel");
    ASSERT_EQ(out.code, 0) << out.output;
    const std::string chromium = webtest::ChromiumPipe::find();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it): the report was "
                        "not tried in a browser";
    fs::create_directories(dir_ + "/profile");
    // A fresh profile and log under dir_ for this browser.
    webtest::ChromiumPipe browser(chromium, dir_ + "/profile", dir_ + "/chromium.log");
    // The first call gets a 60 s timeout; the later calls use the default.
    const std::string target =
        browser.call("Target.createTarget", {{"url", "about:blank"}}, "", 60s)["targetId"];
    // With flatten, the session is addressed by passing its id to later calls.
    const std::string session = browser.call(
        "Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    browser.call("Page.navigate", {{"url", "file://" + dir_ + "/parallel/report.html"}}, session);
    nlohmann::json v;
    // Polls up to 100 times at 100 ms, about 10 s; the script gives '' until the document is
    // complete, then one JSON string of counts.
    for (int i = 0; i < 100; ++i) {
        // drawn counts only rects with a nonzero SVG height and a laid-out width, so a plot that
        // is present but not rendered adds nothing; cells subtracts the header row.
        v = browser.evaluate(
            session,
            "document.readyState === 'complete' ? JSON.stringify({"
            " plots: document.querySelectorAll('svg.box').length,"
            " drawn: [...document.querySelectorAll('svg.box g.cell rect')].filter("
            "   r => r.getBBox().height > 0 && r.getBoundingClientRect().width > 0).length,"
            " cells: document.querySelectorAll('#cells tr').length - 1,"
            " fetched: performance.getEntriesByType('resource').length,"
            " external: document.querySelectorAll('script,link,img,iframe').length}) : ''");
        if (v.is_string() && !v.get<std::string>().empty()) break;
        std::this_thread::sleep_for(100ms);
    }
    const auto page = nlohmann::json::parse(v.get<std::string>());
    EXPECT_EQ(page["cells"], 4);
    EXPECT_GE(page["plots"].get<int>(), 30) << "a box plot per numeric metric";
    // A box per cell and metric, but for metrics that are null in all of a cell's jobs.
    EXPECT_GE(page["drawn"].get<int>(), 3 * page["plots"].get<int>());
    EXPECT_LE(page["drawn"].get<int>(), 4 * page["plots"].get<int>());
    // No resource was loaded and no script, link, image or frame element exists: the page stands
    // alone.
    EXPECT_EQ(page["fetched"], 0);
    EXPECT_EQ(page["external"], 0);
}

// A one-node Slurm cluster on 127.0.0.1, in the foreground, stopped by process id.
class SlurmCluster {
  public:
    // Every file of the cluster lives under dir.
    explicit SlurmCluster(const std::string& dir) : dir_(dir) {}
    // Stopped in the reverse order of starting: the node daemon, the controller, then munged.
    ~SlurmCluster() {
        slurmd_.stop();
        slurmctld_.stop();
        munged_.stop();
    }
    // Empty when it runs, otherwise why not.
    std::string start() {
        // slurm.conf runs both daemons as root, so the test must be root; a reason is returned so
        // the test can skip.
        if (::geteuid() != 0) return "the one-node cluster runs its daemons as root";
        for (const char* p : {"/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd",
                              "/usr/bin/sbatch", "/usr/sbin/mungekey"})
            if (!fs::exists(p))
                return std::string(p) + " is not installed (scripts/setup.sh installs it)";
        fs::create_directories(dir_ + "/state");
        fs::create_directories(dir_ + "/spool");
        // A new munge key in dir_ each time, handed to munged through --key-file.
        if (rtctest::runCommand("/usr/sbin/mungekey -c -k " + dir_ + "/munge.key 2>&1").first != 0)
            return "mungekey could not make a key";
        // munged in the foreground (-F), with its socket, key, log, pid and seed files all in
        // dir_.
        munged_ = rtctest::Process(
            "/usr/sbin/munged",
            {"-F", "-f", "-S", dir_ + "/munge.sock", "--key-file=" + dir_ + "/munge.key",
             "--log-file=" + dir_ + "/munged.log", "--pid-file=" + dir_ + "/munged.pid",
             "--seed-file=" + dir_ + "/munged.seed"},
            dir_ + "/munged.out");
        // The socket appears once munged listens; AuthInfo in slurm.conf points at it.
        if (!rtctest::waitFor([&] { return fs::exists(dir_ + "/munge.sock"); }, 10s))
            return "munged did not start: " + readFile(dir_ + "/munged.out");
        // Ports come from freePort and the node's CPUs from the host's thread count; every state,
        // spool, pid and log file sits in dir_.
        std::ofstream(dir_ + "/slurm.conf")
            << "ClusterName=vostreltest\nSlurmctldHost=localhost(127.0.0.1)\nSlurmUser=root\n"
            << "SlurmdUser=root\nSlurmctldPort=" << rtctest::freePort()
            << "\nSlurmdPort=" << rtctest::freePort()
            << "\nAuthType=auth/munge\nAuthInfo=socket=" << dir_
            << "/munge.sock\nCredType=cred/munge\nStateSaveLocation=" << dir_ << "/state\n"
            << "SlurmdSpoolDir=" << dir_ << "/spool\nSlurmctldPidFile=" << dir_
            << "/slurmctld.pid\n"
            << "SlurmdPidFile=" << dir_ << "/slurmd.pid\nProctrackType=proctrack/linuxproc\n"
            << "TaskPlugin=task/none\nSwitchType=switch/none\nMpiDefault=none\nReturnToService=2\n"
            << "SchedulerType=sched/backfill\nSelectType=select/"
               "cons_tres\nSelectTypeParameters=CR_CPU\n"
            << "SlurmctldLogFile=" << dir_ << "/slurmctld.log\nSlurmdLogFile=" << dir_
            << "/slurmd.log\n"
            << "JobCompType=jobcomp/none\nAccountingStorageType=accounting_storage/none\n"
            << "NodeName=localhost NodeAddr=127.0.0.1 CPUs=" << std::thread::hardware_concurrency()
            << " State=UNKNOWN\nPartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE "
               "State=UP\n";
        ::setenv("SLURM_CONF", (dir_ + "/slurm.conf").c_str(), 1);
        // -D keeps both daemons in the foreground so Process can stop them by pid; -N localhost
        // matches NodeName in the file.
        slurmctld_ = rtctest::Process("/usr/sbin/slurmctld", {"-D", "-f", dir_ + "/slurm.conf"},
                                      dir_ + "/ctld.out");
        slurmd_ = rtctest::Process("/usr/sbin/slurmd",
                                   {"-D", "-f", dir_ + "/slurm.conf", "-N", "localhost"},
                                   dir_ + "/slurmd.out");
        // Up to 30 s until sinfo's output starts with idle; find(...) == 0 means the word is at
        // the start.
        const bool idle = rtctest::waitFor(
            [&] {
                return rtctest::runCommand("sinfo -h -o %t 2>/dev/null").second.find("idle") == 0;
            },
            30s);
        if (!idle)
            return "the node did not come up: " +
                   readFile(dir_ + "/slurmctld.log").substr(0, 2000) +
                   readFile(dir_ + "/slurmd.log").substr(0, 2000);
        return "";
    }

  private:
    std::string dir_;
    rtctest::Process munged_, slurmctld_, slurmd_;
};

TEST_F(CampaignEngines, SlurmGivesTheSameResultsAsParallel) {
#ifdef VOSTREL_SANITIZED
    GTEST_SKIP()
        << "skipped in sanitizer builds (CI time): the Slurm cluster runs in the plain build";
#endif
    // The comparison needs the parallel results, so this starts that run if no earlier test did.
    ASSERT_EQ(parallel().code, 0) << parallel().output;
    SlurmCluster cluster(dir_ + "/cluster");
    const std::string why = cluster.start();
    if (!why.empty()) GTEST_SKIP() << "Slurm cannot start here: " << why;
    // -j 2 becomes the array's %2 limit, at most two tasks at once.
    const Outcome out = campaign("run " + file_ + " --out " + dir_ + "/slurm --engine slurm -j 2");
    ASSERT_EQ(out.code, 0) << out.output;
    EXPECT_NE(out.output.find("submitted Slurm array job"), std::string::npos) << out.output;
    // One array task per job, indices 0 to kJobs-1.
    EXPECT_NE(readFile(dir_ + "/slurm/slurm/array.sbatch")
                  .find("#SBATCH --array=0-" + std::to_string(kJobs - 1) + "%2\n"),
              std::string::npos);
    // Both engines give the same rows once wall time and host are dropped.
    EXPECT_EQ(withoutTiming(readFile(dir_ + "/slurm/results.csv")),
              withoutTiming(readFile(dir_ + "/parallel/results.csv")));
}

}  // namespace
