#pragma once

#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "app/run_measures.hpp"
#include "sim/run_observer.hpp"
#include "sim/simulation_run.hpp"

namespace vostrel {

// What both vostrel-sim and the component process record of every cycle, as an observer of the
// run: the five samples as one JSON line each (the format of --output) and the run's measures.
// No line follows one that could not be written; the measuring goes on.
class CycleRecorder : public RunObserver {
  public:
    // output: where the lines go, none for no lines; measure: how to measure, none for not at all.
    CycleRecorder(std::ostream* output, std::optional<MeasureOptions> measure)
        : output_(output), options_(std::move(measure)) {}

    void cycleReady(const SimulationRun& run, const Configuration&) override { record(run); }
    void record(const SimulationRun& run);

    bool outputFailed() const { return outputFailed_; }
    // How the run ends at the cycle recorded last, if it does (the goal task's reason).
    const std::optional<Termination>& endedAt() const { return endedAt_; }
    // The measures of this run so far, made for run's walls when no cycle has been measured
    // yet; null when nothing is measured.
    RunMeasures* measures(const SimulationRun& run);
    const RunMeasures* measured() const { return measures_ ? &*measures_ : nullptr; }
    // Starts the measures afresh at the next cycle (a new activation).
    void forgetMeasures() {
        measures_.reset();
        endedAt_.reset();
    }

  private:
    std::ostream* output_;
    bool outputFailed_ = false;
    std::optional<MeasureOptions> options_;
    std::optional<RunMeasures> measures_;
    std::optional<Termination> endedAt_;
};

// Records a run of the component process for a batch driver: every cycle's five samples as
// JSON lines (the format of vostrel-sim's --output) and, when the run ends, its metrics as one
// JSON object. Either file may be left out. When the goal task ends the run (goal reached, a
// collision), the file METRICS.end is written with the reason, for the driver that ticks the
// run to stop; later cycles are not measured. A write that fails is said on the console, and
// the metrics then carry kOutputErrorKey with the reason. Attached to a run as its observer.
class RunRecorder final : public RunObserver {
  public:
    RunRecorder(std::string outputPath, std::string metricsPath, MeasureOptions options = {});

    void cycleReady(const SimulationRun& run, const Configuration&) override { cycle(run); }
    void stopped(const SimulationRun&) override { finish(); }

    // After every completed cycle.
    void cycle(const SimulationRun& run);
    // At deactivation, while the run's environment is still there.
    void finish();

    static constexpr const char* kOutputErrorKey = "output_error";

  private:
    void failOutput();

    std::string outputPath_;
    std::string outputError_;
    std::string metricsPath_;
    std::ofstream output_;
    MeasureOptions options_;
    CycleRecorder cycles_;
};

// The ids of the run's persons in the order of its outputs.
std::vector<std::int32_t> personIds(const SimulationRun& run);

// The file a recorder writes when the goal task ends the run.
inline std::string endMarkOf(const std::string& metricsPath) {
    return metricsPath + ".end";
}

}  // namespace vostrel
