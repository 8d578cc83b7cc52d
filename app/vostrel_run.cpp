// vostrel-run: a closed-loop experiment in lock step, headless and as fast as the machine
// allows. Starts a naming service (unless one is given), the simulator with a
// SimulatorExecutionContext and the simulated clock, and a controller component; connects
// them, makes the controller a participant of the simulator's context, ticks it N times (each
// tick runs the simulator, then the controller), and stops everything it started.
#include <CLI/CLI.hpp>
#include <omniORB4/Naming.hh>
#include <opencv2/imgcodecs.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.hpp"
#include "app/command_line.hpp"
#include "app/ctl_refusal.hpp"
#include "app/goal_options.hpp"
#include "app/metrics_report.hpp"
#include "app/picture_options.hpp"
#include "app/progress_line.hpp"
#include "app/run_configuration.hpp"
#include "app/run_measures.hpp"
#include "app/run_recorder.hpp"
#include "display/gif_writer.hpp"
#include "platform/c_random.hpp"
#include "platform/clock.hpp"
#include "platform/cpu_affinity.hpp"
#include "rtc/idl/ExtTrigExecutionContextService.hh"
#include "rtc/naming_manager.hpp"
#include "rtc/port_lookup.hpp"
#include "rtc/properties.hpp"
#include "rtc/transport_errors.hpp"
#include "sim/configuration.hpp"
#include "web/serve_address.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vostrel::ChildProcess;
using vostrel::Configuration;

// Instance name of the simulator. It is used for its naming entry, its Unix socket file and the
// rtcname URLs in the controller's preconnect.
constexpr const char* kVostrelName = "Vostrel0";
// The follower's ports, connected when the controller is the example follower.
const std::vector<std::string> kFollowerPorts{"peopledata:peopledata", "velocity:robotControlInfo"};
// And the navigator's.
const std::vector<std::string> kNavigatorPorts{"robot_state:robot_state", "rangedata:rangedata",
                                               "peopledata:peopledata",
                                               "velocity:robotControlInfo"};

// Set from the SIGINT/SIGTERM handler and polled by the wait loops and the tick loop; atomic so
// that the handler's store is seen by the loop.
std::atomic<bool> g_interrupted{false};
extern "C" void onInterrupt(int) {
    g_interrupted = true;
}

// Command-line settings, filled in by main and validate before a Run is made; Run only reads them
// through a reference.
struct Options : vostrel::PictureOptions {
    std::string controller;
    std::string controllerName = "Follower0";
    std::string controllerConf;
    // Each entry is CONTROLLER_PORT:SIMULATOR_PORT, already checked for a colon by validate.
    std::vector<std::string> ports;
    std::string vostrel;
    std::string field;
    std::vector<std::string> sets;
    std::string configFile;
    int cycles = 100;
    // Simulated milliseconds per cycle. It also sets the clock step and the GIF frame delay.
    std::uint32_t period = 100;
    // Empty until main fills it, either from --seed or from the calendar; startVostrel
    // dereferences it.
    std::optional<std::uint32_t> seed;
    int threads = 0;  // 0: the component's default, the machine's cores
    std::string outputFile;
    std::string metricsFile;
    std::string framesDir;
    std::string ns;
    // In milliseconds. It becomes the simulator's client call timeout, and half of it is the
    // slowness threshold of the tick loop.
    int callTimeout = 3000;
    std::string logDir;
    std::string serve;
    std::string goal;
    double maxSeconds = 0.0;
    bool stopOnCollision = false;
    double personRadius = 0.2;
    std::vector<std::string> controllerSets;  // KEY=VALUE
    std::string onLoss = "stop";
    std::string transport = "unix";
    std::string cpu = "auto";
    vostrel::CpuList helperCpus;  // where the simulator's helpers may go when the run is kept
    Configuration config;         // as checked before the start
    std::vector<std::string> fieldFolders;  // where a relative FieldDataFile may lie
};

// Carries the exit status main returns for it: 1 by default, and 2 for simulator failures.
struct Failure : std::runtime_error {
    Failure(const std::string& what, int code = 1) : std::runtime_error(what), code(code) {}
    int code;
};

// An empty path stays empty, so an option that was not given still reads as not given after
// resolution.
std::string absolute(const std::string& path) {
    return path.empty() ? path : fs::absolute(path).lexically_normal().string();
}

// Path of a sibling of this executable, used as the default controller and simulator. It falls
// back to the bare name when /proc/self/exe cannot be read.
std::string besideMe(const std::string& name) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? name : (self.parent_path() / name).string();
}

// Returns 0 when the socket, bind or getsockname fails. Binding port 0 lets the kernel choose, and
// getsockname reads back which port it chose.
int freePort() {
    // Bind port 0 and give it back: the naming service takes it a moment later.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

std::string tail(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        // Once a 16th line is held the oldest is dropped, so at most 15 remain.
        if (lines.size() > 15) lines.erase(lines.begin());
    }
    std::string out;
    for (const auto& l : lines) out += "  | " + l + "\n";
    return out;
}

// One lock-step run: it owns the ORB and the three child processes. execute() starts and drives
// them, and stopAll() ends them. The destructor calls stopAll too, so a Failure thrown midway
// still stops whatever was started.
class Run {
  public:
    explicit Run(const Options& o) : o_(o) {}
    ~Run() { stopAll(); }
    int execute();
    void stopAll();
    // The folder of the consoles (empty before it was made), and whether a run that exits 0
    // still left something to read there (a controller that was dropped).
    const std::string& logDirectory() const { return dir_; }
    // True only when the controller was dropped from the context during the run.
    bool worthKeeping() const { return lostAt_.has_value(); }

  private:
    void startNaming();
    void startVostrel();
    void startController();
    CORBA::Object_ptr resolve(const std::string& name);
    RTC::RTObject_ptr await(const std::string& name, ChildProcess& process);
    void awaitConnections(RTC::RTObject_ptr comp, const std::string& port, ChildProcess& process);
    void configureController(RTC::RTObject_ptr ctl);
    std::string died(ChildProcess& p, const std::string& what);
    std::string unixEndpoint(const std::string& name) const;
    std::string framesDirectory() const;
    std::string frameFile(int step) const;
    void writeAnimation(int cycles) const;

    // A reference: the Options must outlive the Run.
    const Options& o_;
    std::string dir_;
    std::string ns_;
    CORBA::ORB_var orb_;
    ChildProcess naming_;
    ChildProcess vostrel_;
    ChildProcess controller_;
    // Cycle at which the controller was found dropped; empty while it is still a participant.
    std::optional<int> lostAt_;
    std::optional<vostrel::ProgressLine> progress_;
};

// Builds the message for a child that exited early: its pid, its log path and the last 15 lines of
// that log.
std::string Run::died(ChildProcess& p, const std::string& what) {
    return what + " (pid " + std::to_string(p.pid()) + ") has ended; its console, " + p.log() +
           ":\n" + tail(p.log());
}

// Between processes of one machine a Unix-domain socket answers sooner than TCP's loopback.
// The processes publish it beside their TCP endpoint, and omniORB clients take it when
// they are on the same host; peers that speak only TCP use the TCP endpoint as before. The
// socket lies in the run's folder unless that path is too long for a socket's name.
std::string Run::unixEndpoint(const std::string& name) const {
    // For example, a log folder of /tmp/vostrel-run.abc123 and the name Vostrel0 give
    // "giop:unix:/tmp/vostrel-run.abc123/Vostrel0.sock". The bound of 100 characters keeps the
    // path within the size of a Unix socket address.
    const std::string path = dir_ + "/" + name + ".sock";
    return "giop:unix:" + (path.size() < 100 ? path : std::string());
}

CORBA::Object_ptr Run::resolve(const std::string& name) {
    try {
        CORBA::Object_var obj =
            orb_->string_to_object(("corbaname::" + ns_ + "#" + name + ".rtc").c_str());
        return obj._retn();
    } catch (const CORBA::Exception& e) {
        // Expected until the process has bound its name: the caller polls.
        rtc::noteTransportError("vostrel-run name lookup", e);
        return CORBA::Object::_nil();
    }
}

// Polls every 50 ms for up to 60 s. The process is checked first in each round, so a crash is
// reported at once with its console instead of after the whole wait. An interruption also ends the
// loop and falls through to the final Failure.
RTC::RTObject_ptr Run::await(const std::string& name, ChildProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline && !g_interrupted) {
        if (!process.running()) throw Failure(died(process, name));
        try {
            CORBA::Object_var obj = resolve(name);
            RTC::RTObject_var comp = RTC::RTObject::_narrow(obj.in());
            if (!CORBA::is_nil(comp.in())) return comp._retn();
        } catch (const CORBA::Exception& e) {
            rtc::noteTransportError("vostrel-run component lookup", e);
        }
        std::this_thread::sleep_for(50ms);
    }
    throw Failure(name + " did not appear on the naming service " + ns_ + "; see " + process.log());
}

// With --ns the given service is used and nothing is started. Otherwise omniNames is started on
// loopback up to five times, each attempt on a fresh free port.
void Run::startNaming() {
    if (!o_.ns.empty()) {
        ns_ = rtc::withNamingPort(o_.ns);
        return;
    }
    const std::string data = dir_ + "/naming";
    for (int attempt = 0; attempt < 5; ++attempt) {
        // omniNames -start refuses a data directory with an earlier run's files.
        fs::remove_all(data);
        fs::create_directories(data);
        const int port = freePort();
        const std::string p = std::to_string(port);
        naming_ =
            ChildProcess("/usr/bin/omniNames",
                         {"-start", p, "-datadir", data, "-ORBendPoint", "giop:tcp:127.0.0.1:" + p},
                         dir_, dir_ + "/omniNames.log");
        // Set before the readiness poll, which uses it. Up to 100 polls at 50 ms allow about 5 s
        // for each attempt while the process stays alive.
        ns_ = "127.0.0.1:" + p;
        for (int i = 0; i < 100 && naming_.running(); ++i) {
            CosNaming::NamingContext_var ctx = rtc::namingRootAt(orb_.in(), ns_);
            if (!CORBA::is_nil(ctx.in())) return;
            std::this_thread::sleep_for(50ms);
        }
        // A service that exited or never answered is stopped before the next attempt takes another
        // port.
        naming_.stop();
    }
    throw Failure("could not start a naming service (omniNames) on 127.0.0.1; see " + dir_ +
                  "/omniNames.log");
}

// Starts the simulator with -f /dev/null, so no rtc.conf file applies and every setting comes from
// a -o key:value pair. It must follow startNaming, because ns_ is read here.
void Run::startVostrel() {
    std::vector<std::string> args{"-f", "/dev/null"};
    auto set = [&](const std::string& key, const std::string& value) {
        args.insert(args.end(), {"-o", key + ":" + value});
    };
    set("corba.nameservers", ns_);
    set("corba.endpoints", "127.0.0.1");
    set("naming.formats", "%n.rtc");
    // This is how long the simulator waits for a controller call, matching --call-timeout.
    std::string orbArgs = "-ORBclientCallTimeOutPeriod " + std::to_string(o_.callTimeout);
    if (o_.transport == "unix") orbArgs += " -ORBendPoint " + unixEndpoint(kVostrelName);
    set("corba.args", orbArgs);
    set("exec_cxt.periodic.type", "SimulatorExecutionContext");
    // A tick sleeps out the rest of the period: make the period too short to matter.
    set("exec_cxt.periodic.rate", "1000000");
    set("vostrel.clock", "simulated");
    set("vostrel.clock.step_ms", std::to_string(o_.period));
    set("vostrel.seed", std::to_string(*o_.seed));
    // 0 leaves the thread count to the component.
    if (o_.threads > 0) set("vostrel.threads", std::to_string(o_.threads));
    // Helper CPUs are passed on only when keepOnOneCpu recorded some and more than one thread may
    // be used.
    if (!o_.helperCpus.empty() && o_.threads != 1)
        set("vostrel.helper_cpus", vostrel::cpuListText(o_.helperCpus));
    set("vostrel.display.window", "NO");
    const std::string frames = framesDirectory();
    // Without a frames folder the display is turned off entirely, not only its window.
    if (frames.empty()) {
        set("vostrel.display", "NO");
    } else {
        set("vostrel.display.frames", frames);
        set("vostrel.display.annotate", o_.annotate ? "YES" : "NO");
        set("vostrel.display.trails", std::to_string(o_.trails));
    }
    if (!o_.outputFile.empty()) set("vostrel.output", absolute(o_.outputFile));
    if (!o_.serve.empty()) {
        // The simulator serves the view; its console goes to the log, so the address is said here.
        std::string error;
        // --serve passed the same parser at option parsing, so dereferencing cannot meet an empty
        // result here. Port 0 is replaced by a free port, so the printed URL is the one actually
        // served.
        vostrel::ServeAddress at = *vostrel::parseServeAddress(o_.serve, error);
        if (at.port == 0) at.port = freePort();
        set("vostrel.web.address", at.host);
        set("vostrel.web.port", std::to_string(at.port));
        if (!o_.quiet) std::cerr << "vostrel-run: live view at " << at.url() << "\n";
    }
    set("vostrel.metrics", dir_ + "/metrics.json");
    // An earlier run's mark in a kept --logs folder would end this run at once.
    fs::remove(vostrel::endMarkOf(dir_ + "/metrics.json"));
    if (!o_.goal.empty()) set("vostrel.goal", o_.goal);
    if (o_.stopOnCollision) set("vostrel.goal.stop_on_collision", "YES");
    set("vostrel.metrics.person_radius", std::to_string(o_.personRadius));
    if (!o_.configFile.empty()) set("Simulato.Vostrel.config_file", absolute(o_.configFile));
    for (const std::string& s : o_.sets) {
        const auto eq = s.find('=');
        set("Simulato.Vostrel.conf.default." + s.substr(0, eq), s.substr(eq + 1));
    }
    if (!o_.field.empty()) set("Simulato.Vostrel.conf.default.FieldDataFile", absolute(o_.field));
    // In the caller's directory, like vostrel-sim: relative paths in --config resolve there.
    vostrel_ = ChildProcess(o_.vostrel, args, "", dir_ + "/vostrel.log");
}

// Starts the controller with its own rtc.conf, or /dev/null when none was given. Preactivation is
// emptied, so the controller is only activated later by execute inside the simulator's context.
void Run::startController() {
    std::vector<std::string> args{
        "-f", o_.controllerConf.empty() ? "/dev/null" : absolute(o_.controllerConf)};
    auto set = [&](const std::string& key, const std::string& value) {
        args.insert(args.end(), {"-o", key + ":" + value});
    };
    set("corba.nameservers", ns_);
    set("corba.endpoints", "127.0.0.1");
    set("naming.formats", "%n.rtc");
    // Its own context is never ticked: it runs only as the simulator's participant.
    set("exec_cxt.periodic.type", "ExtTrigExecutionContext");
    set("manager.components.preactivation", "");
    // Reads the controller's own corba.args so that the endpoint is appended to them: a -o
    // corba.args would otherwise replace them.
    if (o_.transport == "unix") {
        // Added to the ORB arguments its own rtc.conf may give, not in place of them.
        coil::Properties conf;
        if (std::ifstream in(o_.controllerConf); !o_.controllerConf.empty() && in) conf.load(in);
        std::string orbArgs = conf.getProperty("corba.args");
        set("corba.args", orbArgs + (orbArgs.empty() ? "" : " ") + "-ORBendPoint " +
                              unixEndpoint(o_.controllerName));
    }
    if (!o_.ports.empty()) {
        std::string connections;
        for (const std::string& pair : o_.ports) {
            const auto colon = pair.find(':');
            connections += (connections.empty() ? "" : ",") + o_.controllerName + "." +
                           pair.substr(0, colon) + "?port=rtcname://" + ns_ + "/" + kVostrelName +
                           "." + pair.substr(colon + 1) + "&subscription_type=flush";
        }
        set("manager.components.preconnect", connections);
    }
    controller_ = ChildProcess(o_.controller, args, dir_, dir_ + "/" + o_.controllerName + ".log");
}

// Polls the simulator's port list every 50 ms for up to 30 s until a port answering to the given
// name has at least one connector. The controller's liveness is checked in each round, because it
// is the controller that makes the connection.
void Run::awaitConnections(RTC::RTObject_ptr comp, const std::string& port, ChildProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && !g_interrupted) {
        if (!process.running()) throw Failure(died(process, o_.controllerName));
        RTC::PortServiceList_var list = comp->get_ports();
        for (CORBA::ULong i = 0; i < list->length(); ++i) {
            RTC::PortProfile_var p = list[i]->get_port_profile();
            const std::string name = static_cast<const char*>(p->name);
            if (rtc::portAnswersTo(name, port) && p->connector_profiles.length() > 0) return;
        }
        std::this_thread::sleep_for(50ms);
    }
    throw Failure(std::string(kVostrelName) + "." + port + " was not connected by " +
                  o_.controllerName + "; see " + controller_.log());
}

// --controller-set, and the goal for a controller that has goal_x and goal_y parameters, set
// in its active configuration set before it is activated.
void Run::configureController(RTC::RTObject_ptr ctl) {
    SDOPackage::Configuration_var conf = ctl->get_configuration();
    SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
    const std::string setId = static_cast<const char*>(active->id);
    std::vector<std::pair<std::string, std::string>> values;
    std::string error;
    if (const auto goal = vostrel::parseGoal(o_.goal, error)) {
        for (const auto& [key, value] :
             {std::pair{"goal_x", goal->at.x}, std::pair{"goal_y", goal->at.y},
              std::pair{"goal_radius", goal->radius}})
            if (ctl::parameterRefusal(conf.in(), setId, key, "0", false, true).empty())
                values.emplace_back(key, std::to_string(value));
    }
    for (const std::string& s : o_.controllerSets) {
        const auto eq = s.find('=');
        const std::string key = s.substr(0, eq), value = s.substr(eq + 1);
        const std::string why = ctl::parameterRefusal(conf.in(), setId, key, value, false, false);
        if (!why.empty())
            throw Failure("--controller-set " + s + ": " + o_.controllerName + ": " + why);
        values.emplace_back(key, value);
    }
    // Nothing to set: the active configuration set is left untouched.
    if (values.empty()) return;
    SDOPackage::ConfigurationSet set;
    set.id = setId.c_str();
    set.description = "";
    set.configuration_data.length(static_cast<CORBA::ULong>(values.size()));
    for (CORBA::ULong i = 0; i < values.size(); ++i) {
        set.configuration_data[i].name = values[i].first.c_str();
        // Every value is sent as a CORBA string.
        set.configuration_data[i].value <<= values[i].second.c_str();
    }
    if (!conf->set_configuration_set_values(set) ||
        !conf->activate_configuration_set(setId.c_str()))
        throw Failure(o_.controllerName + " refused its parameters");
}

// The simulator draws its frames there: --frames, or for --gif alone a folder of the logs.
std::string Run::framesDirectory() const {
    // --frames wins; --gif alone puts frames under the log folder; with neither the result is
    // empty, meaning no frames are drawn.
    if (!o_.framesDir.empty()) return absolute(o_.framesDir);
    return o_.gifFile.empty() ? std::string() : dir_ + "/frames";
}

std::string Run::frameFile(int step) const {
    char name[32];
    // Step 1 gives "/000001.png", matching the naming the --frames help describes.
    std::snprintf(name, sizeof name, "/%06d.png", step);
    return framesDirectory() + name;
}

// The animation from the frames the simulator wrote, each named by its step.
void Run::writeAnimation(int cycles) const {
    // The frame delay is the cycle period, so the animation plays at simulated speed.
    vostrel::GifWriter gif(o_.gifFile, static_cast<int>(o_.period));
    // Reads frames 1 through cycles; a missing or unreadable frame ends the run with a Failure,
    // and a writer error stops the loop early and is reported by finish().
    for (int step = 1; step <= cycles && gif.ok(); ++step) {
        const cv::Mat frame = cv::imread(frameFile(step), cv::IMREAD_COLOR);
        if (frame.empty())
            throw Failure("the simulator wrote no frame " + frameFile(step) + "; see " +
                          vostrel_.log());
        gif.addFrame(frame.data, frame.cols, frame.rows, frame.step);
    }
    if (!gif.finish())
        throw Failure("cannot write the animation " + o_.gifFile + ": " + gif.error());
    if (!o_.quiet)
        std::cerr << "vostrel-run: animation of " << gif.frames() << " frames in " << o_.gifFile
                  << "\n";
}

// Stops the controller first, then the simulator, then the naming service. It is reached from
// execute, from main and from the destructor.
void Run::stopAll() {
    controller_.stop();
    vostrel_.stop();
    naming_.stop();
}

int Run::execute() {
    dir_ = o_.logDir;
    if (dir_.empty()) {
        // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder.
        std::string tmpl = (fs::temp_directory_path() / "vostrel-run.XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw Failure("cannot create a temporary directory");
        dir_ = tmpl;
    }
    fs::create_directories(dir_);
    dir_ = absolute(dir_);
    if (const std::string frames = framesDirectory(); !frames.empty()) {
        // Said here and now rather than in the simulator's console after the run.
        std::error_code ec;
        fs::create_directories(frames, ec);
        if (ec) throw Failure("cannot create the frame directory " + frames + ": " + ec.message());
    }

    int argc = 3;
    // For example, a call timeout of 3000 gives an ORB timeout of 123000 ms for this process. A
    // tick, during which the simulator may itself wait up to the call timeout for the controller,
    // is therefore not cut off here first.
    const std::string timeout = std::to_string(o_.callTimeout + 120000);
    const char* argv[] = {"vostrel-run", "-ORBclientCallTimeOutPeriod", timeout.c_str(), nullptr};
    orb_ = CORBA::ORB_init(argc, const_cast<char**>(argv));

    const auto begin = std::chrono::steady_clock::now();
    // The order matters: the controller's preconnect names the simulator's ports through the
    // naming service, so the simulator must be registered first. The parameters are set before any
    // activation.
    startNaming();
    startVostrel();
    RTC::RTObject_var sim = await(kVostrelName, vostrel_);
    startController();
    RTC::RTObject_var ctl = await(o_.controllerName, controller_);
    configureController(ctl.in());
    for (const std::string& pair : o_.ports)
        awaitConnections(sim.in(), pair.substr(pair.find(':') + 1), controller_);

    RTC::ExecutionContextList_var owned = sim->get_owned_contexts();
    if (owned->length() == 0) throw Failure(std::string(kVostrelName) + " owns no context");
    // The first owned context is narrowed to the externally triggered service, whose tick() drives
    // each cycle.
    OpenRTM::ExtTrigExecutionContextService_var ec =
        OpenRTM::ExtTrigExecutionContextService::_narrow(owned[0u].in());
    if (CORBA::is_nil(ec.in())) throw Failure("the simulator's context cannot be ticked");
    // The controller joins as a participant before activation, so each tick runs the simulator and
    // then the controller. A simulator that fails to activate gives exit 2.
    if (ec->add_component(ctl.in()) != RTC::RTC_OK)
        throw Failure(o_.controllerName + " could not join the simulator's context");
    if (ec->activate_component(sim.in()) != RTC::RTC_OK)
        throw Failure("the simulator did not activate; see " + vostrel_.log(), 2);
    if (ec->activate_component(ctl.in()) != RTC::RTC_OK)
        throw Failure(o_.controllerName + " did not activate; see " + controller_.log());

    // A controller that hangs or dies is dropped by the context; find out when, and say so
    // at once.
    const bool stopOnLoss = o_.onLoss == "stop";
    bool controllerDied = false;
    const auto lost = [&](int cycle) {
        lostAt_ = cycle;
        controllerDied = controllerDied || !controller_.running();
        if (progress_) progress_->finish();
        std::cerr << "vostrel-run: controller " << o_.controllerName
                  << (controllerDied ? " died" : " did not answer within the call timeout")
                  << " at cycle " << cycle << " and was dropped from the context; "
                  << (stopOnLoss ? "the run stops there" : "the run goes on without it") << "\n";
    };
    bool simulatorFailed = false;
    // Half the call timeout; for example 3000 gives 1500 ms. A tick slower than that, or a dead
    // controller process, prompts a check of the controller's state. The controller counts as
    // dropped only when the context reports it in CREATED_STATE.
    const auto slow = std::chrono::milliseconds(o_.callTimeout / 2);
    const bool terminal = isatty(STDERR_FILENO) != 0;
    vostrel::SteadyClock steady;
    // A progress line appears when asked for, or when --quiet output goes to a terminal.
    if (o_.progress || (o_.quiet && terminal))
        progress_.emplace(std::cerr, o_.cycles, o_.period, steady, terminal);
    const auto loopBegin = std::chrono::steady_clock::now();
    int cycle = 0;
    // The end mark is looked for only when a goal or stop-on-collision may end the run early.
    const bool goalTask = !o_.goal.empty() || o_.stopOnCollision;
    while (cycle < o_.cycles && !g_interrupted) {
        const auto t0 = std::chrono::steady_clock::now();
        ec->tick();
        ++cycle;
        // The simulator's recorder says when the goal task has ended the run.
        if (goalTask && fs::exists(vostrel::endMarkOf(dir_ + "/metrics.json"))) break;
        if (!lostAt_) {
            const bool gone = !controller_.running();
            if (gone || std::chrono::steady_clock::now() - t0 > slow) {
                controllerDied = gone;
                if (ec->get_component_state(ctl.in()) == RTC::CREATED_STATE) {
                    lost(cycle);
                    if (stopOnLoss) break;
                }
            }
        }
        // The simulator's state is checked every 100 cycles (100, 200, ...) to save calls; a final
        // check after the loop covers the remaining cycles.
        if (cycle % 100 == 0 && ec->get_component_state(sim.in()) != RTC::ACTIVE_STATE) {
            simulatorFailed = true;
            break;
        }
        if (progress_) progress_->update(cycle, std::nullopt);
    }
    if (progress_) progress_->finish();
    const double loopSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loopBegin).count();
    if (!simulatorFailed && ec->get_component_state(sim.in()) != RTC::ACTIVE_STATE)
        simulatorFailed = true;
    // Catches a drop that the loop did not see, for example on the last tick or after a goal
    // break.
    if (!lostAt_ && ec->get_component_state(ctl.in()) == RTC::CREATED_STATE) lost(cycle);
    controllerDied = controllerDied || !controller_.running();

    // The simulator first: its deactivation cycle must not step the simulation again.
    ec->deactivate_component(sim.in());
    // A dropped controller is no longer in the context, so only one still there is deactivated.
    if (!lostAt_) ec->deactivate_component(ctl.in());

    // Read before stopAll. A missing or unparsable file becomes null, which is handled below.
    nlohmann::json metrics;
    {
        std::ifstream in(dir_ + "/metrics.json");
        try {
            in >> metrics;
        } catch (const std::exception&) {
            metrics = nullptr;
        }
    }
    stopAll();
    // Written at the simulator's deactivation; without it the run's outcome is unknown.
    if (!metrics.is_object() && !g_interrupted && !simulatorFailed)
        throw Failure(
            "the simulator wrote no metrics; see " + vostrel_.log() + ":\n" + tail(vostrel_.log()),
            2);
    // After an interruption or a simulator failure the run goes on with an empty object, so the
    // controller fields can still be added.
    if (!metrics.is_object()) metrics = nlohmann::json::object();
    // The simulator could not write the cycle outputs: the run's record is incomplete.
    std::string outputError;
    // The output error is taken out of the metrics and reported separately, with exit 1.
    if (const auto at = metrics.find(vostrel::RunRecorder::kOutputErrorKey); at != metrics.end()) {
        outputError = at->get<std::string>();
        metrics.erase(at);
    }
    metrics["controller"] = {
        {"name", o_.controllerName},
        {"status", !lostAt_         ? "ran"
                   : controllerDied ? "died"
                                    : "did not answer"},
        {"lost_at_cycle", lostAt_ ? nlohmann::json(*lostAt_) : nlohmann::json(nullptr)},
        {"on_loss", o_.onLoss}};
    // A simulator failure takes precedence over a lost controller, and a reached goal is kept even
    // when the controller was lost.
    if (simulatorFailed)
        metrics["termination"] = "crowd step failed";
    else if (lostAt_ && metrics.value("termination", "") != "goal")
        metrics["termination"] = "controller lost";
    // Any run that did not end at the goal cannot count as a success. For example, termination
    // "controller lost" with success true becomes false, while a null success stays null.
    if (metrics.value("termination", "") != "goal" && metrics.contains("success") &&
        !metrics["success"].is_null())
        metrics["success"] = false;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    if (!o_.quiet) {
        std::cout << '\n';
        vostrel::printMetrics(std::cout, vostrel::summaryFromJson(metrics));
        vostrel::printSocialMetrics(std::cout, metrics);
        std::cout << "  controller                    : " << o_.controllerName << " "
                  << metrics["controller"]["status"].get<std::string>();
        if (lostAt_)
            std::cout << " (dropped from the context at cycle " << *lostAt_
                      << (stopOnLoss ? ", where the run stopped)" : ")");
        std::cout << std::endl;
        // Simulated seconds are cycles times period over 1000; for example 250 cycles at 100 ms
        // give 25 s.
        std::cerr << "vostrel-run: " << cycle << " cycles ("
                  << cycle * static_cast<double>(o_.period) / 1000.0 << " s simulated) in "
                  << loopSeconds << " s, " << seconds << " s with start and stop\n";
    }
    int code = 0;
    // A failed metrics write gives exit 1 without cutting the rest of the report short.
    if (!o_.metricsFile.empty()) {
        std::ofstream out(o_.metricsFile);
        if (!(out << metrics.dump(2) << "\n" << std::flush)) {
            std::cerr << "vostrel-run: cannot write the metrics to " << o_.metricsFile << "\n";
            code = 1;
        }
    }
    if (!outputError.empty()) {
        std::cerr << "vostrel-run: " << outputError << " (the simulator's --output)\n";
        code = 1;
    }
    // The animation is made only after a run that was neither interrupted nor failed in the
    // simulator. Otherwise, with --frames, the last cycle's frame must exist.
    if (!o_.gifFile.empty() && !g_interrupted && !simulatorFailed) {
        writeAnimation(cycle);
    } else if (!o_.framesDir.empty() && cycle > 0 && !fs::exists(frameFile(cycle))) {
        std::cerr << "vostrel-run: the simulator did not write the frame " << frameFile(cycle)
                  << "; see " << vostrel_.log() << "\n";
        code = 1;
    }
    // Exit codes in order of precedence: 130 for an interruption; 2 for a simulator failure; 2 for
    // a lost controller when it died or --on-controller-loss is stop; otherwise 0 or 1 from the
    // output checks.
    if (g_interrupted) return 130;
    if (simulatorFailed) {
        std::cerr << "vostrel-run: the simulation stopped: the crowd step failed; see "
                  << vostrel_.log() << ":\n"
                  << tail(vostrel_.log());
        return 2;
    }
    if (lostAt_) {
        std::cerr << "vostrel-run: the console of " << o_.controllerName << ", "
                  << controller_.log() << ":\n"
                  << tail(controller_.log());
        if (controllerDied || stopOnLoss) return 2;
    }
    return code;
}

// The same checks vostrel-sim makes, the environment's load included, so that a typo fails
// here and not inside the component, and a run of an empty world is never taken for a success.
bool validate(Options& o) {
    if (!vostrel::configureRun(o.configFile, o.sets, o.field, "vostrel-run", o.config,
                               o.fieldFolders, std::cerr))
        return false;
    o.personRadius = o.config.range_person_radius;
    for (const std::string& pair : o.ports) {
        if (pair.find(':') == std::string::npos) {
            std::cerr << "vostrel-run: --connect " << pair
                      << ": expected CONTROLLER_PORT:SIMULATOR_PORT\n";
            return false;
        }
    }
    if (o.annotate && o.framesDir.empty() && o.gifFile.empty())
        std::cerr << "vostrel-run: --annotate has no effect without --frames or --gif\n";
    // The environment is loaded last, after the cheaper checks have passed.
    return vostrel::environmentLoads(o.config, o.fieldFolders, "vostrel-run", std::cerr);
}

// Keeps this process, and so every process it starts, on the CPU --cpu chooses. A lock-step
// cycle is a chain of calls where one process runs at a time; on one CPU each hands over to
// the next at once, while waking a process on an idle core costs tens of microseconds per call
// (bench/README.md). False, said on stderr, when an explicitly named CPU cannot be used.
bool keepOnOneCpu(Options& o, std::optional<vostrel::CpuClaim>& claim) {
    if (o.cpu == "none") return true;
    const vostrel::CpuList allowed = vostrel::allowedCpus();
    int cpu = -1;
    if (o.cpu == "auto") {
        if (allowed.size() < 2) return true;  // already on one CPU
        claim = vostrel::CpuClaim::take(vostrel::CpuClaim::defaultDirectory(), allowed,
                                        ::sched_getcpu());
        if (!claim) return true;  // as many runs as CPUs already: the kernel spreads this one
        cpu = claim->cpu();
    } else {
        // The --cpu check already accepted only a single-CPU list here, so front() has an element.
        cpu = vostrel::parseCpuList(o.cpu)->front();
    }
    if (!vostrel::keepThreadOn({cpu})) {
        if (o.cpu == "auto") return true;
        std::cerr << "vostrel-run: --cpu " << o.cpu << ": cannot run there ("
                  << std::strerror(errno) << "); allowed: " << vostrel::cpuListText(allowed)
                  << "\n";
        return false;
    }
    if (allowed.size() > 1) o.helperCpus = allowed;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "vostrel-run: runs the simulator and a controller component in lock step, "
        "headless and as fast as the machine allows. Each cycle the simulator's "
        "execution context runs the simulator, then the controller."};
    Options o;
    o.controller = besideMe("follower");
    o.vostrel = besideMe("vostrel");
    app.add_option("--controller", o.controller,
                   "Controller component executable (framework options -f, -o)")
        ->capture_default_str();
    auto* controllerName =
        app.add_option("--controller-name", o.controllerName,
                       "Instance name the controller registers (Navigator0 for the navigator)")
            ->capture_default_str();
    app.add_option("--controller-conf", o.controllerConf,
                   "The controller's rtc.conf (its manager.components.preconnect is used when "
                   "no --connect is given)")
        ->check(CLI::ExistingFile);
    auto* connect = app.add_option("--connect", o.ports,
                                   "Connect CONTROLLER_PORT:SIMULATOR_PORT (repeatable; default "
                                   "for the example follower: peopledata:peopledata and "
                                   "velocity:robotControlInfo)");
    app.add_option("--vostrel", o.vostrel, "The simulator executable")->capture_default_str();
    app.add_option("--field", o.field, "Environment file");
    app.add_option("--set", o.sets, "Set a component parameter, KEY=VALUE; repeatable");
    app.add_option("--config", o.configFile,
                   "Component configuration file with conf.default.KEY: VALUE lines")
        ->check(CLI::ExistingFile);
    app.add_option("--cycles", o.cycles, "Number of cycles")
        ->capture_default_str()
        ->check(vostrel::countRange());
    app.add_option("--period", o.period, "Simulated milliseconds per cycle")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1000000u));
    app.add_option("--seed", o.seed,
                   "Seed of the random sequence (default: calendar time, "
                   "printed so that the run can be repeated)");
    app.add_option("--threads", o.threads,
                   "Threads for the crowd's parallel work (default: the machine's cores); "
                   "results are the same for every count")
        ->check(CLI::Range(1, 1024));
    app.add_option("--output", o.outputFile,
                   "Write the five port samples of every cycle as JSON lines to this file");
    app.add_option("--metrics", o.metricsFile, "Write the run's metrics to this file as JSON");
    app.add_option("--frames", o.framesDir,
                   "Write the display image of every cycle as a PNG named by its step "
                   "(000001.png for the first) into this directory");
    vostrel::addPictureOptions(app, o, "--frames, --gif", "Print nothing but errors and the seed",
                               "cycle / total, simulated time, cycles per second, time left");
    app.add_option("--on-controller-loss", o.onLoss,
                   "When the controller dies or does not answer within the call timeout: stop "
                   "the run at that cycle (exit 2), or continue without it")
        ->capture_default_str()
        ->check(CLI::IsMember({"stop", "continue"}));
    app.add_option("--serve", o.serve,
                   "Serve the live view in a browser at [ADDR:]PORT (address 127.0.0.1 unless "
                   "given; port 0: any free one, printed)")
        ->check([](const std::string& text) {
            std::string error;
            return vostrel::parseServeAddress(text, error) ? std::string() : error;
        });
    app.add_option("--transport", o.transport,
                   "How the processes it starts call each other: unix (Unix-domain sockets, "
                   "with TCP still published for any other peer) or tcp (TCP only)")
        ->capture_default_str()
        ->check(CLI::IsMember({"unix", "tcp"}));
    app.add_option("--cpu", o.cpu,
                   "Keep the run's processes on one CPU: auto (one of those allowed that no other "
                   "run of this user holds, none if all are held), none, or a CPU number. They "
                   "take turns, so one CPU serves them without waking another; the crowd's "
                   "helper threads still use the others")
        ->capture_default_str()
        ->check([](const std::string& text) {
            if (text == "auto" || text == "none") return std::string();
            const auto cpus = vostrel::parseCpuList(text);
            return cpus && cpus->size() == 1 ? std::string()
                                             : std::string("expected auto, none or a CPU number");
        });
    app.add_option("--ns", o.ns, "Use this naming service (HOST:PORT) instead of starting one");
    app.add_option("--call-timeout", o.callTimeout,
                   "Milliseconds the simulator waits for a controller call before dropping it")
        ->capture_default_str()
        ->check(CLI::Range(10, 600000));
    app.add_option("--logs", o.logDir,
                   "Keep the consoles of the processes here (default: a temporary directory, "
                   "removed after a clean run)");
    app.add_option("--controller-set", o.controllerSets,
                   "Set a parameter of the controller, KEY=VALUE (repeatable), checked against "
                   "the type and range it publishes; with --goal, a controller with goal_x and "
                   "goal_y parameters gets the goal")
        ->check([](const std::string& s) {
            return s.find('=') == std::string::npos ? std::string("expected KEY=VALUE")
                                                    : std::string();
        });
    vostrel::addGoalOptions(app, o.goal, o.maxSeconds, o.stopOnCollision);
    if (const auto code = vostrel::parseCommandLine(app, argc, argv)) return *code;
    // --max-seconds, when given, replaces --cycles with a count derived from the period.
    if (o.maxSeconds > 0) o.cycles = vostrel::cyclesFor(o.maxSeconds, o.period);

    // The executable's file name picks the default port pairs and instance name, but only for
    // options that were not given explicitly.
    if (connect->count() == 0 && fs::path(o.controller).filename() == "follower")
        o.ports = kFollowerPorts;
    if (fs::path(o.controller).filename() == "navigator") {
        if (connect->count() == 0) o.ports = kNavigatorPorts;
        if (controllerName->count() == 0) o.controllerName = "Navigator0";
    }
    // The controller starts in the log folder: a relative path must not depend on that.
    if (o.controller.find('/') != std::string::npos) o.controller = absolute(o.controller);
    if (!validate(o)) return 1;
    // Printed even under --quiet, so that the run can be repeated with the same seed.
    if (!o.seed) {
        o.seed = vostrel::calendarSeed();
        std::cerr << "vostrel-run: random seed " << *o.seed << " (repeat with --seed)\n";
    }
    // Declared outside the Run block, so the claim outlives the run's processes.
    std::optional<vostrel::CpuClaim> cpuClaim;  // held until the run's processes are gone
    if (!keepOnOneCpu(o, cpuClaim)) return 1;
    // The handlers are installed only after validation and CPU setup, so an interruption before
    // this point has the default effect.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    int code = 1;
    std::string logs;
    bool worthKeeping = false;
    {
        // The Run lives only in this block; its destructor stops the children again before the log
        // folder is kept or removed.
        Run run(o);
        try {
            code = run.execute();
        } catch (const Failure& e) {
            std::cerr << "vostrel-run: " << e.what() << "\n";
            code = e.code;
        } catch (const CORBA::Exception& e) {
            std::cerr << "vostrel-run: CORBA " << e._name() << "\n";
        } catch (const std::exception& e) {
            std::cerr << "vostrel-run: " << e.what() << "\n";
        }
        run.stopAll();  // before the folder of their consoles goes
        logs = run.logDirectory();
        worthKeeping = run.worthKeeping();
    }
    // The consoles are what explains a run that did not succeed: they stay, and are named.
    if (logs.empty()) return code;
    // The folder is removed only for a clean run with no dropped controller and a temporary
    // folder. Otherwise its path is printed when the run failed or --quiet was not given.
    if (code == 0 && !worthKeeping && o.logDir.empty()) {
        std::error_code ec;
        fs::remove_all(logs, ec);
    } else if (code != 0 || !o.quiet) {
        std::cerr << "vostrel-run: logs in " << logs << "\n";
    }
    return code;
}
