// The component process seen from outside: a naming service and the vostrel process on
// 127.0.0.1, ports and services reached over CORBA from this process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "IIS2.hh"
#include "LaserRangeSensorData.hh"
#include "MRFC.hh"
#include "OrvoGlobalPlanning.hh"
#include "rtc/nv_util.hpp"
#include "rtc/rtc.hpp"
#include "tests/rtc/rtc_test_env.hpp"

namespace {

using namespace std::chrono_literals;
const std::string kSource = VOSTREL_SOURCE_DIR;

RTC::Manager& manager() {
    static RTC::Manager* m = [] {
        const char* argv[] = {"test_vostrel",     "-o",   "corba.endpoints:127.0.0.1:", "-o",
                              "naming.enable:NO", nullptr};
        RTC::Manager* made = RTC::Manager::init(5, const_cast<char**>(argv));
        made->activateManager();
        return made;
    }();
    return *m;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Our side of a port connection: a standalone port attached to no component.
// Detached, then kept until the test process ends rather than deleted: a call from the
// component still running on it (a late disconnect, or a profile query whose peer check this
// process's worker then runs) must never meet a deleted servant.
struct Detach {
    template <class Port>
    void operator()(Port* port) const {
        port->detach();
        static std::mutex keptLock;
        static std::vector<PortableServer::ServantBase*> kept;
        std::lock_guard<std::mutex> lock(keptLock);
        kept.push_back(port);
    }
};
template <class Port>
using Standalone = std::unique_ptr<Port, Detach>;

template <class Port>
Standalone<Port> standalone(Port* port, const std::string& owner) {
    port->attach(manager().orbContext(), RTC::RTObject::_nil(), owner);
    return Standalone<Port>(port);
}

// One vostrel process, on the office floor unless another file is given, cycling at `rate` Hz,
// found through its own naming service. Activation may take its time: sanitizer builds on a
// loaded machine need far more than the framework's default half second.
class Component {
  public:
    explicit Component(int rate = 20, const std::string& extraConf = "",
                       std::vector<std::string> extraArgs = {},
                       const std::string& field = kSource + "/examples/office.txt")
        : dir_(rtctest::makeTempDir()) {
        manager();
        std::ofstream(dir_ + "/vostrel.conf")
            << "conf.default.FieldDataFile: " << field << "\n"
            << "conf.default.robot_init_x: 4.0\nconf.default.robot_init_y: 2.0\n"
            << "conf.default.robot_init_heading: 0.0\nconf.default.simulate_skip: 1\n"
            << extraConf;
        std::ofstream(dir_ + "/rtc.conf")
            << "corba.nameservers: " << ns_.address() << "\n"
            << "corba.endpoints: 127.0.0.1:\n"
            << "exec_cxt.periodic.rate: " << rate << "\n"
            << "exec_cxt.activation_timeout: 60\n"
            << "manager.components.preactivation: Vostrel0\n"
            << "Simulato.Vostrel.config_file: " << dir_ << "/vostrel.conf\n"
            << "vostrel.display.window: NO\n";
        extraArgs.insert(extraArgs.begin(), {"-f", dir_ + "/rtc.conf"});
        process_ = rtctest::Process(VOSTREL_EXE, extraArgs, dir_ + "/console.txt");
        comp_ = rtctest::resolveComponent(ns_, "Vostrel0");
        EXPECT_TRUE(rtctest::waitFor(
            [&] { return console().find("[ STEP 1 ]") != std::string::npos; }, 60s))
            << console();
    }
    ~Component() {
        process_.stop();
        servicePorts_.clear();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    RTC::RTObject_ptr comp() { return comp_.in(); }
    std::string console() { return readFile(dir_ + "/console.txt"); }
    const std::string& dir() const { return dir_; }
    int stop() { return process_.stop(); }

    // Connects one of the component's ports with one of ours (push, flush).
    void connect(const std::string& theirs, RTC::PortService_ptr ours) {
        RTC::PortService_var port = rtctest::findPort(comp(), theirs);
        RTC::ConnectorProfile prof;
        ASSERT_EQ(rtctest::connectPorts({port.in(), ours},
                                        {{"dataport.dataflow_type", "push"},
                                         {"dataport.interface_type", "corba_cdr"},
                                         {"dataport.subscription_type", "flush"}},
                                        prof),
                  RTC::RTC_OK)
            << theirs;
    }

    template <class Service>
    typename Service::_ptr_type service(const std::string& portName, const char* type,
                                        const char* instance) {
        auto consumer = std::make_unique<RTC::CorbaConsumer<Service>>();
        auto port = standalone(new RTC::CorbaPort(("use_" + portName).c_str()), "Client0");
        port->registerConsumer(instance, type, *consumer);
        RTC::PortService_var mine = port->getPortRef();
        RTC::PortService_var their = rtctest::findPort(comp(), portName);
        RTC::ConnectorProfile prof;
        EXPECT_EQ(rtctest::connectPorts({their.in(), mine.in()}, {}, prof), RTC::RTC_OK);
        typename Service::_ptr_type ref = consumer->_ptr();
        servicePorts_.push_back(std::move(port));
        consumers_.push_back(std::move(consumer));
        return ref;
    }

    // Sets a parameter of the active set, as a tool does.
    void setParameter(const std::string& key, const std::string& value) {
        SDOPackage::Configuration_var conf = comp()->get_configuration();
        SDOPackage::ConfigurationSet_var set = conf->get_active_configuration_set();
        for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i) {
            if (std::string(set->configuration_data[i].name.in()) == key)
                set->configuration_data[i].value <<= value.c_str();
        }
        ASSERT_TRUE(conf->set_configuration_set_values(set.in()));
        ASSERT_TRUE(conf->activate_configuration_set(set->id.in()));
    }

  private:
    std::string dir_;
    rtctest::NameServer ns_;
    rtctest::Process process_;
    RTC::RTObject_var comp_;
    std::vector<Standalone<RTC::CorbaPort>> servicePorts_;
    std::vector<std::unique_ptr<RTC::CorbaConsumerBase>> consumers_;
};

// The three services of a component, each through a port of ours connected to its port.
struct Services {
    explicit Services(Component& c)
        : absolute(c.service<MRFC::AbsoluteMapService>(
              "AbsoluteMapService", "MRFC::AbsoluteMapService", "AbsoluteMapService")),
          relative(c.service<MRFC::RelativeMapService>(
              "RelativeMapService", "MRFC::RelativeMapService", "RelativeMapService")),
          areas(c.service<ZYK::AreaInfoService>("AreaInfoService", "ZYK::AreaInfoService",
                                                "AreaInfoService")) {}
    MRFC::AbsoluteMapService_var absolute;
    MRFC::RelativeMapService_var relative;
    ZYK::AreaInfoService_var areas;
};

// Reads the newest sample from a standalone in-port, waiting for one to arrive.
template <class T>
bool nextSample(RTC::InPort<T>& port, T& value, std::chrono::milliseconds timeout = 5s) {
    if (!rtctest::waitFor([&] { return port.isNew(); }, timeout)) return false;
    while (port.isNew()) port.read(value);
    return true;
}

TEST(VostrelComponent, PortsCarryTheRobotTheScanAndThePersons) {
    manager();  // our ports need the ORB; they outlive the component process (declared first)
    IIS::TimedPose2D state{};
    IIS::TimedVelocity2D velocity{}, command{};
    SensorRTC::LaserRangeSensor::idl::TimedMeasuredData range{};
    ZYK::TimedPersonsGlobalPosition persons{};
    MRFC::TimedPeopleTrackingData people{};
    auto stateIn = standalone(new RTC::InPort<IIS::TimedPose2D>("state", state), "Probe0");
    auto velocityIn = standalone(new RTC::InPort<IIS::TimedVelocity2D>("vel", velocity), "Probe0");
    auto rangeIn = standalone(
        new RTC::InPort<SensorRTC::LaserRangeSensor::idl::TimedMeasuredData>("range", range),
        "Probe0");
    auto personsIn =
        standalone(new RTC::InPort<ZYK::TimedPersonsGlobalPosition>("persons", persons), "Probe0");
    auto peopleIn =
        standalone(new RTC::InPort<MRFC::TimedPeopleTrackingData>("people", people), "Probe0");
    auto commandOut = standalone(new RTC::OutPort<IIS::TimedVelocity2D>("cmd", command), "Probe0");
    Component c;
    c.connect("robot_state", RTC::PortService_var(stateIn->getPortRef()).in());
    c.connect("robot_velocity", RTC::PortService_var(velocityIn->getPortRef()).in());
    c.connect("rangedata", RTC::PortService_var(rangeIn->getPortRef()).in());
    c.connect("persons", RTC::PortService_var(personsIn->getPortRef()).in());
    c.connect("peopledata", RTC::PortService_var(peopleIn->getPortRef()).in());
    c.connect("robotControlInfo", RTC::PortService_var(commandOut->getPortRef()).in());

    // At rest: the initial pose, zero speed, a full scan.
    ASSERT_TRUE(nextSample(*stateIn, state));
    EXPECT_DOUBLE_EQ(state.data.position.x, 4.0);
    EXPECT_DOUBLE_EQ(state.data.position.y, 2.0);
    ASSERT_TRUE(nextSample(*rangeIn, range));
    ASSERT_EQ(range.data.distance.length(), 480u);
    EXPECT_EQ(std::string(range.data.sensorState.in()), "NORMAL");
    EXPECT_FLOAT_EQ(range.data.dataInterval, 0.5f);
    // Inside the office every ray meets a wall within 30 m: no far code at all.
    for (CORBA::ULong i = 0; i < 480; ++i) EXPECT_NE(range.data.distance[i], -1) << i;

    // Persons and people data agree through the robot-frame transform.
    ASSERT_TRUE(rtctest::waitFor(
        [&] {
            nextSample(*personsIn, persons, 200ms);
            return persons.data.length() > 0;
        },
        10s));
    ASSERT_TRUE(rtctest::waitFor(
        [&] {
            // Persons are written before people data in each cycle.
            if (!nextSample(*personsIn, persons, 500ms)) return false;
            if (!nextSample(*peopleIn, people, 500ms)) return false;
            return people.tm.sec == persons.tm.sec && people.tm.nsec == persons.tm.nsec;
        },
        10s));
    ASSERT_TRUE(nextSample(*stateIn, state, 0ms) || true);
    ASSERT_EQ(people.data.person.length(), persons.data.length());
    const double th = state.data.heading;  // the robot has not moved: its pose is the initial one
    for (CORBA::ULong i = 0; i < persons.data.length(); ++i) {
        const double dx = persons.data[i].x - 4.0, dy = persons.data[i].y - 2.0;
        EXPECT_NEAR(people.data.person[i].position.x, dx * std::cos(th) + dy * std::sin(th), 1e-9);
        EXPECT_NEAR(people.data.person[i].position.y, -dx * std::sin(th) + dy * std::cos(th), 1e-9);
    }

    // A command: the speed ramps at 0.4 m/s^2 to 0.3 m/s, and the robot moves along +x.
    command.data.vx = 0.3;
    command.data.va = 0.0;
    ASSERT_TRUE(commandOut->write());
    double last = 0.0;
    bool ramped = false;
    ASSERT_TRUE(rtctest::waitFor(
        [&] {
            if (!nextSample(*velocityIn, velocity, 500ms)) return false;
            if (velocity.data.vx > 0.0 && velocity.data.vx < 0.3) ramped = true;
            EXPECT_LE(velocity.data.vx - last, 0.4 * 0.5 + 1e-9);  // never faster than the ramp
            last = velocity.data.vx;
            return velocity.data.vx >= 0.3 - 1e-9;
        },
        10s));
    EXPECT_TRUE(ramped) << "the reported speed jumped to the command";
    ASSERT_TRUE(nextSample(*stateIn, state));
    EXPECT_GT(state.data.position.x, 4.0);
    EXPECT_NEAR(state.data.position.y, 2.0, 1e-9);
}

TEST(VostrelComponent, ServicesAnswerMapsAndAreas) {
    Component c;
    Services services(c);
    MRFC::AbsoluteMapService_ptr absolute = services.absolute.in();
    MRFC::RelativeMapService_ptr relative = services.relative.in();
    ZYK::AreaInfoService_ptr areas = services.areas.in();
    ASSERT_FALSE(CORBA::is_nil(absolute));

    // The office is 24 m x 12 m: 241 x 121 cells of 0.1 m.
    const RTC::OGMapConfig config = absolute->getAbsoluteOGMapConfig();
    EXPECT_EQ(config.width, 241u);
    EXPECT_EQ(config.height, 121u);
    EXPECT_DOUBLE_EQ(config.xScale, 0.1);
    MRFC::TimedAbsoluteOGMapData_var window = absolute->getAbsoluteOGMap(-0.5, 0.0, 10, 1);
    ASSERT_EQ(window->cells.length(), 10u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(window->cells[k], 255) << k;
    EXPECT_EQ(window->cells[5], 100);  // column 0 of row 0: the outer wall
    EXPECT_DOUBLE_EQ(window->mapconfig.origin.position.x, -0.5);
    MRFC::TimedFloatAbsoluteOGMapData_var floats =
        absolute->getFloatAbsoluteOGMap(-0.5, 0.0, 10, 1);
    EXPECT_FLOAT_EQ(floats->cells[0], -1.0f);
    EXPECT_FLOAT_EQ(floats->cells[5], 1.0f);
    MRFC::TimedAbsoluteOGMapData_var none = absolute->getAbsoluteOGMap(1.0, 1.0, 0, 5);
    EXPECT_EQ(none->cells.length(), 0u);
    EXPECT_THROW(absolute->getAbsoluteOGMap(0, 0, 100000, 100000), CORBA::BAD_PARAM);

    MRFC::TimedRelativeOGMapData_var local = relative->getRelativeOGMap();
    EXPECT_EQ(local->mapconfig.width, 200u);
    EXPECT_DOUBLE_EQ(local->mapconfig.origin.position.x, -5.0);
    EXPECT_DOUBLE_EQ(local->pose.position.x, 4.0);
    EXPECT_EQ(local->cells.length(), 40000u);
    MRFC::TimedFloatRelativeOGMapData_var localFloats = relative->getFloatRelativeOGMap();
    EXPECT_EQ(localFloats->cells.length(), 40000u);

    ZYK::TimedAreaInfo_var info = areas->getAreaInfo();
    EXPECT_EQ(info->data.length(), 20u);
    std::size_t links = 0;
    for (CORBA::ULong i = 0; i < info->data.length(); ++i) {
        EXPECT_GE(info->data[i].vertexes.length(), 3u);
        links += info->data[i].links.length();
        for (CORBA::ULong k = 0; k < info->data[i].links.length(); ++k) {
            const ZYK::BorderLine& b = info->data[i].links[k].boder;
            EXPECT_GT(std::hypot(b.p2.x - b.p1.x, b.p2.y - b.p1.y), 0.0);
        }
    }
    EXPECT_GT(links, 0u);
}

// With a 1 MiB message limit in the component: the largest answer that fits is sent, one cell
// more is refused with BAD_PARAM before anything is built (it used to fail on the wire).
TEST(VostrelComponent, MapAnswersAreRefusedExactlyWhenTheyExceedTheMessageLimit) {
    const CORBA::ULong limit = 1 << 20;
    Component c(20, "conf.default.localmap_width: 1000\nconf.default.localmap_height: 1000\n",
                {"-ORBgiopMaxMsgSize", std::to_string(limit)});
    Services services(c);
    // Reply header 12, time 8, map configuration 48, cell count 4.
    const CORBA::ULong bytes = limit - 72;
    const CORBA::ULong floats = (limit - 72) / 4;
    for (auto [w, h] : {std::pair{bytes, 1u}, std::pair{1u, bytes}}) {
        MRFC::TimedAbsoluteOGMapData_var fits = services.absolute->getAbsoluteOGMap(0, 0, w, h);
        EXPECT_EQ(fits->cells.length(), bytes);
    }
    EXPECT_THROW(services.absolute->getAbsoluteOGMap(0, 0, bytes + 1, 1), CORBA::BAD_PARAM);
    EXPECT_THROW(services.absolute->getAbsoluteOGMap(0, 0, 1 << 16, 1 << 16), CORBA::BAD_PARAM);
    MRFC::TimedFloatAbsoluteOGMapData_var fits =
        services.absolute->getFloatAbsoluteOGMap(0, 0, 2, floats / 2);
    EXPECT_EQ(fits->cells.length(), floats);
    EXPECT_THROW(services.absolute->getFloatAbsoluteOGMap(0, 0, floats + 1, 1), CORBA::BAD_PARAM);
    EXPECT_THROW(services.absolute->getFloatAbsoluteOGMap(0, 0, 0xffffffffu, 0xffffffffu),
                 CORBA::BAD_PARAM);

    // The local map of 10^6 cells fits as bytes, not as floats; the component carries on.
    MRFC::TimedRelativeOGMapData_var local = services.relative->getRelativeOGMap();
    EXPECT_EQ(local->cells.length(), 1000000u);
    EXPECT_THROW(services.relative->getFloatRelativeOGMap(), CORBA::BAD_PARAM);
    MRFC::TimedAbsoluteOGMapData_var small = services.absolute->getAbsoluteOGMap(0, 0, 4, 4);
    EXPECT_EQ(small->cells.length(), 16u);
}

// A hostile peer on the command port: a 44-byte sample whose id sequence claims 2^30 elements
// used to reach omniORB's decoder and send the component to ERROR; a command of 1e308 and
// -1e308 used to make the pose NaN for good.
TEST(VostrelComponent, HostileCommandSamplesAreRefusedAndTheRobotCarriesOn) {
    Component c;
    RTC::PortService_var port = rtctest::findPort(c.comp(), "robotControlInfo");
    RTC::ConnectorProfile prof;
    ASSERT_EQ(rtctest::connectPorts({port.in()},
                                    {{"dataport.dataflow_type", "push"},
                                     {"dataport.interface_type", "corba_cdr"},
                                     {"dataport.subscription_type", "flush"}},
                                    prof),
              RTC::RTC_OK);
    CORBA::Object_var obj = rtc::findObject(prof.properties, "dataport.corba_cdr.inport_ref");
    OpenRTM::InPortCdr_var sink = OpenRTM::InPortCdr::_narrow(obj.in());
    ASSERT_FALSE(CORBA::is_nil(sink.in()));
    auto put = [&](const rtc::CdrPayload& p) {
        OpenRTM::CdrData data(static_cast<CORBA::ULong>(p.size()));
        data.length(static_cast<CORBA::ULong>(p.size()));
        std::copy(p.data(), p.data() + p.size(), data.get_buffer());
        return sink->put(data);
    };
    auto command = [](double vx, double va) {
        IIS::TimedVelocity2D v{};
        v.data.vx = vx;
        v.data.va = va;
        return rtc::encodeCdr(v);
    };

    const rtc::CdrPayload valid = command(0.0, 0.0);
    ASSERT_EQ(valid.size(), 44u);
    std::vector<unsigned char> forged(valid.data(), valid.data() + valid.size());
    forged[8] = 0, forged[9] = 0, forged[10] = 0, forged[11] = 0x40;  // id: 2^30 elements
    std::vector<unsigned char> longer(valid.data(), valid.data() + valid.size());
    longer.push_back(0);
    for (const auto& bad :
         {forged, longer, std::vector<unsigned char>(valid.data(), valid.data() + 43)})
        EXPECT_EQ(put(rtc::CdrPayload(bad.data(), bad.size(), true)), OpenRTM::PORT_ERROR);
    EXPECT_EQ(put(command(1e308, -1e308)), OpenRTM::PORT_OK);
    EXPECT_TRUE(rtctest::waitFor(
        [&] { return c.console().find("Refused 1 velocity command") != std::string::npos; }, 5s))
        << c.console();
    EXPECT_EQ(put(command(0.3, 0.0)), OpenRTM::PORT_OK);

    IIS::TimedPose2D state{};
    auto stateIn = standalone(new RTC::InPort<IIS::TimedPose2D>("state", state), "Probe1");
    c.connect("robot_state", stateIn->getPortRef());
    ASSERT_TRUE(rtctest::waitFor(
        [&] { return nextSample(*stateIn, state, 1s) && state.data.position.x > 4.05; }, 10s))
        << state.data.position.x;
    EXPECT_TRUE(std::isfinite(state.data.position.y) && std::isfinite(state.data.heading));
    const std::string console = c.console();
    EXPECT_NE(console.find("robotControlInfo: dropped 1 sample from"), std::string::npos)
        << console;
    EXPECT_NE(console.find("that did not decode as IDL:IIS/TimedVelocity2D:1.0 (1 in all)"),
              std::string::npos)
        << console;
    RTC::ExecutionContextService_var ec = rtctest::ownedContext(c.comp());
    EXPECT_EQ(ec->get_component_state(c.comp()), RTC::ACTIVE_STATE);
}

// 12 000 walls take far longer to network than the 0.5 s an activation may take here. The
// requester hears RTC_ERROR and the component must stay INACTIVE (it used to turn ACTIVE by
// itself once the build was done) and be ready for the next activation at once. The small hall
// before and after activates well within the limit.
TEST(VostrelComponent, ActivationThatOverrunsItsTimeLimitLeavesTheComponentInactive) {
#ifdef VOSTREL_SANITIZED
    GTEST_SKIP() << "a sanitizer build cannot activate even the small hall within half a second";
#endif
    const std::string hall = kSource + "/tests/people/data/hall.txt";
    Component c(20, "", {"-o", "exec_cxt.activation_timeout:0.5"}, hall);
    const std::string field = c.dir() + "/many_walls.txt";
    {
        std::ofstream out(field);
        out << "Walls {\n";
        for (int i = 0; i < 120; ++i)
            for (int j = 0; j < 100; ++j)
                out << i * 2 << ", " << j * 2 << ", " << i * 2 + 1 << ", " << j * 2 << ";\n";
        out << "}\nEntrance { 1, 0.0, 1.0, 0.0, 3.0, 6.0, 2.0; }\n";
    }
    RTC::ExecutionContextService_var ec = rtctest::ownedContext(c.comp());
    ASSERT_EQ(ec->deactivate_component(c.comp()), RTC::RTC_OK);
    c.setParameter("FieldDataFile", field);
    EXPECT_EQ(ec->activate_component(c.comp()), RTC::RTC_ERROR);
    ASSERT_TRUE(rtctest::waitFor(
        [&] { return c.console().find("Activation abandoned") != std::string::npos; }, 60s))
        << c.console();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(ec->get_component_state(c.comp()), RTC::INACTIVE_STATE);
    EXPECT_EQ(ec->deactivate_component(c.comp()), RTC::PRECONDITION_NOT_MET);

    c.setParameter("FieldDataFile", hall);
    ASSERT_EQ(ec->activate_component(c.comp()), RTC::RTC_OK);
    EXPECT_EQ(ec->get_component_state(c.comp()), RTC::ACTIVE_STATE);
}

TEST(VostrelComponent, ConfigurationChangesAndReactivation) {
    manager();
    MRFC::TimedPeopleTrackingData people{};
    auto peopleIn =
        standalone(new RTC::InPort<MRFC::TimedPeopleTrackingData>("people", people), "Probe0");
    Component c;
    c.connect("peopledata", RTC::PortService_var(peopleIn->getPortRef()).in());
    ASSERT_TRUE(rtctest::waitFor(
        [&] { return nextSample(*peopleIn, people, 200ms) && people.data.person.length() > 0; },
        20s));
    // Follow person 0 (the first to enter, still in the office): its index shows up at once.
    c.setParameter("following_target_id", "0");
    EXPECT_TRUE(rtctest::waitFor(
        [&] { return nextSample(*peopleIn, people, 200ms) && people.data.id == 0; }, 5s));
    c.setParameter("following_target_id", "999");
    EXPECT_TRUE(rtctest::waitFor(
        [&] { return nextSample(*peopleIn, people, 200ms) && people.data.id == -1; }, 5s));

    // A new environment file only counts from the next activation.
    c.setParameter("FieldDataFile", kSource + "/examples/cafeteria.txt");
    RTC::ExecutionContextService_var ec = rtctest::ownedContext(c.comp());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(c.console().find("Destination Seats  : 24"), std::string::npos);
    ASSERT_EQ(ec->deactivate_component(c.comp()), RTC::RTC_OK);
    EXPECT_TRUE(rtctest::waitFor(
        [&] { return c.console().find("The end of Simulation.") != std::string::npos; }, 5s));
    ASSERT_EQ(ec->activate_component(c.comp()), RTC::RTC_OK);
    ASSERT_TRUE(rtctest::waitFor(
        [&] {
            const std::string text = c.console();
            const auto second =
                text.find("- Start Initialization", text.find("The end of Simulation."));
            return second != std::string::npos &&
                   text.find("[ STEP 1 ]", second) != std::string::npos;
        },
        10s))
        << c.console();
    EXPECT_NE(c.console().find("Destination Seats  : 24"), std::string::npos);
}

// Four clients call the three services in a loop while the component cycles at 50 Hz.
TEST(VostrelComponent, ServicesUnderLoadWhileCycling) {
    Component c(50);
    Services services(c);
    MRFC::AbsoluteMapService_ptr absolute = services.absolute.in();
    MRFC::RelativeMapService_ptr relative = services.relative.in();
    ZYK::AreaInfoService_ptr areas = services.areas.in();
    const auto seconds = std::getenv("VOSTREL_STRESS_SECONDS")
                             ? std::atoi(std::getenv("VOSTREL_STRESS_SECONDS"))
                             : 60;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::atomic<int> failures{0};
    std::atomic<long> calls{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            while (std::chrono::steady_clock::now() < until) {
                try {
                    switch ((t + calls.load()) % 3) {
                        case 0: {
                            MRFC::TimedAbsoluteOGMapData_var m =
                                absolute->getAbsoluteOGMap(0.0, 0.0, 100, 100);
                            break;
                        }
                        case 1: {
                            MRFC::TimedFloatRelativeOGMapData_var m =
                                relative->getFloatRelativeOGMap();
                            break;
                        }
                        default: {
                            ZYK::TimedAreaInfo_var a = areas->getAreaInfo();
                            break;
                        }
                    }
                    ++calls;
                } catch (const CORBA::Exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(calls.load(), 100);
    EXPECT_EQ(c.stop(), 0);
    EXPECT_NE(c.console().find("The end of Simulation."), std::string::npos);
}

}  // namespace

namespace {

std::pair<int, std::string> ctl(const std::string& ns, const std::string& args) {
    return rtctest::runCommand(std::string(VOSTREL_CTL) + " --ns " + ns + " " + args);
}

// Started from another directory, the process finds its configuration next to its rtc.conf
// and the environment next to the configuration; tools read the published value ranges.
TEST(VostrelComponent, RelativeFilesAreFoundNextToTheFileThatNamesThem) {
    const std::string dir = rtctest::makeTempDir();
    std::filesystem::copy_file(kSource + "/examples/office.txt", dir + "/floor.txt");
    std::ofstream(dir + "/vostrel.conf") << "conf.default.FieldDataFile: floor.txt\n";
    rtctest::NameServer ns;
    std::ofstream(dir + "/rtc.conf") << "corba.nameservers: " << ns.address() << "\n"
                                     << "corba.endpoints: 127.0.0.1:\n"
                                     << "naming.formats: %n.rtc\n"
                                     << "exec_cxt.periodic.rate: 20\n"
                                     << "exec_cxt.activation_timeout: 60\n"
                                     << "manager.components.preactivation: Vostrel0\n"
                                     << "Simulato.Vostrel.config_file: vostrel.conf\n"
                                     << "vostrel.display.window: NO\n";
    ASSERT_NE(std::filesystem::current_path(), std::filesystem::path(dir));
    rtctest::Process process(VOSTREL_EXE, {"-f", dir + "/rtc.conf"}, dir + "/console.txt");
    const auto console = [&] { return readFile(dir + "/console.txt"); };
    ASSERT_TRUE(
        rtctest::waitFor([&] { return console().find("[ STEP 1 ]") != std::string::npos; }, 60s))
        << console();
    EXPECT_NE(console().find(" Walls              : 12\n"), std::string::npos) << console();
    EXPECT_EQ(console().find("could not open"), std::string::npos) << console();

    const std::string address = ns.address();
    auto [getRc, constraints] = ctl(address, "conf get Vostrel0 __constraints__");
    EXPECT_EQ(getRc, 0) << constraints;
    EXPECT_NE(constraints.find("range_data_num = 1<=x<=100000\n"), std::string::npos)
        << constraints;
    auto [setRc, refused] = ctl(address, "conf set Vostrel0 range_data_num 0");
    EXPECT_EQ(setRc, 1);
    EXPECT_NE(refused.find("0 is outside 1<=x<=100000"), std::string::npos) << refused;
    auto [typeRc, typed] = ctl(address, "conf set Vostrel0 range_data_num 4.5");
    EXPECT_EQ(typeRc, 1);
    EXPECT_NE(typed.find("\"4.5\" is not a value of type int"), std::string::npos) << typed;

    // A file that is nowhere: the paths looked at are named.
    auto [fileRc, later] = ctl(address, "conf set Vostrel0 FieldDataFile gone.txt");
    EXPECT_EQ(fileRc, 0);
    EXPECT_EQ(later,
              "Vostrel0 reads FieldDataFile at activation: the new value takes effect at its next "
              "activation\n");
    auto [cycleRc, atOnce] = ctl(address, "conf set Vostrel0 display_range_data 1");
    EXPECT_EQ(cycleRc, 0);
    EXPECT_EQ(atOnce, "") << "a key read every cycle takes effect at once";
    EXPECT_EQ(ctl(address, "deactivate Vostrel0").first, 0);
    EXPECT_EQ(ctl(address, "activate Vostrel0").first, 0);
    const std::string expected = "The environment file was looked for at " +
                                 (std::filesystem::current_path() / "gone.txt").string() + " and " +
                                 dir + "/gone.txt.\n";
    EXPECT_TRUE(
        rtctest::waitFor([&] { return console().find(expected) != std::string::npos; }, 10s))
        << console();

    // A size above its ceiling, forced past the tool, is refused at activation before
    // anything is built.
    EXPECT_EQ(ctl(address, "conf set Vostrel0 range_data_num 100000000 --force").first, 0);
    EXPECT_EQ(ctl(address, "deactivate Vostrel0").first, 0);
    ctl(address, "activate Vostrel0");
    EXPECT_TRUE(rtctest::waitFor(
        [&] {
            return console().find(
                       "Activation refused: range_data_num 100000000 is above "
                       "100000, the most it may be (1<=x<=100000).") != std::string::npos;
        },
        10s))
        << console();
    process.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

namespace {

// Every process key the sources read (a "vostrel.*" text on its own) is named in --help,
// and --version answers; neither starts anything.
TEST(VostrelProcess, HelpNamesEveryProcessKeyAndVersionAnswers) {
    const std::string dir = rtctest::makeTempDir();
    auto run = [&](const std::string& option) {
        const std::string log = dir + "/" + option.substr(2) + ".log";
        rtctest::Process p(VOSTREL_EXE, {option}, log);
        EXPECT_TRUE(rtctest::waitFor([&] { return !p.running(); }, 20s)) << option;
        const int status = p.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << option;
        return readFile(log);
    };
    const std::string help = run("--help");
    EXPECT_TRUE(std::regex_search(run("--version"),
                                  std::regex("^vostrel [0-9]+\\.[0-9]+\\.[0-9]+ \\(component ")));

    const std::regex key("\"(vostrel\\.[a-z_.]*[a-z])\"");
    std::set<std::string> keys;
    for (const char* folder : {"app", "component", "sim", "web", "display"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(kSource + "/" + folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string text = readFile(entry.path().string());
            for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it) {
                keys.insert((*it)[1]);
            }
        }
    }
    keys.erase("vostrel.dev");  // the vendor, not a key
    EXPECT_GE(keys.size(), 13u);
    for (const std::string& k : keys) {
        EXPECT_TRUE(std::regex_search(
            help, std::regex("\\n  " + std::regex_replace(k, std::regex("\\."), "\\.") + " ")))
            << k << " is not in vostrel --help";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
