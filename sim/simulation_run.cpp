/*
 * Drives one simulation run through activation, cycles and deactivation. activate loads the world,
 * builds the spatial network, places the robot, creates the crowd and both maps, warms up the
 * crowd and starts the statistics; execute then applies a command, moves robot and crowd, casts
 * and scans the laser, writes the port samples and refreshes the local map; deactivate prints the
 * summary. The crowd pointer doubles as the active flag. Data read from other threads (the served
 * world and populations, the global map, the local map) is only written under its own lock.
 */
#include "sim/simulation_run.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <ostream>

#include "environment/field_data.hpp"
#include "environment/spatial_network_builder.hpp"
#include "maps/absolute_map.hpp"
#include "maps/relative_map.hpp"
#include "sim/field_file.hpp"
#include "sim/layer_settings.hpp"
#include "sim/parameter_constraints.hpp"

namespace vostrel {

namespace {

constexpr const char* kBanner =
    "------------------------------------------------------------\n"
    "  Vostrel Component (Ver. 3rd February 2012)\n"
    "------------------------------------------------------------\n\n";
constexpr const char* kStartInitialization =
    "- Start Initialization -------------------------------------\n";
constexpr const char* kFinishInitialization =
    "\n- Finish Initialization ------------------------------------\n\n";

}  // namespace

SimulationRun::SimulationRun(Clock& clock, Clock& statsClock, std::ostream& out, std::ostream& err,
                             std::uint32_t seed, RunOptions options)
    : clock_(clock),
      statsClock_(statsClock),
      out_(out),
      err_(err),
      options_(std::move(options)),
      threads_(options_.threads, options_.threadsFrom, options_.helperCpus),
      world_(std::make_shared<const World>()),
      state_(seed),
      seed_(seed) {
    // Printed once per run object, not per activation.
    err_ << kBanner;
}

SimulationRun::~SimulationRun() = default;

void SimulationRun::activate(const Configuration& config, CancelCheck cancelled) {
    err_ << kStartInitialization;
    stepCount_ = 0;
    // Without a crowd the run counts as inactive until activation gets through, so an activation
    // that throws leaves execute doing nothing.
    crowd_.reset();
    {
        std::lock_guard lock(areasLock_);
        // Readers see no areas until serveAreas publishes the new world; the old world stays alive
        // for any reader that still holds it.
        servedWorld_.reset();
        servedPopulations_.clear();
    }
    auto world = std::make_shared<World>();
    {
        const FieldData field = loadFieldFile(config.FieldDataFile, options_.fieldFolders, err_);
        environmentLoaded_ = loadedCleanly(field);
        world->environment = field.environment();
        world->actions = field.actionTable();
    }
    // The world is published as const before the network is added; readers only reach it through
    // servedWorld_, which stays empty until serveAreas.
    world_ = world;
    state_.restart(world->environment);  // the run's first draws, straight after loading
    // A cancelled build throws out of here with the crowd still empty.
    world->subareas = buildNetwork(world->environment, std::move(cancelled));
    warnAboutSettings(config, world_->environment, err_);

    robot_.place(robotPlacement(config));
    sensor_ = RangeSensor(rangeSensorSettings(config));
    crowd_ = std::make_unique<Crowd>(
        *world_, state_, WalkingRates{config.walkingrate_mean, config.walkingrate_std_deviation},
        err_, &threads_);
    // The robot's pose sits in the run state so the crowd can see it; execute overwrites robots[0]
    // each cycle.
    state_.robots.push_back(robot_.pose());
    serveAreas();

    const LocalMapSettings local = localMapSettings(config, err_);
    localGrid_ = GridMap(local.width, local.height, local.scale);
    {
        std::lock_guard lock(localMapLock_);
        refreshRelativeMap(localMap_, localGrid_, cycleStamp_, robot_.pose());
        // Recording the revision lets the first cycle skip the cell copy if the robot has not
        // moved.
        copiedRevision_ = localGrid_.revision();
    }
    {
        const AbsoluteMapSettings global =
            absoluteMapSettings(config, world_->environment.walls, err_);
        std::lock_guard lock(globalMapLock_);
        buildAbsoluteMap(globalMap_, world_->environment.walls, global, cycleStamp_);
    }

    for (RunObserver* o : observers_) o->starting(*this, config);
    activationTick_ = clock_.now();
    // The drive is timed from the same tick that startTick reports.
    robot_.startDrive(driveSettings(config, err_), activationTick_);
    err_ << kFinishInitialization;

    preRun(config);
    // Served again because the warm-up has moved persons and changed the subarea counts.
    serveAreas();
    statistics_ = std::make_unique<CycleStatistics>(statsClock_);
    statistics_->start(CycleStatistics::kRunSlot);
    // This observe is the step 0 the observers see, taken after the warm-up.
    for (RunObserver* o : observers_) o->observe(*this, config);
}

SubareaList SimulationRun::buildNetwork(const Environment& environment, CancelCheck cancelled) {
    // Without entrances nobody can enter, so no network is built and the area readers see an empty
    // list.
    if (environment.entrances.empty()) return {};
    return buildSpatialNetwork(environment, err_, out_, options_.debugImages.get(),
                               std::move(cancelled));
}

void SimulationRun::serveAreas() {
    std::lock_guard lock(areasLock_);
    servedWorld_ = world_;
    servedPopulations_ = state_.populations;
}

void SimulationRun::preRun(const Configuration& config) {
    // Without entrances the wait below could only end at its step limit, so the warm-up is
    // skipped.
    if (config.simulate_skip == 0 || config.simulate_people == 0 ||
        world_->environment.entrances.empty())
        return;
    // Mode 2 with a target id waits for that person; any other case waits for the first person.
    const bool awaitsTarget = config.simulate_skip == 2 && config.following_target_id >= 1;
    for (int steps = 0;; ++steps) {
        const auto& persons = crowd_->persons();
        // The followed person ends the wait as soon as it is in, newest or not: when two
        // persons enter in one step, it is never the newest.
        const bool done =
            !persons.empty() &&
            (!awaitsTarget || std::any_of(persons.begin(), persons.end(), [&](const Person& p) {
                return p.id == config.following_target_id;
            }));
        if (done) break;
        if (steps == kMaxWarmUpSteps) {
            // A followed person who never comes (an id beyond those the run reaches).
            err_ << "Warm-up stopped after " << kMaxWarmUpSteps / 10
                 << " s of simulated time without reaching its goal.\n";
            break;
        }
        crowd_->step(0.1);
    }
}

void SimulationRun::execute(const Configuration& config,
                            const std::optional<VelocityCommand>& command,
                            std::string_view source) {
    if (!active()) return;
    ++stepCount_;
    out_ << "\n[ STEP " << stepCount_ << " ]\n";
    // The cycle slot times everything up to stats stop, observers included.
    statistics_->start(CycleStatistics::kCycleSlot);

    std::optional<VelocityCommand> accepted = command;
    if (accepted && !robot_.accepts(*accepted)) {
        refusals_.refuse(*accepted, source, clock_.now(), err_);
        // With the command dropped, update gets none and keeps the previous one.
        accepted.reset();
    }
    const Pose2D pose =
        robot_.update(accepted, clock_.now(), robotPlacement(config), state_.random);
    state_.robots[0] = pose;
    const std::span<const Segment> walls = world_->environment.walls.all();
    localGrid_.update(walls, pose);

    // The laser sees the walls from where the robot now stands whatever the persons do: a
    // helper casts at them while the crowd moves, when the crowd is large enough to keep
    // helpers busy anyway; whoever comes first casts.
    std::atomic<bool> cast{false};
    const auto castAtWalls = [&] {
        // The exchange lets exactly one of the helper and this thread cast, whichever gets there
        // first.
        if (!cast.exchange(true, std::memory_order_relaxed)) sensor_.castAtWalls(pose, walls);
    };
    CrowdThreads::Offer wallCast;  // closed on the way out, whatever happens
    const bool crowdMoves = config.simulate_people != 0;
    if (crowdMoves && threads_.helpsWith(crowd_->persons().size()))
        threads_.open(
            wallCast, [&](int) { castAtWalls(); }, 1);
    if (crowdMoves) {
        crowd_->advance(clock_.now(), crowdTimer_);
        std::lock_guard lock(areasLock_);
        // Copied right after the advance so the area readers see counts from the same step.
        servedPopulations_ = state_.populations;
    }
    castAtWalls();
    // An error raised in the helper's cast surfaces here on the run's thread.
    if (const std::exception_ptr error = wallCast.close()) std::rethrow_exception(error);

    // Stamped after the crowd has moved, so every sample of the cycle carries the same time.
    cycleStamp_ = stampOf(clock_.now());
    writeOutputs(config, pose);
    {
        std::lock_guard lock(localMapLock_);
        // A robot standing still leaves the grid as it was: the cells need no copy.
        refreshRelativeMap(localMap_, localGrid_, cycleStamp_, pose,
                           localGrid_.revision() != copiedRevision_);
        copiedRevision_ = localGrid_.revision();
    }
    for (RunObserver* o : observers_) o->cycleReady(*this, config);
    out_ << "Number of persons = " << static_cast<unsigned>(crowd_->persons().size()) << "\n";
    for (RunObserver* o : observers_) o->observe(*this, config);
    statistics_->stop(CycleStatistics::kCycleSlot);
}

void SimulationRun::writeOutputs(const Configuration& config, const Pose2D& pose) {
    CycleOutputs& o = outputs_;
    o.robotState = {cycleStamp_, pose};
    // The robot has no sideways speed, so the middle component is always 0.
    o.robotVelocity = {cycleStamp_, {robot_.speed(), 0.0, robot_.turnRate()}};

    writePersonOutputs(crowd_->persons(), pose, config.following_target_id, cycleStamp_, o);

    // The scan gets the persons' world positions through a buffer reused between cycles.
    personPositions_.assign(o.persons.data.begin(), o.persons.data.end());
    sensor_.scan(pose, world_->environment.walls.all(), personPositions_,
                 config.range_person_radius, state_.random);
    o.rangeData.tm = cycleStamp_;
    err_ << "\n";
    sensor_.fill(o.rangeData.data);
    err_ << "\n";
    // Published before the local map refresh, so the ports are written in the cycle's order.
    if (publish_) publish_(o);
}

void writePersonOutputs(const std::vector<Person>& persons, const Pose2D& pose,
                        std::int32_t followingTargetId, TimeStamp stamp, CycleOutputs& o) {
    o.persons.tm = stamp;
    o.persons.data.resize(persons.size());
    for (std::size_t i = 0; i < persons.size(); ++i) o.persons.data[i] = persons[i].position();

    o.peopleData.tm = stamp;
    // Stays -1 when the followed id is not in the crowd; otherwise it is the person's index in the
    // list, not its id.
    o.peopleData.id = -1;
    o.peopleData.person.resize(persons.size());
    const double c = std::cos(pose.heading);
    const double s = std::sin(pose.heading);
    for (std::size_t i = 0; i < persons.size(); ++i) {
        const Person& p = persons[i];
        if (p.id == followingTargetId) o.peopleData.id = static_cast<std::int32_t>(i);
        // The robot-frame velocity is the difference of two transformed points, so the translation
        // cancels and only the rotation remains.
        const Vec2 at = toRobotFrame(pose, p.position(), c, s);
        const Vec2 ahead = toRobotFrame(pose, p.position() + p.velocity(), c, s);
        o.peopleData.person[i] = {at.x, at.y, 0.0, {ahead.x - at.x, ahead.y - at.y, 0.0}};
    }
}

void SimulationRun::deactivate() {
    // Statistics exist only after a full activation, so a run that never got there prints no
    // summary.
    if (statistics_) {
        statistics_->stop(CycleStatistics::kRunSlot);
        statistics_->printSummary(out_);
    }
    // Observers are told before the crowd goes, so they can still read its last cycle.
    for (RunObserver* o : observers_) o->stopped(*this);
    statistics_.reset();
    crowd_.reset();
}

}  // namespace vostrel
