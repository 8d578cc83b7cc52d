/*
 * Keeps factories by implementation_id and component entries in a list, all inside one guarded
 * State that each method locks for its whole body. Entries are never removed one by one:
 * markExited only flags them, and every lookup and listing skips flagged entries. takeAll finally
 * moves out every entry, exited ones included.
 */
#include "rtc/component_registry.hpp"

#include "rtc/rt_object.hpp"

namespace rtc {

bool ComponentRegistry::addFactory(const coil::Properties& profile, Create create,
                                   Destroy destroy) {
    const std::string id = profile.getProperty("implementation_id");
    if (id.empty() || create == nullptr) {
        return false;
    }
    // A second factory with the same implementation_id replaces the first.
    state_.lock()->factories[id] = Factory{profile, create, destroy};
    return true;
}

std::optional<ComponentRegistry::Factory> ComponentRegistry::factory(
    const std::string& idOrType) const {
    auto state = state_.lock();
    if (auto it = state->factories.find(idOrType); it != state->factories.end()) {
        return it->second;
    }
    // The fallback scans in implementation_id order and returns the first factory whose type_name
    // matches.
    for (const auto& [key, f] : state->factories) {
        if (f.profile.getProperty("type_name") == idOrType) {
            return f;
        }
    }
    return std::nullopt;
}

std::string ComponentRegistry::nextInstanceName(const std::string& typeName) const {
    auto state = state_.lock();
    // Tries typeName0, typeName1 and so on; names of exited components can be used again.
    for (int n = 0;; ++n) {
        std::string name = typeName + std::to_string(n);
        bool used = false;
        for (const auto& e : state->components) {
            used = used || (!e.exited && e.comp->getInstanceName() == name);
        }
        if (!used) {
            return name;
        }
    }
}

void ComponentRegistry::add(Entry entry) {
    state_.lock()->components.push_back(std::move(entry));
}

RTC::RTObject_impl* ComponentRegistry::find(const std::string& instanceName) const {
    auto state = state_.lock();
    for (const auto& e : state->components) {
        if (!e.exited && e.comp->getInstanceName() == instanceName) {
            return e.comp;
        }
    }
    return nullptr;
}

std::vector<RTC::RTObject_impl*> ComponentRegistry::live() const {
    auto state = state_.lock();
    std::vector<RTC::RTObject_impl*> out;
    for (const auto& e : state->components) {
        if (!e.exited) {
            out.push_back(e.comp);
        }
    }
    return out;
}

ComponentRegistry::Exited ComponentRegistry::markExited(RTC::RTObject_impl* comp) {
    Exited out;
    // last stays true only if every entry, including the one just marked, is exited. An unknown
    // comp leaves names empty.
    out.last = true;
    auto state = state_.lock();
    for (auto& e : state->components) {
        if (e.comp == comp) {
            e.exited = true;
            out.names = e.names;
        }
        out.last = out.last && e.exited;
    }
    return out;
}

std::vector<std::pair<std::string, CORBA::Object_var>> ComponentRegistry::liveBindings() const {
    std::vector<std::pair<std::string, CORBA::Object_var>> bindings;
    auto state = state_.lock();
    for (const auto& e : state->components) {
        if (!e.exited) {
            for (const auto& n : e.names) {
                // Each reference is fetched from the component while the lock is held.
                bindings.emplace_back(n, CORBA::Object_var(e.comp->getObjRef()));
            }
        }
    }
    return bindings;
}

std::vector<ComponentRegistry::Entry> ComponentRegistry::takeAll() {
    std::vector<Entry> entries;
    // Swapping leaves the registry's component list empty.
    entries.swap(state_.lock()->components);
    return entries;
}

}  // namespace rtc
