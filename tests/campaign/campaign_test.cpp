/*
 * Checks the campaign library from file to report. readCampaign refuses a bad TOML file with its
 * path, line and key. planJobs and makePlan turn an accepted campaign into jobs with stable ids
 * and command lines. statsOf and csvField do the arithmetic and the quoting. collect, writeTables
 * and reportHtml read each job's status.json and metrics.json back into results.csv, summary.csv
 * and an HTML page. The CampaignFile fixture gives each test a fresh temp directory with two field
 * files and a controller program, and every write goes to one c.toml.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/campaign/campaign_collect.hpp"
#include "app/campaign/campaign_file.hpp"
#include "app/campaign/campaign_plan.hpp"
#include "app/campaign/campaign_report.hpp"

namespace vostrel::campaign {
namespace {

namespace fs = std::filesystem;

// Fixture for the tests that need files on disk; TearDown removes the whole directory, so nothing
// a test writes outlives it.
class CampaignFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid and the test's name keep concurrent test processes, and the tests of this
        // fixture, from sharing a directory.
        dir_ = fs::temp_directory_path() /
               ("campaign_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // a.txt and b.txt are the fields the campaigns name, one wall each; ctl is the file a
        // controller's program = "ctl" points at.
        std::ofstream(dir_ / "a.txt") << "Walls { 0,0,1,0; }\n";
        std::ofstream(dir_ / "b.txt") << "Walls { 0,0,1,0; }\n";
        std::ofstream(dir_ / "ctl") << "#!/bin/sh\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Every call writes the same c.toml, so a later file replaces the earlier one and the expected
    // messages can all name this path.
    std::string write(const std::string& text) {
        const std::string path = (dir_ / "c.toml").string();
        std::ofstream(path) << text;
        return path;
    }
    // The messages of a refused file, or "accepted".
    std::string refusal(const std::string& text) {
        std::ostringstream err;
        // With dir_ as the second argument, the field "a.txt" is found here and "nowhere.txt" is
        // not.
        const auto c = readCampaign(write(text), dir_.string(), err);
        return c ? "accepted" : err.str();
    }

    fs::path dir_;
};

TEST_F(CampaignFile, RefusesFaultsWithFileLineAndKeyBeforeAnythingRuns) {
    const std::string env = "[[environment]]\nfield = \"a.txt\"\n";
    const std::string path = (dir_ / "c.toml").string();
    EXPECT_EQ(refusal("name = \"x\"\ncycle = 3\n" + env),
              path +
                  ":2: cycle: unknown key (known: controller, cycles, environment, grid, "
                  "max_seconds, name, outputs, period_ms, seeds, stop_on_collision, threads)\n");
    EXPECT_EQ(refusal(env + "[grid]\nwalking_rate = [1.0]\n"),
              path + ":4: grid.walking_rate: unknown parameter \"walking_rate\"\n");
    // A known parameter given a single number instead of a list is refused with an example of the
    // list form.
    EXPECT_EQ(refusal(env + "[grid]\nwalkingrate_mean = 1.0\n"),
              path + ":4: grid.walkingrate_mean: expected a list of values, e.g. [0.8, 1.0]\n");
    EXPECT_EQ(refusal("cycles = 10\n"),
              path + ":1: environment: at least one [[environment]] with a field is needed\n");
    EXPECT_EQ(refusal("[[environment]]\nfield = \"nowhere.txt\"\n"),
              path + ":2: environment.field: no such file: nowhere.txt\n");
    EXPECT_EQ(refusal("seeds = 3\n" + env),
              path + ":1: seeds: expected a list of seeds or { from = N, count = K }\n");
    // goal written after field belongs to the [[environment]] table, hence environment.goal; one
    // number is neither [X, Y] nor [X, Y, R].
    EXPECT_EQ(refusal(env + "goal = [1.0]\n"),
              path + ":3: environment.goal: expected [X, Y] or [X, Y, R] in metres, R above 0\n");
    // A quoted dotted key names a controller parameter; the part before the dot must be a declared
    // [[controller]], and this file declares none.
    EXPECT_EQ(refusal(env + "[grid]\n\"nav.max_speed\" = [1]\n"),
              path + ":4: grid.nav.max_speed: no controller named 'nav'\n");
    EXPECT_EQ(refusal("cycles = [\n"),
              path + ":1: Error while parsing array: encountered end-of-file\n")
        << "toml++'s own reason";
    // Only the prefix is pinned: 24 is the length of ":4: grid.simulate_skip: ", and the reason
    // after it is left open.
    EXPECT_EQ(refusal(env + "[grid]\nsimulate_skip = [1, \"two\"]\n").substr(0, path.size() + 24),
              path + ":4: grid.simulate_skip: ");
    // The smallest accepted file: one environment with an existing field and nothing else.
    EXPECT_EQ(refusal(env), "accepted");
}

TEST_F(CampaignFile, PlansTheCrossProductWithIdsThatSurviveNewSeedsAndValues) {
    // Two environments, the first with a goal and no name, the second named bee; two controllers,
    // ctl running the program file and none, whose jobs run vostrel-sim as checked below.
    auto head = [](const std::string& seeds) {
        return "cycles = 50\n" + seeds +
               "[[environment]]\nfield = \"a.txt\"\ngoal = [1, 2]\n[[environment]]\n"
               "name = \"bee\"\nfield = \"b.txt\"\n[[controller]]\nname = \"ctl\"\nprogram = "
               "\"ctl\"\n"
               "[[controller]]\nname = \"none\"\n";
    };
    std::ostringstream err;
    const auto small =
        readCampaign(write(head("seeds = [3, 4]\n") +
                           "[grid]\nwalkingrate_mean = [1.0, 1.5]\n\"ctl.gain\" = [2]\n"),
                     dir_.string(), err);
    ASSERT_TRUE(small) << err.str();
    const auto jobs = planJobs(*small);
    // 2 environments x (ctl: 2 x 1 values + none: 2 values) x 2 seeds; ctl's key leaves "none"
    // alone.
    ASSERT_EQ(jobs.size(), 16u);
    // Grid keys in the order of their names.
    EXPECT_EQ(jobs[0].settings,
              (std::vector<Setting>{{"ctl.gain", "2"}, {"walkingrate_mean", "1"}}));
    // Each environment lists ctl's four jobs (2 values x 2 seeds) first, so jobs[4] is the first
    // of none, which carries only the shared key.
    EXPECT_EQ(jobs[4].settings, (std::vector<Setting>{{"walkingrate_mean", "1"}}));
    // An unnamed environment takes its field's file name without the extension.
    EXPECT_EQ(small->environments[0].name, "a");
    // A goal given as [X, Y] gets radius 0.5, which reappears below as the argument "1,2,0.5".
    EXPECT_EQ(small->environments[0].goal->radius, 0.5);

    // Seeds 3, 4 and 5 and one more value per key: a superset of the small plan.
    const auto bigger = readCampaign(write(head("seeds = { from = 3, count = 3 }\n") +
                                           "[grid]\nwalkingrate_mean = [1.0, 1.5, 2.0]\n"
                                           "\"ctl.gain\" = [2, 3]\n"),
                                     dir_.string(), err);
    ASSERT_TRUE(bigger) << err.str();
    std::set<std::string> ids;
    for (const Job& j : planJobs(*bigger)) EXPECT_TRUE(ids.insert(j.id).second) << "ids are unique";
    // Every id of the small plan reappears, so an id does not follow the job's place in the list.
    for (const Job& j : jobs) EXPECT_TRUE(ids.count(j.id)) << "lost " << j.id;

    const Plan plan = makePlan(*small, "/out");
    const auto& a = plan.jobs[0].argv;
    EXPECT_EQ(fs::path(a[0]).filename(), "vostrel-run");
    // The controller prefix is stripped: ctl.gain = 2 reaches the command line as gain=2.
    EXPECT_NE(std::find(a.begin(), a.end(), "gain=2"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "1,2,0.5"), a.end());
    // The last argument is the metrics path, inside the job's own directory under the output root.
    EXPECT_EQ(a.back(), "/out/jobs/" + plan.jobs[0].id + "/metrics.json");
    EXPECT_EQ(fs::path(plan.jobs[4].argv[0]).filename(), "vostrel-sim");
    // The plan survives a round trip through JSON, command lines included.
    EXPECT_EQ(planFromJson(toJson(plan)).jobs[5].argv, plan.jobs[5].argv);
    // Tab-separated: id, environment, controller, settings as key=value, seed, job directory.
    EXPECT_EQ(planLine(plan.jobs[4], "/out"),
              plan.jobs[4].id + "\ta\tnone\twalkingrate_mean=1\t3\t/out/jobs/" + plan.jobs[4].id);
}

// For {1,2,3,4} the mean is 2.5, and the squared deviations 2.25+0.25+0.25+2.25 = 5, divided by
// n-1 = 3 and rooted, give 1.29099. The half-width is 3.182 x sd / sqrt(4), where 3.182 is the
// two-sided 95% Student t value for 3 degrees of freedom.
TEST(CampaignStats, MeanDeviationAndStudentInterval) {
    const Stats s = statsOf({1, 2, 3, 4});
    EXPECT_DOUBLE_EQ(s.mean, 2.5);
    EXPECT_NEAR(s.sd, 1.2909944487, 1e-9);
    EXPECT_NEAR(s.ciHigh - s.mean, 3.182 * s.sd / 2, 1e-12);
    // A single value gives sd 0.
    EXPECT_EQ(statsOf({5}).sd, 0.0);
    // A field with a comma or a quote is wrapped in quotes and its quotes are doubled.
    EXPECT_EQ(csvField("a,\"b\""), "\"a,\"\"b\"\"\"");
}

TEST_F(CampaignFile, CollectsRowsWithReasonsAndSummarisesPerCell) {
    Plan plan;
    plan.name = "t";
    // One grid key k, 1 for jobs 0 and 1 and 2 for jobs 2 and 3, so the summary has two cells.
    plan.gridKeys = {"k"};
    const std::string out = (dir_ / "out").string();
    for (int i = 0; i < 4; ++i)
        plan.jobs.push_back({"id" + std::to_string(i),
                             "env",
                             "none",
                             {{"k", i < 2 ? "1" : "2"}},
                             static_cast<std::uint32_t>(i),
                             {"/bin/true"}});
    fs::create_directories(out);
    std::string error;
    // collect reads the plan back from the output directory, so it is written first.
    ASSERT_TRUE(writePlan(plan, out, error)) << error;
    // Writes a job's status.json, and its metrics.json unless the text is empty, into jobDir(out,
    // id).
    auto job = [&](int i, const std::string& status, const std::string& metrics) {
        fs::create_directories(jobDir(out, plan.jobs[i].id));
        std::ofstream(jobDir(out, plan.jobs[i].id) + "/status.json") << status;
        if (!metrics.empty())
            std::ofstream(jobDir(out, plan.jobs[i].id) + "/metrics.json") << metrics;
    };
    job(0, R"({"state":"done","exit_code":0,"seconds":1.5,"host":"h"})",
        R"({"cycles":10,"success":true,"termination":"goal","persons":{"left":2},"personal_space_m":0.5})");
    job(1, R"({"state":"done","exit_code":0,"seconds":1,"host":"h"})",
        R"({"cycles":20,"success":false,"termination":"timeout","persons":{"left":4}})");
    job(2,
        R"({"state":"failed","exit_code":2,"reason":"exit code 2: it broke, badly","seconds":1})",
        R"({"cycles":5})");
    // job 3 never ran
    const auto c = collect(out, error);
    ASSERT_TRUE(c) << error;
    // Job 2 failed and job 3, with no status file, never ran: both count.
    EXPECT_EQ(c->failed, 2u);
    // Keys are sorted, and nested objects are flattened with a dot, as in persons.left.
    EXPECT_EQ(c->metricKeys,
              (std::vector<std::string>{"cycles", "persons.left", "success", "termination"}));
    ASSERT_TRUE(writeTables(*c, out, error)) << error;
    std::ifstream results(out + "/results.csv");
    std::string header, row0, row1, row2, row3;
    std::getline(results, header);
    std::getline(results, row0);
    std::getline(results, row1);
    std::getline(results, row2);
    std::getline(results, row3);
    EXPECT_EQ(
        header,
        "id,environment,controller,k,seed,status,exit_code,reason,cycles,persons.left,success,"
        "termination,wall_s,host");
    // success true is written as 1 and 1.5 seconds as 1.500; the reason column stays empty.
    EXPECT_EQ(row0, "id0,env,none,1,0,done,0,,10,2,1,goal,1.500,h");
    // A failed job still reports the metrics it wrote; its reason is quoted for its comma, and the
    // missing host leaves the last column empty.
    EXPECT_EQ(row2, "id2,env,none,2,2,failed,2,\"exit code 2: it broke, badly\",5,,,,1.000,");
    // A job that never ran has status "not run" and every other column empty.
    EXPECT_EQ(row3, "id3,env,none,2,3,not run,,,,,,,,");
    std::ifstream summary(out + "/summary.csv");
    std::getline(summary, header);
    std::getline(summary, row0);
    std::getline(summary, row1);
    EXPECT_EQ(header.substr(0, 95),
              "environment,controller,k,jobs,failed,cycles.n,cycles.mean,cycles.sd,cycles.ci95_low,"
              "cycles.ci95");
    // Cell k=1: 2 jobs, 0 failed, cycles n=2 from 10 and 20, mean 15, sd sqrt((25+25)/1) =
    // 7.071067.
    EXPECT_EQ(row0.substr(0, 28), "env,none,1,2,0,2,15,7.071067");
    // Each of the four metrics gives n 0 followed by four empty columns.
    EXPECT_EQ(row1, "env,none,2,2,2,0,,,,,0,,,,,0,,,,") << "failed jobs stay out of the statistics";

    const std::string html = reportHtml(*c);
    EXPECT_NE(html.find("data-metric=\"success\""), std::string::npos);
    EXPECT_NE(html.find("it broke, badly"), std::string::npos);
    // The only http in the page is the SVG namespace, so it links nothing outside itself.
    EXPECT_EQ(html.find("http"), html.find("http://www.w3.org/2000/svg"))
        << "nothing from elsewhere";
}

}  // namespace
}  // namespace vostrel::campaign
