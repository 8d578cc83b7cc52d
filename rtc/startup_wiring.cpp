/*
 * Carries out the start-up wiring. ComponentFinder::find turns a name into a component reference
 * by one of three routes: the naming service an rtcname URL spells out, this process's own
 * components, or each configured naming service in turn. preconnect builds a push, corba_cdr
 * connector profile for each entry, collects its ports through the finder and asks the first port
 * to connect. preactivate activates each named component in the first context it owns. CORBA
 * failures are caught and counted through noteTransportError, and each entry that fails leaves a
 * line on log.
 */
#include "rtc/startup_wiring.hpp"

#include "rtc/manager_config.hpp"
#include "rtc/naming_manager.hpp"
#include "rtc/nv_util.hpp"
#include "rtc/port_lookup.hpp"
#include "rtc/rtc_name_url.hpp"
#include "rtc/string_util.hpp"
#include "rtc/transport_errors.hpp"

#include <ostream>

namespace rtc {
namespace {

// What path names at the naming service at address; nil when it cannot say.
CORBA::Object_ptr resolveAt(CORBA::ORB_ptr orb, const std::string& address,
                            const std::string& path) {
    // When no naming root can be had, nil is returned without attempting a resolve.
    CosNaming::NamingContext_var root = namingRootAt(orb, address);
    if (CORBA::is_nil(root.in())) {
        return CORBA::Object::_nil();
    }
    try {
        return root->resolve(toCosName(path));
    } catch (const CORBA::Exception& e) {
        noteTransportError("start-up: resolving a component's name", e);
        return CORBA::Object::_nil();
    }
}

// Narrowing may ask the remote object its type, so it can fail like any remote call.
RTC::RTObject_ptr narrowed(CORBA::Object_ptr obj) {
    try {
        return RTC::RTObject::_narrow(obj);
    } catch (const CORBA::Exception& e) {
        noteTransportError("start-up: narrowing a component's reference", e);
        return RTC::RTObject::_nil();
    }
}

}  // namespace

RTC::RTObject_ptr ComponentFinder::find(const std::string& name, bool withPort,
                                        std::string& port) const {
    // Cleared first so that a failed URL parse, or a name without a port part, leaves port empty.
    port.clear();
    if (RtcNameUrl::is(name)) {
        const std::optional<RtcNameUrl> where = RtcNameUrl::parse(name);
        if (!where) {
            return RTC::RTObject::_nil();
        }
        port = where->port;
        CORBA::Object_var obj = resolveAt(orb, where->namingService, where->path);
        return narrowed(obj.in());
    }
    // With withPort the first dot splits the name: "Comp0.out" gives instance "Comp0" and port
    // "out", and "a.b.c" gives "a" and "b.c". Without it, substr(0, npos) keeps the whole name,
    // dots included.
    const auto dot = withPort ? name.find('.') : std::string::npos;
    const std::string instance = name.substr(0, dot);
    port = dot == std::string::npos ? "" : name.substr(dot + 1);
    // A component of this process takes precedence over anything bound in a naming service.
    RTC::RTObject_var mine = local(instance);
    if (!CORBA::is_nil(mine.in())) {
        return mine._retn();
    }
    // Configurations then name peers of other processes without spelling the naming
    // service's address, which -o corba.nameservers changes for all at once.
    for (const auto& server : split(nameservers, ',')) {
        // "Comp1" is looked up as "Comp1.rtc". The first server that resolves wins, even if
        // narrowing then yields nil; later servers are not tried.
        CORBA::Object_var obj = resolveAt(orb, withNamingPort(server), instance + ".rtc");
        if (!CORBA::is_nil(obj.in())) {
            return narrowed(obj.in());
        }
    }
    return RTC::RTObject::_nil();
}

void preconnect(const ComponentFinder& finder, const std::string& entries, std::ostream& log) {
    for (const auto& entry : split(entries, ',')) {
        // Without a '?', substr(0, npos) takes the whole entry as the first port's name and there
        // are no parameters.
        auto q = entry.find('?');
        std::vector<std::string> portNames{entry.substr(0, q)};
        coil::Properties params =
            q == std::string::npos ? coil::Properties() : parseQuery(entry.substr(q + 1));
        RTC::ConnectorProfile profile;
        // The whole entry text, query included, serves as the connector's name.
        profile.name = entry.c_str();
        profile.connector_id = "";
        appendString(profile.properties, "dataport.dataflow_type", "push");
        appendString(profile.properties, "dataport.interface_type", "corba_cdr");
        for (const auto& key : params.propertyNames()) {
            // Keys beginning with "port" and holding no dot (such as "port" or "port2") name
            // further ports. Every other key becomes a dataport.* property.
            if (key.rfind("port", 0) == 0 && key.find('.') == std::string::npos) {
                portNames.push_back(params.getProperty(key));
                continue;
            }
            std::string full = "dataport." + key;
            bool replaced = false;
            // A key matching a default overrides it, so "dataflow_type=pull" replaces the push
            // entry rather than adding a second one. "subscription_type=new" matches nothing and
            // is appended as dataport.subscription_type.
            for (CORBA::ULong i = 0; i < profile.properties.length(); ++i) {
                if (full == static_cast<const char*>(profile.properties[i].name)) {
                    profile.properties[i].value <<= params.getProperty(key).c_str();
                    replaced = true;
                }
            }
            if (!replaced) {
                appendString(profile.properties, full, params.getProperty(key));
            }
        }
        bool ok = true;
        // Each name goes through find with withPort, so "Comp1.in" means port "in" of Comp1. The
        // first port not found abandons the whole entry.
        for (const auto& name : portNames) {
            std::string port;
            RTC::RTObject_var rtobj = finder.find(name, true, port);
            RTC::PortService_var found;
            if (!CORBA::is_nil(rtobj.in())) {
                try {
                    found = findPort(rtobj.in(), port);
                } catch (const CORBA::Exception& e) {
                    noteTransportError("preconnect: asking a component for its ports", e);
                }
            }
            if (CORBA::is_nil(found.in())) {
                log << "preconnect: port " << name << " not found" << std::endl;
                ok = false;
                break;
            }
            CORBA::ULong n = profile.ports.length();
            profile.ports.length(n + 1);
            // _retn passes ownership of the reference into the profile's sequence.
            profile.ports[n] = found._retn();
        }
        if (!ok) {
            continue;
        }
        try {
            // portNames always holds the part before '?', and ok means every port was found, so
            // ports[0] exists. The connect request goes to that port with all ports in the
            // profile.
            RTC::ReturnCode_t rc = profile.ports[0]->connect(profile);
            if (rc != RTC::RTC_OK) {
                log << "preconnect: " << entry << " failed (" << rc << ")" << std::endl;
            }
        } catch (const CORBA::Exception&) {
            log << "preconnect: " << entry << " failed" << std::endl;
        }
    }
}

// Called without withPort, so a dotted name is taken whole as an instance name.
void preactivate(const ComponentFinder& finder, const std::string& names, std::ostream& log) {
    for (const auto& name : split(names, ',')) {
        std::string port;
        RTC::RTObject_var rtobj = finder.find(name, false, port);
        bool ok = false;
        if (!CORBA::is_nil(rtobj.in())) {
            try {
                RTC::ExecutionContextList_var ecs = rtobj->get_owned_contexts();
                // Only the first owned context is used; a component owning none is reported as not
                // activated.
                ok = ecs->length() > 0 && ecs[0]->activate_component(rtobj.in()) == RTC::RTC_OK;
            } catch (const CORBA::Exception& e) {
                noteTransportError("preactivation", e);
            }
        }
        if (!ok) {
            log << "preactivation: cannot activate " << name << std::endl;
        }
    }
}

}  // namespace rtc
