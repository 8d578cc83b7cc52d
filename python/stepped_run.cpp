/*
 * Drives one simulation cycle per call on a simulated clock and keeps what a caller needs between
 * calls. The constructor checks the period and calls reset. reset either builds a new
 * SimulationRun on a fresh clock or deactivates the current one. activate then captures the
 * console text, sets up the metrics and the person ids, and records what the robot sees before any
 * cycle. step advances the clock, runs one cycle and feeds the metrics. A failure sets stopped_,
 * which blocks step and render until the next reset.
 */
#include "python/stepped_run.hpp"

#include <stdexcept>

#include "app/run_recorder.hpp"
#include "robot/velocity_command.hpp"
#include "sim/layer_settings.hpp"

namespace vostrel {

void applySettings(Configuration& config,
                   const std::vector<std::pair<std::string, std::string>>& settings) {
    for (const auto& [key, text] : settings) {
        std::string error;
        // Settings apply in order. When one fails, the settings before it are already written into
        // config.
        if (!setParameter(config, key, text, error)) throw SettingError(error);
    }
}

SteppedRun::SteppedRun(Configuration config, std::uint32_t periodMs, std::uint32_t seed,
                       int threads)
    : config_(std::move(config)), period_(periodMs), threads_(threads) {
    // A period of 0 would leave the clock standing still and give the metrics a cycle length of
    // zero.
    if (period_ == 0) throw SettingError("period_ms must be at least 1");
    reset(seed);
}

SteppedRun::~SteppedRun() = default;

void SteppedRun::reset(std::optional<std::uint32_t> seed) {
    if (seed) {  // always at construction
        // A new run: the constructor prints the banner, which belongs to what activation says.
        run_.reset();
        clock_ = std::make_unique<SimulatedClock>(0);
        activationBuffer_.str({});
        console_.rdbuf(&activationBuffer_);
        RunOptions options;
        options.threads = threads_;
        run_ = std::make_unique<SimulationRun>(*clock_, steady_, quiet_, console_, *seed,
                                               std::move(options));
    } else {
        // The same run is deactivated when it is still active (after a failed step it is not) and
        // then activated again, so its random sequence and clock carry on.
        if (run_->active()) run_->deactivate();
        activationBuffer_.str({});
        console_.rdbuf(&activationBuffer_);
    }
    activate();
}

void SteppedRun::activate() {
    // Clearing stopped_ first lets a run that stopped in step take steps again after this
    // activation.
    stopped_.clear();
    metrics_.reset();
    ids_.clear();
    ++activations_;
    try {
        run_->activate(config_);
    } catch (const std::exception& e) {
        // The console is detached before the buffer is read, and the reason is kept in stopped_ so
        // that later step calls report it.
        console_.rdbuf(nullptr);
        activationConsole_ = activationBuffer_.str();
        stopped_ = std::string("activation stopped: ") + e.what();
        throw std::runtime_error(stopped_);
    }
    console_.rdbuf(nullptr);  // the cycles' console lines are not wanted
    activationConsole_ = activationBuffer_.str();
    // The text is already copied out, so the buffer is emptied for the next activation.
    activationBuffer_.str({});
    // A failed environment load does not throw from activate; it is detected here, and the
    // loader's lines travel in the message.
    if (!run_->environmentLoaded()) {
        stopped_ = "the environment file " + config_.FieldDataFile + " did not load";
        throw FieldError(stopped_ + ":\n" + activationConsole_);
    }
    MeasureOptions measure;
    measure.personRadius = config_.range_person_radius;
    // The period in seconds, e.g. 50 ms gives 0.05.
    measure.periodS = period_ / 1000.0;
    metrics_.emplace(run_->environment().walls.all(), measure);
    // Read before observeActivation, so personIds() matches initial_'s person order from the
    // start.
    ids_ = vostrel::personIds(*run_);
    observeActivation();
}

// The run writes its outputs in its cycles only. The scan here takes its noise from a copy of
// the random sequence, so that the run's own draws stay those of vostrel-sim.
void SteppedRun::observeActivation() {
    const Pose2D pose = run_->robotPose();
    const TimeStamp stamp = stampOf(clock_->now());
    initial_.robotState = {stamp, pose};
    initial_.robotVelocity = {stamp, {}};  // at rest
    writePersonOutputs(run_->crowd()->persons(), pose, config_.following_target_id, stamp,
                       initial_);
    RangeSensor sensor(rangeSensorSettings(config_));
    CRandom noise = run_->random();
    const std::vector<Vec2> persons(initial_.persons.data.begin(), initial_.persons.data.end());
    sensor.scan(pose, run_->environment().walls.all(), persons, config_.range_person_radius, noise);
    initial_.rangeData.tm = stamp;
    sensor.fill(initial_.rangeData.data);
}

void SteppedRun::checkCommand(double vx, double va) const {
    if (!run_->acceptsCommand(VelocityCommand{vx, 0.0, va})) {
        std::ostringstream text;
        text << "the robot cannot take the command vx=" << vx << ", va=" << va
             << ": both values and the wheel speeds they give must be finite";
        throw CommandError(text.str());
    }
}

void SteppedRun::step(double vx, double va) {
    // Checked before the command, so a stopped run reports why it stopped rather than a command
    // error.
    if (!stopped_.empty()) throw std::runtime_error(stopped_ + "; reset() starts a new run");
    checkCommand(vx, va);
    clock_->advance(period_);
    try {
        run_->execute(config_, VelocityCommand{vx, 0.0, va});
    } catch (const std::exception& e) {
        stopped_ = "cycle " + std::to_string(run_->stepCount()) + " stopped the run: " + e.what();
        // The metrics record how the run ended before the exception leaves, so metrics() still
        // describes this run afterwards.
        metrics_->end(Termination::CrowdStepFailed);
        run_->deactivate();
        throw std::runtime_error(stopped_);
    }
    // Read again after every cycle so that personIds() follows the order of the new outputs.
    ids_ = vostrel::personIds(*run_);
    metrics_->addCycle(run_->outputs(), ids_);
}

double SteppedRun::time() const {
    // step advances the clock by periodMs, so ticks are milliseconds, hence the division by 1000.
    return static_cast<double>(clock_->now() - run_->startTick()) / 1000.0;
}

std::vector<std::string> SteppedRun::warnings() const {
    std::vector<std::string> lines;
    std::istringstream in(activationConsole_);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Warning: ", 0) == 0) lines.push_back(line);
    return lines;
}

nlohmann::json SteppedRun::metrics() const {
    // metrics_ is empty only when an activation threw before the metrics were set up; that case
    // gives an empty object.
    return metrics_ ? metrics_->json() : nlohmann::json::object();
}

const cv::Mat& SteppedRun::render(bool annotate) {
    // A run that failed a cycle was deactivated, so this reports stopped_'s reason.
    if (!run_->active()) throw std::runtime_error(stopped_ + "; reset() starts a new run");
    Picture& picture = pictures_[annotate ? 1 : 0];
    // A display started during an earlier activation is replaced. The plain and the annotated
    // picture are kept apart, so alternating between them does not restart either one.
    if (!picture.display || picture.activation != activations_) {
        WindowOptions offScreen;
        offScreen.show = false;
        picture.display =
            std::make_unique<RunDisplay>(RunDisplayOptions{offScreen, {annotate, 0.0}}, quiet_);
        picture.display->starting(*run_, config_);
        picture.activation = activations_;
    }
    picture.display->cycleReady(*run_, config_);
    return picture.display->window()->image();
}

}  // namespace vostrel
