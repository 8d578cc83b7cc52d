/*
 * Keeps a service port's provided servants and required consumers under one mutex and turns them
 * into the port's interface profile and the connector properties. A provider is activated in the
 * POA at registration when the port is already attached, otherwise in onAttached;
 * publishInterfaces then writes its stringified reference into the connector profile.
 * subscribeInterfaces reads the peer's references from a profile and binds each consumer,
 * unsubscribeInterfaces releases them all, and detach deactivates the served providers and forgets
 * every provider.
 */
#include "rtc/corba_port.hpp"

#include "rtc/nv_util.hpp"
#include "rtc/string_util.hpp"
#include "rtc/transport_errors.hpp"

#include <iostream>

namespace RTC {

CorbaPort::CorbaPort(const char* name) : PortBase(name) {
    addProperty("port.port_type", "CorbaPort");
}

CorbaPort::~CorbaPort() = default;

bool CorbaPort::registerProvider(const char* instance_name, const char* type_name,
                                 PortableServer::ServantBase& provider) {
    // An empty ior marks a provider not yet served; onAttached and detach test it.
    Provider entry{instance_name, type_name, &provider, {}, {}};
    // Before attach (the usual order in onInitialize) the port has no ORB yet: onAttached
    // serves it.
    if (const rtc::OrbContext* orb = orbContext(); orb != nullptr && !serve(*orb, entry)) {
        // The POA refused the servant: nothing is recorded and the caller hears false.
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Instance names must be unique among providers; the type name plays no part in the check.
        for (const auto& p : providers_) {
            if (p.instanceName == entry.instanceName) {
                return false;
            }
        }
        providers_.push_back(std::move(entry));
    }
    // Called after the lock is released: refreshInterfaces takes mutex_ itself, and std::mutex is
    // not recursive.
    refreshInterfaces();
    return true;
}

bool CorbaPort::serve(const rtc::OrbContext& orb, Provider& provider) const {
    try {
        // The oid is kept for deactivation in detach; the ior is set only after the reference was
        // turned into a string.
        provider.oid = orb.poa()->activate_object(provider.servant);
        CORBA::Object_var obj = orb.poa()->id_to_reference(provider.oid.in());
        CORBA::String_var ior = orb.orb()->object_to_string(obj.in());
        provider.ior = ior.in();
        return true;
    } catch (const CORBA::Exception& e) {
        std::cerr << getName() << ": cannot serve the provider " << provider.instanceName << " ("
                  << e._name() << ")" << std::endl;
        return false;
    }
}

// Rebuilds the list keeping providers already served or served now; one the POA refuses drops out
// of the list and so out of the interface profile.
void CorbaPort::onAttached() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Provider> served;
        for (auto& p : providers_) {
            if (!p.ior.empty() || serve(*orbContext(), p)) {
                served.push_back(std::move(p));
            }
        }
        providers_.swap(served);
    }
    refreshInterfaces();
}

bool CorbaPort::registerConsumer(const char* instance_name, const char* type_name,
                                 CorbaConsumerBase& consumer) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // No duplicate check for consumers; registration always succeeds.
        consumers_.push_back(Consumer{instance_name, type_name, &consumer});
    }
    refreshInterfaces();
    return true;
}

// Providers come first as PROVIDED, then consumers as REQUIRED; with two providers and one
// consumer the list has three entries, indices 0 and 1 provided, 2 required.
void CorbaPort::refreshInterfaces() {
    PortInterfaceProfileList list;
    std::lock_guard<std::mutex> lock(mutex_);
    list.length(static_cast<CORBA::ULong>(providers_.size() + consumers_.size()));
    CORBA::ULong i = 0;
    for (const auto& p : providers_) {
        list[i].instance_name = p.instanceName.c_str();
        list[i].type_name = p.typeName.c_str();
        list[i].polarity = PROVIDED;
        ++i;
    }
    for (const auto& c : consumers_) {
        list[i].instance_name = c.instanceName.c_str();
        list[i].type_name = c.typeName.c_str();
        list[i].polarity = REQUIRED;
        ++i;
    }
    setInterfaces(list);
}

ReturnCode_t CorbaPort::publishInterfaces(ConnectorProfile& profile) {
    // With instance name A and short name S, a provider of type T named n is published under
    // "A.port.S.provided.T.n" and "port.T.n".
    std::string prefix = getInstanceName() + ".port." + getShortName() + ".provided.";
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& p : providers_) {
        rtc::appendString(profile.properties, prefix + p.typeName + "." + p.instanceName, p.ior);
        rtc::appendString(profile.properties, "port." + p.typeName + "." + p.instanceName, p.ior);
    }
    return RTC_OK;
}

ReturnCode_t CorbaPort::subscribeInterfaces(const ConnectorProfile& profile) {
    coil::Properties props = rtc::toProperties(profile.properties);
    // Strict only when the property reads "strict" in any letter case; an absent or other value is
    // lenient.
    bool strict = rtc::toLower(props.getProperty("port.connection.strictness")) == "strict";
    std::string prefix = getInstanceName() + ".port." + getShortName() + ".required.";
    std::vector<Consumer> consumers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy, so the ORB calls below run without holding mutex_.
        consumers = consumers_;
    }
    CORBA::ORB_ptr orb = orbContext()->orb();
    for (const auto& c : consumers) {
        std::string ior;
        // The flat property list keeps dotted keys whole; look them up in the NVList itself.
        if (auto mapped =
                rtc::findString(profile.properties, prefix + c.typeName + "." + c.instanceName)) {
            // The prefixed key holds the name of another key, and the IOR is read from that key.
            ior = rtc::findString(profile.properties, *mapped).value_or("");
        }
        // Falls back to the plain "port.<type>.<name>" key when the indirect lookup found nothing.
        if (ior.empty()) {
            ior = rtc::findString(profile.properties, "port." + c.typeName + "." + c.instanceName)
                      .value_or("");
        }
        std::string lowered = rtc::toLower(ior);
        // An explicit nil or null leaves the consumer unbound and is accepted even in strict mode.
        if (lowered == "nil" || lowered == "null") {
            continue;
        }
        // Anything not starting with "IOR:", including an empty value when no key was found, fails
        // the whole subscription in strict mode and is skipped otherwise. Consumers bound before a
        // strict failure stay bound.
        if (ior.rfind("IOR:", 0) != 0) {
            if (strict) {
                return RTC_ERROR;
            }
            continue;
        }
        try {
            CORBA::Object_var obj = orb->string_to_object(ior.c_str());
            c.consumer->setObject(obj.in());
        } catch (const CORBA::Exception& e) {
            rtc::noteTransportError("service port: reading a provider's reference", e);
            if (strict) {
                return RTC_ERROR;
            }
        }
    }
    return RTC_OK;
}

// Releases every consumer whatever the profile says.
void CorbaPort::unsubscribeInterfaces(const ConnectorProfile& /*profile*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& c : consumers_) {
        c.consumer->releaseObject();
    }
}

void CorbaPort::detach() {
    PortBase::detach();
    // Oids are moved out under the lock with _retn and deactivated after it is released, so POA
    // calls never run while mutex_ is held.
    std::vector<PortableServer::ObjectId_var> oids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& p : providers_) {
            if (!p.ior.empty()) {
                oids.emplace_back(p.oid._retn());
            }
        }
        // After detach no provider is left; one must be registered again to be served.
        providers_.clear();
    }
    for (auto& oid : oids) {
        try {
            orbContext()->poa()->deactivate_object(oid.in());
        } catch (const CORBA::Exception& e) {
            // A failed deactivation is only noted; the remaining providers are still deactivated.
            rtc::noteTransportError("service port: releasing a provider", e);
        }
    }
}

}  // namespace RTC
