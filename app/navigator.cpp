// navigator: a baseline controller on the runtime that drives the robot to a goal, set as the
// parameters goal_x and goal_y, keeping away from the persons in `peopledata` and from what the
// laser sees in `rangedata`. It needs the robot's pose (`robot_state`) to know where the goal
// lies, and writes velocity commands on `velocity` (connect that to the simulator's
// `robotControlInfo`). The control law, a dynamic window, is in navigate_law.cpp.

#include "IIS2.hh"
#include "LaserRangeSensorData.hh"
#include "MRFC.hh"
#include "app/example_controller.hpp"
#include "app/navigate_law.hpp"
#include "rtc/rtc.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using navigator::Velocity;
using Scan = SensorRTC::LaserRangeSensor::idl::TimedMeasuredData;

// The help text repeats the defaults of kParams, so a changed default has to be changed in both
// places.
constexpr const char* kUsage =
    "Usage: navigator [-f rtc.conf] [-o key:value]... [-p PORT] [-ORBoption value]...\n"
    "\n"
    "Baseline controller component (type Navigator, instance Navigator0) that drives the\n"
    "robot to a goal. In-ports: `robot_state` (the pose), `rangedata` (the scan),\n"
    "`peopledata` (tracked persons); out-port `velocity`. Every cycle it tries the speeds\n"
    "and turn rates the wheels can reach (a dynamic window), follows each along its arc\n"
    "for `horizon` seconds with the persons moving on at their velocities, drops those\n"
    "that come closer than the margins to a scan point or a person, and takes the best\n"
    "mix of heading to the goal, clearance and speed. It has no map: a baseline to compare\n"
    "against, not a planner.\n"
    "\n"
    "Parameters (conf.default.<name>, or vostrel-ctl conf set Navigator0 <name> <value>):\n"
    "  goal_x, goal_y   0, 0   the goal in the environment's frame [m]\n"
    "  goal_radius      0.5    stop this close to the goal [m]\n"
    "  max_speed        0.8    forward speed limit [m/s]\n"
    "  max_turn         1.0    turn rate limit [rad/s]\n"
    "  max_accel        0.4    what the wheels can do [m/s^2]\n"
    "  robot_radius     0.225  [m]\n"
    "  wall_margin      0.1    clearance kept from scan points [m]\n"
    "  person_margin    0.3    clearance kept from persons [m]\n"
    "  person_radius    0.2    a person's body [m]\n"
    "  horizon          2.0    how far ahead each candidate is followed [s]\n"
    "  timeout          1.0    stop when no pose arrived for this long [s]\n"
    "\n"
    "Example, in lock step with the simulator (vostrel-run gives it the goal):\n"
    "  vostrel-run --controller build/app/navigator --field examples/office.txt \\\n"
    "      --config examples/vostrel_office.conf --goal 22,2 --max-seconds 90\n";

// The period given to navigate never goes above this, and it stands in for the period until a
// first command has been sent. Example: a pose stamped 3.2 s after a command sent at 2.5 s gives
// 0.7, which is clamped to 0.5.
constexpr double kLongestPeriodS = 0.5;
// Radians per degree; the scan's angles are given in degrees.
constexpr double kDegree = 0.017453292519943295;

// Joins the two parts of the timestamp: sec 3 and nsec 250000000 give 3.25.
double seconds(const RTC::Time& t) {
    return t.sec + t.nsec * 1e-9;
}

// Name, default, type and range of each parameter; the profile and bindParameter share them.
constexpr example::Param kParams[] = {
    {"goal_x", "0.0", "double", ""},
    {"goal_y", "0.0", "double", ""},
    {"goal_radius", "0.5", "double", "x>0"},
    {"max_speed", "0.8", "double", "0<=x<=3"},
    {"max_turn", "1.0", "double", "0<x<=6"},
    {"max_accel", "0.4", "double", "0<x<=10"},
    {"robot_radius", "0.225", "double", "0<=x<=2"},
    {"wall_margin", "0.1", "double", "0<=x<=2"},
    {"person_margin", "0.3", "double", "0<=x<=2"},
    {"person_radius", "0.2", "double", "0<=x<=1"},
    {"horizon", "2.0", "double", "0.2<=x<=10"},
    {"timeout", "1.0", "double", "x>0"},
};

// Each port fills or sends one member. Only a new pose leads to a command; the scan and the
// persons are used as they were last received.
class Navigator : public RTC::DataFlowComponentBase {
  public:
    explicit Navigator(RTC::Manager* manager)
        : RTC::DataFlowComponentBase(manager),
          poseIn_("robot_state", pose_),
          scanIn_("rangedata", scan_),
          peopleIn_("peopledata", people_),
          velocityOut_("velocity", velocity_) {}

    RTC::ReturnCode_t onInitialize() override {
        addInPort("robot_state", poseIn_);
        addInPort("rangedata", scanIn_);
        addInPort("peopledata", peopleIn_);
        addOutPort("velocity", velocityOut_);
        // Paired with kParams by index, so both lists must keep the same order and the same count
        // of 12.
        double* vars[] = {&goalX_,           &goalY_,          &law_.goalRadius,
                          &law_.maxSpeed,    &law_.maxTurn,    &law_.maxAccel,
                          &law_.robotRadius, &law_.wallMargin, &law_.personMargin,
                          &personRadius_,    &law_.horizon,    &timeoutS_};
        for (std::size_t i = 0; i < std::size(kParams); ++i)
            bindParameter(kParams[i].name, *vars[i], kParams[i].value);
        return RTC::RTC_OK;
    }

    // Resets everything one run leaves behind, so the next run starts from standstill.
    RTC::ReturnCode_t onActivated(RTC::UniqueId) override {
        // Whatever is still queued was meant for an earlier run.
        while (poseIn_.isNew()) poseIn_.read();
        while (scanIn_.isNew()) scanIn_.read();
        while (peopleIn_.isNew()) peopleIn_.read();
        havePose_ = false;
        // With no send time, the first cycle uses kLongestPeriodS, and the last command is taken
        // to be zero.
        sentAt_.reset();
        sent_ = {};
        arrived_ = false;
        return RTC::RTC_OK;
    }

    // A zero command stamped with the last pose time, because the simulator otherwise keeps the
    // last command in force.
    RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override {
        send({}, pose_.tm);
        return RTC::RTC_OK;
    }

    RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
        // Each read overwrites pose_, so after draining the queue it holds the newest pose. fresh
        // records whether any read succeeded.
        bool fresh = false;
        while (poseIn_.isNew()) fresh = poseIn_.read() || fresh;
        while (scanIn_.isNew()) scanIn_.read();
        while (peopleIn_.isNew()) peopleIn_.read();
        const auto now = std::chrono::steady_clock::now();
        if (!fresh) {
            // The simulator keeps the last command in force: a lost pose needs an explicit stop.
            if (havePose_ && std::chrono::duration<double>(now - lastPose_).count() >= timeoutS_ &&
                (sent_.vx != 0 || sent_.va != 0)) {
                std::cout << "navigator: no pose for " << timeoutS_ << " s, stopping" << std::endl;
                send({}, pose_.tm);
            }
            return RTC::RTC_OK;
        }
        havePose_ = true;
        lastPose_ = now;
        const RTC::Pose2D& p = pose_.data;
        const double c = std::cos(p.heading), s = std::sin(p.heading);
        // The goal offset is rotated by minus the heading into the robot's frame. With heading 90
        // degrees and the goal 2 m along y, dx=0 and dy=2 give 2 ahead and 0 to the side.
        const double dx = goalX_ - p.position.x, dy = goalY_ - p.position.y;
        // Measured in pose timestamps, from the last send to this pose, and clamped to [0,
        // kLongestPeriodS].
        const double period = sentAt_
                                  ? std::clamp(seconds(pose_.tm) - *sentAt_, 0.0, kLongestPeriodS)
                                  : kLongestPeriodS;
        // The last command sent is passed as the current velocity that the window is built around.
        const Velocity cmd = navigator::navigate(dx * c + dy * s, -dx * s + dy * c, obstacles(),
                                                 law_, sent_, period);
        // arrived_ only gates the message, printed once per activation. The law's command is still
        // sent on every new pose.
        if (!arrived_ && std::hypot(dx, dy) <= law_.goalRadius) {
            arrived_ = true;
            std::cout << "navigator: at the goal (" << goalX_ << ", " << goalY_ << ")" << std::endl;
        }
        send(cmd, pose_.tm);
        return RTC::RTC_OK;
    }

  private:
    // The scan's hits and the tracked persons, in the robot's frame. A ray's angle is
    // counted from the robot's right (90 degrees is straight ahead); a range of 0 or below
    // is the far code, no hit.
    std::vector<navigator::Obstacle> obstacles() const {
        std::vector<navigator::Obstacle> out;
        const auto& scan = scan_.data;
        for (CORBA::ULong i = 0; i < scan.distance.length(); ++i) {
            // Distances arrive in millimetres and are used in metres.
            const double r = scan.distance[i] / 1000.0;
            // Written as !(r > 0) so that NaN ranges are dropped as well as zero and negative
            // ones.
            if (!(r > 0)) continue;
            // Example: startPosition -30 with an interval of 0.5 at ray 240 gives 90 degrees, so a
            // becomes 0 and the point lies straight ahead at (r, 0).
            const double a = (scan.startPosition + i * scan.dataInterval - 90.0) * kDegree;
            // A scan hit gets zeros where a person gets its velocity and radius, and false where a
            // person has true.
            out.push_back({r * std::cos(a), r * std::sin(a), 0, 0, 0, false});
        }
        // The persons' positions and velocities are taken unchanged, so they must already arrive
        // in the robot's frame.
        for (CORBA::ULong i = 0; i < people_.data.person.length(); ++i) {
            const MRFC::PersonData& person = people_.data.person[i];
            out.push_back({person.position.x, person.position.y, person.velocity.vx,
                           person.velocity.vy, personRadius_, true});
        }
        return out;
    }

    // Sideways speed is always 0. The command and its time are kept for the next period and for
    // the no-pose timeout.
    void send(const Velocity& cmd, const RTC::Time& tm) {
        velocity_.tm = tm;
        velocity_.data.vx = cmd.vx;
        velocity_.data.vy = 0;
        velocity_.data.va = cmd.va;
        velocityOut_.write();
        sent_ = cmd;
        sentAt_ = seconds(tm);
    }

    IIS::TimedPose2D pose_{};
    Scan scan_{};
    MRFC::TimedPeopleTrackingData people_{};
    IIS::TimedVelocity2D velocity_{};
    RTC::InPort<IIS::TimedPose2D> poseIn_;
    RTC::InPort<Scan> scanIn_;
    RTC::InPort<MRFC::TimedPeopleTrackingData> peopleIn_;
    RTC::OutPort<IIS::TimedVelocity2D> velocityOut_;
    navigator::NavigateLaw law_;
    // personRadius_ and timeoutS_ start at the kParams defaults until bindParameter sets them.
    double goalX_ = 0, goalY_ = 0, personRadius_ = 0.2, timeoutS_ = 1.0;
    bool havePose_ = false;
    bool arrived_ = false;
    // lastPose_ is steady-clock real time, used for the timeout; sentAt_ is in pose timestamps,
    // used for the period.
    std::chrono::steady_clock::time_point lastPose_{};
    // Empty from activation until the first send.
    std::optional<double> sentAt_;
    Velocity sent_{};
};

// Registers the factory under the type Navigator, with kParams as the parameter profile.
void moduleInit(RTC::Manager* manager) {
    example::registerController(manager, "Navigator",
                                "Drives to a goal, keeping away from persons and walls", kParams,
                                RTC::Create<Navigator>, RTC::Delete<Navigator>);
}

}  // namespace

// Argument parsing, the runtime setup and the usage text are left to runController.
int main(int argc, char** argv) {
    return example::runController(argc, argv, kUsage, moduleInit);
}
