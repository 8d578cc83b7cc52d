/*
 * Implements the component servant: default user callbacks, the ComponentAction entry points that
 * contexts call, the lifecycle, the registry of ports and of the contexts the component takes part
 * in, and the RTObject and SDO queries. activateObject must come first, because initialize and
 * attachPort use the ORB and the object reference it sets. initialize builds the owned context
 * from the "exec_cxt" properties, activates the configuration servant, runs on_initialize and
 * starts the context only if that succeeds. exit leaves every context, finalizes, detaches the
 * ports, shuts the owned context down, deactivates both servants and calls the exit handler.
 * mutex_ guards the properties, ports, participating contexts and references.
 */
#include "rtc/rt_object.hpp"

#include "rtc/in_port_base.hpp"
#include "rtc/nv_util.hpp"
#include "rtc/out_port_base.hpp"
#include "rtc/owned_context.hpp"
#include "rtc/port_base.hpp"
#include "rtc/sdo_configuration.hpp"
#include "rtc/transport_errors.hpp"
#include "rtc/triggered_execution_context.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace RTC {

namespace {
// Handle 0 is the component's own context; the contexts it takes part in are numbered from
// here, in the order attach_context filled their slots.
constexpr ExecutionContextHandle_t kFirstParticipatingHandle = 1000;

// Slot 0 gives handle 1000 and slot 2 gives 1002.
ExecutionContextHandle_t participatingHandle(std::size_t slot) {
    return static_cast<ExecutionContextHandle_t>(kFirstParticipatingHandle + slot);
}
}  // namespace

RTObject_impl::RTObject_impl(Manager* /*manager*/) {}

RTObject_impl::~RTObject_impl() = default;

// Each default does nothing and reports success.
ReturnCode_t RTObject_impl::onInitialize() {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onFinalize() {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onStartup(UniqueId) {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onShutdown(UniqueId) {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onActivated(UniqueId) {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onDeactivated(UniqueId) {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onExecute(UniqueId) {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onAborting(UniqueId) {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onError(UniqueId) {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onReset(UniqueId) {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onStateUpdate(UniqueId) {
    return RTC_OK;
}
ReturnCode_t RTObject_impl::onRateChanged(UniqueId) {
    return RTC_OK;
}

// Built on first use from the "conf" node, or from an empty one when there is none. The active set
// comes from configuration.active_config, which defaults to "default", and messages go to the
// console. The lock makes concurrent first calls build only one admin.
rtc::ConfigAdmin& RTObject_impl::configAdmin() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!configAdmin_) {
        const coil::Properties* conf = properties_.findNode("conf");
        configAdmin_ = std::make_unique<rtc::ConfigAdmin>(
            conf != nullptr ? *conf : coil::Properties("conf"),
            properties_.getProperty("configuration.active_config", "default"), std::cerr);
    }
    return *configAdmin_;
}

std::string RTObject_impl::getInstanceName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return properties_.getProperty("instance_name");
}

coil::Properties RTObject_impl::getProperties() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return properties_;
}

void RTObject_impl::setProperties(const coil::Properties& props) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Merges props into the stored properties.
    properties_ << props;
}

RTC::RTObject_ptr RTObject_impl::getObjRef() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return RTC::RTObject::_duplicate(ref_.in());
}

RTC::ExecutionContextService_ptr RTObject_impl::getExecutionContext(UniqueId handle) {
    // Handle 0 names the owned context. Other handles index the participating slots. An unknown
    // handle, a detached slot or 0 before initialize gives nil.
    if (handle == 0 && ownedContext_) {
        return ownedContext_->getObjRef();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t slot = participatingSlot(handle);
    if (slot < participating_.size()) {
        return RTC::ExecutionContextService::_duplicate(participating_[slot].in());
    }
    return RTC::ExecutionContextService::_nil();
}

// The list size means "no such slot". Handles below 1000 and handles past the end map to it:
// handle 1007 with 3 slots gives 3.
std::size_t RTObject_impl::participatingSlot(ExecutionContextHandle_t handle) const {
    if (handle < kFirstParticipatingHandle) {
        return participating_.size();
    }
    return std::min(static_cast<std::size_t>(handle - kFirstParticipatingHandle),
                    participating_.size());
}

void RTObject_impl::activateObject(const rtc::OrbContext& orb, ExitedHandler onExited) {
    // Keeps the ORB and the exit handler for initialize, attachPort and exit.
    orb_ = &orb;
    onExited_ = std::move(onExited);
    PortableServer::POA_ptr poa = orb.poa();
    PortableServer::ObjectId_var oid = poa->activate_object(this);
    CORBA::Object_var obj = poa->id_to_reference(oid.in());
    std::lock_guard<std::mutex> lock(mutex_);
    oid_ = oid._retn();
    ref_ = RTC::RTObject::_narrow(obj.in());
}

// Refuses the same port object twice, and any port whose short name is already taken. A non-empty
// kindKey makes sure the properties have a node such as "port.outport.<name>".
bool RTObject_impl::attachPort(PortBase& port, const std::string& kindKey) {
    RTC::RTObject_var self = getObjRef();
    std::string instance = getInstanceName();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (PortBase* p : ports_) {
            if (p == &port || p->getShortName() == port.getShortName()) {
                return false;
            }
        }
        if (!kindKey.empty()) {
            properties_.getNode(kindKey + "." + port.getShortName());
        }
    }
    // attach activates a servant and runs the port's onAttached, so it is called without the lock.
    // The port is registered only after attach returns.
    port.attach(*orb_, self.in(), instance);
    std::lock_guard<std::mutex> lock(mutex_);
    ports_.push_back(&port);
    return true;
}

bool RTObject_impl::addInPort(const char* /*name*/, InPortBase& port) {
    coil::Properties props = getProperties();
    // The port's own option node is applied before attach.
    if (const coil::Properties* node = props.findNode("port.inport." + port.getShortName())) {
        port.init(*node);
    }
    return attachPort(port, "port.inport");
}

bool RTObject_impl::addOutPort(const char* /*name*/, OutPortBase& port) {
    // A write may wait for flush subscribers for half a period of the component's rate. A
    // context advanced by ticks has no period to keep: there the subscriber of a lock-step
    // loop must hold the sample before its own cycle, so the write waits until it is taken.
    const coil::Properties& props = getProperties();
    // A rate of 100 gives 0.5e9 / 100 = 5,000,000 ns, a 5 ms budget. A missing or unparsable rate
    // reads as 0, and a triggered periodic.type sets no budget either.
    const bool ticked =
        TriggeredExecutionContext::kindOf(props.getProperty("exec_cxt.periodic.type")).has_value();
    double rate = std::strtod(props.getProperty("exec_cxt.periodic.rate").c_str(), nullptr);
    if (rate > 0 && !ticked) {
        port.setWriteBudget(std::chrono::nanoseconds(static_cast<std::int64_t>(0.5e9 / rate)));
    }
    return attachPort(port, "port.outport");
}

bool RTObject_impl::addPort(PortBase& port) {
    // Dispatches on the dynamic type so that data ports get their own setup. Any other port is
    // filed under "port.corbaport".
    if (auto* in = dynamic_cast<InPortBase*>(&port)) {
        return addInPort(nullptr, *in);
    }
    if (auto* out = dynamic_cast<OutPortBase*>(&port)) {
        return addOutPort(nullptr, *out);
    }
    return attachPort(port, "port.corbaport");
}

// A copy, so that callers can call into the ports, which may go remote, without holding mutex_.
std::vector<PortBase*> RTObject_impl::portsSnapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_;
}

// Any exception from a user callback becomes RTC_ERROR, so nothing escapes into the context or the
// ORB.
ReturnCode_t RTObject_impl::guarded(ReturnCode_t (RTObject_impl::*fn)()) {
    try {
        return (this->*fn)();
    } catch (...) {
        return RTC_ERROR;
    }
}

ReturnCode_t RTObject_impl::guarded(ReturnCode_t (RTObject_impl::*fn)(UniqueId), UniqueId handle) {
    try {
        return (this->*fn)(handle);
    } catch (...) {
        return RTC_ERROR;
    }
}

// ---- ComponentAction. Configuration reaches bound variables only at the points below.

ReturnCode_t RTObject_impl::on_initialize() {
    // The configuration is applied only when onInitialize succeeded.
    ReturnCode_t rc = guarded(&RTObject_impl::onInitialize);
    if (rc == RTC_OK) {
        configAdmin().update();
    }
    return rc;
}

ReturnCode_t RTObject_impl::on_finalize() {
    return guarded(&RTObject_impl::onFinalize);
}

ReturnCode_t RTObject_impl::on_startup(ExecutionContextHandle_t h) {
    return guarded(&RTObject_impl::onStartup, h);
}

ReturnCode_t RTObject_impl::on_shutdown(ExecutionContextHandle_t h) {
    return guarded(&RTObject_impl::onShutdown, h);
}

ReturnCode_t RTObject_impl::on_activated(ExecutionContextHandle_t h) {
    // Applied before onActivated, so the callback sees current values. on_error and
    // on_state_update apply changes after their callbacks.
    configAdmin().updateIfChanged();
    return guarded(&RTObject_impl::onActivated, h);
}

ReturnCode_t RTObject_impl::on_deactivated(ExecutionContextHandle_t h) {
    return guarded(&RTObject_impl::onDeactivated, h);
}

ReturnCode_t RTObject_impl::on_aborting(ExecutionContextHandle_t h) {
    return guarded(&RTObject_impl::onAborting, h);
}

ReturnCode_t RTObject_impl::on_error(ExecutionContextHandle_t h) {
    ReturnCode_t rc = guarded(&RTObject_impl::onError, h);
    configAdmin().updateIfChanged();
    return rc;
}

ReturnCode_t RTObject_impl::on_reset(ExecutionContextHandle_t h) {
    return guarded(&RTObject_impl::onReset, h);
}

ReturnCode_t RTObject_impl::on_execute(ExecutionContextHandle_t h) {
    return guarded(&RTObject_impl::onExecute, h);
}

ReturnCode_t RTObject_impl::on_state_update(ExecutionContextHandle_t h) {
    ReturnCode_t rc = guarded(&RTObject_impl::onStateUpdate, h);
    configAdmin().updateIfChanged();
    return rc;
}

ReturnCode_t RTObject_impl::on_rate_changed(ExecutionContextHandle_t h) {
    return guarded(&RTObject_impl::onRateChanged, h);
}

// ---- LightweightRTObject

ReturnCode_t RTObject_impl::initialize() {
    // Only the first call proceeds. A later one is refused even if the first failed.
    if (created_.exchange(true)) {
        return PRECONDITION_NOT_MET;
    }
    configAdmin();
    coil::Properties props = getProperties();
    const coil::Properties* ecProps = props.findNode("exec_cxt");
    // The context is bound to its owner before anything can start it. If on_initialize fails, it
    // is created but never started.
    ownedContext_ = createOwnedContext(ecProps != nullptr ? *ecProps : coil::Properties(), *orb_);
    RTC::RTObject_var self = getObjRef();
    ownedContext_->bindOwner(this, self.in());

    sdoConfiguration_ = std::make_unique<SdoConfiguration>(configAdmin());
    PortableServer::POA_ptr poa = orb_->poa();
    // This servant lets remote tools read and change the configuration through get_configuration.
    PortableServer::ObjectId_var oid = poa->activate_object(sdoConfiguration_.get());
    CORBA::Object_var obj = poa->id_to_reference(oid.in());
    configurationRef_ = SDOPackage::Configuration::_narrow(obj.in());

    ReturnCode_t rc = on_initialize();
    if (rc != RTC_OK) {
        return rc;
    }
    ownedContext_->start();
    return RTC_OK;
}

ReturnCode_t RTObject_impl::finalize() {
    // Finalisation only follows exit().
    return PRECONDITION_NOT_MET;
}

ReturnCode_t RTObject_impl::exit() {
    // Refused before initialize. A second or concurrent call returns at once, reporting success.
    if (!created_) {
        return PRECONDITION_NOT_MET;
    }
    if (exiting_.exchange(true)) {
        return RTC_OK;
    }
    RTC::RTObject_var self = getObjRef();
    // Deactivating first runs onDeactivated while the ports are still connected.
    if (ownedContext_ && ownedContext_->get_component_state(self.in()) == ACTIVE_STATE) {
        ownedContext_->deactivate_component(self.in());
    }
    std::vector<RTC::ExecutionContextService_var> participating;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied under the lock because the calls below go over the wire. A failing context is
        // noted and skipped.
        participating = participating_;
    }
    for (auto& ec : participating) {
        if (CORBA::is_nil(ec.in())) {
            continue;
        }
        try {
            ec->deactivate_component(self.in());
            ec->remove_component(self.in());
        } catch (const CORBA::Exception& e) {
            rtc::noteTransportError("component exit: leaving a context", e);
        }
    }
    on_finalize();
    // The ports are detached after on_finalize, so the finalize callback still finds its
    // connections.
    for (PortBase* port : portsSnapshot()) {
        port->detach();
    }
    if (ownedContext_) {
        ownedContext_->shutdown();
    }
    PortableServer::POA_ptr poa = orb_->poa();
    try {
        if (sdoConfiguration_) {
            PortableServer::ObjectId_var oid = poa->servant_to_id(sdoConfiguration_.get());
            poa->deactivate_object(oid.in());
        }
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("component exit: configuration servant", e);
    }
    try {
        PortableServer::ObjectId_var oid;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            oid = oid_;
        }
        // The component servant is deactivated last, after the configuration servant. Both
        // failures are only noted.
        poa->deactivate_object(oid.in());
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("component exit: component servant", e);
    }
    if (onExited_) {
        // The handler runs after the servants are deactivated.
        onExited_(this);
    }
    return RTC_OK;
}

// True for the owned context and for any context in a filled slot.
CORBA::Boolean RTObject_impl::is_alive(RTC::ExecutionContext_ptr exec_context) {
    return get_context_handle(exec_context) >= 0;
}

ExecutionContextHandle_t RTObject_impl::attach_context(RTC::ExecutionContext_ptr exec_context) {
    RTC::ExecutionContextService_var ec;
    try {
        // Narrowing may call the remote context. A context that is not an ExecutionContextService,
        // or that fails to answer, gives -1.
        ec = RTC::ExecutionContextService::_narrow(exec_context);
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("attach_context", e);
        return -1;
    }
    if (CORBA::is_nil(ec.in())) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The first detached slot is reused, so the other handles stay valid. With slots [A, nil, C]
    // the new context gets 1001.
    for (std::size_t i = 0; i < participating_.size(); ++i) {
        if (CORBA::is_nil(participating_[i].in())) {
            participating_[i] = ec._retn();
            return participatingHandle(i);
        }
    }
    participating_.push_back(ec._retn());
    return participatingHandle(participating_.size() - 1);
}

ReturnCode_t RTObject_impl::detach_context(ExecutionContextHandle_t exec_handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t slot = participatingSlot(exec_handle);
    if (slot == participating_.size() || CORBA::is_nil(participating_[slot].in())) {
        return BAD_PARAMETER;
    }
    // The slot is left nil rather than erased, so the handles after it keep their meaning. Handle
    // 0 and unknown handles give BAD_PARAMETER.
    participating_[slot] = RTC::ExecutionContextService::_nil();
    return RTC_OK;
}

RTC::ExecutionContext_ptr RTObject_impl::get_context(ExecutionContextHandle_t exec_handle) {
    return getExecutionContext(exec_handle);
}

ExecutionContextList* RTObject_impl::get_owned_contexts() {
    auto* list = new ExecutionContextList();
    // Empty before initialize, and at most one context.
    if (ownedContext_) {
        list->length(1);
        (*list)[0] = ownedContext_->getObjRef();
    }
    return list;
}

ExecutionContextList* RTObject_impl::get_participating_contexts() {
    auto* list = new ExecutionContextList();
    std::lock_guard<std::mutex> lock(mutex_);
    // Detached slots are skipped, so a position in this list need not match a handle.
    for (const auto& ec : participating_) {
        if (!CORBA::is_nil(ec.in())) {
            CORBA::ULong n = list->length();
            list->length(n + 1);
            (*list)[n] = RTC::ExecutionContext::_duplicate(ec.in());
        }
    }
    return list;
}

ExecutionContextHandle_t RTObject_impl::get_context_handle(RTC::ExecutionContext_ptr cxt) {
    if (CORBA::is_nil(cxt)) {
        return -1;
    }
    try {
        // The owned context is checked first, so it answers 0. The comparisons may call remote
        // objects, and a failure ends the search with -1.
        if (ownedContext_) {
            RTC::ExecutionContextService_var owned = ownedContext_->getObjRef();
            if (!CORBA::is_nil(owned.in()) && cxt->_is_equivalent(owned.in())) {
                return 0;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < participating_.size(); ++i) {
            if (!CORBA::is_nil(participating_[i].in()) &&
                cxt->_is_equivalent(participating_[i].in())) {
                return participatingHandle(i);
            }
        }
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("get_context_handle", e);
    }
    return -1;
}

// ---- RTObject

ComponentProfile* RTObject_impl::get_component_profile() {
    auto* profile = new ComponentProfile();
    coil::Properties props = getProperties();
    // The live configuration values replace the "conf" node of the stored properties.
    if (configAdmin_) {
        props.removeNode("conf");
        props.getNode("conf") << configAdmin_->snapshot();
    }
    profile->instance_name = props.getProperty("instance_name").c_str();
    profile->type_name = props.getProperty("type_name").c_str();
    profile->description = props.getProperty("description").c_str();
    profile->version = props.getProperty("version").c_str();
    profile->vendor = props.getProperty("vendor").c_str();
    profile->category = props.getProperty("category").c_str();
    profile->parent = RTC::RTObject::_nil();
    profile->properties = rtc::toNVList(props);
    std::vector<PortBase*> ports = portsSnapshot();
    profile->port_profiles.length(static_cast<CORBA::ULong>(ports.size()));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // Asking each port through get_port_profile also starts that port's sweep of dead peers.
        PortProfile_var pp = ports[i]->get_port_profile();
        profile->port_profiles[static_cast<CORBA::ULong>(i)] = pp.in();
    }
    return profile;
}

PortServiceList* RTObject_impl::get_ports() {
    auto* list = new PortServiceList();
    std::vector<PortBase*> ports = portsSnapshot();
    list->length(static_cast<CORBA::ULong>(ports.size()));
    // The ports come in the order they were attached.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        (*list)[static_cast<CORBA::ULong>(i)] = ports[i]->getPortRef();
    }
    return list;
}

// ---- SDO

SDOPackage::OrganizationList* RTObject_impl::get_owned_organizations() {
    // The SDO organisation, device and service queries answer with empty lists or
    // InvalidParameter.
    return new SDOPackage::OrganizationList();
}

char* RTObject_impl::get_sdo_id() {
    return CORBA::string_dup(getInstanceName().c_str());
}

char* RTObject_impl::get_sdo_type() {
    // The SDO type reports the component's description property.
    return CORBA::string_dup(getProperties().getProperty("description").c_str());
}

SDOPackage::DeviceProfile* RTObject_impl::get_device_profile() {
    return new SDOPackage::DeviceProfile();
}

SDOPackage::ServiceProfileList* RTObject_impl::get_service_profiles() {
    return new SDOPackage::ServiceProfileList();
}

SDOPackage::ServiceProfile* RTObject_impl::get_service_profile(const char*) {
    throw SDOPackage::InvalidParameter("no such service");
}

SDOPackage::SDOService_ptr RTObject_impl::get_sdo_service(const char*) {
    throw SDOPackage::InvalidParameter("no such service");
}

SDOPackage::Configuration_ptr RTObject_impl::get_configuration() {
    // Not available before initialize has activated the configuration servant.
    if (CORBA::is_nil(configurationRef_.in())) {
        throw SDOPackage::NotAvailable("not initialised");
    }
    return SDOPackage::Configuration::_duplicate(configurationRef_.in());
}

SDOPackage::Monitoring_ptr RTObject_impl::get_monitoring() {
    throw SDOPackage::InterfaceNotImplemented("monitoring");
}

SDOPackage::OrganizationList* RTObject_impl::get_organizations() {
    return new SDOPackage::OrganizationList();
}

SDOPackage::NVList* RTObject_impl::get_status_list() {
    return new SDOPackage::NVList();
}

CORBA::Any* RTObject_impl::get_status(const char*) {
    throw SDOPackage::InvalidParameter("no such status");
}

}  // namespace RTC
