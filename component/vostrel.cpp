/*
 * Implements the simulation component: its constructor reads process-level settings for the clock,
 * seed, display, threads and web view, and builds the run that owns the simulation. onInitialize
 * registers one in-port, five out-ports and three service providers, and binds every entry of the
 * parameter table into config_. onActivated checks size ceilings and then builds the run with a
 * cancel test, which can abandon activation. onExecute passes at most one new velocity command per
 * cycle to the run. The run then calls writeOutputs through its publisher to put the cycle's
 * results on the out-ports.
 */
#include "component/vostrel.hpp"

#include <cstdlib>
#include <iostream>
#include <vector>

#include "component/wire_records.hpp"
#include "display/debug_image_writer.hpp"
#include "display/run_display.hpp"
#include "sim/field_file.hpp"
#include "sim/parameter_constraints.hpp"

namespace {

using vostrel::Configuration;
using vostrel::Parameter;

// Reads vostrel.threads and vostrel.helper_cpus from the manager's configuration. An invalid CPU
// list only prints an error and leaves helperCpus at its default.
vostrel::RunOptions runOptions(RTC::Manager* manager) {
    vostrel::RunOptions options;
    options.debugImages = std::make_shared<vostrel::DebugImageWriter>();
    options.threads = vostrel::CrowdThreads::countFromText(
        manager->getConfig().getProperty("vostrel.threads", ""), "vostrel.threads", std::cerr);
    const std::string helperCpus = manager->getConfig().getProperty("vostrel.helper_cpus", "");
    if (!helperCpus.empty()) {
        if (auto cpus = vostrel::parseCpuList(helperCpus))
            options.helperCpus = std::move(*cpus);
        else
            std::cerr << "Error: vostrel.helper_cpus '" << helperCpus
                      << "' is not a CPU list such as 0-3,6; the helpers stay where they start."
                      << std::endl;
    }
    return options;
}

// Display settings outside the component's parameters: rtc.conf keys of this process.
std::unique_ptr<vostrel::RunDisplay> displayOf(RTC::Manager* manager) {
    vostrel::RunDisplayOptions options;
    const coil::Properties& conf = manager->getConfig();
    const std::string window = conf.getProperty("vostrel.display.window", "YES");
    options.window.show = window == "YES" || window == "yes" || window == "1";
    options.window.frameDirectory = conf.getProperty("vostrel.display.frames", "");
    options.annotation =
        vostrel::annotationOptions(conf.getProperty("vostrel.display.annotate", "NO"),
                                   conf.getProperty("vostrel.display.trails", "0"), std::cerr);
    // Batch runs without window or frames skip the drawing altogether.
    const std::string display = conf.getProperty("vostrel.display", "YES");
    // Options are read even when drawing is off. With a null display, no display observer is added
    // to the run.
    if (display == "NO" || display == "no" || display == "0") return nullptr;
    return std::make_unique<vostrel::RunDisplay>(std::move(options), std::cerr);
}

// atof gives 0 when the context rate is missing or not a number.
vostrel::CycleClock cycleClock(RTC::Manager* manager) {
    const coil::Properties& conf = manager->getConfig();
    return vostrel::CycleClock(
        conf.getProperty("vostrel.clock"), conf.getProperty("vostrel.clock.step_ms"),
        std::atof(conf.getProperty("exec_cxt.periodic.rate").c_str()), std::cerr);
}

// p.field holds a member pointer of one of several types. std::get throws std::bad_variant_access
// if T differs from the type actually stored, so the switch in onInitialize must match the table.
template <class T>
void bind(RTC::DataFlowComponentBase& c, const Parameter& p, Configuration& config) {
    c.bindParameter(p.key, config.*std::get<T Configuration::*>(p.field), p.defaultText);
}

}  // namespace

// run_ takes clock_, realClock_ and seed_.seed, and the services take run_. Members are built in
// their class declaration order, so those members must be declared before the ones that use them.
Vostrel::Vostrel(RTC::Manager* manager, std::unique_ptr<vostrel::RunObserver> recorder)
    : RTC::DataFlowComponentBase(manager),
      clock_(cycleClock(manager)),
      seed_(vostrel::SeedChoice::from(manager->getConfig().getProperty("vostrel.seed", ""),
                                      vostrel::calendarSeed())),
      display_(displayOf(manager)),
      recorder_(std::move(recorder)),
      run_(clock_, realClock_, std::cout, std::cerr, seed_.seed, runOptions(manager)),
      commandPort_("robotControlInfo", commandIn_),
      rangePort_("rangedata", rangeOut_),
      statePort_("robot_state", stateOut_),
      velocityPort_("robot_velocity", velocityOut_),
      personsPort_("persons", personsOut_),
      peoplePort_("peopledata", peopleOut_),
      absoluteMapPort_("AbsoluteMapService"),
      relativeMapPort_("RelativeMapService"),
      areaInfoPort_("AreaInfoService"),
      absoluteMapService_(run_),
      relativeMapService_(run_),
      areaInfoService_(run_, clock_) {
    // The run calls this during execute, on the execution thread, with each cycle's outputs.
    run_.setPublisher([this](const vostrel::CycleOutputs& o) { writeOutputs(o); });
    if (display_) run_.addObserver(*display_);
    if (recorder_) run_.addObserver(*recorder_);
    std::cerr << seed_.line << std::flush;  // after the banner, which the run printed
    const coil::Properties& conf = manager->getConfig();
    // The web port defaults to the text "0".
    view_ = vostrel::openRunView(run_, conf.getProperty(vostrel::kWebAddressKey, ""),
                                 conf.getProperty(vostrel::kWebPortKey, "0"), std::cerr, "vostrel");
}

Vostrel::~Vostrel() = default;

RTC::ReturnCode_t Vostrel::onInitialize() {
    addInPort("robotControlInfo", commandPort_);
    addOutPort("rangedata", rangePort_);
    addOutPort("robot_state", statePort_);
    addOutPort("robot_velocity", velocityPort_);
    addOutPort("persons", personsPort_);
    addOutPort("peopledata", peoplePort_);

    absoluteMapPort_.registerProvider("AbsoluteMapService", "MRFC::AbsoluteMapService",
                                      absoluteMapService_);
    relativeMapPort_.registerProvider("RelativeMapService", "MRFC::RelativeMapService",
                                      relativeMapService_);
    areaInfoPort_.registerProvider("AreaInfoService", "ZYK::AreaInfoService", areaInfoService_);
    addPort(absoluteMapPort_);
    addPort(relativeMapPort_);
    addPort(areaInfoPort_);

    // Each parameter is bound to its member of config_ by type. Int and Long parameters both bind
    // as std::int32_t.
    for (const Parameter& p : vostrel::parameters()) {
        switch (p.type) {
            case vostrel::ParameterType::String:
                bind<std::string>(*this, p, config_);
                break;
            case vostrel::ParameterType::Double:
                bind<double>(*this, p, config_);
                break;
            case vostrel::ParameterType::Int:
            case vostrel::ParameterType::Long:
                bind<std::int32_t>(*this, p, config_);
                break;
        }
    }
    // A relative FieldDataFile may lie next to the configuration file that names it.
    run_.setFieldFolders(vostrel::foldersOf(getProperties().getProperty("config_file")));
    return RTC::RTC_OK;
}

RTC::ReturnCode_t Vostrel::onActivated(RTC::UniqueId) {
    // Before anything is built: a size that large would exhaust the memory.
    if (const std::string why = vostrel::settingAboveCeiling(config_); !why.empty()) {
        std::cerr << "Activation refused: " << why << "." << std::endl;
        return RTC::RTC_ERROR;
    }
    try {
        // activationAbandoned is the cancel test. When the build is cancelled, run_ throws
        // BuildCancelled, and activation then fails without the component becoming active.
        run_.activate(config_, [this] { return activationAbandoned(); });
    } catch (const vostrel::BuildCancelled&) {
        std::cerr << "Activation abandoned: the spatial network was not built within the "
                     "activation time limit (exec_cxt.activation_timeout)."
                  << std::endl;
        return RTC::RTC_ERROR;
    }
    std::cout.flush();
    return RTC::RTC_OK;
}

RTC::ReturnCode_t Vostrel::onExecute(RTC::UniqueId) {
    std::optional<vostrel::VelocityCommand> command;
    // A command is passed only when a new sample arrived; otherwise the optional stays empty and
    // the run gets no command this cycle.
    if (commandPort_.isNew()) {
        commandPort_.read();
        command =
            vostrel::VelocityCommand{commandIn_.data.vx, commandIn_.data.vy, commandIn_.data.va};
    }
    // Starts the cycle clock before the step, so the step runs against this cycle's time.
    clock_.startCycle();
    // An error of the crowd step leaves here and sends the component to its error state.
    run_.execute(config_, command, commandPort_.lastOrigin());
    std::cout.flush();  // the console is the log: lines must reach a file or pipe at once
    return RTC::RTC_OK;
}

// Copies each output into its wire record and writes it, in a fixed order: state, velocity,
// persons, people, range.
void Vostrel::writeOutputs(const vostrel::CycleOutputs& o) {
    vostrel::wire::copy(o.robotState, stateOut_);
    statePort_.write();
    vostrel::wire::copy(o.robotVelocity, velocityOut_);
    velocityPort_.write();
    vostrel::wire::copy(o.persons, personsOut_);
    personsPort_.write();
    vostrel::wire::copy(o.peopleData, peopleOut_);
    peoplePort_.write();
    vostrel::wire::copy(o.rangeData, rangeOut_);
    rangePort_.write();
}

RTC::ReturnCode_t Vostrel::onDeactivated(RTC::UniqueId) {
    run_.deactivate();
    std::cout.flush();
    return RTC::RTC_OK;
}

// C linkage keeps this entry point's name unmangled, so it can be found by name when the module is
// loaded.
extern "C" void VostrelInit(RTC::Manager* manager) {
    registerVostrel(manager, RTC::Create<Vostrel>);
}

// The creator is a parameter so callers can register another construction function, while deletion
// always uses Delete<Vostrel>. keys points into the strings held by profile, which stay alive
// while properties is built.
void registerVostrel(RTC::Manager* manager, RTC::RtcNewFunc create) {
    const std::vector<std::string>& profile = vostrel::componentProfile();
    std::vector<const char*> keys;
    keys.reserve(profile.size());
    for (const std::string& s : profile) keys.push_back(s.c_str());
    coil::Properties properties(keys.data());
    manager->registerFactory(properties, create, RTC::Delete<Vostrel>);
}
