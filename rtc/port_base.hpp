#pragma once
// Common part of every port: the profile, stored connections and the connect /
// notify_connect / disconnect chain. No lock is held across an outgoing call: a peer may
// call back into this port while we wait for it.

#include "rtc/idl/RTC.hh"
#include "rtc/orb_context.hpp"
#include "rtc/properties.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace RTC {

// The connector profile property in which a port of this runtime that refuses a connection
// gives its reason. It travels back to whoever asked in the profile (which is inout all along
// the chain); the framework's own ports pass it on untouched, and the return codes stay theirs.
inline constexpr const char* kRefusalKey = "refusal.reason";

class PortBase : public virtual POA_RTC::PortService {
  public:
    explicit PortBase(const char* name);
    ~PortBase() override;
    PortBase(const PortBase&) = delete;
    PortBase& operator=(const PortBase&) = delete;

    // PortService
    PortProfile* get_port_profile() override;
    ConnectorProfileList* get_connector_profiles() override;
    ConnectorProfile* get_connector_profile(const char* connector_id) override;
    ReturnCode_t connect(ConnectorProfile& connector_profile) override;
    ReturnCode_t disconnect(const char* connector_id) override;
    ReturnCode_t disconnect_all() override;
    ReturnCode_t notify_connect(ConnectorProfile& connector_profile) override;
    ReturnCode_t notify_disconnect(const char* connector_id) override;

    // Full name "<instance>.<port>" once the port belongs to a component.
    std::string getName() const;
    // The name the component author gave the port.
    std::string getShortName() const;
    std::string getInstanceName() const;
    PortService_ptr getPortRef() const;
    // Local copy of the profile, without the dead-peer sweep.
    PortProfile getPortProfile() const;
    coil::Properties getProperties() const;
    void addProperty(const std::string& key, const std::string& value);

    // Called by the component (or by a program for a port of its own, with a nil owner):
    // activates the servant on orb's POA, which outlives the port, and sets the owner.
    void attach(const rtc::OrbContext& orb, RTObject_ptr owner, const std::string& instanceName);
    // Disconnects everything and deactivates the servant (component exit).
    virtual void detach();

  protected:
    // The ORB the port was attached with; nullptr before attach.
    const rtc::OrbContext* orbContext() const { return orb_.load(std::memory_order_acquire); }
    // Runs at the end of attach, for what a port can serve only once it has an ORB.
    virtual void onAttached() {}
    // publish: append what this port offers. subscribe: take what the others offered.
    // unsubscribe: release what subscribe or publish set up for that connection.
    virtual ReturnCode_t publishInterfaces(ConnectorProfile& profile) = 0;
    virtual ReturnCode_t subscribeInterfaces(const ConnectorProfile& profile) = 0;
    virtual void unsubscribeInterfaces(const ConnectorProfile& profile) = 0;
    // Lets data ports add their defaults before the chain starts.
    virtual void completeRequest(ConnectorProfile& /*profile*/) {}
    void setInterfaces(const PortInterfaceProfileList& interfaces);
    // For publish and subscribe: says on the console why this port refuses a connection and
    // keeps the reason for the profile that goes back. Returns rc.
    ReturnCode_t refuse(ReturnCode_t rc, const std::string& reason) const;
    // Why a data port cannot take a connection with these options (data flow other than push
    // or pull, interface other than corba_cdr); empty when it can.
    static std::string flowRefusal(const coil::Properties& props);
    bool isSelf(PortService_ptr port) const;
    // One console line for a connection this port ends on its own (a peer gone or stalled):
    // the port, the peer and the reason. Call it before the connection is erased.
    void reportDropped(const std::string& connectorId, const std::string& reason) const;

  private:
    void removeDeadConnections();
    // Runs removeDeadConnections in the background, once at a time.
    void requestSweep();
    bool findConnector(const std::string& id, ConnectorProfile& out) const;
    void eraseConnector(const std::string& id);
    // The names of the other ports of a connection, asked while they answer, for reports.
    std::string namePeers(const ConnectorProfile& profile) const;

    mutable std::mutex mutex_;  // guards profile_, peers_ and shortName_
    PortProfile profile_;
    std::map<std::string, std::string> peers_;  // connector id -> the other ports' names
    std::string shortName_;
    std::string instanceName_;
    PortService_var ref_;
    PortableServer::ObjectId_var oid_;
    bool attached_ = false;
    std::atomic<const rtc::OrbContext*> orb_{nullptr};
    std::atomic<bool> sweepPending_{false};
};

}  // namespace RTC
