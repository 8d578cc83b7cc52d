#pragma once

#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "app/run_measures.hpp"
#include "sim/simulation_run.hpp"

namespace vostrel {

// Records a run of the component process for a batch driver: every cycle's five samples as
// JSON lines (the format of vostrel-sim's --output) and, when the run ends, its metrics as one
// JSON object. Either file may be left out. When the goal task ends the run (goal reached, a
// collision), the file METRICS.end is written with the reason, for the driver that ticks the
// run to stop; later cycles are not measured. A write that fails is said on the console, and
// the metrics then carry kOutputErrorKey with the reason.
class RunRecorder {
  public:
    RunRecorder(std::string outputPath, std::string metricsPath, MeasureOptions options = {})
        : outputPath_(std::move(outputPath)),
          metricsPath_(std::move(metricsPath)),
          options_(std::move(options)) {}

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
    std::optional<RunMeasures> metrics_;
};

// The ids of the run's persons in the order of its outputs.
std::vector<std::int32_t> personIds(const SimulationRun& run);

// The file a recorder writes when the goal task ends the run.
inline std::string endMarkOf(const std::string& metricsPath) {
    return metricsPath + ".end";
}

}  // namespace vostrel
