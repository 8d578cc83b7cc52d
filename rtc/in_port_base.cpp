/*
 * Receives a data in-port's samples over CORBA CDR into one shared ReceiveBuffer, in push or pull
 * flow. For push, publishInterfaces activates one Sink servant per connector and publishes its
 * reference; the out-port then calls put, which checks the sample with decodes_ and stores it. For
 * pull, subscribeInterfaces resolves the out-port's OutPortCdr, and readPayload fetches from every
 * such source before reading the buffer. sinks_ and pulls_, keyed by connector id, are guarded by
 * sinksMutex_ and emptied per connector by releaseSink.
 */
#include "rtc/in_port_base.hpp"

#include "rtc/nv_util.hpp"
#include "rtc/string_util.hpp"
#include "rtc/transport_errors.hpp"

#include "platform/report_throttle.hpp"

#include <atomic>
#include <chrono>
#include <iostream>
#include <vector>

namespace RTC {

namespace {
const char* const kEndianKey = "dataport.serializer.cdr.endian";

// "little" (also when absent), "big", or nothing for a value we cannot honour.
std::optional<bool> littleEndianFrom(const coil::Properties& props) {
    const std::string& value = props.getProperty(kEndianKey);
    if (value.empty()) {
        return true;
    }
    // Only the first comma-separated entry counts, lowercased: "Big,little" gives false,
    // "middle,little" gives nothing.
    auto tokens = rtc::split(value, ',');
    std::string first = tokens.empty() ? "little" : rtc::toLower(tokens.front());
    if (first == "little") {
        return true;
    }
    if (first == "big") {
        return false;
    }
    return std::nullopt;
}
}  // namespace

class InPortBase::Sink : public virtual POA_OpenRTM::InPortCdr {
  public:
    // The buffer and dropped counter are the port's own, so every connector's samples and failures
    // land in one place; port and dataType only label console lines.
    struct Context {
        std::shared_ptr<rtc::ReceiveBuffer> buffer;
        Decodes decodes;
        std::shared_ptr<std::atomic<std::uint64_t>> dropped;
        std::string port;
        std::string dataType;
    };
    Sink(Context context, std::shared_ptr<const std::string> origin)
        : context_(std::move(context)), origin_(std::move(origin)) {}
    // subscribeInterfaces calls this while ORB threads may be inside put, hence the atomic
    // little_.
    void setLittleEndian(bool little) { little_ = little; }

    OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
        // The payload takes the byte order agreed for this connector and its label as origin.
        rtc::CdrPayload payload(data.get_buffer(), data.length(), little_);
        payload.setOrigin(origin_);
        // With no decodes set every sample is accepted; a failing check stores nothing and answers
        // PORT_ERROR.
        if (context_.decodes && !context_.decodes(payload)) {
            drop();
            return OpenRTM::PORT_ERROR;
        }
        // Any buffer result other than Ok is answered BUFFER_FULL.
        return context_.buffer->put(std::move(payload)) == rtc::ReceiveBuffer::PutResult::Ok
                   ? OpenRTM::PORT_OK
                   : OpenRTM::BUFFER_FULL;
    }

  private:
    // A peer can send garbage thousands of times a second: one line per second at most.
    void drop() {
        // The port-wide count grows on every drop, whether a line is written or not.
        ++*context_.dropped;
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        std::lock_guard<std::mutex> lock(reportMutex_);
        // note gets the steady clock in milliseconds truncated to 32 bits; when it declines, no
        // line is written.
        if (!throttle_.note(static_cast<std::uint32_t>(now.count()))) {
            return;
        }
        const std::uint64_t recent = throttle_.takeSinceReport();
        std::cerr << context_.port << ": dropped " << recent
                  << (recent == 1 ? " sample" : " samples") << " from " << *origin_
                  << " that did not decode as " << context_.dataType << " (" << throttle_.total()
                  << " in all)" << std::endl;
    }

    Context context_;
    std::shared_ptr<const std::string> origin_;
    std::atomic<bool> little_{true};
    std::mutex reportMutex_;  // guards throttle_
    vostrel::ReportThrottle throttle_;
};

InPortBase::InPortBase(const char* name, const std::string& dataType)
    : PortBase(name), buffer_(std::make_shared<rtc::ReceiveBuffer>()) {
    addProperty("port.port_type", "DataInPort");
    addProperty("dataport.data_type", dataType);
    addProperty("dataport.subscription_type", "Any");
    addProperty("dataport.dataflow_type", "push,pull");
    addProperty("dataport.interface_type", "corba_cdr");
}

InPortBase::~InPortBase() = default;

void InPortBase::init(const coil::Properties& portProps) {
    // Without a "buffer" node the buffer keeps its current settings.
    if (const coil::Properties* buffer = portProps.findNode("buffer")) {
        buffer_->configure(*buffer);
    }
}

void InPortBase::completeRequest(ConnectorProfile& profile) {
    // A requester that named no byte order is offered "little,big", so littleEndianFrom settles on
    // little.
    if (!rtc::findString(profile.properties, kEndianKey)) {
        rtc::appendString(profile.properties, kEndianKey, "little,big");
    }
}

namespace {
std::string flowOf(const coil::Properties& props) {
    // Absent means push; "PULL " reads as pull.
    return rtc::toLower(rtc::trim(props.getProperty("dataport.dataflow_type", "push")));
}
}  // namespace

ReturnCode_t InPortBase::publishInterfaces(ConnectorProfile& profile) {
    coil::Properties props = rtc::toProperties(profile.properties);
    std::string flow = flowOf(props);
    // A non-empty text from flowRefusal is the reason for refusing, checked before either flow
    // does anything.
    if (const std::string why = flowRefusal(props); !why.empty()) return refuse(BAD_PARAMETER, why);
    if (flow == "pull") {
        return RTC_OK;  // the out-port publishes its object; we take it in subscribe
    }
    std::string id = static_cast<const char*>(profile.connector_id);
    // Publishing again under the same connector id replaces the earlier Sink instead of leaving
    // two activated.
    releaseSink(id);

    const std::string connectorName = static_cast<const char*>(profile.name);
    // Origin label: "name (id)", or the id alone when the connector has no name.
    auto* sink = new Sink(Sink::Context{buffer_, decodes_, dropped_, getName(),
                                        getProperties().getProperty("dataport.data_type")},
                          std::make_shared<const std::string>(
                              connectorName.empty() ? id : connectorName + " (" + id + ")"));
    // An unusable byte order falls back to little here; subscribeInterfaces is where it is
    // refused.
    sink->setLittleEndian(littleEndianFrom(props).value_or(true));
    const rtc::OrbContext& orb = *orbContext();
    PortableServer::ObjectId_var oid = orb.poa()->activate_object(sink);
    sink->_remove_ref();  // the POA owns it now
    CORBA::Object_var obj = orb.poa()->id_to_reference(oid.in());
    CORBA::String_var ior = orb.orb()->object_to_string(obj.in());
    // Both the stringified IOR and the object are published, for peers reading either.
    rtc::appendString(profile.properties, "dataport.corba_cdr.inport_ior", ior.in());
    rtc::appendObject(profile.properties, "dataport.corba_cdr.inport_ref", obj.in());

    std::lock_guard<std::mutex> lock(sinksMutex_);
    // The entry takes ownership of the object id, which releaseSink later hands to the POA.
    sinks_[id] = SinkEntry{sink, oid._retn()};
    return RTC_OK;
}

ReturnCode_t InPortBase::subscribeInterfaces(const ConnectorProfile& profile) {
    coil::Properties props = rtc::toProperties(profile.properties);
    auto little = littleEndianFrom(props);
    // Refused before anything is configured, so the buffer and the tables stay untouched.
    if (!little) {
        return refuse(UNSUPPORTED, std::string(kEndianKey) + " '" + props.getProperty(kEndianKey) +
                                       "' names neither little nor big endian first");
    }
    if (const coil::Properties* buffer = props.findNode("dataport.buffer")) {
        buffer_->configure(*buffer);
    }
    // Applied after dataport.buffer, so the in-port-specific node is configured last.
    if (const coil::Properties* buffer = props.findNode("dataport.inport.buffer")) {
        buffer_->configure(*buffer);
    }
    if (flowOf(props) == "pull") {
        CORBA::Object_var obj;
        auto ior = rtc::findString(profile.properties, "dataport.corba_cdr.outport_ior");
        OpenRTM::OutPortCdr_var source;
        try {
            // A non-empty outport_ior wins over outport_ref; a reference that is not an OutPortCdr
            // narrows to nil and is refused below.
            if (ior && !ior->empty()) {
                obj = orbContext()->orb()->string_to_object(ior->c_str());
            } else {
                obj = rtc::findObject(profile.properties, "dataport.corba_cdr.outport_ref");
            }
            source = OpenRTM::OutPortCdr::_narrow(obj.in());
        } catch (const CORBA::Exception& e) {
            rtc::noteTransportError("in-port: reading the out-port's reference", e);
            return refuse(BAD_PARAMETER,
                          "the out-port's dataport.corba_cdr.outport_ior is no object");
        }
        if (CORBA::is_nil(source.in())) {
            return refuse(BAD_PARAMETER,
                          "the out-port published no dataport.corba_cdr.outport_ior to read from");
        }
        std::lock_guard<std::mutex> lock(sinksMutex_);
        // Replaces any earlier entry for this connector id; pullAll calls it on every read.
        pulls_[static_cast<const char*>(profile.connector_id)] = PullEntry{source._retn(), *little};
        return RTC_OK;
    }
    std::lock_guard<std::mutex> lock(sinksMutex_);
    auto it = sinks_.find(static_cast<const char*>(profile.connector_id));
    if (it != sinks_.end()) {
        // The Sink published earlier now gets the byte order the peer agreed on; with no Sink
        // under this id nothing changes.
        it->second.servant->setLittleEndian(*little);
    }
    return RTC_OK;
}

void InPortBase::unsubscribeInterfaces(const ConnectorProfile& profile) {
    releaseSink(static_cast<const char*>(profile.connector_id));
}

void InPortBase::releaseSink(const std::string& id) {
    PortableServer::ObjectId_var oid;
    {
        std::lock_guard<std::mutex> lock(sinksMutex_);
        // Pull entries go even when no Sink exists, so this serves both flows.
        pulls_.erase(id);
        auto it = sinks_.find(id);
        if (it == sinks_.end()) {
            return;
        }
        oid = it->second.oid._retn();
        // The entry leaves the map under the lock before deactivation, so no later lookup reaches
        // a servant the POA may be letting go.
        sinks_.erase(it);
    }
    try {
        orbContext()->poa()->deactivate_object(oid.in());
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("in-port: releasing a connection's receiver", e);
    }
}

std::optional<rtc::CdrPayload> InPortBase::readPayload() {
    // Pulled samples join the buffer first, so this read may return one fetched just now or an
    // older one already waiting.
    pullAll();
    auto payload = buffer_->read();
    if (payload) {
        // An empty read leaves lastOrigin_ as it was.
        lastOrigin_ = payload->origin();
    }
    return payload;
}

void InPortBase::pullAll() {
    std::vector<std::pair<std::string, PullEntry>> sources;
    {
        std::lock_guard<std::mutex> lock(sinksMutex_);
        for (const auto& [id, entry] : pulls_) {
            sources.emplace_back(id, entry);
        }
    }
    // The calls happen in the reader's thread, without a lock: that is what pull means.
    for (auto& [id, entry] : sources) {
        OpenRTM::CdrData_var data;
        try {
            // One get per source per read; a status other than PORT_OK adds nothing.
            if (entry.source->get(data.out()) == OpenRTM::PORT_OK) {
                buffer_->put(rtc::CdrPayload(data->get_buffer(), data->length(), entry.little));
            }
        } catch (const CORBA::Exception& e) {
            // The sender is gone: forget the connection, telling the peers off this thread.
            // A stalled one goes too: every read would wait out the call timeout in the reader.
            reportDropped(id, dynamic_cast<const CORBA::TIMEOUT*>(&e) != nullptr
                                  ? std::string("the peer did not answer within the call timeout")
                                  : std::string("the peer is gone (") + e._name() + ")");
            // Forgotten before disconnect runs, so the next read no longer calls this source.
            releaseSink(id);
            // A copy for the posted task: id lives in sources, which is gone once pullAll returns.
            std::string lost = id;
            orbContext()->post([this, lost] { disconnect(lost.c_str()); });
        }
    }
}

void InPortBase::detach() {
    PortBase::detach();
    // Ids are collected first because releaseSink takes sinksMutex_ itself, and std::mutex is not
    // recursive.
    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> lock(sinksMutex_);
        for (const auto& entry : sinks_) {
            ids.push_back(entry.first);
        }
    }
    for (const auto& id : ids) {
        releaseSink(id);
    }
}

}  // namespace RTC
