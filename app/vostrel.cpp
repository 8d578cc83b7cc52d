// vostrel: the simulator component process. Options are the framework's (-f rtc.conf,
// -o key:value, -p port, -i, -ORB...); see --help.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/run_recorder.hpp"
#include "component/vostrel.hpp"
#include "sim/configuration.hpp"

namespace {

// main prints this itself for --help or -h before the manager sees any argument.
constexpr const char* kUsage =
    "Usage: vostrel [-f rtc.conf] [-o key:value]... [-p port] [-i] [-ORBoption value]...\n"
    "       vostrel --help | --version\n"
    "Runs the Vostrel robot-and-crowd simulator as an RT-component.\n"
    "  -f FILE        manager configuration (default: ./rtc.conf, then the system places)\n"
    "  -o KEY:VALUE   set one configuration key, e.g. -o corba.nameservers:127.0.0.1:2809\n"
    "  -p PORT        listen on this port\n"
    "  -i             no configuration file is not an error\n"
    "\n"
    "Keys of this process (rtc.conf or -o); a value that cannot be used is named on the\n"
    "console and the default taken:\n"
    "  Simulato.Vostrel.config_file  the component's parameters (conf.default.KEY: VALUE)\n"
    "  vostrel.display           YES/NO: draw the top view at all (default YES)\n"
    "  vostrel.display.window    YES/NO: show it in a window (default YES)\n"
    "  vostrel.display.frames    a directory for a PNG of every cycle (default none)\n"
    "  vostrel.display.annotate  YES/NO: time, legend, scale bar, thinned laser (default NO)\n"
    "  vostrel.display.trails    seconds of tracks in the annotated picture (default 0)\n"
    "  vostrel.clock             real or simulated (default real)\n"
    "  vostrel.clock.step_ms     simulated milliseconds per cycle (default: the period)\n"
    "  vostrel.seed              random seed, 0 to 4294967295 (default: the calendar time)\n"
    "  vostrel.threads           threads of the run at most, 1 to 1024; a small crowd\n"
    "                            steps on one (default: the machine's cores)\n"
    "  vostrel.helper_cpus       CPUs the run's helper threads may use, such as 0-3 (default:\n"
    "                            those of the thread that starts them)\n"
    "  vostrel.output            a file for every cycle's samples as JSON lines\n"
    "  vostrel.metrics           a file for the run's metrics as JSON, written at deactivation\n"
    "  vostrel.metrics.person_radius  persons' radius for the metrics' clearances, m (0.2)\n"
    "  vostrel.goal              X,Y[,R]: the goal task of the metrics (R default 0.5 m)\n"
    "  vostrel.goal.stop_on_collision  YES/NO: a collision ends the goal task (default NO)\n"
    "  vostrel.web.port          the live view in a browser; 0 = off (default 0)\n"
    "  vostrel.web.address       the live view's address (default 127.0.0.1)\n"
    "A map service answer may be up to 32 MiB.\n";

// Large maps: the whole float map of a 200 m x 200 m floor at 0.1 m is about 16 MB.
constexpr const char* kMaxMessageSize = "33554432";

// The version the component's profile gives, which peers read.
std::string componentVersion() {
    // The profile is a flat list of key, value pairs, walked two at a time. i + 1 < size skips an
    // unpaired last key, and "?" means no version entry was found.
    const std::vector<std::string>& profile = vostrel::componentProfile();
    for (std::size_t i = 0; i + 1 < profile.size(); i += 2) {
        if (profile[i] == "version") return profile[i + 1];
    }
    return "?";
}

// The goal task and the settings the metrics need, from the process keys; a value that cannot
// be used is named and left out.
vostrel::MeasureOptions measureOptionsFrom(const coil::Properties& conf) {
    // atof gives 0 for text that is not a number. A step that is not above 0 keeps the existing
    // default period, so "50" gives 0.05 s and "abc" changes nothing.
    vostrel::MeasureOptions m;
    const double step = std::atof(conf.getProperty("vostrel.clock.step_ms", "100").c_str());
    if (step > 0) m.periodS = step / 1000.0;
    const double radius =
        std::atof(conf.getProperty("vostrel.metrics.person_radius", "0.2").c_str());
    // A non-numeric radius parses as 0 and is taken. Only a negative radius is left out.
    if (radius >= 0) m.personRadius = radius;
    const std::string goal = conf.getProperty("vostrel.goal", "");
    std::string error;
    if (!goal.empty()) {
        m.goal = vostrel::parseGoal(goal, error);
        if (!m.goal) std::cerr << "vostrel.goal: " << goal << ": " << error << "\n";
    }
    // Only the exact text "YES" turns the stop on.
    m.stopOnCollision = conf.getProperty("vostrel.goal.stop_on_collision", "NO") == "YES";
    return m;
}

// The component with a recorder when the process is asked to record its runs.
RTC::RTObject_impl* createVostrel(RTC::Manager* manager) {
    // A recorder is made only when either key is present; the key left out gives an empty path.
    // Ownership of the recorder passes to the component.
    const coil::Properties& conf = manager->getConfig();
    std::unique_ptr<vostrel::RunObserver> recorder;
    if (conf.hasKey("vostrel.output") || conf.hasKey("vostrel.metrics"))
        recorder = std::make_unique<vostrel::RunRecorder>(conf.getProperty("vostrel.output"),
                                                          conf.getProperty("vostrel.metrics"),
                                                          measureOptionsFrom(conf));
    return new Vostrel(manager, std::move(recorder));
}

// The manager calls this once it is activated. It registers the factory and creates one instance,
// and a failed creation aborts the process.
void moduleInit(RTC::Manager* manager) {
    registerVostrel(manager, createVostrel);
    if (manager->createComponent("Vostrel") == nullptr) {
        std::cerr << "Component create failed." << std::endl;
        std::abort();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool sizeGiven = false;
    // Only exact tokens count. --help, -h and --version are answered without starting the manager.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kUsage;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "vostrel " << VOSTREL_VERSION << " (component " << componentVersion()
                      << ")\n";
            return 0;
        }
        // A message size given by the user is kept, and the 32 MiB default is appended only when
        // none is given.
        if (std::strcmp(argv[i], "-ORBgiopMaxMsgSize") == 0) sizeGiven = true;
    }
    std::string sizeOption = "-ORBgiopMaxMsgSize";
    std::string sizeValue = kMaxMessageSize;
    if (!sizeGiven) {
        // args holds pointers into these two strings. They live in main's scope, so the pointers
        // stay valid through init.
        args.push_back(sizeOption.data());
        args.push_back(sizeValue.data());
    }
    args.push_back(nullptr);
    std::string error;
    RTC::Manager* manager =
        RTC::Manager::init(static_cast<int>(args.size()) - 1, args.data(), error);
    if (manager == nullptr) {
        std::cerr << error << std::endl;
        return 1;
    }
    manager->setModuleInitProc(moduleInit);
    manager->activateManager();
    // With false, runManager blocks until the manager shuts down, and the process then exits with
    // 0.
    manager->runManager(false);
    return 0;
}
