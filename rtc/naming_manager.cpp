/*
 * Binds components under CORBA names in one or more naming services and keeps those bindings
 * alive. formatName builds a name from a format, toCosName turns its slash path into a
 * CosNaming::Name, and the NamingManager binds it in every configured server. Each Server caches
 * its root context and a reported flag: a nil root means the server is treated as unreachable, and
 * the next update call retries it with every binding. All access to the server list and the log
 * goes through the guarded Shared value, so binds, unbinds and the keep-alive run one at a time
 * and their log lines never interleave.
 */
#include "rtc/naming_manager.hpp"

#include "rtc/string_util.hpp"
#include "rtc/transport_errors.hpp"

#include <unistd.h>
#include <cstdlib>
#include <ostream>

namespace rtc {

// Walks format once, copying plain characters and expanding % keys and $ variables. A '%' or '$'
// in the last position is copied as is, and an unknown key such as "%x" stays "%x".
std::string formatName(const std::string& format, const coil::Properties& props) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            char k = format[++i];
            // Both values are read again for every % key, because %N needs both.
            std::string instance = props.getProperty("instance_name");
            std::string impl = props.getProperty("implementation_id");
            switch (k) {
                case 'n':
                    out += instance;
                    break;
                case 't':
                case 'm':
                    out += props.getProperty("type_name");
                    break;
                case 'v':
                    out += props.getProperty("version");
                    break;
                case 'V':
                    out += props.getProperty("vendor");
                    break;
                case 'c':
                    out += props.getProperty("category");
                    break;
                case 'i':
                    out += impl;
                    break;
                case 'N':
                    // Strips the implementation id when the instance name starts with it: instance
                    // "ConsoleIn0" with implementation_id "ConsoleIn" gives "0". Any other
                    // instance name is used whole.
                    out += instance.rfind(impl, 0) == 0 ? instance.substr(impl.size()) : instance;
                    break;
                case 'h':
                    out += props.getProperty("os.hostname");
                    break;
                case 'M':
                    out += props.getProperty("manager.instance_name");
                    break;
                case 'p':
                    out += std::to_string(::getpid());
                    break;
                case '%':
                    out += '%';
                    break;
                default:
                    out += '%';
                    out += k;
            }
            continue;
        }
        // ${VAR} and $(VAR) each close on their own bracket. When the closing bracket is missing,
        // the '$' falls through and is copied literally.
        if (c == '$' && i + 1 < format.size() && (format[i + 1] == '{' || format[i + 1] == '(')) {
            char close = format[i + 1] == '{' ? '}' : ')';
            auto end = format.find(close, i + 2);
            if (end != std::string::npos) {
                // An unset variable expands to nothing. i moves to the closing bracket, so the
                // loop resumes just after it.
                const char* value = std::getenv(format.substr(i + 2, end - i - 2).c_str());
                out += value != nullptr ? value : "";
                i = end;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Each slash-separated part becomes one component. For example, "a.b.c" gives id "a.b" and kind
// "c", and a part with no dot gets an empty kind.
CosNaming::Name toCosName(const std::string& path) {
    auto parts = split(path, '/');
    CosNaming::Name name;
    name.length(static_cast<CORBA::ULong>(parts.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto dot = parts[i].rfind('.');
        std::string id = dot == std::string::npos ? parts[i] : parts[i].substr(0, dot);
        std::string kind = dot == std::string::npos ? "" : parts[i].substr(dot + 1);
        name[static_cast<CORBA::ULong>(i)].id = id.c_str();
        name[static_cast<CORBA::ULong>(i)].kind = kind.c_str();
    }
    return name;
}

// Joins the components with '/', and adds ".kind" only where the kind is non-empty.
std::string fromCosName(const CosNaming::Name& name) {
    std::string out;
    for (CORBA::ULong i = 0; i < name.length(); ++i) {
        if (i > 0) {
            out += '/';
        }
        out += static_cast<const char*>(name[i].id);
        std::string kind = static_cast<const char*>(name[i].kind);
        if (!kind.empty()) {
            out += "." + kind;
        }
    }
    return out;
}

std::string withNamingPort(const std::string& address) {
    // Any colon counts as a port already given: "ns" becomes "ns:2809", while "ns:5005" is kept.
    return address.find(':') == std::string::npos ? address + ":2809" : address;
}

// Returns a new reference that the caller must own, for example in a _var. Any CORBA exception
// from parsing, reaching or narrowing is noted and turns into nil.
CosNaming::NamingContext_ptr namingRootAt(CORBA::ORB_ptr orb, const std::string& address) {
    try {
        CORBA::Object_var obj =
            orb->string_to_object(("corbaloc::" + address + "/NameService").c_str());
        return CosNaming::NamingContext::_narrow(obj.in());
    } catch (const CORBA::Exception& e) {
        noteTransportError("naming: reaching a naming service", e);
        return CosNaming::NamingContext::_nil();
    }
}

// Duplicates orb so the manager holds its own reference. The server list starts empty until
// setServers is called.
NamingManager::NamingManager(CORBA::ORB_ptr orb, std::ostream& log)
    : orb_(CORBA::ORB::_duplicate(orb)), shared_(Shared{{}, log}) {}

// Replaces the whole list, so any cached roots and reported flags from earlier servers are
// dropped.
void NamingManager::setServers(const std::string& servers) {
    auto shared = shared_.lock();
    shared->servers.clear();
    for (auto& entry : split(servers, ',')) {
        Server server;
        server.address = withNamingPort(entry);
        shared->servers.push_back(std::move(server));
    }
}

// Uses the cached root when there is one. Otherwise it tries to connect and caches the result,
// including nil. It always returns a new reference for a _var.
CosNaming::NamingContext_ptr NamingManager::rootOf(Server& server, std::ostream& log) const {
    if (!CORBA::is_nil(server.root.in())) {
        return CosNaming::NamingContext::_duplicate(server.root.in());
    }
    server.root = namingRootAt(orb_.in(), server.address);
    // The reported flag limits this advice to once per outage. update clears the flag when the
    // server later accepts every binding.
    if (CORBA::is_nil(server.root.in()) && !server.reported) {
        server.reported = true;
        // What to do next, for a newcomer who has never started one.
        const std::string port = server.address.substr(server.address.rfind(':') + 1);
        log << "naming service at " << server.address
            << " is not reachable; running without it (start one with `omniNames -start " << port
            << "` from the package omniorb-nameserver, or name another with -o "
            << "corba.nameservers:HOST:PORT; names are bound once it answers)" << std::endl;
    }
    return CosNaming::NamingContext::_duplicate(server.root.in());
}

namespace {
// What name resolves to in root: nil when it is not bound. Communication failures raise.
CORBA::Object_ptr resolveOrNil(CosNaming::NamingContext_ptr root, const CosNaming::Name& name) {
    try {
        // Only NotFound becomes nil. InvalidName, CannotProceed and transport exceptions reach the
        // caller.
        return root->resolve(name);
    } catch (const CosNaming::NamingContext::NotFound&) {
        return CORBA::Object::_nil();
    }
}

bool isLive(CORBA::Object_ptr obj) {
    try {
        // A TIMEOUT counts as live, so a hung holder still triggers the warning in warnIfTaken.
        return !obj->_non_existent();
    } catch (const CORBA::TIMEOUT& e) {
        noteTransportError("naming: checking the object a name holds", e);
        return true;  // hung, but still there
    } catch (const CORBA::Exception& e) {
        noteTransportError("naming: checking the object a name holds", e);
        return false;
    }
}
}  // namespace

void NamingManager::warnIfTaken(Server& server, const CosNaming::Name& name,
                                const std::string& path, CORBA::Object_ptr obj, std::ostream& log) {
    try {
        CORBA::Object_var current = resolveOrNil(server.root.in(), name);
        // Warns only when a different object holds the name and that object still answers. A stale
        // entry left by a dead process is overwritten silently.
        if (!CORBA::is_nil(current.in()) && !current->_is_equivalent(obj) && isLive(current.in())) {
            log << "warning: " << path << " in the naming service at " << server.address
                << " named another running object; it now names this one" << std::endl;
        }
    } catch (const CORBA::Exception& e) {
        // A name that cannot be resolved is not taken; the bind itself reports failures.
        noteTransportError("naming: resolving a name before binding it", e);
    }
}

// Creates or reuses a context for each component except the last, then rebinds the last one to
// obj. This replaces any existing binding there.
bool NamingManager::bindIn(Server& server, const CosNaming::Name& name, const std::string& path,
                           CORBA::Object_ptr obj, std::ostream& log) const {
    CosNaming::NamingContext_var ctx = rootOf(server, log);
    if (CORBA::is_nil(ctx.in())) {
        return false;
    }
    try {
        // For example, for {a.host_cxt},{B0.rtc} this loop visits only a.host_cxt.
        for (CORBA::ULong i = 0; i + 1 < name.length(); ++i) {
            CosNaming::Name sub;
            sub.length(1);
            sub[0] = name[i];
            CosNaming::NamingContext_var next;
            try {
                CORBA::Object_var o = ctx->resolve(sub);
                next = CosNaming::NamingContext::_narrow(o.in());
            } catch (const CosNaming::NamingContext::NotFound&) {
                next = ctx->bind_new_context(sub);
            }
            // _retn hands the narrowed or new context to ctx without an extra duplicate.
            ctx = next._retn();
        }
        CosNaming::Name last;
        last.length(1);
        last[0] = name[name.length() - 1];
        ctx->rebind(last, obj);
        return true;
    } catch (const CORBA::Exception& e) {
        noteTransportError("naming: binding a name", e);
        if (!server.reported) {
            server.reported = true;
            log << "naming service at " << server.address << " refused to bind " << path
                << std::endl;
        }
        // Clearing the root makes update treat the server as unreachable. Its next call then
        // reconnects and binds every name again.
        server.root = CosNaming::NamingContext::_nil();
        return false;
    }
}

bool NamingManager::bind(const std::string& path, CORBA::Object_ptr obj) {
    CosNaming::Name name = toCosName(path);
    // An empty path names nothing, so no server is touched.
    if (name.length() == 0) {
        return false;
    }
    auto shared = shared_.lock();
    bool any = false;
    for (auto& server : shared->servers) {
        // This connect attempt also fills the cache, so the rootOf call inside bindIn just
        // duplicates it.
        CosNaming::NamingContext_var root = rootOf(server, shared->log);
        if (!CORBA::is_nil(root.in())) {
            warnIfTaken(server, name, path, obj, shared->log);
        }
        // bindIn comes first so that no server is skipped once one has succeeded. The result is
        // true if at least one server bound the name.
        any = bindIn(server, name, path, obj, shared->log) || any;
    }
    return any;
}

void NamingManager::update(const std::vector<std::pair<std::string, CORBA::Object_var>>& bindings,
                           bool rebindAll) {
    auto shared = shared_.lock();
    std::ostream& log = shared->log;
    for (auto& server : shared->servers) {
        if (CORBA::is_nil(server.root.in())) {
            // Not reachable so far: one that answers now gets every binding.
            CosNaming::NamingContext_var root = rootOf(server, log);
            if (CORBA::is_nil(root.in())) {
                continue;
            }
            bool all = true;
            for (const auto& [path, obj] : bindings) {
                // bindIn comes first, so every binding is tried even after one fails.
                all = bindIn(server, toCosName(path), path, obj.in(), log) && all;
            }
            // Only a full success clears reported, so a later outage is reported again.
            if (all) {
                server.reported = false;
                log << "naming service at " << server.address << " is reachable; names bound"
                    << std::endl;
            }
            continue;
        }
        // Reachable before: a server restarted on a fresh store has lost our names. A name
        // that another object holds now is left to it.
        for (const auto& [path, obj] : bindings) {
            CosNaming::Name name = toCosName(path);
            bool missing = false;
            try {
                // A missing name on a server that is still up means it restarted with an empty
                // store.
                CORBA::Object_var current = resolveOrNil(server.root.in(), name);
                missing = CORBA::is_nil(current.in());
            } catch (const CORBA::Exception& e) {
                // Gone (again): report it once and treat it as unreachable from now on.
                noteTransportError("naming: keep-alive", e);
                server.root = CosNaming::NamingContext::_nil();
                if (!server.reported) {
                    server.reported = true;
                    log << "naming service at " << server.address
                        << " is not reachable; names will be bound again when it is" << std::endl;
                }
                // Stops trying this server's remaining names; the nil root sends the next update
                // down the reconnect path.
                break;
            }
            // Rebinds when the name is missing or rebindAll is set, but logs only the missing
            // case. Putting missing last keeps bindIn from being skipped by short-circuiting.
            if ((missing || rebindAll) && bindIn(server, name, path, obj.in(), log) && missing) {
                log << "naming service at " << server.address << " had lost " << path
                    << "; bound again" << std::endl;
            }
        }
    }
}

// Servers without a cached root are skipped with no attempt to reconnect, and every error is noted
// and passed over.
void NamingManager::unbind(const std::string& path, CORBA::Object_ptr obj) {
    CosNaming::Name name = toCosName(path);
    auto shared = shared_.lock();
    for (auto& server : shared->servers) {
        if (CORBA::is_nil(server.root.in())) {
            continue;
        }
        try {
            // Another process may have taken the name since; that entry is not ours.
            CORBA::Object_var current = resolveOrNil(server.root.in(), name);
            // Unbinds only when the entry still holds an object equivalent to obj.
            if (!CORBA::is_nil(current.in()) && current->_is_equivalent(obj)) {
                server.root->unbind(name);
            }
        } catch (const CORBA::Exception& e) {
            noteTransportError("naming: unbinding a name", e);
        }
    }
}

}  // namespace rtc
