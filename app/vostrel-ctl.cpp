// vostrel-ctl: inspect, connect, activate and configure RT-components registered on a
// CORBA naming service, for users without the framework's own tools.
//
//   vostrel-ctl [--ns HOST:PORT] ls
//   vostrel-ctl cat host.host_cxt/Name0.rtc
//   vostrel-ctl connect Name0.out Name1.in [subscription_type=new ...] [--force]
//   vostrel-ctl disconnect Name0.out Name1.in
//   vostrel-ctl activate|deactivate|reset Name0
//   vostrel-ctl conf get Name0 [SET]
//   vostrel-ctl conf set Name0 KEY VALUE [--set SET] [--add] [--force]
//   vostrel-ctl tick Name0 [N]            (a triggered execution context)
//   vostrel-ctl attach Owner0 Participant0
//
// A component is named by its path in the naming service (the ".rtc" may be left out) or
// by its bare instance name, which is searched for in the whole tree. A port is the
// component followed by ".port" (or ":port").

#include "app/command_line.hpp"
#include "app/ctl_refusal.hpp"
#include "rtc/config_constraint.hpp"
#include "rtc/idl/ExtTrigExecutionContextService.hh"
#include "rtc/idl/OpenRTM.hh"
#include "rtc/naming_manager.hpp"
#include "rtc/nv_util.hpp"
#include "rtc/port_base.hpp"
#include "rtc/port_lookup.hpp"
#include "rtc/transport_errors.hpp"

#include <CLI/CLI.hpp>
#include <omniORB4/Naming.hh>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Failure carries a message for the user. main prints it after "vostrel-ctl: " and the process
// then exits with 1, so a command refuses without handling the exit itself.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Gives the printable name of a lifecycle state. A value outside the four listed falls through to
// "UNKNOWN" instead of failing.
const char* stateName(RTC::LifeCycleState s) {
    switch (s) {
        case RTC::CREATED_STATE:
            return "CREATED";
        case RTC::INACTIVE_STATE:
            return "INACTIVE";
        case RTC::ACTIVE_STATE:
            return "ACTIVE";
        case RTC::ERROR_STATE:
            return "ERROR";
    }
    return "UNKNOWN";
}

// Gives the printable name of a return code. Every command that reports a remote call uses it, and
// codes not listed print as "UNKNOWN".
const char* codeName(RTC::ReturnCode_t rc) {
    switch (rc) {
        case RTC::RTC_OK:
            return "RTC_OK";
        case RTC::RTC_ERROR:
            return "RTC_ERROR";
        case RTC::BAD_PARAMETER:
            return "BAD_PARAMETER";
        case RTC::UNSUPPORTED:
            return "UNSUPPORTED";
        case RTC::OUT_OF_RESOURCES:
            return "OUT_OF_RESOURCES";
        case RTC::PRECONDITION_NOT_MET:
            return "PRECONDITION_NOT_MET";
    }
    return "UNKNOWN";
}

// Renders a property value for printing. A string comes out as its text, an object reference as
// "<objref>", and any other type (numbers, sequences) as "<non-string>". Extracting a string into
// a const char* leaves it owned by the Any, so the returned std::string copies it.
std::string anyText(const CORBA::Any& value) {
    const char* s = nullptr;
    if (value >>= s) {
        return s;
    }
    CORBA::Object_var obj;
    if (value >>= CORBA::Any::to_object(obj.out())) {
        return "<objref>";
    }
    return "<non-string>";
}

class Client {
  public:
    // The ORB is duplicated so the client holds its own reference. Construction throws Failure at
    // once if the naming root is nil, so no command ever runs against an unreachable service.
    Client(CORBA::ORB_ptr orb, const std::string& ns) : orb_(CORBA::ORB::_duplicate(orb)) {
        const std::string address = rtc::withNamingPort(ns);
        root_ = rtc::namingRootAt(orb_.in(), address);
        if (CORBA::is_nil(root_.in())) {
            throw Failure("naming service at " + address + " is not reachable");
        }
    }

    // Every bound name under the root, as "a.host_cxt/B0.rtc".
    std::vector<std::string> list() {
        std::vector<std::string> out;
        walk(root_.in(), "", out);
        return out;
    }

    // Resolves a path or a bare instance name to a component. An object that does not narrow to an
    // RTObject is a Failure. An unbound path makes resolve throw NotFound, which main reports.
    // _retn hands ownership to the caller's _var.
    RTC::RTObject_ptr component(const std::string& what) {
        std::string path = resolvePath(what);
        CORBA::Object_var obj = root_->resolve(rtc::toCosName(path));
        RTC::RTObject_var comp = RTC::RTObject::_narrow(obj.in());
        if (CORBA::is_nil(comp.in())) {
            throw Failure(path + " is not a component");
        }
        return comp._retn();
    }

    // A ':' after the last '/' splits component from port. Otherwise the last '.' after that slash
    // does. Example: "h.host_cxt/Nav0.rtc.in" has no colon, so it splits into
    // "h.host_cxt/Nav0.rtc" and "in". A dot found only before the slash, as in "h.host_cxt/Nav0",
    // is a Failure.
    RTC::PortService_ptr port(const std::string& what) {
        std::string compSpec;
        std::string portName;
        auto slash = what.rfind('/');
        // Searching from the last slash means only a colon in the final path segment counts. With
        // no slash the search starts at 0.
        auto colon = what.find(':', slash == std::string::npos ? 0 : slash);
        if (colon != std::string::npos) {
            compSpec = what.substr(0, colon);
            portName = what.substr(colon + 1);
        } else {
            auto dot = what.rfind('.');
            if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
                throw Failure("no port in " + what + " (write Component.port)");
            }
            compSpec = what.substr(0, dot);
            portName = what.substr(dot + 1);
        }
        RTC::RTObject_var comp = component(compSpec);
        RTC::PortService_var found = rtc::findPort(comp.in(), portName);
        if (!CORBA::is_nil(found.in())) {
            return found._retn();
        }
        throw Failure("no port " + portName + " on " + compSpec);
    }

  private:
    // Walks the tree depth first, appending "/" for each sub-context. A sub-context that throws
    // while being resolved is listed as "path/" without its contents, so one broken context does
    // not end the listing.
    void walk(CosNaming::NamingContext_ptr ctx, const std::string& prefix,
              std::vector<std::string>& out) {
        CosNaming::BindingList_var bindings;
        CosNaming::BindingIterator_var it;
        // Up to 1000 bindings come back in this call. The iterator handed back for any further
        // ones is destroyed below.
        ctx->list(1000, bindings.out(), it.out());
        for (CORBA::ULong i = 0; i < bindings->length(); ++i) {
            const CosNaming::Binding& b = bindings[i];
            std::string path = prefix + rtc::fromCosName(b.binding_name);
            if (b.binding_type == CosNaming::ncontext) {
                try {
                    CORBA::Object_var obj = ctx->resolve(b.binding_name);
                    CosNaming::NamingContext_var sub = CosNaming::NamingContext::_narrow(obj.in());
                    walk(sub.in(), path + "/", out);
                } catch (const CORBA::Exception&) {
                    out.push_back(path + "/");
                }
            } else {
                out.push_back(path);
            }
        }
        // Destroying the iterator lets the server free it. A nil iterator means no iterator was
        // handed back.
        if (!CORBA::is_nil(it.in())) {
            it->destroy();
        }
    }

    // Adds ".rtc" unless it is already there, so "Nav0" becomes "Nav0.rtc". A name containing '/'
    // is used as a path. A bare name is compared with the last segment of every bound name, which
    // walks the whole tree. No match, or more than one, is a Failure, so an ambiguous name never
    // picks one silently.
    std::string resolvePath(const std::string& what) {
        std::string path = what;
        // The size check keeps compare from reading before the start of a name shorter than
        // ".rtc".
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".rtc") != 0) {
            path += ".rtc";
        }
        if (path.find('/') != std::string::npos) {
            return path;
        }
        std::vector<std::string> matches;
        for (const auto& entry : list()) {
            auto slash = entry.rfind('/');
            if ((slash == std::string::npos ? entry : entry.substr(slash + 1)) == path) {
                matches.push_back(entry);
            }
        }
        if (matches.empty()) {
            throw Failure("no component " + what + " on the naming service");
        }
        if (matches.size() > 1) {
            throw Failure("several components named " + what + "; give the full path");
        }
        return matches.front();
    }

    CORBA::ORB_var orb_;
    CosNaming::NamingContext_var root_;
};

// Commands act through the component's first owned context, and a component owning none is a
// Failure. The reference is duplicated because the list releases its own when ecs goes out of
// scope.
RTC::ExecutionContext_ptr context0(RTC::RTObject_ptr comp) {
    RTC::ExecutionContextList_var ecs = comp->get_owned_contexts();
    if (ecs->length() == 0) {
        throw Failure("the component owns no execution context");
    }
    return RTC::ExecutionContext::_duplicate(ecs[0].in());
}

// Each name ending in ".rtc" (longer than the suffix alone) also shows the component's state in
// its first context. Any error reaching that component prints "(unreachable)" and the listing goes
// on. An empty tree still returns 0.
int cmdLs(Client& client) {
    const std::vector<std::string> paths = client.list();
    if (paths.empty()) {
        std::cout << "(the naming service holds no names)\n";
    }
    for (const auto& path : paths) {
        std::cout << path;
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".rtc") == 0) {
            try {
                RTC::RTObject_var comp = client.component(path);
                RTC::ExecutionContext_var ec = context0(comp.in());
                std::cout << "  " << stateName(ec->get_component_state(comp.in()));
            } catch (const CORBA::Exception&) {
                std::cout << "  (unreachable)";
            } catch (const Failure&) {
                std::cout << "  (unreachable)";
            }
        }
        std::cout << '\n';
    }
    return 0;
}

// Prints one "name = value" line per entry under the given indent, with the value rendered by
// anyText.
void printProperties(const SDOPackage::NVList& list, const std::string& indent) {
    for (CORBA::ULong i = 0; i < list.length(); ++i) {
        std::cout << indent << static_cast<const char*>(list[i].name) << " = "
                  << anyText(list[i].value) << '\n';
    }
}

// Builds a space-separated list of a connector's port names. A port that does not answer shows as
// "<unreachable>" and its transport error is noted, so a vanished peer does not abort cat.
std::string portNames(const RTC::PortServiceList& ports) {
    std::string out;
    for (CORBA::ULong i = 0; i < ports.length(); ++i) {
        std::string name = "<unreachable>";
        try {
            RTC::PortProfile_var pp = ports[i]->get_port_profile();
            name = static_cast<const char*>(pp->name);
        } catch (const CORBA::Exception& e) {
            rtc::noteTransportError("vostrel-ctl: a port's name", e);
        }
        out += (i > 0 ? " " : "") + name;
    }
    return out;
}

// cat prints the profile, then each port with its interfaces, properties and connectors, then each
// owned context's state, rate and running flag, then every configuration set. Only the read of the
// active set is guarded; if it fails, no set is marked active. Other remote errors end the command
// in main.
int cmdCat(Client& client, const std::string& what) {
    RTC::RTObject_var comp = client.component(what);
    RTC::ComponentProfile_var p = comp->get_component_profile();
    std::cout << "instance_name : " << p->instance_name << "\n"
              << "type_name     : " << p->type_name << "\n"
              << "description   : " << p->description << "\n"
              << "version       : " << p->version << "\n"
              << "vendor        : " << p->vendor << "\n"
              << "category      : " << p->category << "\n"
              << "properties    :\n";
    printProperties(p->properties, "  ");
    std::cout << "ports         :\n";
    for (CORBA::ULong i = 0; i < p->port_profiles.length(); ++i) {
        const RTC::PortProfile& pp = p->port_profiles[i];
        std::cout << "  " << pp.name << "\n";
        for (CORBA::ULong j = 0; j < pp.interfaces.length(); ++j) {
            std::cout << "    interface " << pp.interfaces[j].instance_name << " : "
                      << pp.interfaces[j].type_name
                      << (pp.interfaces[j].polarity == RTC::PROVIDED ? " (provided)"
                                                                     : " (required)")
                      << "\n";
        }
        printProperties(pp.properties, "    ");
        for (CORBA::ULong j = 0; j < pp.connector_profiles.length(); ++j) {
            const RTC::ConnectorProfile& c = pp.connector_profiles[j];
            std::cout << "    connection " << c.connector_id << " (" << c.name << ")\n"
                      << "      ports : " << portNames(c.ports) << "\n";
            printProperties(c.properties, "      ");
        }
    }
    // Context numbers are printed as indices into the owned list. Index 0 is the context that the
    // other commands act on.
    RTC::ExecutionContextList_var ecs = comp->get_owned_contexts();
    for (CORBA::ULong i = 0; i < ecs->length(); ++i) {
        std::cout << "execution context " << i << " : "
                  << stateName(ecs[i]->get_component_state(comp.in())) << ", rate "
                  << ecs[i]->get_rate() << " Hz, " << (ecs[i]->is_running() ? "running" : "stopped")
                  << "\n";
    }
    SDOPackage::Configuration_var conf = comp->get_configuration();
    SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
    std::string active;
    try {
        SDOPackage::ConfigurationSet_var a = conf->get_active_configuration_set();
        active = static_cast<const char*>(a->id);
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("vostrel-ctl: the active configuration set", e);
    }
    for (CORBA::ULong i = 0; i < sets->length(); ++i) {
        std::string id = static_cast<const char*>(sets[i].id);
        std::cout << "configuration set " << id << (id == active ? " [active]" : "") << "\n";
        printProperties(sets[i].configuration_data, "  ");
    }
    return 0;
}

// Resolves both ports first. Unless --force is given, portMismatch compares their profiles and any
// reason it gives refuses the connection before anything remote changes.
int cmdConnect(Client& client, const std::string& a, const std::string& b,
               const std::vector<std::string>& options, const std::string& name, bool force) {
    RTC::PortService_var pa = client.port(a);
    RTC::PortService_var pb = client.port(b);
    if (!force) {
        RTC::PortProfile_var profA = pa->get_port_profile();
        RTC::PortProfile_var profB = pb->get_port_profile();
        const std::string why = ctl::portMismatch(profA.in(), profB.in());
        if (!why.empty()) {
            throw Failure("not connected: " + why + " (--force connects them anyway)");
        }
    }
    // These defaults are push dataflow, CDR transport and flush subscription. The options below
    // may replace any of them.
    std::map<std::string, std::string> props{{"dataport.dataflow_type", "push"},
                                             {"dataport.interface_type", "corba_cdr"},
                                             {"dataport.subscription_type", "flush"}};
    for (const auto& opt : options) {
        auto eq = opt.find('=');
        if (eq == std::string::npos) {
            throw Failure("connector option " + opt + " is not key=value");
        }
        std::string key = opt.substr(0, eq);
        // rfind(prefix, 0) == 0 tests for a prefix. A bare key gets "dataport.", so
        // "subscription_type=new" sets dataport.subscription_type to new.
        if (key.rfind("dataport.", 0) != 0 && key.rfind("port.", 0) != 0) {
            key = "dataport." + key;
        }
        props[key] = opt.substr(eq + 1);
    }
    // The data type is taken from the first port's profile. If the key appears more than once, the
    // last entry wins.
    RTC::PortProfile_var profA = pa->get_port_profile();
    std::string dataType;
    for (CORBA::ULong i = 0; i < profA->properties.length(); ++i) {
        if (std::string("dataport.data_type") ==
            static_cast<const char*>(profA->properties[i].name)) {
            dataType = anyText(profA->properties[i].value);
        }
    }
    // A port without a data type is treated as a service port. The defaults are dropped and the
    // options go in verbatim, with no prefix added. Every option already passed the '=' check
    // above.
    if (dataType.empty()) {
        // Service ports carry no data-port options.
        props.clear();
        for (const auto& opt : options) {
            auto eq = opt.find('=');
            props[opt.substr(0, eq)] = opt.substr(eq + 1);
        }
    } else if (!props.count("dataport.data_type")) {
        props["dataport.data_type"] = dataType;
    }
    RTC::ConnectorProfile prof;
    // With no --name, the connector is named from the two arguments, so "Nav0.out" and "Vis0.in"
    // give "Nav0.out_Vis0.in".
    prof.name = name.empty() ? (a + "_" + b).c_str() : name.c_str();
    // An empty id asks the port to assign one. connect takes the profile as inout, so on success
    // prof holds the assigned id, which is printed.
    prof.connector_id = "";
    prof.ports.length(2);
    prof.ports[0] = RTC::PortService::_duplicate(pa.in());
    prof.ports[1] = RTC::PortService::_duplicate(pb.in());
    for (const auto& [k, v] : props) {
        CORBA::ULong n = prof.properties.length();
        prof.properties.length(n + 1);
        prof.properties[n].name = k.c_str();
        prof.properties[n].value <<= v.c_str();
    }
    // Only the first port is called; the profile lists both ports.
    RTC::ReturnCode_t rc = pa->connect(prof);
    if (rc != RTC::RTC_OK) {
        // Ports of this runtime say why in the profile they hand back; others only give a code.
        const auto why = rtc::findString(prof.properties, RTC::kRefusalKey);
        std::cerr << "connect failed: " << codeName(rc) << (why ? ": " + *why : std::string())
                  << "\n";
        return 1;
    }
    std::cout << prof.connector_id << "\n";
    return 0;
}

// Disconnects every connector of the first port that includes the second port, matched by
// _is_equivalent. Each one is printed with its code. count counts attempts whatever their result,
// so the exit status is 1 only when no connector was found.
int cmdDisconnect(Client& client, const std::string& a, const std::string& b) {
    RTC::PortService_var pa = client.port(a);
    RTC::PortService_var pb = client.port(b);
    RTC::ConnectorProfileList_var list = pa->get_connector_profiles();
    int count = 0;
    for (CORBA::ULong i = 0; i < list->length(); ++i) {
        bool withB = false;
        for (CORBA::ULong j = 0; j < list[i].ports.length(); ++j) {
            withB = withB || list[i].ports[j]->_is_equivalent(pb.in());
        }
        if (withB) {
            RTC::ReturnCode_t rc = pa->disconnect(list[i].connector_id);
            std::cout << list[i].connector_id << " " << codeName(rc) << "\n";
            ++count;
        }
    }
    if (count == 0) {
        std::cerr << "no connection between " << a << " and " << b << "\n";
        return 1;
    }
    return 0;
}

// The state is read before the transition so a refusal can be explained. Any word other than
// "activate" or "deactivate" means reset.
int cmdState(Client& client, const std::string& target, const std::string& what) {
    RTC::RTObject_var comp = client.component(target);
    RTC::ExecutionContext_var ec = context0(comp.in());
    const RTC::LifeCycleState before = ec->get_component_state(comp.in());
    RTC::ReturnCode_t rc = what == "activate"     ? ec->activate_component(comp.in())
                           : what == "deactivate" ? ec->deactivate_component(comp.in())
                                                  : ec->reset_component(comp.in());
    // Only PRECONDITION_NOT_MET gets an explanation built from the earlier state. Other codes that
    // are not RTC_OK are printed and give exit status 1.
    if (rc == RTC::PRECONDITION_NOT_MET) {
        std::cerr << "vostrel-ctl: cannot " << what << " " << target << ": "
                  << ctl::transitionRefusal(what, stateName(before)) << " (" << codeName(rc)
                  << ")\n";
        return 1;
    }
    std::cout << codeName(rc) << "\n";
    return rc == RTC::RTC_OK ? 0 : 1;
}

// tick: N cycles of the component's own context; attach: the participant joins the owner's.
int cmdTrigger(Client& client, const std::string& target, const std::string& other, int ticks) {
    // Both commands use the target's first owned context.
    RTC::RTObject_var comp = client.component(target);
    RTC::ExecutionContext_var ec = context0(comp.in());
    // A participant is given only by attach. That participant is added to the owner's context and
    // ticks is not used.
    if (!other.empty()) {
        RTC::RTObject_var participant = client.component(other);
        RTC::ReturnCode_t rc = ec->add_component(participant.in());
        std::cout << codeName(rc) << "\n";
        return rc == RTC::RTC_OK ? 0 : 1;
    }
    // Ticking needs a context that narrows to the externally triggered service. A periodic context
    // is a Failure rather than a silent no-op.
    OpenRTM::ExtTrigExecutionContextService_var triggered =
        OpenRTM::ExtTrigExecutionContextService::_narrow(ec.in());
    if (CORBA::is_nil(triggered.in())) {
        throw Failure(target + " runs on its own timer (exec_cxt.periodic.type), not by ticks");
    }
    // Each tick is a separate remote call, made in order. The count's range is checked by
    // countRange when the options are parsed.
    for (int i = 0; i < ticks; ++i) triggered->tick();
    return 0;
}

// An empty set id means the active set.
int cmdConfGet(Client& client, const std::string& what, const std::string& setId) {
    RTC::RTObject_var comp = client.component(what);
    SDOPackage::Configuration_var conf = comp->get_configuration();
    SDOPackage::ConfigurationSet_var set;
    try {
        set = setId.empty() ? conf->get_active_configuration_set()
                            : conf->get_configuration_set(setId.c_str());
    } catch (const CORBA::UserException&) {
        throw Failure(what + " has no configuration set \"" + setId +
                      "\"; its sets are: " + ctl::setNames(conf.in()));
    }
    for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i) {
        std::cout << set->configuration_data[i].name << " = "
                  << anyText(set->configuration_data[i].value) << "\n";
    }
    return 0;
}

// An empty --set is replaced by the active set's id. The change is then checked by
// parameterRefusal before anything is written.
int cmdConfSet(Client& client, const std::string& what, const std::string& key,
               const std::string& value, std::string setId, bool add, bool force) {
    RTC::RTObject_var comp = client.component(what);
    SDOPackage::Configuration_var conf = comp->get_configuration();
    if (setId.empty()) {
        SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
        setId = static_cast<const char*>(active->id);
    }
    const std::string why = ctl::parameterRefusal(conf.in(), setId, key, value, add, force);
    if (!why.empty()) {
        throw Failure(what + ": " + why);
    }
    // The set sent carries only the one key, written as a string.
    SDOPackage::ConfigurationSet set;
    set.id = setId.c_str();
    set.description = "";
    set.configuration_data.length(1);
    set.configuration_data[0].name = key.c_str();
    set.configuration_data[0].value <<= value.c_str();
    // || stops early, so activation is not tried after the values are refused. Activating the
    // named set makes it the active one even if another was active before.
    if (!conf->set_configuration_set_values(set) ||
        !conf->activate_configuration_set(setId.c_str())) {
        std::cerr << "configuration refused\n";
        return 1;
    }
    // A key read at activation has no effect on a running component, so a notice is printed. The
    // exit status is still 0.
    if (ctl::readTime(conf.in(), key) == rtc::kReadAtActivation) {
        RTC::ExecutionContext_var ec = context0(comp.in());
        if (ec->get_component_state(comp.in()) == RTC::ACTIVE_STATE)
            std::cout << what << " reads " << key
                      << " at activation: the new value takes effect at its next activation\n";
    }
    return 0;
}

}  // namespace

// Exactly one subcommand is accepted. target, setId and force are shared between subcommands,
// which works because only one of them is ever parsed.
int main(int argc, char** argv) {
    CLI::App app{"Inspect, connect, activate and configure RT-components on a naming service"};
    app.require_subcommand(1);
    std::string ns = "localhost:2809";
    app.add_option("--ns", ns, "naming service HOST:PORT");

    auto* ls = app.add_subcommand("ls", "list the naming tree with component states");
    std::string target;
    auto* cat =
        app.add_subcommand("cat", "profile, ports and connections, context state, configuration");
    cat->add_option("component", target)->required();
    std::string portA;
    std::string portB;
    std::vector<std::string> options;
    std::string connName;
    auto* connect = app.add_subcommand("connect", "connect two ports");
    connect->add_option("port1", portA)->required();
    connect->add_option("port2", portB)->required();
    connect->add_option("options", options, "key=value connector options");
    connect->add_option("--name", connName, "connector name");
    bool force = false;
    connect->add_flag("--force", force,
                      "connect even ports whose directions or data types do not match");
    auto* disconnect = app.add_subcommand("disconnect", "disconnect two ports");
    disconnect->add_option("port1", portA)->required();
    disconnect->add_option("port2", portB)->required();
    std::vector<CLI::App*> stateCmds;
    for (const char* name : {"activate", "deactivate", "reset"}) {
        auto* cmd =
            app.add_subcommand(name, std::string(name) + " a component in its execution context");
        cmd->add_option("component", target)->required();
        stateCmds.push_back(cmd);
    }
    auto* conf = app.add_subcommand("conf", "configuration sets");
    conf->require_subcommand(1);
    std::string setId;
    auto* confGet =
        conf->add_subcommand("get", "show a configuration set (the active one by default)");
    confGet->add_option("component", target)->required();
    confGet->add_option("set", setId);
    std::string key;
    std::string value;
    auto* confSet = conf->add_subcommand("set", "change a parameter and activate its set");
    confSet->add_option("component", target)->required();
    confSet->add_option("key", key)->required();
    confSet->add_option("value", value)->required();
    confSet->add_option("--set", setId, "configuration set (the active one by default)");
    bool add = false;
    confSet->add_flag("--add", add, "create a parameter that the component does not have");
    confSet->add_flag("--force", force,
                      "set a value outside the range the component publishes for it");

    int ticks = 1;
    std::string participant;
    auto* tick = app.add_subcommand("tick", "run N cycles of a component's triggered context");
    tick->add_option("component", target)->required();
    // countRange bounds the tick count before any remote call is made.
    tick->add_option("count", ticks, "cycles (default 1)")->check(vostrel::countRange());
    auto* attach = app.add_subcommand("attach", "add a participant to the owner's context");
    attach->add_option("owner", target)->required();
    attach->add_option("participant", participant)->required();

    // parseCommandLine returns a code when the process should end here. Otherwise it returns
    // nothing and the commands run.
    if (const auto code = vostrel::parseCommandLine(app, argc, argv)) return *code;

    // The ORB gets its own arguments, not the user's. A 5000 ms client call timeout makes an
    // unresponsive component fail a call with a system exception instead of blocking.
    int orbArgc = 3;
    const char* orbArgv[] = {"vostrel-ctl", "-ORBclientCallTimeOutPeriod", "5000", nullptr};
    CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, const_cast<char**>(orbArgv));
    // rc stays 1 whenever an exception ends the command.
    int rc = 1;
    try {
        Client client(orb.in(), ns);
        if (ls->parsed()) {
            rc = cmdLs(client);
        } else if (cat->parsed()) {
            rc = cmdCat(client, target);
        } else if (connect->parsed()) {
            rc = cmdConnect(client, portA, portB, options, connName, force);
        } else if (disconnect->parsed()) {
            rc = cmdDisconnect(client, portA, portB);
        } else if (confGet->parsed()) {
            rc = cmdConfGet(client, target, setId);
        } else if (tick->parsed() || attach->parsed()) {
            rc = cmdTrigger(client, target, participant, ticks);
        } else if (confSet->parsed()) {
            rc = cmdConfSet(client, target, key, value, setId, add, force);
        } else {
            for (auto* cmd : stateCmds) {
                if (cmd->parsed()) {
                    rc = cmdState(client, target, cmd->get_name());
                }
            }
        }
    } catch (const Failure& e) {
        std::cerr << "vostrel-ctl: " << e.what() << "\n";
    } catch (const CosNaming::NamingContext::NotFound&) {
        std::cerr << "vostrel-ctl: not found on the naming service\n";
    } catch (const CORBA::SystemException& e) {
        std::cerr << "vostrel-ctl: CORBA " << e._name() << "\n";
    } catch (const CORBA::Exception& e) {
        std::cerr << "vostrel-ctl: " << e._name() << "\n";
    }
    // The ORB is destroyed on every path, including after a caught exception.
    orb->destroy();
    return rc;
}
