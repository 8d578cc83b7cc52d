// The manager's parts that need no ORB: the command line and configuration files, the
// component registry, the worker, and the count and echo of transport errors.

#include "rtc/component_registry.hpp"
#include "rtc/manager_config.hpp"
#include "rtc/transport_errors.hpp"
#include "rtc/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Puts a program path in front, as a real argv has, so the messages below can name the program
// "some_peer"; argv points into the strings of the local copy and ends with nullptr, which argc
// does not count.
std::optional<rtc::ManagerConfig> read(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), "/usr/bin/some_peer");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return rtc::readManagerConfig(static_cast<int>(args.size()), argv.data(), error);
}

// The messages are the ones the programs print before they end with 1.
TEST(ManagerConfig, FaultsComeBackAsTheLineToPrint) {
    std::string error;
    // Each failed read leaves the reason in error, already worded as the line to print.
    EXPECT_FALSE(read({"--bogus"}, error));
    EXPECT_EQ(error, "some_peer: unknown option --bogus; see some_peer --help");
    EXPECT_FALSE(read({"-o"}, error));
    EXPECT_EQ(error, "some_peer: missing value after -o; see some_peer --help");
    EXPECT_FALSE(read({"-f", "/no/such/rtc.conf"}, error));
    EXPECT_EQ(error, "configuration file /no/such/rtc.conf not found");
    // /dev/zero has no end, so it is always over the 1048576-byte limit; -i excuses only a missing
    // file, never an oversized one.
    EXPECT_FALSE(read({"-i", "-f", "/dev/zero"}, error));
    EXPECT_EQ(error,
              "/dev/zero: larger than 1 MB (1048576 bytes), the limit of a configuration file");
    // A component's configuration file is weighed at start too, before any component exists.
    EXPECT_FALSE(read({"-i", "-o", "cat.Echo.config_file:/dev/zero"}, error));
    EXPECT_EQ(error,
              "/dev/zero: larger than 1 MB (1048576 bytes), the limit of a configuration file");
    // -i forgives a missing file only.
    error.clear();
    // With -i the missing file is skipped, yet its path is still kept as config_file.
    const auto config = read({"-i", "-f", "/no/such/rtc.conf"}, error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->properties.getProperty("config_file"), "/no/such/rtc.conf");
}

TEST(ManagerConfig, OptionsOverrideTheFileAndBecomeOrbArguments) {
    const std::string path = ::testing::TempDir() + "manager_config_test.conf";
    // The file sets the rate to 50 and names an ORB option of its own in corba.args.
    std::ofstream(path) << "naming.formats: %n.rtc\ncorba.args: -ORBtraceLevel 0\n"
                           "exec_cxt.periodic.rate: 50\n";
    std::string error;
    const auto config = read({"-f", path, "-o", "exec_cxt.periodic.rate: 20", "-p", "2810",
                              "-ORBgiopMaxMsgSize", "1000"},
                             error);
    ASSERT_TRUE(config) << error;
    const coil::Properties& p = config->properties;
    EXPECT_EQ(p.getProperty("naming.formats"), "%n.rtc");
    // The -o value, 20, overrides the file's 50.
    EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "20");
    EXPECT_EQ(p.getProperty("corba.nameservers"), "localhost");  // a default kept
    EXPECT_FALSE(p.getProperty("manager.pid").empty());
    // The order is the program path, the command line's own -ORB options, -p rewritten as an
    // -ORBendPoint, and last the file's corba.args.
    EXPECT_EQ(config->orbArgs,
              (std::vector<std::string>{"/usr/bin/some_peer", "-ORBgiopMaxMsgSize", "1000",
                                        "-ORBendPoint", "giop:tcp::2810", "-ORBtraceLevel", "0"}));
    std::remove(path.c_str());
}

TEST(ManagerConfig, ComponentPropertiesLayerProfileArgumentsAndFiles) {
    const std::string dir = ::testing::TempDir();
    const std::string typeFile = dir + "manager_config_type.conf";
    std::ofstream(typeFile) << "conf.default.gain: 2\nconf.default.mode: fast\n";
    coil::Properties config;
    config.setProperty("exec_cxt.periodic.rate", "30");
    config.setProperty("cat.Echo.config_file", typeFile);
    config.setProperty("cat.Echo1.conf.default.mode", "slow");
    config.setProperty("cat.Echo0.config_file", "/no/such/instance.conf");
    coil::Properties profile;
    profile.setProperty("type_name", "Echo");
    profile.setProperty("category", "cat");
    profile.setProperty("conf.default.gain", "1");
    std::ostringstream log;
    std::string error;
    // Stands in for the registry's naming, so the instance of type Echo is called "Echo1".
    const auto named = [](const std::string& type) { return type + "1"; };

    auto props = rtc::componentProperties(config, profile, {}, named, log, error);
    ASSERT_TRUE(props) << error;
    EXPECT_EQ(props->getProperty("instance_name"), "Echo1");
    EXPECT_EQ(props->getProperty("exec_cxt.periodic.rate"), "30");
    // The profile says 1, but the type's file, cat.Echo.config_file, is layered above it and says
    // 2.
    EXPECT_EQ(props->getProperty("conf.default.gain"), "2");     // the type's file
    // The type's file says fast; the key cat.Echo1.conf.default.mode, set for this instance, is
    // layered above and wins.
    EXPECT_EQ(props->getProperty("conf.default.mode"), "slow");  // the instance's key
    EXPECT_EQ(props->getProperty("config_file"), typeFile);
    EXPECT_EQ(log.str(), "");

    // A missing instance file is said and skipped; one without end fails the component.
    props = rtc::componentProperties(config, profile, rtc::parseQuery("instance_name = Echo0"),
                                     named, log, error);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->getProperty("instance_name"), "Echo0");
    EXPECT_NE(log.str().find("component configuration file /no/such/instance.conf not found"),
              std::string::npos)
        << log.str();
    // A type file without end fails the whole component, with the same message as at start.
    config.setProperty("cat.Echo.config_file", "/dev/zero");
    EXPECT_FALSE(rtc::componentProperties(config, profile, {}, named, log, error));
    EXPECT_EQ(error,
              "/dev/zero: larger than 1 MB (1048576 bytes), the limit of a configuration file");
    std::remove(typeFile.c_str());
}

TEST(ComponentRegistry, FactoriesByIdOrTypeAndNoLiveComponentLeft) {
    rtc::ComponentRegistry registry;
    coil::Properties profile;
    // A profile without implementation_id or type_name is refused.
    EXPECT_FALSE(registry.addFactory(profile, nullptr, nullptr));
    profile.setProperty("implementation_id", "EchoImpl");
    profile.setProperty("type_name", "Echo");
    const rtc::ComponentRegistry::Create create = [](RTC::Manager*) -> RTC::RTObject_impl* {
        return nullptr;
    };
    EXPECT_TRUE(registry.addFactory(profile, create, nullptr));
    EXPECT_TRUE(registry.factory("EchoImpl"));
    EXPECT_TRUE(registry.factory("Echo"));
    EXPECT_FALSE(registry.factory("Other"));
    // The first name handed out for a type ends in 0.
    EXPECT_EQ(registry.nextInstanceName("Echo"), "Echo0");
    // markExited answers whether any live component is left; the entries' components are
    // never called for that.
    auto* a = reinterpret_cast<RTC::RTObject_impl*>(0x10);
    auto* b = reinterpret_cast<RTC::RTObject_impl*>(0x20);
    registry.add({a, nullptr, {"a.rtc"}, false});
    registry.add({b, nullptr, {}, false});
    // markExited returns the names the component had, together with whether it was the last live
    // one.
    const auto first = registry.markExited(a);
    EXPECT_EQ(first.names, std::vector<std::string>{"a.rtc"});
    EXPECT_FALSE(first.last);
    EXPECT_TRUE(registry.markExited(b).last);
    EXPECT_TRUE(registry.live().empty());
    // takeAll still returns exited entries, so both come back.
    EXPECT_EQ(registry.takeAll().size(), 2u);
}

TEST(Worker, RunsTasksInOrderAndDropsThoseAfterStop) {
    const std::uint64_t failedBefore = rtc::transportErrorCount("worker task");
    std::atomic<int> rounds{0};
    std::vector<int> ran;
    std::atomic<bool> third{false};
    // The callback counts housekeeping rounds, one after each task.
    rtc::Worker worker([&] { ++rounds; });
    worker.post([&] { ran.push_back(1); });
    // A throwing task is counted under the site "worker task" and the later tasks still run.
    worker.post([] { throw std::runtime_error("a clean-up that fails"); });
    worker.post([&] { ran.push_back(2); });
    worker.post([&] { third = true; });
    while (!third) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker.stop();
    // Posted after stop, this task never runs, so ran stays {1, 2}.
    worker.post([&] { ran.push_back(3); });
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_GE(rounds.load(), 4);  // housekeeping after every task
    EXPECT_EQ(rtc::transportErrorCount("worker task"), failedBefore + 1);
}

TEST(TransportErrors, CountedBySiteAndSaidAtMostOnceASecond) {
    // The injected clock lets the test move time by hand.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::vector<std::string> lines;
    rtc::TransportErrorLog log([&] { return now; },
                               [&](const std::string& line) { lines.push_back(line); });
    // Counted as the first error at this site, but not printed while echo is off.
    log.note("port detach", "OBJECT_NOT_EXIST");
    EXPECT_TRUE(lines.empty());  // silent until echo is asked for
    log.setEcho(true);
    log.note("port detach", "OBJECT_NOT_EXIST");
    // Same instant as the line just printed, so it is only counted.
    log.note("port detach", "OBJECT_NOT_EXIST");
    log.note("naming: keep-alive", "TRANSIENT");  // another site speaks on its own
    now += std::chrono::milliseconds(999);
    // 999 ms after the last line for this site: counted, still silent.
    log.note("port detach", "OBJECT_NOT_EXIST");
    now += std::chrono::milliseconds(1);
    // A full second has passed, so this fifth error is printed, with 3 errors since the last line
    // (the 3rd, 4th and 5th).
    log.note("port detach", "COMM_FAILURE");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "transport error at port detach: OBJECT_NOT_EXIST (2 so far, 2 since "
                         "last said)",
                         "transport error at naming: keep-alive: TRANSIENT (1 so far, 1 since "
                         "last said)",
                         "transport error at port detach: COMM_FAILURE (5 so far, 3 since last "
                         "said)"}));
    EXPECT_EQ(log.count("port detach"), 5u);
    EXPECT_EQ(log.counts().size(), 2u);
    EXPECT_EQ(log.count("nowhere"), 0u);

    EXPECT_TRUE(rtc::echoesTransportErrors("DEBUG"));
    // A leading space and lower case still match.
    EXPECT_TRUE(rtc::echoesTransportErrors(" paranoid"));
    EXPECT_TRUE(rtc::echoesTransportErrors("TRACE"));
    EXPECT_TRUE(rtc::echoesTransportErrors("VERBOSE"));
    EXPECT_FALSE(rtc::echoesTransportErrors("INFO"));
    // An empty level does not echo.
    EXPECT_FALSE(rtc::echoesTransportErrors(""));
}

}  // namespace
