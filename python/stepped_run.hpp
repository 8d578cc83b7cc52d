#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "app/run_measures.hpp"
#include "display/run_display.hpp"
#include "platform/clock.hpp"
#include "sim/configuration.hpp"
#include "sim/simulation_run.hpp"

namespace vostrel {

// A run driven one cycle per call on a simulated clock, the way vostrel-sim drives it, with
// nothing on the console: the same seed and commands give the same outputs bit for bit. What
// activation prints is kept for the caller (warnings, loader errors). Every call belongs to one
// thread at a time; different runs may step on different threads at once.
class SteppedRun {
  public:
    // Activates at once. Throws SettingError, FieldError or std::runtime_error (the warm-up).
    // threads: the run's own at most (0: the machine's cores).
    SteppedRun(Configuration config, std::uint32_t periodMs, std::uint32_t seed, int threads = 0);
    ~SteppedRun();
    SteppedRun(const SteppedRun&) = delete;
    SteppedRun& operator=(const SteppedRun&) = delete;

    // A fresh activation. With a seed: the run of that seed from the start, on a clock at 0,
    // as a new vostrel-sim process would make it; without: the random sequence and the clock
    // run on, as when the component is activated again.
    void reset(std::optional<std::uint32_t> seed);

    // Throws CommandError unless the robot can take this command (finite, with finite wheel
    // speeds).
    void checkCommand(double vx, double va) const;
    // One cycle with this command in force. Throws CommandError for a command the robot
    // cannot take, and std::runtime_error when the crowd step fails (the run then stays
    // stopped until reset).
    void step(double vx, double va);

    const SimulationRun& run() const { return *run_; }
    // The last cycle's outputs; before the first, what the robot sees at activation.
    const CycleOutputs& outputs() const {
        return run_->stepCount() == 0 ? initial_ : run_->outputs();
    }
    const Configuration& config() const { return config_; }
    std::uint32_t seed() const { return run_->seed(); }
    double time() const;  // seconds since activation, on the simulated clock
    // The persons' ids in the order of the outputs.
    const std::vector<std::int32_t>& personIds() const { return ids_; }
    // What the last activation printed: banner, loader and network lines, warnings.
    const std::string& activationConsole() const { return activationConsole_; }
    // The "Warning: " lines among them.
    std::vector<std::string> warnings() const;

    // The metrics object that vostrel-sim --metrics writes for the same cycles.
    nlohmann::json metrics() const;
    // The display's picture of the current cycle, blue-green-red.
    const cv::Mat& render(bool annotate);

  private:
    void activate();
    void observeActivation();

    Configuration config_;
    std::uint32_t period_;
    int threads_;
    std::unique_ptr<SimulatedClock> clock_;
    SteadyClock steady_;
    std::stringbuf activationBuffer_;
    std::ostream quiet_{nullptr};  // no buffer: swallows everything, cheaply
    std::ostream console_{nullptr};
    std::unique_ptr<SimulationRun> run_;
    std::string activationConsole_;
    CycleOutputs initial_;
    std::optional<RunMeasures> metrics_;
    std::vector<std::int32_t> ids_;
    std::string stopped_;  // why the run stopped, empty while it runs
    // The plain and the annotated picture, each opened at the first render after an activation.
    struct Picture {
        std::unique_ptr<RunDisplay> display;
        std::uint64_t activation = 0;
    };
    Picture pictures_[2];
    std::uint64_t activations_ = 0;
};

// A setting that is unknown or of the wrong type; the message names the key.
struct SettingError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
// A command the robot cannot take.
struct CommandError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
// An environment file that did not load; the message holds the loader's lines.
struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Applies KEY=TEXT settings in order as vostrel-sim's --set does; throws SettingError.
void applySettings(Configuration& config,
                   const std::vector<std::pair<std::string, std::string>>& settings);

}  // namespace vostrel
