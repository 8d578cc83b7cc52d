/*
 * Connects a SimulationRun to a ViewServer as the run's observer. open starts the server and only
 * then registers the view, so the run calls observe after activation and after every cycle, and
 * stopped at its end. observe republishes the environment whenever a run starts at step zero. Only
 * while a stream is open does it fill state_ from the run and offer it to the server's
 * LatestState; with no viewer, or when the offer fails, it marks the slot stale instead. stopped
 * fills a last state and finishes the stream with the end reason.
 */
#include "web/run_view.hpp"

#include <algorithm>
#include <ostream>

#include "web/view_json.hpp"

namespace vostrel {

namespace {

// Rays the page gets at most; a scan of hundreds only makes the fan solid.
constexpr std::size_t kMaxLaserRays = 180;

Tick tickOf(const TimeStamp& t) {
    // Milliseconds from seconds and nanoseconds: sec 2 and nsec 345678901 give 2345.
    return static_cast<Tick>(t.sec * 1000u + t.nsec / 1000000u);
}

}  // namespace

RunView::RunView(SimulationRun& run) : run_(run) {}

RunView::~RunView() {
    run_.removeObserver(*this);
}

std::unique_ptr<RunView> RunView::open(SimulationRun& run, const ServeAddress& address,
                                       std::ostream& console, std::string_view program) {
    // Built with new because the constructor is private.
    std::unique_ptr<RunView> view(new RunView(run));
    std::string error;
    if (!view->server_.start(address, error)) {
        console << program << ": live view: cannot listen on " << address.hostPort() << " ("
                << error << "); running without it\n";
        return nullptr;
    }
    ServeAddress bound = address;
    // Port 0 asks for any free port, so the printed URL uses the port the server actually bound.
    bound.port = view->server_.port();
    console << program << ": live view at " << bound.url() << "\n";
    if (!isLoopback(address.host))
        console << program << ": warning: the live view on " << bound.hostPort()
                << " has no authentication; anyone who can reach that address can watch\n";
    // Registered only after the server listens, so a view that failed to start never observes the
    // run.
    run.addObserver(*view);
    return view;
}

void RunView::observe(const SimulationRun& run, const Configuration& config) {
    // Step zero marks a newly activated run: a new run number, a new environment document, and
    // restart so open streams carry on with this run.
    if (run.stepCount() == 0) {
        ++runs_;
        // Empty subareas for a run without a crowd; static so the reference stays valid.
        static const SubareaList none;
        server_.setEnvironment(
            environmentJson(runs_, run.environment(), run.crowd() ? run.world().subareas : none));
        server_.states().restart();
        endReason_.clear();
    }
    followed_ = config.following_target_id;
    // With no stream open no state is built. passed marks the slot stale, so a viewer who joins
    // later waits for the next offer instead of getting an old state.
    if (server_.streams() == 0) {
        server_.states().passed();
        return;
    }
    fill(run);
    // The offer fails only while a server thread holds the slot: the state is dropped, counted,
    // and the slot marked stale.
    if (!server_.states().offer(state_)) {
        ++skipped_;
        server_.states().passed();
    }
}

void RunView::stopped(const SimulationRun& run) {
    if (runs_ == 0) return;  // never activated: nothing to end
    fill(run);
    const std::string reason = endReason_.empty() ? "the run was deactivated" : endReason_;
    server_.states().finish(state_, endJson(runs_, state_.step, state_.time, reason));
}

void RunView::fill(const SimulationRun& run) {
    ViewState& s = state_;
    s.run = runs_;
    s.step = run.stepCount();
    s.seed = run.seed();
    const CycleOutputs& out = run.outputs();
    s.time =
        s.step == 0 ? 0.0 : static_cast<Tick>(tickOf(out.robotState.tm) - run.startTick()) / 1000.0;
    const CycleStatistics* stats = run.statistics();
    s.cycleMs = stats ? stats->last(CycleStatistics::kCycleSlot) : 0;
    s.cycleAverageMs = stats ? stats->average(CycleStatistics::kCycleSlot) : 0;
    s.followed = followed_;
    s.robot = run.robotPose();
    s.robotSpeed = s.step == 0 ? 0.0 : out.robotVelocity.data.vx;
    s.robotTurnRate = s.step == 0 ? 0.0 : out.robotVelocity.data.va;

    const std::span<const Segment> rays = run.sensor().displayRays();
    s.laser.clear();
    // Without rays the sensor is drawn at the robot's position.
    s.sensor = rays.empty() ? Vec2{s.robot.x, s.robot.y} : rays.front().origin;
    // Ceiling division: 720 rays give a stride of 4 and 180 ends, 181 rays give 2 and 91 ends, and
    // no rays give 1 and none.
    const std::size_t every =
        std::max<std::size_t>(1, (rays.size() + kMaxLaserRays - 1) / kMaxLaserRays);
    for (std::size_t i = 0; i < rays.size(); i += every) s.laser.push_back(rays[i].end());

    s.persons.clear();
    s.seatOccupants.clear();
    s.populations.clear();
    if (!run.crowd()) {
        // Queues are resized rather than cleared below, so only this path empties them.
        s.queues.clear();
        return;
    }
    const RunState& state = run.state();
    for (const Person& p : state.persons) s.persons.push_back({p.id, p.position(), p.velocity()});
    for (const SeatState& seat : state.seats)
        s.seatOccupants.push_back(seat.occupied ? seat.occupant : -1);
    s.queues.resize(state.queues.size());
    for (std::size_t i = 0; i < state.queues.size(); ++i)
        s.queues[i].assign(state.queues[i].begin(), state.queues[i].end());
    s.populations.assign(state.populations.begin(), state.populations.end());
}

std::unique_ptr<RunView> openRunView(SimulationRun& run, std::string_view address,
                                     std::string_view port, std::ostream& console,
                                     std::string_view program) {
    // Empty or "0" turns the view off without a message; other text that parsePort rejects is
    // reported.
    if (port.empty() || port == "0") return nullptr;
    const std::optional<int> number = parsePort(port);
    if (!number) {
        console << program << ": " << kWebPortKey
                << ": expected a port number 1..65535 (0 = off), not '" << port
                << "'; running without the live view\n";
        return nullptr;
    }
    ServeAddress where;
    // An empty address keeps ServeAddress's default host.
    if (!address.empty()) where.host = std::string(address);
    where.port = *number;
    return RunView::open(run, where, console, program);
}

}  // namespace vostrel
