// vostrel-sim: the component's simulation without an ORB, on a simulated clock; for batch
// experiments, benchmarks and tests. Its console output is the component's own.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.hpp"
#include "app/command_script.hpp"
#include "app/console_gate.hpp"
#include "app/goal_options.hpp"
#include "app/metrics_report.hpp"
#include "app/picture_options.hpp"
#include "app/progress_line.hpp"
#include "app/run_configuration.hpp"
#include "app/run_measures.hpp"
#include "app/run_recorder.hpp"
#include "display/drawing_loader.hpp"
#include "display/gif_writer.hpp"
#include "environment/field_data.hpp"
#include "environment/spatial_network_builder.hpp"
#include "platform/c_random.hpp"
#include "platform/clock.hpp"
#include "rtc/file_search.hpp"
#include "sim/config_file.hpp"
#include "sim/configuration.hpp"
#include "sim/field_file.hpp"
#include "sim/parameter_constraints.hpp"
#include "sim/simulation_run.hpp"
#include "web/run_view.hpp"

namespace {

using namespace vostrel;

// Command-line values that main fills through CLI11; the base PictureOptions adds the quiet,
// progress, GIF, annotate and trail settings that run reads.
struct Options : PictureOptions {
    std::string field;
    std::vector<std::string> sets;
    std::string configFile;
    // Replaced in main by cyclesFor(maxSeconds, period) whenever --max-seconds is above zero.
    int cycles = 100;
    // Milliseconds per cycle, checked to 1..1000000. It sets the simulated clock's step, the
    // real-time sleep interval, the GIF frame delay and the measures' period in seconds.
    std::uint32_t period = 100;
    bool realtime = false;
    // When absent, run takes calendarSeed() and prints it so that the run can be repeated.
    std::optional<std::uint32_t> seed;
    // Holds exactly two values, VX and VA, when given, because CLI11 expects 2. run turns them
    // into cycle 1's command with a zero middle component.
    std::vector<double> velocity;
    std::string commandsFile;
    std::string outputFile;
    std::string metricsFile;
    std::string framesDir;
    bool window = false;
    bool check = false;
    // Wins over `images` in check, and in run it stops the debug images altogether.
    bool noImages = false;
    bool images = false;
    std::string picture;
    std::vector<std::string> fieldFolders;  // besides the working directory
    std::string serve;
    int threads = 0;  // 0: the machine's cores
    std::size_t threadsFrom = CrowdThreads::kHelpFrom;
    std::string goal;
    double maxSeconds = 0.0;  // > 0: overrides cycles
    bool stopOnCollision = false;
};

// Draws the loaded environment, the built network, the file's own subareas and the robot's start
// pose into one PNG. It returns false after printing the writer's error, so check can exit with 1.
bool drawPicture(const std::string& path, const FieldData& field, const SubareaList& network,
                 const Configuration& config) {
    // The file's own subareas, linked by the loader; ids never given leave empty entries.
    std::vector<Subarea> fileSubareas = field.subareas();
    // Drops the empty entries left by ids that were never given, so the picture shows only the
    // subareas the file defined.
    std::erase_if(fileSubareas, [](const Subarea& a) { return a.corners().empty(); });
    const LoadedEnvironmentPicture picture({&field.environment(),
                                            &network,
                                            &fileSubareas,
                                            {config.robot_init_x, config.robot_init_y,
                                             config.robot_init_heading * kRadiansPerDegree}});
    std::string error;
    if (!picture.write(path, error)) {
        std::cerr << "vostrel-sim: --picture " << path << ": " << error << "\n";
        return false;
    }
    std::cerr << "vostrel-sim: picture of the environment in " << path << "\n";
    return true;
}

// Repeats activation's load and network build without running any cycle. Returns 1 if the picture
// cannot be written, 0 if the file loaded cleanly, and otherwise 1 after naming the place where
// loading stopped.
int check(const Options& o, const Configuration& config) {
    std::string path;
    // `path` receives the file's resolved location, which printStopPlace uses in its
    // FILE:LINE:COLUMN line.
    const FieldData field = loadFieldFile(config.FieldDataFile, o.fieldFolders, std::cerr, &path);
    // Activation builds the network from whatever the loader kept, errors or not. Checks
    // write the debug images only when asked: several in one folder would overwrite them.
    LoadedDebugImages writer(std::cerr);
    const SubareaList network = buildSpatialNetwork(field.environment(), std::cerr, std::cout,
                                                    o.images && !o.noImages ? &writer : nullptr);
    warnAboutSettings(config, field.environment(), std::cerr);
    // The picture is drawn even from a file with errors. A failed write returns before the load
    // result is looked at.
    if (!o.picture.empty() && !drawPicture(o.picture, field, network, config)) return 1;
    if (loadedCleanly(field)) return 0;
    printStopPlace(path, field, std::cerr);
    return 1;
}

// Says on the console that `path` could not be written; false, for the exit code.
bool cannotWrite(const std::string& path) {
    std::cerr << "vostrel-sim: cannot write " << path << "\n";
    return false;
}

// Builds the recorder's measuring settings. The period goes from milliseconds to seconds, so 100
// ms becomes 0.1.
MeasureOptions measureOptions(const Options& o, const Configuration& config) {
    MeasureOptions m;
    m.personRadius = config.range_person_radius;
    m.periodS = o.period / 1000.0;
    std::string error;
    if (!o.goal.empty()) m.goal = parseGoal(o.goal, error);
    m.stopOnCollision = o.stopOnCollision;
    return m;
}

// Runs the simulation cycle by cycle and writes the requested outputs. Returns 0 when everything
// was written, 1 on a setup or write failure or an unloaded environment, and 2 when activation or
// a cycle throws.
int run(const Options& o, const Configuration& config) {
    CommandScript script;
    if (!o.commandsFile.empty()) {
        // An empty result means the script could not be read; readCommandScript has already
        // reported why on std::cerr.
        auto read = readCommandScript(o.commandsFile, std::cerr);
        if (!read) return 1;
        script = std::move(*read);
    }
    // --commands excludes --velocity, so this never overwrites an entry from a command file.
    if (!o.velocity.empty()) script[1] = {o.velocity[0], 0.0, o.velocity[1]};

    std::ofstream json;
    if (!o.outputFile.empty()) {
        // Opened before anything runs, so a bad path fails at once instead of after the whole run.
        json.open(o.outputFile);
        if (!json) {
            cannotWrite(o.outputFile);
            return 1;
        }
    }
    const std::uint32_t seed = o.seed.value_or(calendarSeed());
    if (!o.seed) std::cerr << "vostrel-sim: random seed " << seed << " (repeat with --seed)\n";

    // The progress line shares the console: blank lines that would bury it in a log are
    // dropped, and on a terminal it steps aside for every other line.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    // Progress shows when asked for, or when --quiet runs on a terminal and nothing else would
    // show that the run is alive.
    const bool showProgress = o.progress || (o.quiet && terminal);
    std::optional<ProgressLine> progress;
    const auto stepAside = [&] {
        if (progress) progress->stepAside();
    };
    ConsoleGate errGate(std::cerr.rdbuf(), showProgress,
                        terminal ? std::function<void()>(stepAside) : nullptr);
    ConsoleGate outGate(std::cout.rdbuf(), false, stepAside);
    std::ostream gatedErr(&errGate);
    std::ostream gatedOut(&outGate);
    std::ofstream nowhere;  // a stream without a buffer swallows everything
    nowhere.setstate(std::ios::badbit);
    const bool sharedTerminal = terminal && isatty(STDOUT_FILENO) != 0;
    // With --quiet both streams go nowhere. The gated stdout is used only when stdout and stderr
    // share one terminal with the progress line. The failure messages below write to std::cerr
    // directly, so they appear even with --quiet.
    std::ostream& out = o.quiet ? nowhere : showProgress && sharedTerminal ? gatedOut : std::cout;
    std::ostream& err = o.quiet ? nowhere : showProgress ? gatedErr : std::cerr;

    std::unique_ptr<GifWriter> gif;
    if (!o.gifFile.empty()) {
        // The period doubles as the animation's frame delay.
        gif = std::make_unique<GifWriter>(o.gifFile, static_cast<int>(o.period));
        if (!gif->ok()) {
            cannotWrite(o.gifFile);
            return 1;
        }
    }

    SimulatedClock simulated(0);
    SteadyClock steady;
    // With --realtime, both `tick` and the steady clock passed next are the same steady clock.
    // Otherwise the simulation sees a clock that starts at 0 and moves only through advance().
    Clock& tick = o.realtime ? static_cast<Clock&>(steady) : simulated;
    RunOptions options;
    // Debug images report through `err`, so --quiet also silences them.
    if (!o.noImages) options.debugImages = std::make_shared<LoadedDebugImages>(err);
    options.fieldFolders = o.fieldFolders;
    options.threads = o.threads;
    options.threadsFrom = o.threadsFrom;
    const bool draw = o.window || !o.framesDir.empty() || gif;
    if (o.annotate && !draw)
        std::cerr << "vostrel-sim: --annotate has no effect without --window, --frames or --gif\n";

    SimulationRun sim(tick, steady, out, err, seed, options);
    const bool measured = !o.metricsFile.empty() || !o.goal.empty();
    // JSON lines go out only when --output opened a file. Measures are kept only when --metrics or
    // --goal asks for them.
    CycleRecorder recorder(json.is_open() ? &json : nullptr,
                           measured ? std::optional(measureOptions(o, config)) : std::nullopt);
    sim.addObserver(recorder);
    std::optional<LoadedRunDisplay> display;
    if (draw) {
        display.emplace(
            RunDisplayOptions{{o.window, o.framesDir, gif.get()}, {o.annotate, o.trails}}, err);
        sim.addObserver(*display);
    }
    std::string error;
    const auto address = parseServeAddress(o.serve, error);
    // The --serve check already rejected unparsable addresses, so `address` holds a value whenever
    // `serve` is non-empty and it is dereferenced.
    const auto view = o.serve.empty() ? nullptr : RunView::open(sim, *address, err, "vostrel-sim");
    try {
        sim.activate(config);
    } catch (const std::exception& e) {
        // The crowd's warm-up can fail like any step.
        std::cerr << "vostrel-sim: activation stopped: " << e.what() << "\n";
        return 2;
    }
    if (!sim.environmentLoaded()) {
        std::cerr << "vostrel-sim: the environment file " << config.FieldDataFile
                  << " did not load (see above); nothing was run\n";
        return 1;
    }
    // Started after activation, whose network build would spoil the rate.
    if (showProgress) progress.emplace(std::cerr, o.cycles, o.period, steady, terminal);
    bool written = true;
    // Real-time cycles sleep to absolute deadlines from this start, so a late wake-up does not
    // shift later cycles. With 100 ms, cycle 3 waits until start + 300 ms.
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 1; cycle <= o.cycles; ++cycle) {
        if (o.realtime)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(o.period) * cycle);
        else
            simulated.advance(o.period);
        std::optional<VelocityCommand> command;
        // Only cycles listed in the script, or cycle 1 from --velocity, get a command; every other
        // cycle passes none.
        if (const auto it = script.find(cycle); it != script.end()) command = it->second;
        try {
            sim.execute(config, command,
                        cycle == 1 && !o.velocity.empty() ? "--velocity" : o.commandsFile);
        } catch (const std::exception& e) {
            if (progress) progress->finish();
            std::cerr << "vostrel-sim: cycle " << cycle << " stopped the run: " << e.what() << "\n";
            if (view)
                view->setEndReason("cycle " + std::to_string(cycle) +
                                   " stopped the run: " + e.what());
            // Deactivated first, so the measures below are read from a stopped run. They end as
            // CrowdStepFailed, and the metrics file is still written before exit code 2.
            sim.deactivate();
            if (RunMeasures* metrics = recorder.measures(sim)) {
                metrics->end(Termination::CrowdStepFailed);
                if (!o.metricsFile.empty()) reportMeasures(*metrics, o.metricsFile, out, std::cerr);
            }
            return 2;
        }
        // Checked after every cycle, so a failed JSON write stops the run at the cycle where it
        // happened.
        if (recorder.outputFailed()) {
            // A full disk: the rest of the run would be lost as well.
            if (progress) progress->finish();
            written = cannotWrite(o.outputFile);
            std::cerr << "vostrel-sim: the run stopped at cycle " << cycle << "\n";
            break;
        }
        if (progress) progress->update(cycle, sim.crowd()->persons().size());
        // Leaves the loop early once the recorder reports that the run has ended.
        if (recorder.endedAt()) break;
    }
    if (progress) progress->finish();
    if (view) view->setEndReason("all " + std::to_string(o.cycles) + " cycles were run");
    sim.deactivate();
    // The flush is tested only while nothing has failed yet, so a failure already reported is not
    // reported twice.
    if (json.is_open() && written && !json.flush()) written = cannotWrite(o.outputFile);
    const RunMeasures* metrics = recorder.measures(sim);
    // A failed metrics report lowers the exit code to 1 but does not stop the remaining outputs
    // from being finished.
    if (metrics && !o.metricsFile.empty() &&
        !reportMeasures(*metrics, o.metricsFile, out, std::cerr))
        written = false;
    if (display && !display->frameError().empty()) {
        std::cerr << "vostrel-sim: " << display->frameError() << "\n";
        written = false;
    } else if (!o.framesDir.empty() && !o.quiet) {
        std::cerr << "vostrel-sim: display frames are in " << o.framesDir << "/\n";
    }
    if (gif) {
        // finish() is what completes the animation file, so a write error can surface only here,
        // after the run.
        if (!gif->finish()) {
            std::cerr << "vostrel-sim: cannot write the animation " << o.gifFile << ": "
                      << gif->error() << "\n";
            written = false;
        } else if (!o.quiet) {
            std::cerr << "vostrel-sim: animation of " << gif->frames() << " frames in " << o.gifFile
                      << "\n";
        }
    }
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Unsyncing the C++ streams from C stdio speeds up the heavy console output.
    std::ios::sync_with_stdio(false);
    CLI::App app{
        "vostrel-sim: runs the Vostrel robot-and-crowd simulation headless, without an "
        "ORB, on a simulated clock. The console shows what the component prints."};
    Options o;
    // A default-constructed configuration, used only to show the default field file in the help.
    const Configuration defaults;
    app.add_option(
        "--field", o.field,
        "Environment file (default: the FieldDataFile parameter, " + defaults.FieldDataFile + ")");
    app.add_option("--set", o.sets,
                   "Set a parameter, KEY=VALUE; repeatable; any of the 31 "
                   "component parameters (e.g. --set simulate_skip=2)");
    app.add_option("--config", o.configFile,
                   "Component configuration file with conf.default.KEY: VALUE lines ('#' "
                   "comments); unknown keys are errors; read before --set. A relative "
                   "FieldDataFile in it is looked for next to it when not in the working "
                   "directory")
        ->check(CLI::ExistingFile);
    app.add_option("--cycles", o.cycles, "Number of cycles to run")
        ->capture_default_str()
        ->check(vostrel::countRange());
    app.add_option("--period", o.period,
                   "Milliseconds per cycle: the simulated clock advances exactly this much")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1000000u));
    app.add_flag("--realtime", o.realtime,
                 "Run on the real clock, sleeping to the period, instead of the simulated one");
    app.add_option("--seed", o.seed,
                   "Seed of the random sequence (default: calendar time, "
                   "printed so that the run can be repeated)");
    auto* velocity = app.add_option("--velocity", o.velocity,
                                    "A constant command VX,VA (m/s, rad/s) sent before the "
                                    "first cycle")
                         ->delimiter(',')
                         ->expected(2);
    app.add_option("--commands", o.commandsFile,
                   "Command file: lines CYCLE VX VA; each is delivered as a new sample at "
                   "that cycle")
        ->check(CLI::ExistingFile)
        ->excludes(velocity);
    app.add_option("--output", o.outputFile,
                   "Write the five port samples of every cycle as JSON lines to this file");
    app.add_option("--metrics", o.metricsFile,
                   "Print the run's metrics at the end and write them to this file as JSON");
    app.add_option("--frames", o.framesDir,
                   "Write the display image of every cycle as a PNG named by its step (000001.png "
                   "for the first) into this directory");
    app.add_flag("--window", o.window, "Show the live window when a display is reachable");
    app.add_flag("--check", o.check,
                 "Load the environment and build its spatial network as activation does, print "
                 "what it prints, and exit: 0 when the file loaded without error, 1 when it "
                 "could not be read, held nothing or had an error (then a FILE:LINE:COLUMN: "
                 "line names the place)");
    app.add_flag("--no-images", o.noImages,
                 "Do not write the spatial network's debug images (Images/*.png), which a run "
                 "writes by default");
    app.add_flag("--images", o.images,
                 "With --check: write the spatial network's debug images (Images/*.png) too");
    app.add_option("--picture", o.picture,
                   "With --check: draw the environment into this PNG file (walls, entrances, "
                   "exits, points, seats, queues, subareas and their links, the robot's start, "
                   "legend and scale)")
        ->type_name("PNG");
    addPictureOptions(app, o, "--window, --frames, --gif",
                      "Print nothing on the console (for benchmarks)",
                      "cycle / total, simulated time, persons, cycles per second, time left");
    app.add_option("--serve", o.serve,
                   "Serve the live view in a browser at [ADDR:]PORT (address 127.0.0.1 unless "
                   "given; port 0: any free one, printed); best with --realtime")
        ->check([](const std::string& text) {
            std::string error;
            return parseServeAddress(text, error) ? std::string() : error;
        });
    app.add_option("--threads", o.threads,
                   "Threads of the run at most, for the crowd's pass and the laser's wall cast "
                   "(default: the machine's " +
                       std::to_string(CrowdThreads::machineCores()) +
                       " cores); results are the same for every count")
        ->check(CLI::Range(1, 1024));
    app.add_option("--threads-from", o.threadsFrom,
                   "Persons from which the crowd takes helper threads; a smaller crowd steps "
                   "on one thread, where a second one costs more CPU than it saves time "
                   "(0: always)")
        ->capture_default_str();
    addGoalOptions(app, o.goal, o.maxSeconds, o.stopOnCollision);
    // Returns an exit code when the program should stop here, for example after help or a parse
    // error.
    if (const auto code = vostrel::parseCommandLine(app, argc, argv)) return *code;
    if (o.maxSeconds > 0) o.cycles = cyclesFor(o.maxSeconds, o.period);

    Configuration config;
    // Builds the final configuration from the config file, the --set pairs and --field. It returns
    // false on any error, which gives exit code 1.
    if (!configureRun(o.configFile, o.sets, o.field, "vostrel-sim", config, o.fieldFolders,
                      std::cerr))
        return 1;
    // Checked after configuration, so configuration errors are reported first.
    if (!o.picture.empty() && !o.check) {
        std::cerr << "vostrel-sim: --picture needs --check\n";
        return 1;
    }
    if (o.check) return check(o, config);
    return run(o, config);
}
