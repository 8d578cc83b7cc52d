#include "app/run_recorder.hpp"

#include <iostream>

#include "app/metrics_report.hpp"
#include "app/output_json.hpp"

namespace vostrel {

std::vector<std::int32_t> personIds(const SimulationRun& run) {
    std::vector<std::int32_t> ids;
    if (const Crowd* crowd = run.crowd()) {
        ids.reserve(crowd->persons().size());
        for (const Person& p : crowd->persons()) ids.push_back(p.id);
    }
    return ids;
}

void CycleRecorder::record(const SimulationRun& run) {
    if (output_ != nullptr && !outputFailed_ && !(*output_ << toJson(run.outputs()).dump() << '\n'))
        outputFailed_ = true;
    if (RunMeasures* m = measures(run)) endedAt_ = m->addCycle(run.outputs(), personIds(run));
}

RunMeasures* CycleRecorder::measures(const SimulationRun& run) {
    if (!options_) return nullptr;
    if (!measures_) measures_.emplace(run.environment().walls.all(), *options_);
    return &*measures_;
}

RunRecorder::RunRecorder(std::string outputPath, std::string metricsPath, MeasureOptions options)
    : outputPath_(std::move(outputPath)),
      metricsPath_(std::move(metricsPath)),
      options_(options),
      cycles_(outputPath_.empty() ? nullptr : &output_,
              metricsPath_.empty() ? std::nullopt : std::optional(options)) {}

void RunRecorder::cycle(const SimulationRun& run) {
    // Opened with the first cycle, so that a run that never cycles leaves no empty file.
    if (!outputPath_.empty() && !output_.is_open() && outputError_.empty())
        output_.open(outputPath_);
    const RunMeasures* m = cycles_.measures(run);
    const bool ended = m != nullptr && m->ended().has_value();
    cycles_.record(run);
    // Said once: a full disk would otherwise fill the console every cycle.
    if (cycles_.outputFailed() && outputError_.empty()) failOutput();
    if (const auto& why = cycles_.endedAt(); why && !ended)
        std::ofstream(endMarkOf(metricsPath_)) << terminationName(*why) << '\n';
}

void RunRecorder::failOutput() {
    outputError_ = "cannot write " + outputPath_;
    std::cerr << "vostrel.output: " << outputError_ << "\n";
}

void RunRecorder::finish() {
    // The reader looks at the files once the run has ended: everything must be there.
    if (output_.is_open() && outputError_.empty() && !output_.flush()) failOutput();
    if (metricsPath_.empty()) return;
    nlohmann::json json = RunMeasures({}, options_).json();
    if (const RunMeasures* m = cycles_.measured()) json = m->json();
    cycles_.forgetMeasures();
    // The driver that reads the metrics learns here that the outputs are incomplete.
    if (!outputError_.empty()) json[kOutputErrorKey] = outputError_;
    std::ofstream out(metricsPath_);
    if (!(out << json.dump(2) << '\n' << std::flush))
        std::cerr << "vostrel.metrics: cannot write " << metricsPath_ << "\n";
}

}  // namespace vostrel
