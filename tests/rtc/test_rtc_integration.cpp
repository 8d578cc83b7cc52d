// Integration: peer processes built on the runtime, found through a naming service the
// test starts itself, driven the way tools and peers drive components.

#include "rtc/naming_manager.hpp"
#include "rtc/port_lookup.hpp"
#include "tests/rtc/rtc_test_env.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

using namespace std::chrono_literals;
using rtctest::stringProperty;

namespace {

class RtcIntegration : public ::testing::Test {
  protected:
    // Each test gets its own directory, and peers are given it as the place for their output.
    // log() expects each instance's output there as <instance>.log.
    void SetUp() override { logDir_ = rtctest::makeTempDir(); }
    void TearDown() override {
        // Every peer still running must shut down cleanly on SIGTERM; under the sanitizers
        // this also catches their reports.
        for (auto& peer : peers_) {
            // Peers whose pid is not positive are skipped. Only the others are stopped with
            // SIGTERM and have their exit status checked.
            if (peer.pid() > 0) {
                // The pid is read before stop() so that the failure message names the process,
                // even if stop() changes what pid() returns afterwards.
                pid_t pid = peer.pid();
                int status = peer.stop();
                // The test requires a normal exit with code 0. A nonzero code or death by a signal
                // fails the test, and the message carries every peer's log to show why.
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "peer " << pid << " ended with status " << status << "\n"
                    << allLogs();
            }
        }
        // Peers are stopped before the naming service is released, so each one still has its
        // service while it shuts down. The directory is removed last because allLogs() in the loop
        // above still reads from it.
        peers_.clear();
        ns_.reset();
        std::error_code ec;
        // The error_code overload is used, so a directory that cannot be removed is ignored
        // instead of throwing out of TearDown.
        std::filesystem::remove_all(logDir_, ec);
    }

    // The naming service is created on first use, so a test that never calls ns() or start() has
    // none. A test may also create ns_ itself on a chosen port before calling this.
    rtctest::NameServer& ns() {
        if (!ns_) {
            ns_ = std::make_unique<rtctest::NameServer>();
        }
        return *ns_;
    }

    // The peer is stored before the lookup, so TearDown stops it even if resolution fails. A
    // component that is not found gives a non-fatal failure and a nil reference. Callers assign
    // the result to an _var, which then owns the reference.
    RTC::RTObject_ptr start(const std::string& instance,
                            const std::vector<std::string>& options = {}) {
        peers_.push_back(rtctest::startPeer(&ns(), instance, options, logDir_));
        RTC::RTObject_ptr comp = rtctest::resolveComponent(ns(), instance);
        EXPECT_FALSE(CORBA::is_nil(comp)) << "component " << instance << " not found";
        return comp;
    }

    // Reads the whole file into a string. If the instance wrote no log, the stream never opens and
    // the result is an empty string.
    std::string log(const std::string& instance) {
        std::ifstream in(logDir_ + "/" + instance + ".log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string allLogs() {
        std::string out;
        for (const auto& entry : std::filesystem::directory_iterator(logDir_)) {
            if (entry.path().extension() == ".log") {
                std::ifstream in(entry.path());
                std::stringstream ss;
                ss << in.rdbuf();
                out += "--- " + entry.path().filename().string() + "\n" + ss.str();
            }
        }
        return out;
    }

    // Writes one parameter into the "default" set and, unless activate is false, activates that
    // set. An ASSERT inside this void helper only returns from the helper, so the calling test
    // keeps running after a failure here.
    static void setConf(RTC::RTObject_ptr comp, const std::string& name, const std::string& value,
                        bool activate = true) {
        SDOPackage::Configuration_var conf = comp->get_configuration();
        SDOPackage::ConfigurationSet set;
        set.id = "default";
        set.description = "";
        set.configuration_data.length(1);
        set.configuration_data[0].name = name.c_str();
        // The value always goes into the Any as a string, whatever the parameter's type. The
        // component parses it, which is how "not-a-number" reaches the component's own check
        // further down.
        set.configuration_data[0].value <<= value.c_str();
        ASSERT_TRUE(conf->set_configuration_set_values(set));
        if (activate) {
            ASSERT_TRUE(conf->activate_configuration_set("default"));
        }
    }

    std::string logDir_;
    std::unique_ptr<rtctest::NameServer> ns_;
    // Peers are kept in start order. Tests use front() and back() to reach the first and the most
    // recently started process.
    std::vector<rtctest::Process> peers_;
};

// Connector options shared by most data tests: push delivery over the CDR interface with the
// "flush" subscription.
const std::vector<std::pair<std::string, std::string>> kPushFlush{
    {"dataport.dataflow_type", "push"},
    {"dataport.interface_type", "corba_cdr"},
    {"dataport.subscription_type", "flush"}};

// Checks a fresh component as a tool sees it. It must answer _is_a for each interface id that
// tools narrow to, and its profile, ports, execution context and configuration sets must hold the
// peer's defaults.
TEST_F(RtcIntegration, ComponentIsFoundNarrowedAndProfiledAsToolsReadIt) {
    RTC::RTObject_var comp = start("Alpha0");
    ASSERT_FALSE(CORBA::is_nil(comp.in()));
    for (const char* id :
         {"IDL:openrtm.aist.go.jp/OpenRTM/DataFlowComponent:1.0", "IDL:omg.org/RTC/RTObject:1.0",
          "IDL:omg.org/RTC/DataFlowComponent:1.0", "IDL:omg.org/RTC/LightweightRTObject:1.0",
          "IDL:omg.org/RTC/ComponentAction:1.0", "IDL:omg.org/RTC/DataFlowComponentAction:1.0",
          "IDL:org.omg/SDOPackage/SDO:1.0", "IDL:org.omg/SDOPackage/SDOSystemElement:1.0"}) {
        EXPECT_TRUE(comp->_is_a(id)) << id;
    }

    RTC::ComponentProfile_var profile = comp->get_component_profile();
    EXPECT_STREQ(profile->instance_name, "Alpha0");
    EXPECT_STREQ(profile->type_name, "RtcTestPeer");
    EXPECT_STREQ(profile->category, "test");
    EXPECT_TRUE(CORBA::is_nil(profile->parent.in()));
    // The bound name has the form <host>.host_cxt/<instance>.rtc. Later tests build and resolve
    // names of the same form.
    EXPECT_EQ(stringProperty(profile->properties, "naming.names"),
              rtctest::hostName() + ".host_cxt/Alpha0.rtc");
    EXPECT_EQ(stringProperty(profile->properties, "conf.default.gain"), "1.5");
    // The default rate of 100 seen here is what the other tests rely on when they count cycles. A
    // config file can change it, as the startup test does with 50.
    EXPECT_EQ(stringProperty(profile->properties, "exec_cxt.periodic.rate"), "100");
    ASSERT_EQ(profile->port_profiles.length(), 5u);

    // Port profiles are keyed by name, so the checks do not depend on the order in which the
    // component lists its ports.
    std::map<std::string, RTC::PortProfile> ports;
    for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
        ports[static_cast<const char*>(profile->port_profiles[i].name)] = profile->port_profiles[i];
    }
    // Profile names carry the instance prefix ("Alpha0.out"), while findPort elsewhere is given
    // the short name.
    const RTC::PortProfile& out = ports.at("Alpha0.out");
    EXPECT_EQ(stringProperty(out.properties, "port.port_type"), "DataOutPort");
    EXPECT_EQ(stringProperty(out.properties, "dataport.data_type"), "IDL:RTC/TimedLong:1.0");
    // The out port advertises comma-separated lists of every subscription and dataflow type it
    // accepts. The in port seqin instead reports "Any" for its subscription type.
    EXPECT_EQ(stringProperty(out.properties, "dataport.subscription_type"), "flush,new,periodic");
    EXPECT_EQ(stringProperty(out.properties, "dataport.dataflow_type"), "push,pull");
    EXPECT_EQ(stringProperty(out.properties, "dataport.interface_type"), "corba_cdr");
    // Owners are compared with _is_equivalent because two references to the same component need
    // not be the same pointer.
    EXPECT_TRUE(out.owner->_is_equivalent(comp.in()));
    const RTC::PortProfile& seqin = ports.at("Alpha0.seqin");
    EXPECT_EQ(stringProperty(seqin.properties, "port.port_type"), "DataInPort");
    EXPECT_EQ(stringProperty(seqin.properties, "dataport.data_type"), "IDL:RTC/TimedDoubleSeq:1.0");
    EXPECT_EQ(stringProperty(seqin.properties, "dataport.subscription_type"), "Any");
    const RTC::PortProfile& service = ports.at("Alpha0.service");
    EXPECT_EQ(stringProperty(service.properties, "port.port_type"), "CorbaPort");
    ASSERT_EQ(service.interfaces.length(), 1u);
    EXPECT_STREQ(service.interfaces[0].instance_name, "probe");
    EXPECT_STREQ(service.interfaces[0].type_name, "RtcTest::Probe");
    EXPECT_EQ(service.interfaces[0].polarity, RTC::PROVIDED);

    RTC::ExecutionContextList_var owned = comp->get_owned_contexts();
    ASSERT_EQ(owned->length(), 1u);
    // The owned context arrives as a plain ExecutionContext. It is narrowed to
    // ExecutionContextService to reach get_profile.
    RTC::ExecutionContextService_var ec = RTC::ExecutionContextService::_narrow(owned[0].in());
    ASSERT_FALSE(CORBA::is_nil(ec.in()));
    RTC::ExecutionContextProfile_var ecp = ec->get_profile();
    EXPECT_EQ(ecp->kind, RTC::PERIODIC);
    EXPECT_DOUBLE_EQ(ecp->rate, 100.0);
    EXPECT_TRUE(ecp->owner->_is_equivalent(comp.in()));
    // The participants list holds only components added from outside; the owner is not counted. A
    // fresh component's own context therefore lists none, while the participation test expects
    // exactly one after adding a guest.
    EXPECT_EQ(ecp->participants.length(), 0u);
    EXPECT_TRUE(ec->is_running());
    EXPECT_TRUE(comp->is_alive(ec.in()));
    // The owner's handle for its own context is 0. A context the component joins later gets
    // another handle, 1000 in the participation test.
    EXPECT_EQ(comp->get_context_handle(ec.in()), 0);
    // The context is already running, yet the component starts out INACTIVE in it until
    // activate_component is called.
    EXPECT_EQ(ec->get_component_state(comp.in()), RTC::INACTIVE_STATE);
    RTC::ExecutionContextList_var participating = comp->get_participating_contexts();
    EXPECT_EQ(participating->length(), 0u);
    SDOPackage::OrganizationList_var orgs = comp->get_organizations();
    EXPECT_EQ(orgs->length(), 0u);
    SDOPackage::OrganizationList_var ownedOrgs = comp->get_owned_organizations();
    EXPECT_EQ(ownedOrgs->length(), 0u);
    CORBA::String_var sdoId = comp->get_sdo_id();
    EXPECT_STREQ(sdoId.in(), "Alpha0");

    SDOPackage::Configuration_var conf = comp->get_configuration();
    SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
    std::set<std::string> ids;
    for (CORBA::ULong i = 0; i < sets->length(); ++i) {
        ids.insert(static_cast<const char*>(sets[i].id));
    }
    // Besides "default", two hidden sets exist, with ids wrapped in double underscores.
    EXPECT_EQ(ids, (std::set<std::string>{"default", "__widget__", "__constraints__"}));
    SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
    EXPECT_STREQ(active->id, "default");
    EXPECT_EQ(stringProperty(active->configuration_data, "mode"), "idle");
    EXPECT_EQ(stringProperty(active->configuration_data, "seq_len"), "3");
    // "default" is the only set that can be activated. Each hidden set throws InvalidParameter.
    EXPECT_THROW(conf->activate_configuration_set("__widget__"), SDOPackage::InvalidParameter);
    // The constraints describe the parameters; they are no set to run with.
    EXPECT_THROW(conf->activate_configuration_set("__constraints__"), SDOPackage::InvalidParameter);
    // stringProperty yields "<absent>" for a missing key, so this line checks that no constraint
    // entries are mixed into the active set's data.
    EXPECT_EQ(stringProperty(active->configuration_data, "__constraints__.gain"), "<absent>");
}

// Parameterized on the order of the two ports in the list handed to connect. A connection must
// form either way round.
class DataFlow : public RtcIntegration, public ::testing::WithParamInterface<bool> {};

TEST_P(DataFlow, FlowsOverAConnectionMadeInEitherPortOrderAndStopsOnDisconnect) {
    const bool outFirst = GetParam();
    // Each -o option overrides one value of the peer's default configuration. Here mode selects
    // the sending or receiving role.
    RTC::RTObject_var tx = start("Tx0", {"-o", "test.RtcTestPeer.conf.default.mode:send"});
    RTC::RTObject_var rx = start("Rx0", {"-o", "test.RtcTestPeer.conf.default.mode:recv"});
    RTC::PortService_var out = rtctest::findPort(tx.in(), "out");
    RTC::PortService_var in = rtctest::findPort(rx.in(), "in");
    RTC::PortService_var seqOut = rtctest::findPort(tx.in(), "seqout");
    RTC::PortService_var seqIn = rtctest::findPort(rx.in(), "seqin");

    RTC::ConnectorProfile prof;
    auto order = [&](RTC::PortService_ptr a, RTC::PortService_ptr b) {
        return outFirst ? std::vector<RTC::PortService_ptr>{a, b}
                        : std::vector<RTC::PortService_ptr>{b, a};
    };
    // connectPorts returns the connect status and fills prof with the connector profile as the
    // ports completed it. The checks that follow read that profile.
    ASSERT_EQ(rtctest::connectPorts(order(out.in(), in.in()), kPushFlush, prof), RTC::RTC_OK);
    EXPECT_EQ(std::string(prof.connector_id).size(), 36u);
    // The completed profile names both byte orders, little first, and carries the in port's IOR as
    // a string starting with "IOR:".
    EXPECT_EQ(stringProperty(prof.properties, "dataport.serializer.cdr.endian"), "little,big");
    EXPECT_EQ(stringProperty(prof.properties, "dataport.corba_cdr.inport_ior").rfind("IOR:", 0),
              0u);

    RTC::ConnectorProfile seqProf;
    // The values "Push" and "corba_cdr " (with a trailing space) differ from the plain forms in
    // case and whitespace. The test still expects them to be accepted.
    ASSERT_EQ(rtctest::connectPorts(order(seqOut.in(), seqIn.in()),
                                    {{"dataport.dataflow_type", "Push"},
                                     {"dataport.interface_type", "corba_cdr "},
                                     {"dataport.subscription_type", "new"}},
                                    seqProf),
              RTC::RTC_OK);
    // The same two ports again: refused.
    RTC::ConnectorProfile dup;
    // Connecting the same pair again is refused whichever port is listed first, since order() is
    // applied here too.
    EXPECT_EQ(rtctest::connectPorts(order(out.in(), in.in()), kPushFlush, dup),
              RTC::PRECONDITION_NOT_MET);

    RTC::ConnectorProfileList_var onOut = out->get_connector_profiles();
    RTC::ConnectorProfileList_var onIn = in->get_connector_profiles();
    // Neither the refused duplicate nor the seq connection may show up on out or in. Each port
    // lists exactly one connector, with the id from prof.
    ASSERT_EQ(onOut->length(), 1u);
    ASSERT_EQ(onIn->length(), 1u);
    EXPECT_STREQ(onOut[0].connector_id, prof.connector_id);
    EXPECT_STREQ(onIn[0].connector_id, prof.connector_id);

    RTC::ExecutionContextService_var txEc = rtctest::ownedContext(tx.in());
    RTC::ExecutionContextService_var rxEc = rtctest::ownedContext(rx.in());
    // The receiver is activated before the sender, so it is already running its cycles when values
    // start arriving.
    ASSERT_EQ(rxEc->activate_component(rx.in()), RTC::RTC_OK);
    ASSERT_EQ(txEc->activate_component(tx.in()), RTC::RTC_OK);

    RtcTest::Probe_var probe = rtctest::probeOf(rx.in());
    ASSERT_FALSE(CORBA::is_nil(probe.in()));
    // received() counts the values the receiver has taken in. Waiting for five shows that data
    // keeps flowing rather than arriving once.
    ASSERT_TRUE(rtctest::waitFor([&] { return probe->received() >= 5; }, 10s));
    RTC::TimedLong last = probe->lastLong();
    EXPECT_GT(last.data, 0);
    // In send mode the sender puts the same counter into data and into tm.sec, so the last value
    // received must agree in both fields.
    EXPECT_EQ(last.tm.sec, static_cast<CORBA::ULong>(last.data));
    ASSERT_TRUE(rtctest::waitFor(
        [&] { return RTC::TimedDoubleSeq_var(probe->lastSeq())->data.length() == 3; }, 5s));
    RTC::TimedDoubleSeq_var seq = probe->lastSeq();
    EXPECT_DOUBLE_EQ(seq->data[1], seq->data[0] + 0.5);
    EXPECT_DOUBLE_EQ(seq->data[2], seq->data[0] + 1.0);

    // Disconnect from the in-port side; both ends forget the connection and data stops.
    ASSERT_EQ(in->disconnect(prof.connector_id), RTC::RTC_OK);
    // The disconnect was made on the in port, yet the out port's list must be empty as well, so
    // both ends drop the connector.
    onOut = out->get_connector_profiles();
    onIn = in->get_connector_profiles();
    EXPECT_EQ(onOut->length(), 0u);
    EXPECT_EQ(onIn->length(), 0u);
    // The first sleep lets values already in flight arrive before the count is taken. After that,
    // no new value may be counted during the second window.
    std::this_thread::sleep_for(200ms);
    CORBA::Long before = probe->received();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probe->received(), before);
    EXPECT_EQ(seqOut->disconnect(seqProf.connector_id), RTC::RTC_OK);
    // Once the seq connection is removed through seqOut, seqIn no longer knows that id and answers
    // BAD_PARAMETER.
    EXPECT_EQ(seqIn->disconnect(seqProf.connector_id), RTC::BAD_PARAMETER);
}

// Names the two instances OutFirst and InFirst for test output and filters.
INSTANTIATE_TEST_SUITE_P(PortOrder, DataFlow, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OutFirst" : "InFirst"; });

// A bare InPortCdr served by the test itself, to see the exact bytes a sender puts.
class RecordingSink : public virtual POA_OpenRTM::InPortCdr {
  public:
    // The ORB calls put on its own threads while the test thread polls last(), so both take the
    // mutex. Each put replaces the stored payload, so last() always returns the most recent one.
    OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
        std::lock_guard<std::mutex> lock(mutex_);
        last_.assign(data.get_buffer(), data.get_buffer() + data.length());
        return OpenRTM::PORT_OK;
    }
    // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
    std::vector<unsigned char> last() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

  private:
    std::mutex mutex_;
    std::vector<unsigned char> last_;
};

TEST_F(RtcIntegration, PayloadBytesAreBareLittleEndianCdr) {
    RTC::RTObject_var tx = start("Fixed0", {"-o", "test.RtcTestPeer.conf.default.mode:fixed"});
    CORBA::ORB_var orb = rtctest::orb();
    CORBA::Object_var poaObj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObj.in());
    // Both servants live on the test's stack. They are activated in the test process's RootPOA and
    // deactivated at the end of the test, before they go out of scope.
    RecordingSink longSink;
    RecordingSink seqSink;
    PortableServer::ObjectId_var longId = poa->activate_object(&longSink);
    PortableServer::ObjectId_var seqId = poa->activate_object(&seqSink);
    CORBA::Object_var longRef = poa->id_to_reference(longId.in());
    CORBA::Object_var seqRef = poa->id_to_reference(seqId.in());

    // Only the sender's port in the list: it reads the sink from the _ior string alone.
    RTC::PortService_var out = rtctest::findPort(tx.in(), "out");
    RTC::PortService_var seqOut = rtctest::findPort(tx.in(), "seqout");
    auto props = kPushFlush;
    // With only the sender's port in the list, the out port learns the sink's address from this
    // IOR property alone.
    props.emplace_back("dataport.corba_cdr.inport_ior",
                       CORBA::String_var(orb->object_to_string(longRef.in())).in());
    RTC::ConnectorProfile prof;
    ASSERT_EQ(rtctest::connectPorts({out.in()}, props, prof), RTC::RTC_OK);
    // The same options are reused with the IOR swapped for the seq sink. prof is overwritten
    // because the first connector's profile is not needed again.
    props.back().second = CORBA::String_var(orb->object_to_string(seqRef.in())).in();
    ASSERT_EQ(rtctest::connectPorts({seqOut.in()}, props, prof), RTC::RTC_OK);

    RTC::ExecutionContextService_var ec = rtctest::ownedContext(tx.in());
    ASSERT_EQ(ec->activate_component(tx.in()), RTC::RTC_OK);
    // Both sinks must have received at least one put before any bytes are compared.
    ASSERT_TRUE(
        rtctest::waitFor([&] { return !longSink.last().empty() && !seqSink.last().empty(); }, 10s));
    // The whole payload of the long port is compared byte for byte against what fixed mode sends.
    EXPECT_EQ(longSink.last(), (std::vector<unsigned char>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    std::vector<unsigned char> seq = seqSink.last();
    // 24 bytes are expected. Only the first 12 and the last 8 are compared, so the four padding
    // bytes in between are never checked.
    ASSERT_EQ(seq.size(), 24u);
    // Bytes 12..15 are alignment padding with undefined content.
    EXPECT_EQ(std::vector<unsigned char>(seq.begin(), seq.begin() + 12),
              (std::vector<unsigned char>{1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(std::vector<unsigned char>(seq.begin() + 16, seq.end()),
              (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    // The sender is deactivated first, so it stops putting into the sinks before they are removed
    // from the POA.
    ec->deactivate_component(tx.in());
    poa->deactivate_object(longId.in());
    poa->deactivate_object(seqId.in());
}

// Copies the probe's event list into std::string values so gtest can compare and print it. Each
// entry is a callback name, then "@", then a tag that the tests expect to be "ec" for callbacks
// run by the component's own context.
std::vector<std::string> events(RtcTest::Probe_ptr probe) {
    RtcTest::Strings_var list = probe->events();
    std::vector<std::string> out;
    for (CORBA::ULong i = 0; i < list->length(); ++i) {
        out.emplace_back(list[i]);
    }
    return out;
}

TEST_F(RtcIntegration, ActivationErrorAndResetRunTheRightCallbacksOnTheContextThread) {
    RTC::RTObject_var comp = start("Life0");
    RTC::ExecutionContextService_var ec = rtctest::ownedContext(comp.in());
    RtcTest::Probe_var probe = rtctest::probeOf(comp.in());
    // onInitialize is tagged "other". Clearing afterwards gives the later checks an empty list to
    // start from.
    EXPECT_EQ(events(probe.in()), (std::vector<std::string>{"onInitialize@other"}));
    probe->clearEvents();

    ASSERT_EQ(ec->activate_component(comp.in()), RTC::RTC_OK);
    EXPECT_EQ(ec->get_component_state(comp.in()), RTC::ACTIVE_STATE);
    // Activating a component that is already ACTIVE is refused with PRECONDITION_NOT_MET.
    EXPECT_EQ(ec->activate_component(comp.in()), RTC::PRECONDITION_NOT_MET);
    ASSERT_TRUE(rtctest::waitFor([&] { return probe->cycles() >= 3; }, 5s));
    ASSERT_EQ(ec->deactivate_component(comp.in()), RTC::RTC_OK);
    EXPECT_EQ(ec->get_component_state(comp.in()), RTC::INACTIVE_STATE);
    // At least three cycles ran, yet the expected list holds a single onExecute entry between
    // activation and deactivation.
    EXPECT_EQ(events(probe.in()),
              (std::vector<std::string>{"onActivated@ec", "onExecute@ec", "onDeactivated@ec"}));
    probe->clearEvents();

    // A failing onExecute sends the component to ERROR: deactivated, aborting, then error.
    setConf(comp.in(), "fail", "1");
    ASSERT_EQ(ec->activate_component(comp.in()), RTC::RTC_OK);
    ASSERT_TRUE(rtctest::waitFor(
        [&] { return ec->get_component_state(comp.in()) == RTC::ERROR_STATE; }, 5s));
    ASSERT_TRUE(rtctest::waitFor([&] { return events(probe.in()).size() >= 5; }, 5s));
    std::vector<std::string> seen = events(probe.in());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5),
              (std::vector<std::string>{"onActivated@ec", "onExecute@ec", "onDeactivated@ec",
                                        "onAborting@ec", "onError@ec"}));
    // A component in ERROR cannot be deactivated. Only reset_component leads out of that state.
    EXPECT_EQ(ec->deactivate_component(comp.in()), RTC::PRECONDITION_NOT_MET);

    // The change reaches the variable after onError; reset then brings it back.
    setConf(comp.in(), "fail", "0");
    // Events are cleared after setConf, so the list holds only what the reset produced. Only its
    // last entry is checked.
    probe->clearEvents();
    ASSERT_EQ(ec->reset_component(comp.in()), RTC::RTC_OK);
    EXPECT_EQ(ec->get_component_state(comp.in()), RTC::INACTIVE_STATE);
    seen = events(probe.in());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "onReset@ec");

    // An exception out of onExecute counts as a failure too.
    setConf(comp.in(), "fail", "2");
    // After the reset the component is INACTIVE again, so this activation is accepted, and fail=2
    // must drive it back to ERROR.
    ASSERT_EQ(ec->activate_component(comp.in()), RTC::RTC_OK);
    EXPECT_TRUE(rtctest::waitFor(
        [&] { return ec->get_component_state(comp.in()) == RTC::ERROR_STATE; }, 5s));
}

TEST_F(RtcIntegration, ConfigurationChangeReachesTheVariableBetweenCyclesOnly) {
    RTC::RTObject_var comp = start("Conf0", {"-o", "test.RtcTestPeer.conf.default.hold_ms:15"});
    RTC::ExecutionContextService_var ec = rtctest::ownedContext(comp.in());
    RtcTest::Probe_var probe = rtctest::probeOf(comp.in());
    ASSERT_EQ(ec->activate_component(comp.in()), RTC::RTC_OK);
    // The component applies its configuration to the variable once active, so gain starts at 1.5,
    // the default seen in the profile test.
    ASSERT_TRUE(rtctest::waitFor([&] { return probe->gain() == 1.5; }, 5s));

    // The values are written but the set is not activated. After 200 ms the component must still
    // use 1.5.
    setConf(comp.in(), "gain", "2.5", false);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(probe->gain(), 1.5) << "values must wait for activate_configuration_set";

    for (double g : {2.5, 3.5, 4.5, 5.5, 6.5}) {
        // std::to_string(2.5) gives "2.500000", so the component must parse that text back to
        // exactly 2.5 for the wait to succeed.
        setConf(comp.in(), "gain", std::to_string(g));
        ASSERT_TRUE(rtctest::waitFor([&] { return probe->gain() == g; }, 5s));
    }
    // gainChangedInsideCycle must stay at 0, so none of the five updates may have been seen by the
    // component in the middle of a cycle.
    EXPECT_EQ(probe->gainChangedInsideCycle(), 0);

    setConf(comp.in(), "gain", "not-a-number");
    // An unparsable value leaves gain at the default 1.5, and the component logs the rejected
    // text.
    ASSERT_TRUE(rtctest::waitFor([&] { return probe->gain() == 1.5; }, 5s));
    EXPECT_NE(log("Conf0").find("bad value \"not-a-number\""), std::string::npos);
}

TEST_F(RtcIntegration, ServicePortProviderAnswersCalls) {
    RTC::RTObject_var comp = start("Svc0");
    RTC::PortService_var port = rtctest::findPort(comp.in(), "service");
    RTC::ConnectorProfile prof;
    // Connecting the service port alone, with no options, publishes its provided interface in the
    // connector properties.
    ASSERT_EQ(rtctest::connectPorts({port.in()}, {}, prof), RTC::RTC_OK);
    std::string newStyle =
        stringProperty(prof.properties, "Svc0.port.service.provided.RtcTest::Probe.probe");
    std::string oldStyle = stringProperty(prof.properties, "port.RtcTest::Probe.probe");
    EXPECT_EQ(newStyle.rfind("IOR:", 0), 0u);
    EXPECT_EQ(newStyle, oldStyle);
    CORBA::ORB_var orb = rtctest::orb();
    CORBA::Object_var obj = orb->string_to_object(oldStyle.c_str());
    RtcTest::Probe_var probe = RtcTest::Probe::_narrow(obj.in());
    EXPECT_EQ(probe->add(2, 3), 5);
    // A reply of 40000 octets must arrive complete.
    RtcTest::Octets_var map = probe->map(40000);
    EXPECT_EQ(map->length(), 40000u);
    EXPECT_EQ(port->disconnect(prof.connector_id), RTC::RTC_OK);
}

TEST_F(RtcIntegration, SenderKeepsCyclingAndDropsAReceiverKilledWithSigkill) {
    RTC::RTObject_var tx = start("KTx0", {"-o", "test.RtcTestPeer.conf.default.mode:send"});
    RTC::RTObject_var rx = start("KRx0", {"-o", "test.RtcTestPeer.conf.default.mode:recv"});
    RTC::PortService_var out = rtctest::findPort(tx.in(), "out");
    RTC::PortService_var in = rtctest::findPort(rx.in(), "in");
    RTC::ConnectorProfile prof;
    ASSERT_EQ(rtctest::connectPorts({out.in(), in.in()}, kPushFlush, prof), RTC::RTC_OK);
    RTC::ExecutionContextService_var txEc = rtctest::ownedContext(tx.in());
    RTC::ExecutionContextService_var rxEc = rtctest::ownedContext(rx.in());
    ASSERT_EQ(rxEc->activate_component(rx.in()), RTC::RTC_OK);
    ASSERT_EQ(txEc->activate_component(tx.in()), RTC::RTC_OK);
    RtcTest::Probe_var rxProbe = rtctest::probeOf(rx.in());
    RtcTest::Probe_var txProbe = rtctest::probeOf(tx.in());
    ASSERT_TRUE(rtctest::waitFor([&] { return rxProbe->received() > 3; }, 10s));

    // peers_.back() is the receiver, the last peer started. kill9 ends it without any chance to
    // disconnect.
    peers_.back().kill9();
    // The sender's cycle count at the moment of the kill, so later counts can be shown to have
    // moved past it.
    CORBA::Long cyclesAtKill = txProbe->cycles();
    // Within the client call timeout (3 s) the sender must be cycling freely again.
    ASSERT_TRUE(rtctest::waitFor([&] { return txProbe->writeFailures() > 0; }, 5s));
    std::this_thread::sleep_for(500ms);
    CORBA::Long c1 = txProbe->cycles();
    std::this_thread::sleep_for(500ms);
    // More than 20 cycles are required in 500 ms. At the default rate of 100 Hz, a sender that is
    // not blocked would run about 50.
    EXPECT_GT(txProbe->cycles() - c1, 20) << "sender stalled after its receiver died";
    EXPECT_GT(c1, cyclesAtKill);
    // The lost connection is gone from the sender's own port profile.
    RTC::PortProfile_var pp = out->get_port_profile();
    // The failed connection must also be gone from the out port's own profile, not only stop being
    // used.
    EXPECT_EQ(pp->connector_profiles.length(), 0u);
}

TEST_F(RtcIntegration, RunsWithoutANamingServiceAndCanBeReachedThroughItsIorFile) {
    // A nullptr naming service starts the peer without one. The ior_file pattern's %n is expected
    // to become the instance name, so the file is Lone0.ior in the log directory.
    peers_.push_back(rtctest::startPeer(nullptr, "Lone0",
                                        {"-o", "naming.ior_file:" + logDir_ + "/%n.ior"}, logDir_));
    std::string iorPath = logDir_ + "/Lone0.ior";
    ASSERT_TRUE(rtctest::waitFor([&] { return std::filesystem::exists(iorPath); }, 10s));
    std::ifstream in(iorPath);
    std::string ior;
    in >> ior;
    CORBA::ORB_var orb = rtctest::orb();
    CORBA::Object_var obj = orb->string_to_object(ior.c_str());
    RTC::RTObject_var comp = RTC::RTObject::_narrow(obj.in());
    ASSERT_FALSE(CORBA::is_nil(comp.in()));
    RTC::ComponentProfile_var profile = comp->get_component_profile();
    EXPECT_STREQ(profile->instance_name, "Lone0");
    std::string text = log("Lone0");
    auto first = text.find("is not reachable; running without it");
    ASSERT_NE(first, std::string::npos) << text;
    // The second search starts one character after the first hit, so any further occurrence means
    // the message was printed more than once.
    EXPECT_EQ(text.find("is not reachable", first + 1), std::string::npos) << "said more than once";
    // The same line says what to do next.
    const std::string line = text.substr(first, text.find('\n', first) - first);
    EXPECT_NE(line.find("start one with `omniNames -start "), std::string::npos) << line;
    EXPECT_NE(line.find("-o corba.nameservers:HOST:PORT"), std::string::npos) << line;
    // The peer keeps running without a naming service. TearDown then stops it with SIGTERM and
    // checks for exit code 0.
    EXPECT_TRUE(peers_.back().running());
}

// A mistyped command line ends a component process at once, exit 1, naming what is wrong,
// rather than running with settings nobody asked for.
TEST(RtcCommandLine, UnknownOptionsAndMissingValuesExitOne) {
    // Each argument is either an unknown option or an option left without its value. Each must
    // exit with code 1 and echo the argument followed by "; see rtc_test_peer --help".
    for (const std::string args : {"--bogus", "-x", "-f", "-o", "-p", "-ORBendPoint"}) {
        const auto [rc, out] = rtctest::runCommand(std::string(RTC_TEST_PEER) + " " + args);
        EXPECT_EQ(rc, 1) << args << ": " << out;
        EXPECT_NE(out.find(args + "; see rtc_test_peer --help"), std::string::npos) << out;
    }
    // A configuration file without end is read only up to its limit.
    const auto [rc, out] = rtctest::runCommand(std::string(RTC_TEST_PEER) + " -f /dev/zero");
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("/dev/zero: larger than 1 MB"), std::string::npos) << out;
}

TEST_F(RtcIntegration, SigtermLeavesTheNamingServiceAndPeersClean) {
    RTC::RTObject_var tx = start("Term0", {"-o", "test.RtcTestPeer.conf.default.mode:send"});
    RTC::RTObject_var rx = start("Term1");
    RTC::PortService_var out = rtctest::findPort(tx.in(), "out");
    RTC::PortService_var in = rtctest::findPort(rx.in(), "in");
    RTC::ConnectorProfile prof;
    // This time the in port is listed first.
    ASSERT_EQ(rtctest::connectPorts({in.in(), out.in()}, kPushFlush, prof), RTC::RTC_OK);
    // front() is the sender, Term0. Stopping it with SIGTERM must end it with code 0, tell the
    // receiver about the disconnection, and unbind its name.
    int status = peers_.front().stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The receiver was told about the disconnection, and the name is gone.
    RTC::ConnectorProfileList_var onIn = in->get_connector_profiles();
    EXPECT_EQ(onIn->length(), 0u);
    CosNaming::NamingContext_var root = ns().root();
    // The name is built by hand with two components, <host> of kind host_cxt and Term0 of kind
    // rtc. This is the same path as "<host>.host_cxt/Term0.rtc".
    CosNaming::Name name;
    name.length(2);
    name[0].id = rtctest::hostName().c_str();
    name[0].kind = "host_cxt";
    name[1].id = "Term0";
    name[1].kind = "rtc";
    // resolve throws NotFound when the name is unbound. Wrapping the result in an Object_var
    // releases the reference if a name is still found.
    EXPECT_THROW(CORBA::Object_var(root->resolve(name)), CosNaming::NamingContext::NotFound);
}

}  // namespace

namespace {

// Runs the vostrel-ctl tool against the given naming service address and returns its exit code and
// output.
std::pair<int, std::string> ctl(const std::string& ns, const std::string& args) {
    return rtctest::runCommand(std::string(VOSTREL_CTL) + " --ns " + ns + " " + args);
}

TEST_F(RtcIntegration, CtlRefusesWhatCannotWorkAndSaysWhy) {
    // address() is taken through ns(), which starts the service. Listing an empty service succeeds
    // with an explanatory line.
    const std::string ns = this->ns().address();
    EXPECT_EQ(ctl(ns, "ls"),
              std::make_pair(0, std::string("(the naming service holds no names)\n")));
    RTC::RTObject_var tx = start("Ref0", {"-o", "test.RtcTestPeer.conf.default.mode:send"});
    RTC::RTObject_var rx = start("Ref1", {"-o", "test.RtcTestPeer.conf.default.mode:recv"});
    RTC::PortService_var out = rtctest::findPort(tx.in(), "out");

    // Ports: direction and data type, unless forced.
    auto [typeRc, types] = ctl(ns, "connect Ref0.seqout Ref1.in");
    EXPECT_EQ(typeRc, 1);
    EXPECT_NE(types.find("Ref0.seqout carries IDL:RTC/TimedDoubleSeq:1.0 but Ref1.in carries "
                         "IDL:RTC/TimedLong:1.0 (--force connects them anyway)"),
              std::string::npos)
        << types;
    auto [outRc, outs] = ctl(ns, "connect Ref0.out Ref1.out");
    EXPECT_EQ(outRc, 1);
    EXPECT_NE(outs.find("Ref0.out and Ref1.out are both DataOutPorts"), std::string::npos) << outs;
    // Options a port cannot take: the refusing port's reason comes back, whichever port of
    // the chain refused.
    auto [optionRc, option] = ctl(ns, "connect Ref0.out Ref1.in subscription_type=nwe");
    EXPECT_EQ(optionRc, 1);
    EXPECT_NE(option.find("connect failed: BAD_PARAMETER: Ref0.out: unsupported subscription "
                          "type 'nwe'"),
              std::string::npos)
        << option;
    auto [endianRc, endian] = ctl(ns, "connect Ref0.out Ref1.in serializer.cdr.endian=middle");
    EXPECT_EQ(endianRc, 1);
    EXPECT_NE(endian.find("connect failed: UNSUPPORTED: Ref1.in: dataport.serializer.cdr.endian "
                          "'middle' names neither little nor big endian first"),
              std::string::npos)
        << endian;
    // After all the refused attempts, no connector is left on the out port.
    RTC::ConnectorProfileList_var none = out->get_connector_profiles();
    EXPECT_EQ(none->length(), 0u);
    EXPECT_EQ(ctl(ns, "connect Ref0.out Ref1.in").first, 0);
    // The plain connect succeeds, and --force connects the mismatched types anyway.
    EXPECT_EQ(ctl(ns, "connect --force Ref0.seqout Ref1.in").first, 0);

    // States: what the state is and what the operation needs.
    EXPECT_EQ(ctl(ns, "deactivate Ref1"),
              std::make_pair(1, std::string("vostrel-ctl: cannot deactivate Ref1: it is INACTIVE, "
                                            "and deactivate needs it ACTIVE "
                                            "(PRECONDITION_NOT_MET)\n")));
    auto [resetRc, reset] = ctl(ns, "reset Ref1");
    EXPECT_EQ(resetRc, 1);
    EXPECT_NE(reset.find("it is INACTIVE, and reset needs it ERROR"), std::string::npos) << reset;

    // Configuration: unknown keys, published ranges, unknown sets.
    auto [keyRc, key] = ctl(ns, "conf set Ref1 gian 2");
    EXPECT_EQ(keyRc, 1);
    EXPECT_NE(key.find("no parameter \"gian\" (--add creates it)"), std::string::npos) << key;
    EXPECT_NE(key.find("gain"), std::string::npos) << key;
    // 11 falls outside the published range 0<=x<=10, while 10 is accepted. --force then accepts
    // 12.
    auto [rangeRc, range] = ctl(ns, "conf set Ref1 gain 11");
    EXPECT_EQ(rangeRc, 1);
    EXPECT_NE(range.find("11 is outside 0<=x<=10"), std::string::npos) << range;
    auto [textRc, text] = ctl(ns, "conf set Ref1 gain high");
    EXPECT_EQ(textRc, 1);
    EXPECT_NE(text.find("\"high\" is not a number"), std::string::npos) << text;
    EXPECT_EQ(ctl(ns, "conf set Ref1 gain 10").first, 0);
    EXPECT_EQ(ctl(ns, "conf set --add Ref1 note hello").first, 0);
    EXPECT_NE(ctl(ns, "conf get Ref1").second.find("note = hello\n"), std::string::npos);
    EXPECT_EQ(ctl(ns, "conf set --force Ref1 gain 12").first, 0);
    // Writing into __constraints__ is refused, matching the InvalidParameter seen in the profile
    // test.
    auto [hiddenRc, hidden] = ctl(ns, "conf set Ref1 gain 1 --set __constraints__");
    EXPECT_EQ(hiddenRc, 1);
    EXPECT_NE(hidden.find("cannot be activated"), std::string::npos) << hidden;
    // An unknown set name is refused, and the message lists the sets that exist, among them
    // default.
    auto [setRc, set] = ctl(ns, "conf get Ref1 fast");
    EXPECT_EQ(setRc, 1);
    EXPECT_NE(set.find("Ref1 has no configuration set \"fast\"; its sets are: "), std::string::npos)
        << set;
    EXPECT_NE(set.find("default"), std::string::npos) << set;
}

TEST_F(RtcIntegration, CtlListsConnectsActivatesAndConfigures) {
    RTC::RTObject_var tx = start("Ctl0", {"-o", "test.RtcTestPeer.conf.default.mode:send"});
    RTC::RTObject_var rx = start("Ctl1", {"-o", "test.RtcTestPeer.conf.default.mode:recv"});
    // ns_ can be read directly here because start() has already created it through ns().
    const std::string ns = ns_->address();
    const std::string host = rtctest::hostName();

    auto [lsRc, ls] = ctl(ns, "ls");
    EXPECT_EQ(lsRc, 0) << ls;
    // Each ls line shows the full name, two spaces, and the component's state.
    EXPECT_NE(ls.find(host + ".host_cxt/Ctl0.rtc  INACTIVE"), std::string::npos) << ls;

    auto [cRc, connected] =
        ctl(ns, "connect Ctl0.out " + host + ".host_cxt/Ctl1.rtc:in subscription_type=new");
    ASSERT_EQ(cRc, 0) << connected;
    // The expected size is one more than the 36 checked for a connector id in the data-flow test,
    // consistent with the tool printing the id and a newline.
    EXPECT_EQ(connected.size(), 37u) << connected;
    EXPECT_EQ(ctl(ns, "activate Ctl1").second, "RTC_OK\n");
    // A component can be named by its instance name or its full path. A second activation is
    // refused with the state explanation.
    EXPECT_EQ(ctl(ns, "activate " + host + ".host_cxt/Ctl0.rtc").second, "RTC_OK\n");
    EXPECT_EQ(
        ctl(ns, "activate Ctl0"),
        std::make_pair(1, std::string("vostrel-ctl: cannot activate Ctl0: it is ACTIVE, and "
                                      "activate needs it INACTIVE (PRECONDITION_NOT_MET)\n")));
    RtcTest::Probe_var probe = rtctest::probeOf(rx.in());
    ASSERT_TRUE(rtctest::waitFor([&] { return probe->received() > 2; }, 10s));

    auto [catRc, cat] = ctl(ns, "cat Ctl0");
    EXPECT_EQ(catRc, 0) << cat;
    EXPECT_NE(cat.find("  Ctl0.out\n"), std::string::npos) << cat;
    // cat shows the connector's ports, its options, the state of execution context 0 with its
    // rate, and which configuration set is active.
    EXPECT_NE(cat.find("ports : Ctl0.out Ctl1.in"), std::string::npos) << cat;
    EXPECT_NE(cat.find("dataport.subscription_type = new"), std::string::npos) << cat;
    EXPECT_NE(cat.find("execution context 0 : ACTIVE, rate 100 Hz, running"), std::string::npos)
        << cat;
    EXPECT_NE(cat.find("configuration set default [active]"), std::string::npos) << cat;

    EXPECT_EQ(ctl(ns, "conf set Ctl1 gain 4.5").first, 0);
    ASSERT_TRUE(rtctest::waitFor([&] { return probe->gain() == 4.5; }, 5s));
    EXPECT_NE(ctl(ns, "conf get Ctl1").second.find("gain = 4.5\n"), std::string::npos);

    // Disconnecting with the two ports in the reverse order of the connect still finds the
    // connector.
    auto [dRc, disc] = ctl(ns, "disconnect Ctl1.in Ctl0.out");
    EXPECT_EQ(dRc, 0) << disc;
    EXPECT_NE(disc.find("RTC_OK"), std::string::npos) << disc;
    EXPECT_EQ(ctl(ns, "deactivate Ctl0").second, "RTC_OK\n");
    // An unknown component makes the tool exit with code 1.
    EXPECT_EQ(ctl(ns, "cat NoSuch0").first, 1);
}

}  // namespace

namespace {

TEST_F(RtcIntegration, StartupPreconnectsAndPreactivatesFromConfiguration) {
    RTC::RTObject_var rx = start("Pre1", {"-o", "test.RtcTestPeer.conf.default.mode:recv"});
    // Prefix of rtcname URLs that point at components bound under this host in the test's naming
    // service.
    const std::string url =
        "rtcname://" + ns().address() + "/" + rtctest::hostName() + ".host_cxt/";
    {
        // The inner scope closes the stream, so the file is complete before the peer starts and
        // reads it.
        std::ofstream conf(logDir_ + "/pre0.conf");
        conf << "# component configuration file of Pre0\n"
             << "conf.default.mode: send\n"
             << "exec_cxt.periodic.rate: 50\n";
    }
    // The preconnect value has the form <local port>?port=<remote URL>&<option>. Preactivation is
    // a comma list that mixes a local name and a remote URL.
    RTC::RTObject_var tx = start(
        "Pre0",
        {"-o", "test.Pre0.config_file:" + logDir_ + "/pre0.conf", "-o",
         "manager.components.preconnect:Pre0.out?port=" + url + "Pre1.in&subscription_type=new",
         "-o", "manager.components.preactivation:Pre0," + url + "Pre1"});
    RTC::ExecutionContextService_var txEc = rtctest::ownedContext(tx.in());
    RTC::ExecutionContextService_var rxEc = rtctest::ownedContext(rx.in());
    ASSERT_TRUE(rtctest::waitFor(
        [&] { return txEc->get_component_state(tx.in()) == RTC::ACTIVE_STATE; }, 10s));
    EXPECT_TRUE(rtctest::waitFor(
        [&] { return rxEc->get_component_state(rx.in()) == RTC::ACTIVE_STATE; }, 10s));
    // The rate of 50 from the config file replaces the default of 100.
    EXPECT_DOUBLE_EQ(txEc->get_rate(), 50.0);
    RtcTest::Probe_var probe = rtctest::probeOf(rx.in());
    EXPECT_TRUE(rtctest::waitFor([&] { return probe->received() > 2; }, 10s));
    RTC::PortService_var in = rtctest::findPort(rx.in(), "in");
    // The receiver's in port holds exactly one connector, carrying the subscription type from the
    // preconnect string.
    RTC::ConnectorProfileList_var list = in->get_connector_profiles();
    ASSERT_EQ(list->length(), 1u);
    EXPECT_EQ(stringProperty(list[0].properties, "dataport.subscription_type"), "new");
    RTC::ComponentProfile_var profile = tx->get_component_profile();
    EXPECT_EQ(stringProperty(profile->properties, "config_file"), logDir_ + "/pre0.conf");
}

}  // namespace

namespace {

// The manager's preconnect and vostrel-ctl share the lookup: a port answers to its whole
// name as well as to the name after its owner's.
TEST_F(RtcIntegration, PortsAnswerToTheirWholeAndShortNamesInPreconnectToo) {
    RTC::RTObject_var rx = start("Whole1", {"-o", "test.RtcTestPeer.conf.default.mode:recv"});
    // rtc::findPort, the lookup the tool and the manager share, accepts the short or the whole
    // port name. "n", a tail of "in", and the empty string both give nil.
    RTC::PortService_var byShort = rtc::findPort(rx.in(), "in");
    RTC::PortService_var byWhole = rtc::findPort(rx.in(), "Whole1.in");
    ASSERT_FALSE(CORBA::is_nil(byShort.in()));
    EXPECT_TRUE(byShort->_is_equivalent(byWhole.in()));
    EXPECT_TRUE(CORBA::is_nil(RTC::PortService_var(rtc::findPort(rx.in(), "n")).in()));
    EXPECT_TRUE(CORBA::is_nil(RTC::PortService_var(rtc::findPort(rx.in(), "")).in()));

    const std::string url =
        "rtcname://" + ns().address() + "/" + rtctest::hostName() + ".host_cxt/";
    RTC::RTObject_var tx =
        start("Whole0",
              {"-o", "test.RtcTestPeer.conf.default.mode:send", "-o",
               "manager.components.preconnect:Whole0.Whole0.out?port=" + url + "Whole1.Whole1.in"});
    RTC::ConnectorProfileList_var list;
    // The in port is polled until the preconnect appears. If it never does, the sender's log is
    // printed.
    ASSERT_TRUE(rtctest::waitFor(
        [&] {
            list = byShort->get_connector_profiles();
            return list->length() == 1;
        },
        10s))
        << log("Whole0");
    // The connector's first port must be the sender's out port.
    EXPECT_TRUE(
        list[0].ports[0]->_is_equivalent(RTC::PortService_var(rtc::findPort(tx.in(), "out")).in()));
}

}  // namespace

namespace {

TEST_F(RtcIntegration, AnotherComponentCanJoinAndBeDrivenByOurContext) {
    RTC::RTObject_var owner = start("Host0");
    RTC::RTObject_var guest = start("Guest0");
    RTC::ExecutionContextService_var ec = rtctest::ownedContext(owner.in());
    RtcTest::Probe_var probe = rtctest::probeOf(guest.in());
    probe->clearEvents();

    ASSERT_EQ(ec->add_component(guest.in()), RTC::RTC_OK);
    // Adding a component that already participates is refused.
    EXPECT_EQ(ec->add_component(guest.in()), RTC::PRECONDITION_NOT_MET);
    RTC::ExecutionContextList_var joined = guest->get_participating_contexts();
    ASSERT_EQ(joined->length(), 1u);
    // The guest's handle for the joined context is 1000, unlike the 0 a component has for its own
    // context.
    EXPECT_EQ(guest->get_context_handle(ec.in()), 1000);
    EXPECT_TRUE(guest->is_alive(ec.in()));
    RTC::ExecutionContextProfile_var profile = ec->get_profile();
    ASSERT_EQ(profile->participants.length(), 1u);
    EXPECT_TRUE(profile->participants[0]->_is_equivalent(guest.in()));
    EXPECT_EQ(ec->get_component_state(guest.in()), RTC::INACTIVE_STATE);

    // The host's context drives the guest through its CORBA callbacks.
    ASSERT_EQ(ec->activate_component(guest.in()), RTC::RTC_OK);
    ASSERT_TRUE(rtctest::waitFor([&] { return probe->cycles() > 5; }, 5s));
    // Activating the guest leaves the owner INACTIVE, because the context keeps a separate state
    // for each component.
    EXPECT_EQ(ec->get_component_state(owner.in()), RTC::INACTIVE_STATE);
    // A participant cannot be removed while it is ACTIVE; it must be deactivated first.
    EXPECT_EQ(ec->remove_component(guest.in()), RTC::PRECONDITION_NOT_MET);
    ASSERT_EQ(ec->deactivate_component(guest.in()), RTC::RTC_OK);
    // The guest's callbacks are tagged "other", unlike the "ec" entries from its own context in
    // the lifecycle test.
    EXPECT_EQ(events(probe.in()), (std::vector<std::string>{"onActivated@other", "onExecute@other",
                                                            "onDeactivated@other"}));
    ASSERT_EQ(ec->remove_component(guest.in()), RTC::RTC_OK);
    joined = guest->get_participating_contexts();
    EXPECT_EQ(joined->length(), 0u);
    // After removal the context reports CREATED for the guest, and handle 1000 is no longer valid
    // for detaching.
    EXPECT_EQ(ec->get_component_state(guest.in()), RTC::CREATED_STATE);
    EXPECT_EQ(guest->detach_context(1000), RTC::BAD_PARAMETER);
}

}  // namespace

namespace {

TEST_F(RtcIntegration, BindsItsNameOnceANamingServiceAppearsLater) {
    int port = rtctest::freePort();
    // The peer is pointed at a free port where no naming service is listening yet, and told to
    // retry binding every 0.2 s.
    peers_.push_back(rtctest::startPeerAt("127.0.0.1:" + std::to_string(port), "Late0",
                                          {"-o", "naming.update.interval:0.2"}, logDir_));
    ASSERT_TRUE(rtctest::waitFor(
        [&] { return log("Late0").find("is not reachable") != std::string::npos; }, 10s));
    // The naming service is started on exactly that port once the peer has logged that it is
    // unreachable. The name must then become resolvable.
    ns_ = std::make_unique<rtctest::NameServer>(port);
    RTC::RTObject_var comp = rtctest::resolveComponent(*ns_, "Late0");
    ASSERT_FALSE(CORBA::is_nil(comp.in()));
    CORBA::String_var id = comp->get_sdo_id();
    EXPECT_STREQ(id.in(), "Late0");
    EXPECT_NE(log("Late0").find("is reachable; names bound"), std::string::npos);
}

TEST_F(RtcIntegration, ExitFromAToolEndsTheProcessCleanly) {
    RTC::RTObject_var comp = start("Bye0");
    RTC::ExecutionContextService_var ec = rtctest::ownedContext(comp.in());
    ASSERT_EQ(ec->activate_component(comp.in()), RTC::RTC_OK);
    // finalize is refused while the component is active. exit is accepted.
    EXPECT_EQ(comp->finalize(), RTC::PRECONDITION_NOT_MET);
    EXPECT_EQ(comp->exit(), RTC::RTC_OK);
    // The last component gone, the process ends by itself and leaves no name behind.
    ASSERT_TRUE(rtctest::waitFor([&] { return !peers_.back().running(); }, 10s));
    CosNaming::NamingContext_var root = ns().root();
    // rtc::toCosName builds from the string form the same two-component name that the SIGTERM test
    // assembles by hand.
    CosNaming::Name name = rtc::toCosName(rtctest::hostName() + ".host_cxt/Bye0.rtc");
    EXPECT_THROW(CORBA::Object_var(root->resolve(name)), CosNaming::NamingContext::NotFound);
}

}  // namespace
