/*
 * Acts as a run observer that drives a SimulationWindow. starting opens a fresh window, adding an
 * AnnotationLayer when annotation is enabled. cycleReady copies the crowd into a reused
 * PersonDrawData buffer, builds a DisplayScene and draws one frame through the layer or directly.
 * stopped releases both. frameError_ keeps the first frame error seen, so it stays readable after
 * the window is gone.
 */
#include "display/run_display.hpp"

#include "display/display_settings_check.hpp"
#include "sim/simulation_run.hpp"

namespace vostrel {

RunDisplay::RunDisplay(RunDisplayOptions options, std::ostream& console)
    : options_(std::move(options)), console_(console) {}

RunDisplay::~RunDisplay() = default;

void RunDisplay::starting(const SimulationRun& run, const Configuration& config) {
    // Both are reset first, so a second start never keeps the previous run's window or trail.
    window_.reset();
    annotation_.reset();
    if (options_.annotation.enabled)
        annotation_ = std::make_unique<AnnotationLayer>(options_.annotation.trailSeconds);
    const Walls& walls = run.environment().walls;
    // Without an annotation layer bandFor is null, and null is what the settings and the window
    // receive.
    const auto bandFor = annotation_ ? &AnnotationLayer::bandHeight : nullptr;
    window_ = openSimulationWindow(walls, displaySettings(config, walls, bandFor, console_),
                                   options_.window, console_, bandFor);
    // Only the first error is kept; later windows and cycles never overwrite it.
    if (frameError_.empty()) frameError_ = window_->frameError();
}

void RunDisplay::cycleReady(const SimulationRun& run, const Configuration& config) {
    if (!window_) return;
    const std::vector<Person>& persons = run.crowd()->persons();
    // The buffer is resized rather than rebuilt, so its storage is reused from cycle to cycle.
    drawData_.resize(persons.size());
    for (std::size_t i = 0; i < persons.size(); ++i)
        drawData_[i] = {persons[i].position(), persons[i].velocity(), persons[i].id};
    DisplayScene scene;
    scene.rays = run.sensor().displayRays();
    scene.drawRays = config.display_range_data != 0;
    scene.walls = run.environment().walls.all();
    scene.robots = run.state().robots;
    scene.persons = drawData_;
    scene.followingTargetId = config.following_target_id;
    // A frame file is named by the step it shows.
    window_->numberNextFrame(static_cast<std::uint64_t>(run.stepCount()));
    if (annotation_)
        annotation_->displayStep(
            *window_, scene,
            {(run.clock().now() - run.startTick()) / 1000.0, run.stepCount(), run.seed()});
    else
        window_->displayStep(scene);
    if (frameError_.empty()) frameError_ = window_->frameError();
}

void RunDisplay::stopped(const SimulationRun&) {
    window_.reset();
    annotation_.reset();
}

}  // namespace vostrel
