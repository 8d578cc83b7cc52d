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

void RunRecorder::cycle(const SimulationRun& run) {
    if (!outputPath_.empty() && outputError_.empty()) {
        if (!output_.is_open()) output_.open(outputPath_);
        // Said once: a full disk would otherwise fill the console every cycle.
        if (!(output_ << toJson(run.outputs()).dump() << '\n')) failOutput();
    }
    if (!metricsPath_.empty()) {
        if (!metrics_) metrics_.emplace(run.environment().walls.all(), options_);
        const bool ended = metrics_->ended().has_value();
        const auto why = metrics_->addCycle(run.outputs(), personIds(run));
        if (why && !ended) std::ofstream(endMarkOf(metricsPath_)) << terminationName(*why) << '\n';
    }
}

void RunRecorder::failOutput() {
    outputError_ = "cannot write " + outputPath_;
    std::cerr << "vostrel.output: " << outputError_ << "\n";
}

void RunRecorder::finish() {
    // The reader looks at the files once the run has ended: everything must be there.
    if (output_.is_open() && outputError_.empty() && !output_.flush()) failOutput();
    if (metricsPath_.empty()) return;
    nlohmann::json json = metrics_ ? metrics_->json() : RunMeasures({}, options_).json();
    metrics_.reset();
    // The driver that reads the metrics learns here that the outputs are incomplete.
    if (!outputError_.empty()) json[kOutputErrorKey] = outputError_;
    std::ofstream out(metricsPath_);
    if (!(out << json.dump(2) << '\n' << std::flush))
        std::cerr << "vostrel.metrics: cannot write " << metricsPath_ << "\n";
}

}  // namespace vostrel
