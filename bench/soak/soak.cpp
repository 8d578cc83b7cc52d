// Long run of the component under a realistic load: the station sample at 50 Hz, the
// example follower driving the robot, four service clients and a subscriber counting the
// cycles. Samples the component's memory every 30 s into a CSV and prints a summary with
// the goals: RSS growth after the warm-up below 1 %, no errors, cycles within 0.1 % of
// elapsed time x rate. Everything runs on 127.0.0.1 with its own naming service.

#include "IIS2.hh"
#include "MRFC.hh"
#include "OrvoGlobalPlanning.hh"
#include "bench/vostrel/service_link.hpp"
#include "rtc/rtc.hpp"
#include "tests/rtc/rtc_test_env.hpp"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Defaults for a one-hour run. rate goes into the component's rtc.conf and is also the base for
// the expected cycle count. clientRate applies to each of the four clients separately.
struct Settings {
    double minutes = 60;
    double warmupMinutes = 5;
    double rate = 50;
    double sampleSeconds = 30;
    double clientRate = 20;  // calls per second and client
    std::string csv = "soak.csv";
    std::string field = VOSTREL_SOURCE_DIR "/examples/station.txt";
};

const char* const kUsage =
    "Usage: soak_vostrel [--minutes M] [--warmup M] [--rate HZ] [--sample S] [--client-rate HZ]\n"
    "                    [--csv FILE] [--field FILE]\n"
    "Runs the component (station sample, 50 Hz) with the example follower, four service\n"
    "clients and a cycle-counting subscriber for M minutes (default 60), all on 127.0.0.1\n"
    "with a naming service of its own. Every S seconds (default 30) writes elapsed time,\n"
    "the component's RSS, cycles, service calls and errors to the CSV (default soak.csv).\n"
    "Ends with a summary: RSS growth after the warm-up (default 5 min; goal < 1 %),\n"
    "errors (goal 0), cycles against elapsed time x rate (goal within 0.1 %).\n"
    "Exit status 0 when every goal is met, 1 otherwise, 2 for a usage error.\n";

// Every option except -h/--help takes exactly one value, and a later repeat of an option overrides
// the earlier one. A false return makes main exit with status 2.
bool parseArgs(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            std::exit(0);
        }
        // An option given as the last argument has no value to read.
        if (i + 1 >= argc) {
            std::cerr << "soak: " << a << " needs a value\n" << kUsage;
            return false;
        }
        std::string v = argv[++i];
        char* end = nullptr;
        double number = std::strtod(v.c_str(), &end);
        // A value counts as numeric only if strtod consumed something, stopped at the string's
        // end, and gave a positive result. For example, "50hz" fails because end stops at 'h', and
        // "0" fails the positive test.
        bool numeric = end != v.c_str() && *end == '\0' && number > 0;
        double* target = a == "--minutes"       ? &s.minutes
                         : a == "--warmup"      ? &s.warmupMinutes
                         : a == "--rate"        ? &s.rate
                         : a == "--sample"      ? &s.sampleSeconds
                         : a == "--client-rate" ? &s.clientRate
                                                : nullptr;
        // The numeric check applies only to the five numeric options; --csv and --field accept any
        // text.
        if (target != nullptr) {
            if (!numeric) {
                std::cerr << "soak: " << a << " needs a positive number, not '" << v << "'\n";
                return false;
            }
            *target = number;
        } else if (a == "--csv") {
            s.csv = v;
        } else if (a == "--field") {
            s.field = v;
        } else {
            std::cerr << "soak: unknown option " << a << "\n" << kUsage;
            return false;
        }
    }
    return true;
}

// Reads the resident set size in kB from the Linux /proc status file of pid. The result is -1 when
// the file cannot be read, for example after the process has ended, or when it has no VmRSS line.
long rssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // rfind from position 0 is a prefix test. strtol then skips the spaces after the colon and
        // stops at " kB".
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Counts the component's cycles by the robot_state samples it publishes, one per cycle.
class CycleCounter {
  public:
    // Builds a local in-port named "state" and connects the component's robot_state out-port to
    // it. A polling thread then counts the samples that arrive.
    explicit CycleCounter(RTC::RTObject_ptr comp) : port_("state", value_) {
        port_.attach(RTC::Manager::instance().orbContext(), RTC::RTObject::_nil(), "Soak0");
        RTC::PortService_var theirs = rtctest::findPort(comp, "robot_state");
        RTC::PortService_var ours = port_.getPortRef();
        RTC::ConnectorProfile prof;
        rtctest::connectPorts({theirs.in(), ours.in()},
                              {{"dataport.dataflow_type", "push"},
                               {"dataport.interface_type", "corba_cdr"},
                               // Every sample, without holding the component's cycle.
                               {"dataport.subscription_type", "new"},
                               {"dataport.publisher.push_policy", "all"},
                               {"dataport.outport.buffer.length", "100000"},
                               {"dataport.inport.buffer.length", "100000"}},
                              prof);
        // Every 5 ms the thread drains all waiting samples, adding them to the atomic count that
        // main reads.
        thread_ = std::thread([this] {
            while (!stop_) {
                std::this_thread::sleep_for(5ms);
                long n = 0;
                // Each read consumes one sample, so this loop counts every sample buffered since
                // the last pass.
                while (port_.isNew()) {
                    port_.read();
                    ++n;
                }
                count_ += n;
            }
        });
    }
    // The thread is stopped and joined before the port is detached, so it never polls a detached
    // port.
    ~CycleCounter() {
        stop_ = true;
        thread_.join();
        port_.detach();
    }
    long count() const { return count_; }

  private:
    // value_ must be declared before port_, because port_ is constructed with a reference to it.
    IIS::TimedPose2D value_{};
    RTC::InPort<IIS::TimedPose2D> port_;
    std::atomic<long> count_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A client calling one service at a fixed pace; an exception counts as an error.
class Client {
  public:
    // Each client runs its own thread that calls the service once per period. For example, rate 20
    // gives a period of 50 ms.
    Client(double rate, std::function<void()> call) {
        thread_ = std::thread([this, rate, call = std::move(call)] {
            auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / rate));
            auto next = Clock::now();
            while (!stop_) {
                try {
                    call();
                    ++calls_;
                } catch (const CORBA::Exception& e) {
                    ++errors_;
                    std::cerr << "soak: service call failed: " << e._name() << std::endl;
                }
                // next advances from the previous target, not from now, so a slow call does not
                // shift later calls. If a call overruns its period, sleep_until returns at once
                // and the client catches up.
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    // stop_ is checked once per period, so the join can wait up to one period plus one call.
    ~Client() {
        stop_ = true;
        thread_.join();
    }
    long calls() const { return calls_; }
    long errors() const { return errors_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long> calls_{0};
    std::atomic<long> errors_{0};
    std::thread thread_;
};

// Set by the SIGINT and SIGTERM handlers. The main loop then stops sampling early and still prints
// the summary.
std::atomic<bool> g_interrupted{false};

}  // namespace

// Starts a local manager, a naming service, the component and the follower. It then connects the
// service clients and the cycle counter, samples until the time is up or a process ends, prints
// the summary and exits with 0 or 1.
int main(int argc, char** argv) {
    Settings s;
    if (!parseArgs(argc, argv, s)) {
        return 2;
    }
    // Captureless lambdas convert to the plain function pointers that std::signal takes.
    std::signal(SIGINT, [](int) { g_interrupted = true; });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });

    const char* margv[] = {"soak", "-o", "corba.endpoints:127.0.0.1:", "-o", "naming.enable:NO",
                           nullptr};
    RTC::Manager* manager = RTC::Manager::init(5, const_cast<char**>(margv));
    manager->activateManager();

    // The temporary directory holds the generated configuration files and both process logs. It is
    // left in place after the run so the logs can be read.
    std::string dir = rtctest::makeTempDir();
    rtctest::NameServer ns;
    std::string nsAddr = ns.address();
    // The component instance's own configuration: the field file and the robot's starting
    // position.
    std::ofstream(dir + "/vostrel.conf") << "conf.default.FieldDataFile: " << s.field << "\n"
                                         << "conf.default.robot_init_x: 20\n"
                                         << "conf.default.robot_init_y: 5\n";
    // rtc.conf for the component process. It sets the context rate, preactivates Vostrel0, points
    // the instance at vostrel.conf and turns the window off.
    std::ofstream(dir + "/rtc.conf") << "corba.nameservers: " << nsAddr << "\n"
                                     << "corba.endpoints: 127.0.0.1:\n"
                                     << "naming.formats: %n.rtc, %h.host_cxt/%n.rtc\n"
                                     << "exec_cxt.periodic.rate: " << s.rate << "\n"
                                     << "manager.components.preactivation: Vostrel0\n"
                                     << "Simulato.Vostrel.config_file: " << dir << "/vostrel.conf\n"
                                     << "vostrel.display.window: NO\n";
    // The follower runs at 20 Hz. At startup it connects its peopledata input to
    // Vostrel0.peopledata (new subscription) and its velocity output to Vostrel0.robotControlInfo,
    // both looked up by rtcname through the shared naming service.
    std::ofstream(dir + "/follower.conf")
        << "corba.nameservers: " << nsAddr << "\n"
        << "corba.endpoints: 127.0.0.1:\n"
        << "naming.formats: %n.rtc\n"
        << "exec_cxt.periodic.rate: 20\n"
        << "manager.components.preconnect: Follower0.peopledata?port=rtcname://" << nsAddr
        << "/Vostrel0.peopledata&subscription_type=new, Follower0.velocity?port=rtcname://"
        << nsAddr << "/Vostrel0.robotControlInfo\n"
        << "manager.components.preactivation: Follower0\n";

    rtctest::Process vostrel(VOSTREL_EXE, {"-f", dir + "/rtc.conf"}, dir + "/vostrel.log");
    // Waits up to 60 s for Vostrel0 to be resolvable. The follower is launched only after that, so
    // its rtcname lookups can find the component.
    RTC::RTObject_var comp = rtctest::resolveComponent(ns, "Vostrel0", 60s);
    if (CORBA::is_nil(comp.in())) {
        std::cerr << "soak: the component did not come up; see " << dir << "/vostrel.log\n";
        return 1;
    }
    rtctest::Process follower(FOLLOWER_EXE, {"-f", dir + "/follower.conf"}, dir + "/follower.log");

    // ports owns this process's consumer-side ports. Each linkService call adds one, keeping the
    // connections alive while the clients use the returned references.
    std::vector<std::unique_ptr<RTC::CorbaPort>> ports;
    RTC::CorbaConsumer<MRFC::AbsoluteMapService> absoluteC;
    RTC::CorbaConsumer<MRFC::RelativeMapService> relativeC;
    RTC::CorbaConsumer<ZYK::AreaInfoService> areaC;
    MRFC::AbsoluteMapService_var absolute = benchlink::linkService(
        comp.in(), "AbsoluteMapService", "MRFC::AbsoluteMapService", absoluteC, ports);
    MRFC::RelativeMapService_var relative = benchlink::linkService(
        comp.in(), "RelativeMapService", "MRFC::RelativeMapService", relativeC, ports);
    ZYK::AreaInfoService_var areas =
        benchlink::linkService(comp.in(), "AreaInfoService", "ZYK::AreaInfoService", areaC, ports);
    // Waits up to 60 s for the component to report ACTIVE in its own execution context before any
    // load is applied.
    RTC::ExecutionContextService_var ec = rtctest::ownedContext(comp.in());
    if (!rtctest::waitFor([&] { return ec->get_component_state(comp.in()) == RTC::ACTIVE_STATE; },
                          60s)) {
        std::cerr << "soak: the component did not become ACTIVE; see " << dir << "/vostrel.log\n";
        return 1;
    }

    // The counter is connected only once the component is ACTIVE, so it counts cycles of the
    // running component.
    CycleCounter cycles(comp.in());
    std::vector<std::unique_ptr<Client>> clients;
    // Each of the four clients holds a _var that releases every reply at once, so replies do not
    // pile up in this process.
    clients.push_back(std::make_unique<Client>(
        s.clientRate, [&] { ZYK::TimedAreaInfo_var v = areas->getAreaInfo(); }));
    clients.push_back(std::make_unique<Client>(s.clientRate, [&] {
        MRFC::TimedAbsoluteOGMapData_var v = absolute->getAbsoluteOGMap(10, 0, 200, 200);
    }));
    clients.push_back(std::make_unique<Client>(
        s.clientRate, [&] { MRFC::TimedRelativeOGMapData_var v = relative->getRelativeOGMap(); }));
    clients.push_back(std::make_unique<Client>(s.clientRate, [&] {
        MRFC::TimedFloatRelativeOGMapData_var v = relative->getFloatRelativeOGMap();
    }));

    std::ofstream csv(s.csv);
    csv << "elapsed_s,rss_kb,cycles,calls,errors\n";
    std::cout << "soak: " << s.minutes << " min at " << s.rate << " Hz; samples in " << s.csv
              << "; logs in " << dir << std::endl;

    // Errors found by main's own checks. totals adds them to the clients' errors, so the CSV and
    // the summary report one combined figure.
    long stateErrors = 0;
    long processErrors = 0;
    auto totals = [&](long& calls, long& errors) {
        calls = 0;
        errors = stateErrors + processErrors;
        for (const auto& c : clients) {
            calls += c->calls();
            errors += c->errors();
        }
    };
    // The cycle count is measured from the first sample on, when the counter has started.
    auto start = Clock::now();
    // Cycles already counted before start are subtracted, so the cycle figures cover the same span
    // as elapsed.
    long cyclesAtStart = cycles.count();
    // -1 marks that no post-warm-up sample has been taken yet.
    long rssAfterWarmup = -1;
    long rssLast = -1;
    // For example, the default of 60 minutes gives an end 3600 s after start.
    auto end = start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(s.minutes * 60));
    // Starting at start makes the first sample fire at once, at elapsed ≈ 0.
    auto nextSample = start;
    while (!g_interrupted) {
        auto now = Clock::now();
        // The loop wakes every 100 ms, so samples land at most about 100 ms after they are due. A
        // final sample is always taken once end is reached.
        if (now >= nextSample || now >= end) {
            double elapsed = std::chrono::duration<double>(now - start).count();
            try {
                if (ec->get_component_state(comp.in()) != RTC::ACTIVE_STATE) {
                    ++stateErrors;
                    std::cerr << "soak: the component is not ACTIVE" << std::endl;
                }
            } catch (const CORBA::Exception& e) {
                ++stateErrors;
                std::cerr << "soak: state query failed: " << e._name() << std::endl;
            }
            // A process that has ended counts as an error. The loop then stops right after writing
            // this sample's row.
            for (auto* p : {&vostrel, &follower}) {
                if (!p->running()) {
                    ++processErrors;
                    std::cerr << "soak: process " << p->pid() << " has ended" << std::endl;
                }
            }
            long calls = 0;
            long errors = 0;
            totals(calls, errors);
            rssLast = rssKb(vostrel.pid());
            // The first sample at or after the warm-up becomes the RSS baseline. With the defaults
            // that is the sample near 300 s. If the run is shorter than the warm-up, the baseline
            // stays -1 and the growth check is skipped.
            if (rssAfterWarmup < 0 && elapsed >= s.warmupMinutes * 60) {
                rssAfterWarmup = rssLast;
            }
            csv << std::fixed << elapsed << ',' << rssLast << ',' << cycles.count() - cyclesAtStart
                << ',' << calls << ',' << errors << std::endl;
            // The schedule advances by a fixed step from its previous target, so sample times do
            // not drift with the loop's latency.
            nextSample += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(s.sampleSeconds));
            if (now >= end || processErrors > 0) {
                break;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // The cycle count and totals are read before the clients are stopped, so they match the
    // elapsed time above.
    long counted = cycles.count() - cyclesAtStart;
    long calls = 0;
    long errors = 0;
    totals(calls, errors);
    // Destroying the clients joins their threads, which ends all service calls before the
    // processes are stopped.
    clients.clear();
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);

    // For example, 3600 s at 50 Hz gives 180 000 expected cycles. The 0.1 % goal then allows 180
    // cycles either way.
    double expected = elapsed * s.rate;
    double cycleDeviation = 100.0 * (counted - expected) / expected;
    // For example, a baseline of 100 000 kB and a final 100 800 kB give +0.80 %. Without a
    // baseline the result is NaN, which passes the check below.
    double growth = rssAfterWarmup > 0 ? 100.0 * (rssLast - rssAfterWarmup) / rssAfterWarmup : NAN;
    bool ok =
        errors == 0 && std::fabs(cycleDeviation) <= 0.1 && (std::isnan(growth) || growth < 1.0);
    std::printf("elapsed          %.1f s\n", elapsed);
    std::printf("rss after warmup %ld kB, at the end %ld kB, growth %+.2f %% (goal < 1 %%)\n",
                rssAfterWarmup, rssLast, growth);
    std::printf("errors           %ld (goal 0), service calls %ld\n", errors, calls);
    std::printf("cycles           %ld, expected %.0f, %+.3f %% (goal within 0.1 %%)\n", counted,
                expected, cycleDeviation);
    // A machine busier than its cores makes cycles overrun; the context makes them up unless
    // it falls more than a second behind.
    std::printf("load average     %s (%u cores)\n", load.c_str(),
                std::thread::hardware_concurrency());
    std::printf("result           %s\n", ok ? "all goals met" : "goals missed");
    std::fflush(stdout);

    // The follower is stopped first. The component then ends and writes its cycle times to its log
    // before the log is read below.
    follower.stop();
    vostrel.stop();
    // The component's own cycle times (printed as it ends) tell overruns from a busy machine;
    // its context names every stretch of cycles it had to drop.
    std::ifstream log(dir + "/vostrel.log");
    bool times = false;
    int dropLines = 0;
    // From the first line containing "per cycle" onward, every line is printed. Lines from the
    // execution context are printed and counted as drops wherever they appear.
    for (std::string line; std::getline(log, line);) {
        times = times || line.find("per cycle") != std::string::npos;
        if (times) {
            std::printf("component        %s\n", line.c_str());
        }
        if (line.find(": execution context: ") != std::string::npos) {
            ++dropLines;
            std::printf("component        %s\n", line.c_str());
        }
    }
    std::printf("dropped cycles   %d times (more than 1 s behind)\n", dropLines);
    std::fflush(stdout);
    // _Exit skips destructors and atexit handlers, which is why stdout is flushed just above. It
    // also means the counter, processes and naming service are never torn down here.
    std::_Exit(ok ? 0 : 1);  // the ORB and its threads end with the process
}
