/*
 * Implements the part every port shares: its profile, the connections it has stored and the chain
 * that sets a connection up or takes it down. connect gives the connection an id and hands the
 * profile to the first listed port. Each port's notify_connect publishes its interfaces, passes
 * the profile on to the next port in the list and subscribes only once the rest of the chain has
 * answered, so it sees what every later port offered. A refusal reason goes from refuse to
 * notify_connect through a thread-local string and then back to the caller in the profile. Profile
 * queries start a background sweep that disconnects connections whose peers are gone.
 */
#include "rtc/port_base.hpp"

#include "rtc/nv_util.hpp"
#include "rtc/string_util.hpp"
#include "rtc/transport_errors.hpp"

#include <iostream>
#include <vector>

namespace RTC {

namespace {

// The reason publish or subscribe gave on this thread, until notify_connect puts it into the
// profile; publish and subscribe take the profile const or must keep their signatures.
thread_local std::string t_refusal;

// The first reason along the chain is the one that counts; later ports only failed after it.
ReturnCode_t keepRefusal(ConnectorProfile& profile, ReturnCode_t rc, const std::string& reason) {
    // Writes the reason only when rc is a failure, the reason has text and no earlier port put one
    // in already. It returns rc untouched so that it can wrap a call, as in keepRefusal(profile,
    // publishInterfaces(profile), t_refusal).
    if (rc != RTC_OK && !reason.empty() && !rtc::findString(profile.properties, kRefusalKey))
        rtc::appendString(profile.properties, kRefusalKey, reason);
    return rc;
}

}  // namespace

ReturnCode_t PortBase::refuse(ReturnCode_t rc, const std::string& reason) const {
    // The full-name prefix tells the caller which port of the chain refused. notify_connect reads
    // t_refusal on the same thread right after publish or subscribe returns.
    t_refusal = getName() + ": " + reason;
    std::cerr << getName() << ": connection refused: " << reason << std::endl;
    return rc;
}

std::string PortBase::flowRefusal(const coil::Properties& props) {
    // A missing dataflow type counts as push, and the test ignores case and surrounding blanks, so
    // " PULL " passes. The message quotes the raw value. The interface type has no default, so a
    // missing one is refused with "'' is not corba_cdr".
    const std::string flow =
        rtc::toLower(rtc::trim(props.getProperty("dataport.dataflow_type", "push")));
    if (flow != "push" && flow != "pull")
        return "dataport.dataflow_type '" + props.getProperty("dataport.dataflow_type") +
               "' is neither push nor pull";
    const std::string interface = props.getProperty("dataport.interface_type");
    if (rtc::toLower(rtc::trim(interface)) != "corba_cdr")
        return "dataport.interface_type '" + interface + "' is not corba_cdr";
    return {};
}

// The author's name serves as the profile name until attach rewrites it as "<instance>.<port>".
// Both references stay nil until then.
PortBase::PortBase(const char* name) : shortName_(name) {
    profile_.name = name;
    profile_.port_ref = RTC::PortService::_nil();
    profile_.owner = RTC::RTObject::_nil();
}

PortBase::~PortBase() = default;

std::string PortBase::getName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock because attach may rewrite the name from another thread.
    return static_cast<const char*>(profile_.name);
}

std::string PortBase::getShortName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shortName_;
}

std::string PortBase::getInstanceName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return instanceName_;
}

RTC::PortService_ptr PortBase::getPortRef() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller owns the duplicated reference. It is nil before attach.
    return RTC::PortService::_duplicate(ref_.in());
}

PortProfile PortBase::getPortProfile() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return profile_;
}

coil::Properties PortBase::getProperties() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtc::toProperties(profile_.properties);
}

void PortBase::addProperty(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An existing key is overwritten in place, which keeps its position in the list. A new key is
    // appended.
    for (CORBA::ULong i = 0; i < profile_.properties.length(); ++i) {
        if (key == static_cast<const char*>(profile_.properties[i].name)) {
            profile_.properties[i].value <<= value.c_str();
            return;
        }
    }
    rtc::appendString(profile_.properties, key, value);
}

void PortBase::setInterfaces(const PortInterfaceProfileList& interfaces) {
    std::lock_guard<std::mutex> lock(mutex_);
    profile_.interfaces = interfaces;
}

void PortBase::attach(const rtc::OrbContext& orb, RTC::RTObject_ptr owner,
                      const std::string& instanceName) {
    // Stored before activation because, once the servant is active, an incoming get_port_profile
    // already needs orbContext() to post its sweep.
    orb_.store(&orb, std::memory_order_release);
    PortableServer::ObjectId_var oid = orb.poa()->activate_object(this);
    CORBA::Object_var obj = orb.poa()->id_to_reference(oid.in());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The id, reference, owner and full name are set together under the lock, so a reader sees
        // either none of them or all. For example, instance "cam0" and port "out" give the name
        // "cam0.out".
        oid_ = oid._retn();
        attached_ = true;
        ref_ = RTC::PortService::_narrow(obj.in());
        instanceName_ = instanceName;
        profile_.name = (instanceName + "." + shortName_).c_str();
        profile_.port_ref = RTC::PortService::_duplicate(ref_.in());
        profile_.owner = RTC::RTObject::_duplicate(owner);
    }
    // Runs outside the lock, once the port has its reference and name.
    onAttached();
}

void PortBase::detach() {
    // Connections are ended first, while the servant is still active and the peers can still be
    // told. A second detach finds attached_ false and does not deactivate the object again.
    disconnect_all();
    PortableServer::ObjectId_var oid;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!attached_) {
            return;
        }
        attached_ = false;
        oid = oid_._retn();
    }
    try {
        orbContext()->poa()->deactivate_object(oid.in());
    } catch (const CORBA::Exception& e) {
        // Already gone with the POA at shutdown.
        rtc::noteTransportError("port detach", e);
    }
}

bool PortBase::isSelf(RTC::PortService_ptr port) const {
    RTC::PortService_var self = getPortRef();
    // Before attach this port has no reference, so no port counts as self. A transport failure
    // also counts as "not self".
    if (CORBA::is_nil(port) || CORBA::is_nil(self.in())) {
        return false;
    }
    try {
        return port->_is_equivalent(self.in());
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("port: comparing references", e);
        return false;
    }
}

// Returns a copy, so the caller can use it after the lock is released.
bool PortBase::findConnector(const std::string& id, ConnectorProfile& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (CORBA::ULong i = 0; i < profile_.connector_profiles.length(); ++i) {
        if (id == static_cast<const char*>(profile_.connector_profiles[i].connector_id)) {
            out = profile_.connector_profiles[i];
            return true;
        }
    }
    return false;
}

// Each peer is asked over the wire, so no lock is held here. A peer that fails is named by the
// placeholder. Two answering peers give "a.out, b.in".
std::string PortBase::namePeers(const ConnectorProfile& profile) const {
    std::string names;
    for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
        if (isSelf(profile.ports[i])) {
            continue;
        }
        std::string name = "a port that did not give its name";
        try {
            PortProfile_var peer = profile.ports[i]->get_port_profile();
            name = static_cast<const char*>(peer->name);
        } catch (const CORBA::Exception& e) {
            rtc::noteTransportError("port: asking a peer its name", e);
        }
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

// Reads the peer names and the profile before eraseConnector removes them. Where a name is missing
// it falls back to "its peer" or to the bare connector id.
void PortBase::reportDropped(const std::string& connectorId, const std::string& reason) const {
    ConnectorProfile profile;
    std::string peer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = peers_.find(connectorId);
        if (it != peers_.end()) {
            peer = it->second;
        }
    }
    findConnector(connectorId, profile);
    const std::string name = static_cast<const char*>(profile.name);
    std::cerr << getName() << ": dropped the connection to "
              << (peer.empty() ? std::string("its peer") : peer) << " ("
              << (name.empty() ? connectorId : name + ", " + connectorId) << "): " << reason
              << std::endl;
}

// Later entries move down one place, so the order is kept. An unknown id changes nothing in the
// list.
void PortBase::eraseConnector(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    peers_.erase(id);
    ConnectorProfileList& list = profile_.connector_profiles;
    for (CORBA::ULong i = 0; i < list.length(); ++i) {
        if (id == static_cast<const char*>(list[i].connector_id)) {
            for (CORBA::ULong j = i + 1; j < list.length(); ++j) {
                list[j - 1] = list[j];
            }
            list.length(list.length() - 1);
            return;
        }
    }
}

void PortBase::removeDeadConnections() {
    // Works on a copy, so no lock is held while the peers are pinged.
    ConnectorProfileList stored;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stored = profile_.connector_profiles;
    }
    for (CORBA::ULong i = 0; i < stored.length(); ++i) {
        bool dead = false;
        std::string reason;
        for (CORBA::ULong j = 0; j < stored[i].ports.length() && !dead; ++j) {
            RTC::PortService_ptr port = stored[i].ports[j];
            if (isSelf(port)) {
                continue;
            }
            try {
                // The first other port found missing or failing decides the matter, and the inner
                // loop stops there. A TIMEOUT leaves reason empty, so that connection is kept.
                if (CORBA::is_nil(port) || port->_non_existent()) {
                    reason = "the peer's port no longer exists";
                }
            } catch (const CORBA::TIMEOUT& e) {
                // Hung, not gone: a data connection drops it on its own if it stays so,
                // and a service link may come back.
                rtc::noteTransportError("port sweep: peer check", e);
            } catch (const CORBA::Exception& e) {
                reason = std::string("the peer is gone (") + e._name() + ")";
            }
            dead = !reason.empty();
        }
        if (dead) {
            // Reported before disconnect, because disconnect erases the entry that holds the
            // names. Disconnecting through the chain lets the remaining peers forget the
            // connection too.
            reportDropped(static_cast<const char*>(stored[i].connector_id), reason);
            disconnect(stored[i].connector_id);
        }
    }
}

void PortBase::requestSweep() {
    // exchange returns the previous flag. While a sweep is queued or running, further queries add
    // none. The flag is cleared only after the sweep ends, on the worker thread.
    if (sweepPending_.exchange(true)) {
        return;
    }
    orbContext()->post([this] {
        removeDeadConnections();
        sweepPending_ = false;
    });
}

// Queries answer from what is stored at once; the peers are checked afterwards, on the
// manager's worker thread, so a hung peer never holds the caller.
PortProfile* PortBase::get_port_profile() {
    requestSweep();
    return new PortProfile(getPortProfile());
}

ConnectorProfileList* PortBase::get_connector_profiles() {
    requestSweep();
    std::lock_guard<std::mutex> lock(mutex_);
    return new ConnectorProfileList(profile_.connector_profiles);
}

ConnectorProfile* PortBase::get_connector_profile(const char* connector_id) {
    // An unknown id gives an empty profile with no ports rather than an error.
    auto* out = new ConnectorProfile();
    if (!findConnector(connector_id, *out)) {
        out->ports.length(0);
    }
    return out;
}

ReturnCode_t PortBase::connect(ConnectorProfile& profile) {
    // The profile is inout, so a generated id reaches the caller. A given id that this port
    // already stores is refused. An empty id gets an id even when the missing ports then give
    // BAD_PARAMETER.
    std::string id = static_cast<const char*>(profile.connector_id);
    if (id.empty()) {
        id = rtc::makeUuid();
        profile.connector_id = id.c_str();
    } else {
        ConnectorProfile existing;
        if (findConnector(id, existing)) {
            return PRECONDITION_NOT_MET;
        }
    }
    if (profile.ports.length() == 0) {
        return BAD_PARAMETER;
    }
    // Applied before the chain starts, so every port sees the same defaults.
    completeRequest(profile);

    ReturnCode_t rc = RTC_OK;
    try {
        // The chain always starts at the first listed port, wherever this port stands in the list.
        // If that port is this one, it is called directly rather than through the ORB.
        if (isSelf(profile.ports[0])) {
            rc = notify_connect(profile);
        } else {
            rc = profile.ports[0]->notify_connect(profile);
        }
    } catch (const CORBA::Exception& e) {
        rc = keepRefusal(
            profile, BAD_PARAMETER,
            std::string("the first port of the connection did not answer (") + e._name() + ")");
    }
    if (rc != RTC_OK) {
        // Peers that stored the failed connection get the chance to forget it.
        for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
            if (isSelf(profile.ports[i])) {
                continue;
            }
            try {
                profile.ports[i]->notify_disconnect(id.c_str());
            } catch (const CORBA::Exception& e) {
                rtc::noteTransportError("connect: withdrawing a failed connection", e);
            }
        }
    }
    return rc;
}

ReturnCode_t PortBase::notify_connect(ConnectorProfile& profile) {
    std::string id = static_cast<const char*>(profile.connector_id);
    coil::Properties props = rtc::toProperties(profile.properties);
    // Another stored connection listing the same ports in the same order is refused: [A,B] matches
    // [A,B] but not [B,A]. An entry with this same id is skipped, so renotifying replaces it. A
    // single-port connection is never a duplicate.
    if (!rtc::isYes(props.getProperty("dataport.allow_dup_connection"))) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (CORBA::ULong i = 0; i < profile_.connector_profiles.length(); ++i) {
            const ConnectorProfile& stored = profile_.connector_profiles[i];
            if (id == static_cast<const char*>(stored.connector_id)) {
                continue;
            }
            bool same = stored.ports.length() == profile.ports.length();
            for (CORBA::ULong j = 0; same && j < profile.ports.length(); ++j) {
                same = profile.ports[j]->_is_equivalent(stored.ports[j]);
            }
            if (same && profile.ports.length() > 1) {
                return keepRefusal(profile, PRECONDITION_NOT_MET,
                                   static_cast<const char*>(profile_.name) +
                                       std::string(": these ports are already connected "
                                                   "(dataport.allow_dup_connection=YES allows "
                                                   "another connection)"));
            }
        }
    }

    // Cleared before each publish or subscribe, so a reason left by an earlier call on this thread
    // cannot be reported.
    t_refusal.clear();
    ReturnCode_t rc = keepRefusal(profile, publishInterfaces(profile), t_refusal);
    if (rc != RTC_OK) {
        // Releases whatever publish had set up before it failed.
        unsubscribeInterfaces(profile);
        return rc;
    }

    // self stays at the list length when this port is not listed, so nothing is forwarded. With
    // ports [A,B,C], B forwards to C, and C (self 2, 3 < 3 false) ends the chain.
    CORBA::ULong self = profile.ports.length();
    for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
        if (isSelf(profile.ports[i])) {
            self = i;
            break;
        }
    }
    if (self + 1 < profile.ports.length()) {
        try {
            rc = profile.ports[self + 1]->notify_connect(profile);
        } catch (const CORBA::Exception& e) {
            rc = keepRefusal(
                profile, RTC_ERROR,
                std::string("the next port of the connection did not answer (") + e._name() + ")");
        }
    }
    if (rc == RTC_OK) {
        t_refusal.clear();
        // Subscribing comes after the later ports answered, so the profile already holds
        // everything they published.
        rc = keepRefusal(profile, subscribeInterfaces(profile), t_refusal);
    }
    if (rc != RTC_OK) {
        unsubscribeInterfaces(profile);
        return rc;
    }

    // The peers are named before the lock is taken, because naming calls them.
    std::string peers = namePeers(profile);
    std::lock_guard<std::mutex> lock(mutex_);
    peers_[id] = std::move(peers);
    ConnectorProfileList& list = profile_.connector_profiles;
    // A connection with this id that is already stored is replaced. Otherwise the profile is
    // appended.
    for (CORBA::ULong i = 0; i < list.length(); ++i) {
        if (id == static_cast<const char*>(list[i].connector_id)) {
            list[i] = profile;
            return RTC_OK;
        }
    }
    list.length(list.length() + 1);
    list[list.length() - 1] = profile;
    return RTC_OK;
}

// Asks the first port of the connection that answers, and its notify_disconnect walks the rest of
// the chain. It returns that port's result even when that is a failure. If no port answers, the
// connection is cleaned up here only and RTC_ERROR is returned.
ReturnCode_t PortBase::disconnect(const char* connector_id) {
    ConnectorProfile profile;
    if (!findConnector(connector_id, profile)) {
        return BAD_PARAMETER;
    }
    for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
        if (isSelf(profile.ports[i])) {
            return notify_disconnect(connector_id);
        }
        try {
            return profile.ports[i]->notify_disconnect(connector_id);
        } catch (const CORBA::Exception& e) {
            // That peer is gone; the next one in the list may still answer.
            rtc::noteTransportError("disconnect", e);
        }
    }
    unsubscribeInterfaces(profile);
    eraseConnector(connector_id);
    return RTC_ERROR;
}

ReturnCode_t PortBase::disconnect_all() {
    // The ids are collected under the lock and disconnected without it, because disconnect calls
    // out and shrinks the list. Every id is tried, and the last failure code is the one returned.
    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (CORBA::ULong i = 0; i < profile_.connector_profiles.length(); ++i) {
            ids.emplace_back(static_cast<const char*>(profile_.connector_profiles[i].connector_id));
        }
    }
    ReturnCode_t rc = RTC_OK;
    for (const auto& id : ids) {
        ReturnCode_t r = disconnect(id.c_str());
        if (r != RTC_OK) {
            rc = r;
        }
    }
    return rc;
}

ReturnCode_t PortBase::notify_disconnect(const char* connector_id) {
    ConnectorProfile profile;
    if (!findConnector(connector_id, profile)) {
        return BAD_PARAMETER;
    }
    ReturnCode_t rc = RTC_OK;
    // Passes the id to the first port after this one that answers, skipping those that throw. rc
    // is that port's result, or RTC_OK when this port is last or none answers. The local cleanup
    // runs in either case.
    CORBA::ULong self = profile.ports.length();
    for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
        if (isSelf(profile.ports[i])) {
            self = i;
            break;
        }
    }
    for (CORBA::ULong i = self + 1; i < profile.ports.length(); ++i) {
        try {
            rc = profile.ports[i]->notify_disconnect(connector_id);
            break;
        } catch (const CORBA::Exception& e) {
            rtc::noteTransportError("notify_disconnect", e);
        }
    }
    unsubscribeInterfaces(profile);
    eraseConnector(connector_id);
    return rc;
}

}  // namespace RTC
