/*
 * Manages the connections of a data out-port and fans each written sample out to them. A pull
 * connection is built in publishInterfaces: it gets a buffer plus a servant the peer reads
 * through, and its reference goes into the profile. A push connection is built in
 * subscribeInterfaces around the peer's InPortCdr and a ConnectorSender. Connectors live as shared
 * pointers in connectors_ under mutex_. Writers, removal and the loss callback take copies so that
 * a connector is destroyed, and its sender thread joined, outside the lock. When a sender reports
 * its peer lost, the connector is removed at once, and its disconnect and final release are posted
 * to the ORB context's worker.
 */
#include "rtc/out_port_base.hpp"

#include "rtc/connector_sender.hpp"
#include "rtc/nv_util.hpp"
#include "rtc/receive_buffer.hpp"
#include "rtc/string_util.hpp"
#include "rtc/transport_errors.hpp"

#include <cstring>
#include <iostream>

namespace RTC {

using rtc::ConnectorSender;

// One connection: a push connection sends through its own sender thread; a pull connection
// keeps the samples in a buffer that the peer reads with OutPortCdr::get.
class OutPortBase::Connector {
  public:
    // orb_ is a reference, so the OrbContext must outlive the connector.
    Connector(std::string id, const rtc::OrbContext& orb) : id_(std::move(id)), orb_(orb) {}
    const std::string& id() const { return id_; }

    OpenRTM::InPortCdr_var sinkRef;
    std::unique_ptr<ConnectorSender> sender;  // push only, declared after what it uses
    std::shared_ptr<rtc::ReceiveBuffer> pullBuffer;
    PortableServer::ObjectId_var pullOid;

    ~Connector() {
        // Stops the sender thread first, before sinkRef, which holds the reference the thread
        // calls, is released.
        sender.reset();  // joins the sender thread
        if (pullBuffer) {
            try {
                // Deactivating lets the POA drop its PullSource. The buffer itself stays alive for
                // as long as either side still holds its shared pointer.
                orb_.poa()->deactivate_object(pullOid.in());
            } catch (const CORBA::Exception& e) {
                rtc::noteTransportError("out-port: releasing a pull connection's source", e);
            }
        }
    }
    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;

  private:
    std::string id_;
    const rtc::OrbContext& orb_;
};

// Serves get() on a pull connection from that connection's buffer.
class OutPortBase::PullSource : public virtual POA_OpenRTM::OutPortCdr {
  public:
    explicit PullSource(std::shared_ptr<rtc::ReceiveBuffer> buffer) : buffer_(std::move(buffer)) {}
    // Each call takes one sample out of the buffer.
    OpenRTM::PortStatus get(OpenRTM::CdrData_out data) override {
        auto payload = buffer_->read();
        if (!payload) {
            // An out parameter must always be set, even on an empty buffer, so an empty sequence
            // goes with BUFFER_EMPTY.
            data = new OpenRTM::CdrData();
            return OpenRTM::BUFFER_EMPTY;
        }
        auto size = static_cast<CORBA::ULong>(payload->size());
        CORBA::Octet* bytes = OpenRTM::CdrData::allocbuf(size);
        std::memcpy(bytes, payload->data(), payload->size());
        // With release set to true, the sequence owns the bytes from allocbuf and frees them after
        // marshalling.
        data = new OpenRTM::CdrData(size, size, bytes, true);
        return OpenRTM::PORT_OK;
    }

  private:
    std::shared_ptr<rtc::ReceiveBuffer> buffer_;
};

namespace {
bool isPull(const coil::Properties& props) {
    // The value is trimmed and compared case-insensitively, and an absent property means push, so
    // " Pull " counts as pull.
    return rtc::toLower(rtc::trim(props.getProperty("dataport.dataflow_type", "push"))) == "pull";
}

// The buffer options of the sending side: dataport.buffer.*, then dataport.outport.buffer.*.
void configureOutBuffer(rtc::ReceiveBuffer& buffer, const coil::Properties& props) {
    // The outport-specific node is applied second, after the shared dataport.buffer node.
    for (const char* node : {"dataport.buffer", "dataport.outport.buffer"}) {
        if (const coil::Properties* options = props.findNode(node)) {
            buffer.configure(*options);
        }
    }
}

// A call that timed out found the peer stalled; any other failure means it is gone.
ConnectorSender::Outcome failureOf(const CORBA::Exception& e) {
    // A timeout carries no reason text; the sender decides how long a stall may last.
    if (dynamic_cast<const CORBA::TIMEOUT*>(&e) != nullptr) {
        return ConnectorSender::Result::Stalled;
    }
    return {ConnectorSender::Result::Lost, std::string("the peer is gone (") + e._name() + ")"};
}

ConnectorSender::Outcome putTo(OpenRTM::InPortCdr_ptr sink, const rtc::CdrPayload& payload) {
    // With release set to false, the sequence borrows the payload's bytes without copying or
    // freeing them, so payload must outlive the call.
    OpenRTM::CdrData data(static_cast<CORBA::ULong>(payload.size()),
                          static_cast<CORBA::ULong>(payload.size()),
                          const_cast<CORBA::Octet*>(payload.data()), false);
    try {
        // Any PortStatus other than PORT_OK, such as a full buffer on the peer, is reported as
        // Refused rather than a lost peer.
        return sink->put(data) == OpenRTM::PORT_OK ? ConnectorSender::Result::Ok
                                                   : ConnectorSender::Result::Refused;
    } catch (const CORBA::Exception& e) {
        return failureOf(e);
    }
}

ConnectorSender::Outcome probe(OpenRTM::InPortCdr_ptr sink) {
    try {
        // Checks whether the peer is still there without sending a sample.
        if (sink->_non_existent()) {
            return {ConnectorSender::Result::Lost, "the peer's port no longer exists"};
        }
        return ConnectorSender::Result::Ok;
    } catch (const CORBA::Exception& e) {
        return failureOf(e);
    }
}
}  // namespace

// Advertises the port type, data type and the subscription, dataflow and interface types this port
// accepts.
OutPortBase::OutPortBase(const char* name, const std::string& dataType) : PortBase(name) {
    addProperty("port.port_type", "DataOutPort");
    addProperty("dataport.data_type", dataType);
    addProperty("dataport.subscription_type", "flush,new,periodic");
    addProperty("dataport.dataflow_type", "push,pull");
    addProperty("dataport.interface_type", "corba_cdr");
}

OutPortBase::~OutPortBase() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each released connector joins its sender thread or deactivates its pull source.
    connectors_.clear();
}

std::size_t OutPortBase::connectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectors_.size();
}

void OutPortBase::completeRequest(ConnectorProfile& profile) {
    // Offers both byte orders only when the request named none.
    if (!rtc::findString(profile.properties, "dataport.serializer.cdr.endian")) {
        rtc::appendString(profile.properties, "dataport.serializer.cdr.endian", "little,big");
    }
}

ReturnCode_t OutPortBase::publishInterfaces(ConnectorProfile& profile) {
    coil::Properties props = rtc::toProperties(profile.properties);
    std::string flow = rtc::toLower(rtc::trim(props.getProperty("dataport.dataflow_type", "push")));
    // A non-empty reason from flowRefusal refuses the connection with that reason.
    if (const std::string why = flowRefusal(props); !why.empty()) return refuse(BAD_PARAMETER, why);
    // For push, this only checks the sender options here; the connection itself is built in
    // subscribeInterfaces once the peer's reference is known.
    if (flow == "push") {
        ConnectorSender::Options options;
        std::string error = ConnectorSender::parse(props, options);
        if (!error.empty()) return refuse(BAD_PARAMETER, error);
        return RTC_OK;
    }
    // Pull: the peer reads from a buffer of this connection through an object of ours.
    const rtc::OrbContext& orb = *orbContext();
    auto connector =
        std::make_shared<Connector>(static_cast<const char*>(profile.connector_id), orb);
    connector->pullBuffer = std::make_shared<rtc::ReceiveBuffer>();
    configureOutBuffer(*connector->pullBuffer, props);
    auto* source = new PullSource(connector->pullBuffer);
    connector->pullOid = orb.poa()->activate_object(source);
    source->_remove_ref();  // the POA owns it now
    CORBA::Object_var obj = orb.poa()->id_to_reference(connector->pullOid.in());
    CORBA::String_var ior = orb.orb()->object_to_string(obj.in());
    // Publishes the pull source both as a string IOR and as an object reference, for peers that
    // read either one.
    rtc::appendString(profile.properties, "dataport.corba_cdr.outport_ior", ior.in());
    rtc::appendObject(profile.properties, "dataport.corba_cdr.outport_ref", obj.in());
    // A profile with an id that is already present replaces the older connector.
    storeConnector(connector);
    return RTC_OK;
}

ReturnCode_t OutPortBase::subscribeInterfaces(const ConnectorProfile& profile) {
    coil::Properties props = rtc::toProperties(profile.properties);
    if (isPull(props)) {
        return RTC_OK;  // set up in publishInterfaces
    }
    CORBA::Object_var obj;
    auto ior = rtc::findString(profile.properties, "dataport.corba_cdr.inport_ior");
    try {
        // An IOR string takes precedence over the object reference. If neither is present, obj
        // stays nil and the check below refuses.
        if (ior && !ior->empty()) {
            obj = orbContext()->orb()->string_to_object(ior->c_str());
        } else {
            obj = rtc::findObject(profile.properties, "dataport.corba_cdr.inport_ref");
        }
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("out-port: reading the in-port's reference", e);
        return refuse(BAD_PARAMETER, "the in-port's dataport.corba_cdr.inport_ior is no object");
    }
    // Narrowing an IOR that already names the type needs no call to the peer.
    OpenRTM::InPortCdr_var sink;
    try {
        sink = OpenRTM::InPortCdr::_narrow(obj.in());
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("out-port: narrowing the in-port's reference", e);
        // A failed narrow is an error of this side's call, not a bad parameter, so it returns
        // RTC_ERROR instead of a refusal.
        return RTC_ERROR;
    }
    if (CORBA::is_nil(sink.in())) {
        return refuse(BAD_PARAMETER,
                      "the in-port published no dataport.corba_cdr.inport_ior to send to");
    }
    ConnectorSender::Options options;
    if (!ConnectorSender::parse(props, options).empty()) {
        // This was already checked in publishInterfaces, so it returns the code without a refusal
        // message.
        return BAD_PARAMETER;
    }
    auto connector =
        std::make_shared<Connector>(static_cast<const char*>(profile.connector_id), *orbContext());
    // The loss callback holds only a weak pointer. The sender is owned by the connector, so a
    // strong pointer would keep the connector alive forever, and a callback that arrives after
    // release does nothing.
    std::weak_ptr<Connector> weak = connector;
    // The raw pointer captured by the lambdas stays valid because sinkRef keeps the reference and
    // the destructor stops the sender first.
    OpenRTM::InPortCdr_ptr target = sink.in();
    connector->sinkRef = sink._retn();  // outlives the sender that uses target
    connector->sender = std::make_unique<ConnectorSender>(
        options, [target](const rtc::CdrPayload& payload) { return putTo(target, payload); },
        [this, weak](const std::string& reason) {
            if (auto self = weak.lock()) {
                connectionLost(self, reason);
            }
        },
        [target] { return probe(target); });
    storeConnector(connector);
    return RTC_OK;
}

void OutPortBase::storeConnector(const std::shared_ptr<Connector>& connector) {
    std::shared_ptr<Connector> replaced;
    // The lock is declared after replaced, so it is released first. A replaced connector is then
    // destroyed, joining its thread, with mutex_ free.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& existing : connectors_) {
        if (existing->id() == connector->id()) {
            replaced = existing;  // released after the lock, below
            existing = connector;
            // Replacing in place keeps the position of the old connector in the list.
            return;
        }
    }
    connectors_.push_back(connector);
}

// An id that is not found leaves everything unchanged.
void OutPortBase::unsubscribeInterfaces(const ConnectorProfile& profile) {
    std::string id = static_cast<const char*>(profile.connector_id);
    std::shared_ptr<Connector> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = connectors_.begin(); it != connectors_.end(); ++it) {
            if ((*it)->id() == id) {
                removed = *it;
                connectors_.erase(it);
                break;
            }
        }
    }
    // Joining a publisher thread happens here, outside the lock.
    removed.reset();
}

// Runs on the connector's own sender thread, through the loss callback.
void OutPortBase::connectionLost(const std::shared_ptr<Connector>& connector,
                                 const std::string& reason) {
    reportDropped(connector->id(), reason);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = connectors_.begin(); it != connectors_.end(); ++it) {
            // Matching by pointer rather than id keeps a newer connector that has since taken the
            // same id.
            if (*it == connector) {
                connectors_.erase(it);
                break;
            }
        }
    }
    // The peer is told (if it still answers) from the manager's worker thread; the
    // connector itself is released there too, never in its own publisher thread.
    std::shared_ptr<Connector> keep = connector;
    // Destroying the connector here would join the very thread this runs on. keep moves its final
    // release to the worker, and disconnect, which calls the peer, also happens off the writer's
    // path.
    orbContext()->post([this, keep]() mutable {
        disconnect(keep->id().c_str());
        keep.reset();
    });
}

void OutPortBase::setWriteBudget(std::chrono::nanoseconds budget) {
    // The budget is stored as a count so writers can read it without taking mutex_.
    writeBudget_.store(budget.count());
}

bool OutPortBase::writePayload(const rtc::CdrPayload& payload) {
    std::vector<std::shared_ptr<Connector>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copying the list under the lock keeps every connector alive for the whole write, even if
        // it is removed meanwhile.
        targets = connectors_;
    }
    // Every connection gets the sample first; then the writer waits for the flush ones,
    // all against one deadline.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::nanoseconds(writeBudget_.load());
    bool ok = true;
    std::vector<std::pair<ConnectorSender*, std::uint64_t>> waits;
    std::vector<ConnectorSender*> here;
    // The default budget of one hour is the marker for a port with no component budget. In that
    // case flush connections are sent on the writer's own thread.
    const bool waitsAnyway = writeBudget_.load() == kNoBudget;
    for (const auto& connector : targets) {
        if (connector->pullBuffer) {
            // A full or refused pull buffer makes the write report false, but the remaining
            // connections are still served.
            ok = connector->pullBuffer->put(payload) == rtc::ReceiveBuffer::PutResult::Ok && ok;
            continue;
        }
        if (waitsAnyway && connector->sender->options().mode == ConnectorSender::Mode::Flush) {
            here.push_back(connector->sender.get());
            continue;
        }
        ConnectorSender::Result result = ConnectorSender::Result::Ok;
        std::uint64_t ticket = connector->sender->enqueue(payload, result);
        ok = ok && result == ConnectorSender::Result::Ok;
        // A zero ticket means there is nothing to wait for; only other tickets are waited on
        // below.
        if (ticket != 0) {
            waits.emplace_back(connector->sender.get(), ticket);
        }
    }
    for (ConnectorSender* sender : here) {
        ok = sender->sendHere(payload, deadline) == ConnectorSender::Result::Ok && ok;
    }
    for (const auto& [sender, ticket] : waits) {
        ok = sender->waitDelivered(ticket, deadline) == ConnectorSender::Result::Ok && ok;
    }
    return ok;
}

void OutPortBase::detach() {
    PortBase::detach();
    std::vector<std::shared_ptr<Connector>> rest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The connectors move out under the lock and are destroyed at the end of the block,
        // outside it.
        rest.swap(connectors_);
    }
}

}  // namespace RTC
