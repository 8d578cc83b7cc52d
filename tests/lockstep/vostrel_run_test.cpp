// vostrel-run end to end: the simulator and a controller in separate processes, ticked in lock
// step over a naming service the runner starts itself on 127.0.0.1.

#include "tests/rtc/rtc_test_env.hpp"

#include "platform/cpu_affinity.hpp"

#include "../display/gif_reader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <signal.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSource = VOSTREL_SOURCE_DIR;

class VostrelRun : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = rtctest::makeTempDir(); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs vostrel-run to its end; returns its exit code, its console in log.
    int run(const std::string& name, const std::vector<std::string>& args) {
        rtctest::Process p = start(name, args);
        return finish(p, name);
    }
    rtctest::Process start(const std::string& name, std::vector<std::string> args) {
        args.insert(args.end(),
                    {"--field", kSource + "/examples/station.txt", "--logs", dir_ + "/" + name});
        return rtctest::Process(VOSTREL_RUN, args, dir_ + "/" + name + ".log");
    }
    // Without the fixture's --field and --logs.
    int runBare(const std::string& name, const std::vector<std::string>& args) {
        rtctest::Process p(VOSTREL_RUN, args, dir_ + "/" + name + ".log");
        return finish(p, name);
    }
    int finish(rtctest::Process& p, const std::string& name) {
        int status = 0;
        rtctest::waitFor([&] { return !p.running(); }, 120s);
        status = p.stop();
        log = read(dir_ + "/" + name + ".log");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    nlohmann::json metrics(const std::string& name) const {
        std::ifstream in(path(name));
        return nlohmann::json::parse(in);
    }

    std::string dir_;
    std::string log;
};

TEST_F(VostrelRun, SameSeedGivesTheSameBytesAndAnotherSeedDiffers) {
    auto args = [&](const std::string& seed, const std::string& name) {
        return std::vector<std::string>{"--cycles",  "300",
                                        "--seed",    seed,
                                        "--output",  path(name + ".jsonl"),
                                        "--metrics", path(name + ".json")};
    };
    ASSERT_EQ(run("a", args("7", "a")), 0) << log;
    ASSERT_EQ(run("b", args("7", "b")), 0) << log;
    ASSERT_EQ(run("c", args("8", "c")), 0) << log;
    const std::string a = read(path("a.jsonl"));
    EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 300);
    EXPECT_EQ(a, read(path("b.jsonl")));
    EXPECT_NE(a, read(path("c.jsonl")));

    // The simulated clock: the stamps advance by exactly the period, 100 ms.
    const auto first = nlohmann::json::parse(a.substr(0, a.find('\n')));
    const auto second = nlohmann::json::parse(
        a.substr(a.find('\n') + 1, a.find('\n', a.find('\n') + 1) - a.find('\n') - 1));
    auto ms = [](const nlohmann::json& j) {
        return j["persons"]["tm"]["sec"].get<long>() * 1000 +
               j["persons"]["tm"]["nsec"].get<long>() / 1000000;
    };
    EXPECT_EQ(ms(first), 100);
    EXPECT_EQ(ms(second), 200);

    // The follower closed the loop: the robot moved toward the person it follows.
    const nlohmann::json m = metrics("a.json");
    EXPECT_EQ(m["cycles"], 300);
    EXPECT_GT(m["path_length_m"].get<double>(), 1.0) << m.dump(2);
    EXPECT_GT(m["followed_person"]["cycles_present"].get<int>(), 0) << m.dump(2);
    EXPECT_EQ(m["controller"]["status"], "ran");
    EXPECT_EQ(m, metrics("b.json"));
}

// The processes call each other over Unix-domain sockets by default, and still publish TCP:
// with every client held to TCP (as a peer that speaks nothing else) and with --transport tcp
// the run is the same, byte for byte.
TEST_F(VostrelRun, UnixSocketsBetweenTheProcessesAndTcpForPeersThatSpeakOnlyThat) {
    struct Env {
        Env(const char* key, const char* value) : key(key) { ::setenv(key, value, 1); }
        ~Env() { ::unsetenv(key); }
        const char* key;
    };
    // omniORB's console says which transport each accepted connection came over.
    Env trace("ORBtraceLevel", "10");
    auto args = [&](const std::string& name) {
        return std::vector<std::string>{
            "--cycles", "100", "--seed", "7", "--quiet", "--output", path(name + ".jsonl")};
    };
    auto accepted = [&](const std::string& name, const std::string& process,
                        const std::string& transport) {
        return read(path(name + "/" + process + ".log"))
                   .find("Accepted connection from giop:" + transport + ":") != std::string::npos;
    };
    ASSERT_EQ(run("unix", args("unix")), 0) << log;
    EXPECT_TRUE(accepted("unix", "vostrel", "unix")) << read(path("unix/vostrel.log"));
    EXPECT_TRUE(accepted("unix", "Follower0", "unix")) << read(path("unix/Follower0.log"));
    EXPECT_FALSE(accepted("unix", "vostrel", "tcp"));
    {
        Env tcpOnly("ORBclientTransportRule", "* tcp");
        ASSERT_EQ(run("tcp-peers", args("tcp-peers")), 0) << log;
    }
    EXPECT_TRUE(accepted("tcp-peers", "vostrel", "tcp"));
    EXPECT_TRUE(accepted("tcp-peers", "Follower0", "tcp"));
    EXPECT_FALSE(accepted("tcp-peers", "vostrel", "unix"));
    ASSERT_EQ(run("tcp",
                  [&] {
                      auto a = args("tcp");
                      a.insert(a.end(), {"--transport", "tcp"});
                      return a;
                  }()),
              0)
        << log;
    EXPECT_FALSE(accepted("tcp", "vostrel", "unix"));
    EXPECT_FALSE(accepted("tcp", "Follower0", "unix"));
    const std::string bytes = read(path("unix.jsonl"));
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 100);
    EXPECT_EQ(bytes, read(path("tcp-peers.jsonl")));
    EXPECT_EQ(bytes, read(path("tcp.jsonl")));
}

// A controller that never answers: dropped after one call timeout; asked to, the run goes on.
TEST_F(VostrelRun, ControllerThatDoesNotAnswerIsDroppedAndTheRunGoesOn) {
    std::ofstream(path("hang.conf")) << "test.RtcTestPeer.conf.default.hold_ms: 4000\n";
    ASSERT_EQ(run("hang", {"--controller", RTC_TEST_PEER, "--controller-name", "RtcTestPeer0",
                           "--controller-conf", path("hang.conf"), "--call-timeout", "300",
                           "--cycles", "50", "--seed", "1", "--metrics", path("hang.json"),
                           "--on-controller-loss", "continue"}),
              0)
        << log;
    const nlohmann::json m = metrics("hang.json");
    EXPECT_EQ(m["cycles"], 50);
    EXPECT_EQ(m["controller"]["status"], "did not answer");
    EXPECT_EQ(m["controller"]["lost_at_cycle"], 1);
    EXPECT_EQ(m["controller"]["on_loss"], "continue");
    EXPECT_NE(log.find("RtcTestPeer0 did not answer"), std::string::npos) << log;
    EXPECT_NE(log.find("the run goes on without it"), std::string::npos) << log;
}

// By default the run ends where the controller was lost, exit 2, and its consoles stay: in a
// temporary folder that is named, not removed.
TEST_F(VostrelRun, ByDefaultALostControllerStopsTheRunAndKeepsTheLogs) {
    std::ofstream(path("hang.conf")) << "test.RtcTestPeer.conf.default.hold_ms: 4000\n";
    EXPECT_EQ(runBare("stop", {"--field", kSource + "/examples/station.txt", "--controller",
                               RTC_TEST_PEER, "--controller-name", "RtcTestPeer0",
                               "--controller-conf", path("hang.conf"), "--call-timeout", "300",
                               "--cycles", "50", "--seed", "1", "--metrics", path("stop.json")}),
              2)
        << log;
    const nlohmann::json m = metrics("stop.json");
    EXPECT_EQ(m["cycles"], 1);
    EXPECT_EQ(m["controller"]["lost_at_cycle"], 1);
    EXPECT_EQ(m["controller"]["on_loss"], "stop");
    // Said when it happened, before the metrics' summary.
    const auto said = log.find("at cycle 1 and was dropped from the context; the run stops there");
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_LT(said, log.find("Run metrics")) << log;
    const std::smatch logs = [&] {
        std::smatch found;
        std::regex_search(log, found, std::regex("logs in (\\S+)\n"));
        return found;
    }();
    ASSERT_FALSE(logs.empty()) << log;
    EXPECT_TRUE(fs::exists(logs[1].str() + "/RtcTestPeer0.log")) << log;
    fs::remove_all(logs[1].str());
}

// A controller that dies mid-run: the run goes on without it, then exits 2 naming it.
TEST_F(VostrelRun, ControllerThatDiesEndsTheRunWithExitTwo) {
#ifdef VOSTREL_SANITIZED
    // A sanitizer build runs about 80 cycles a second: 8000 would outlast any sane wait.
    const std::string cycles = "1500";
#else
    const std::string cycles = "8000";
#endif
    rtctest::Process p =
        start("die", {"--cycles", cycles, "--seed", "3", "--metrics", path("die.json")});
    pid_t follower = -1;
    ASSERT_TRUE(rtctest::waitFor(
        [&] {
            std::ifstream children("/proc/" + std::to_string(p.pid()) + "/task/" +
                                   std::to_string(p.pid()) + "/children");
            for (pid_t child; children >> child;) {
                const std::string cmd = read("/proc/" + std::to_string(child) + "/cmdline");
                // It prints its first line in its first cycle.
                if (cmd.find("follower") != std::string::npos &&
                    !read(path("die/Follower0.log")).empty())
                    follower = child;
            }
            return follower > 0;
        },
        60s));
    // The runner is held while the follower dies, so the death falls mid-run however fast
    // the build is.
    ::kill(p.pid(), SIGSTOP);
    ::kill(follower, SIGKILL);
    ::kill(p.pid(), SIGCONT);
    ASSERT_TRUE(rtctest::waitFor([&] { return !p.running(); }, 300s));
    EXPECT_EQ(finish(p, "die"), 2) << log;
    EXPECT_NE(log.find("controller Follower0 died"), std::string::npos) << log;
    EXPECT_EQ(metrics("die.json")["controller"]["status"], "died");
}

// The processes of a run take turns, so they are kept on one CPU (faster: nothing wakes an idle
// core); the simulator is told the CPUs it may let its helper threads out onto, and the bytes
// stay the same.
TEST_F(VostrelRun, KeptOnOneCpuWithTheHelpersLetOut) {
    const vostrel::CpuList allowed = vostrel::allowedCpus();
    ASSERT_FALSE(allowed.empty());
    const std::string cpu = std::to_string(allowed.back());
    // Cpus_allowed_list and command line of the processes whose parent is `parent`, by name.
    struct Child {
        std::string cpus, command;
    };
    auto children = [](pid_t parent) {
        std::map<std::string, Child> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream in(entry.path() / "status");
            std::string line, name, ppid, cpus;
            auto value = [&](const char* key) {
                const std::size_t n = std::strlen(key);
                if (line.compare(0, n, key) != 0) return std::string();
                return line.substr(line.find_first_not_of(" \t", n));
            };
            while (std::getline(in, line)) {
                if (name.empty()) name = value("Name:");
                if (ppid.empty()) ppid = value("PPid:");
                if (cpus.empty()) cpus = value("Cpus_allowed_list:");
            }
            if (ppid != std::to_string(parent)) continue;
            std::string command = read((entry.path() / "cmdline").string());
            std::replace(command.begin(), command.end(), '\0', ' ');
            found[name] = {cpus, command};
        }
        return found;
    };
    rtctest::Process p = start(
        "kept", {"--cycles", "100000", "--seed", "7", "--cpu", cpu, "--threads", "2", "--quiet"});
    std::map<std::string, Child> seen;
    rtctest::waitFor(
        [&] {
            seen = children(p.pid());
            return seen.count("vostrel") && seen.count("follower");
        },
        30s);
    EXPECT_EQ(seen["vostrel"].cpus, cpu);
    EXPECT_EQ(seen["follower"].cpus, cpu);
    if (allowed.size() > 1) {
        EXPECT_NE(
            seen["vostrel"].command.find("vostrel.helper_cpus:" + vostrel::cpuListText(allowed)),
            std::string::npos)
            << seen["vostrel"].command;
    }
    ::kill(p.pid(), SIGINT);
    finish(p, "kept");

    auto args = [&](const std::string& name, const std::string& where) {
        return std::vector<std::string>{"--cycles", "200", "--seed",   "7",
                                        "--cpu",    where, "--output", path(name + ".jsonl")};
    };
    ASSERT_EQ(run("one", args("one", cpu)), 0) << log;
    ASSERT_EQ(run("free", args("free", "none")), 0) << log;
    EXPECT_EQ(read(path("one.jsonl")), read(path("free.jsonl")));

    EXPECT_EQ(run("word", {"--cpu", "fast"}), 1);
    EXPECT_NE(log.find("expected auto, none or a CPU number"), std::string::npos) << log;
    EXPECT_EQ(run("absent", {"--cpu", "1000"}), 1);
    EXPECT_NE(log.find("--cpu 1000: cannot run there"), std::string::npos) << log;
}

TEST_F(VostrelRun, HelpAndBadArguments) {
    EXPECT_EQ(run("help", {"--help"}), 0);
    for (const char* option :
         {"--controller", "--connect", "--cycles", "--seed", "--output", "--metrics", "--frames",
          "--ns", "--call-timeout", "--set", "--on-controller-loss", "--progress", "--quiet",
          "--annotate", "--gif"})
        EXPECT_NE(log.find(option), std::string::npos) << option;
    EXPECT_EQ(run("bad", {"--set", "robot_tread=wide"}), 1);
    EXPECT_NE(log.find("robot_tread"), std::string::npos) << log;
    // The parser's own errors exit 1 as well, with bounds a reader can take in.
    EXPECT_EQ(run("cycles", {"--cycles", "-1"}), 1);
    EXPECT_NE(log.find("not in range 0 to 2147483647"), std::string::npos) << log;
    EXPECT_EQ(run("unknown", {"--no-such-option"}), 1) << log;
    EXPECT_EQ(run("loss", {"--on-controller-loss", "later"}), 1) << log;
    EXPECT_EQ(run("rays", {"--set", "range_data_num=100000000"}), 1);
    EXPECT_NE(log.find("range_data_num 100000000 is above 100000"), std::string::npos) << log;
}

// An environment that does not load stops the run before anything starts, with the loader's
// reason and place on vostrel-run's own console.
TEST_F(VostrelRun, AnEnvironmentThatDoesNotLoadExitsOneAndSaysWhy) {
    std::ofstream(path("broken.txt")) << "Walls { 0, 0, 10, 0;\n  0, 0, 1;\n}\n";
    EXPECT_EQ(runBare("broken", {"--field", path("broken.txt"), "--cycles", "5"}), 1);
    EXPECT_NE(log.find(path("broken.txt") + ":2:"), std::string::npos) << log;
    EXPECT_NE(log.find("did not load"), std::string::npos) << log;
    std::ofstream(path("empty.txt")).flush();
    EXPECT_EQ(runBare("empty", {"--field", path("empty.txt"), "--cycles", "5"}), 1);
    EXPECT_NE(log.find("empty.txt"), std::string::npos) << log;
    EXPECT_EQ(runBare("folder", {"--field", dir_, "--cycles", "5"}), 1);
    EXPECT_NE(log.find("did not load"), std::string::npos) << log;
    // The default Field.txt, absent from the working directory.
    ASSERT_FALSE(fs::exists("Field.txt"));
    EXPECT_EQ(runBare("default", {"--cycles", "5"}), 1);
    EXPECT_NE(log.find("Field.txt"), std::string::npos) << log;
    EXPECT_EQ(log.find("logs in"), std::string::npos) << log;  // nothing was started
}

// Output files that cannot be written fail the run, naming the file; the animation and the
// live view on a free port come as in vostrel-sim.
TEST_F(VostrelRun, OutputsAreCheckedAndTheAnimationIsWritten) {
    EXPECT_EQ(run("full", {"--cycles", "20", "--seed", "2", "--output", "/dev/full", "--metrics",
                           "/dev/full", "--quiet"}),
              1);
    EXPECT_NE(log.find("cannot write the metrics to /dev/full"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot write /dev/full"), std::string::npos) << log;
    EXPECT_NE(log.find("logs in"), std::string::npos) << log;  // errors are said even so
    EXPECT_EQ(log.find("Run metrics"), std::string::npos) << log;

    ASSERT_EQ(
        runBare("gif", {"--field", kSource + "/examples/station.txt", "--cycles", "12", "--seed",
                        "2", "--gif", path("run.gif"), "--annotate", "--serve", "0", "--progress"}),
        0)
        << log;
    // A clean run's temporary folder is removed, and its name is not printed.
    EXPECT_EQ(log.find("logs in"), std::string::npos) << log;
    EXPECT_EQ(vostrel::testing::readGif(path("run.gif")).frames.size(), 12u);
    EXPECT_TRUE(std::regex_search(log, std::regex("live view at http://127.0.0.1:[1-9][0-9]*/")))
        << log;
    EXPECT_NE(log.find("cycle 12/12"), std::string::npos) << log;
}

}  // namespace
