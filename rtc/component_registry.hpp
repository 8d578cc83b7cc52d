#pragma once
// The factories and components of this process. Safe from any thread; under its lock it asks
// components only for their names and references.

#include "rtc/properties.hpp"

#include "platform/guarded.hpp"

#include <omniORB4/CORBA.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace RTC {
class Manager;
class RTObject_impl;
}  // namespace RTC

namespace rtc {

class ComponentRegistry {
  public:
    using Create = RTC::RTObject_impl* (*)(RTC::Manager*);
    using Destroy = void (*)(RTC::RTObject_impl*);
    struct Factory {
        coil::Properties profile;
        Create create = nullptr;
        Destroy destroy = nullptr;
    };
    struct Entry {
        RTC::RTObject_impl* comp = nullptr;
        Destroy destroy = nullptr;
        std::vector<std::string> names;  // bound in the naming services
        bool exited = false;
    };

    // Under the profile's implementation_id; false without one or without create.
    bool addFactory(const coil::Properties& profile, Create create, Destroy destroy);
    // By implementation_id, or else by type_name.
    std::optional<Factory> factory(const std::string& idOrType) const;
    // typeName followed by the lowest number no live component has.
    std::string nextInstanceName(const std::string& typeName) const;

    void add(Entry entry);
    RTC::RTObject_impl* find(const std::string& instanceName) const;
    std::vector<RTC::RTObject_impl*> live() const;
    struct Exited {
        std::vector<std::string> names;
        bool last = false;  // no live component is left
    };
    Exited markExited(RTC::RTObject_impl* comp);
    // Every name of every live component with its reference, for the naming keep-alive.
    std::vector<std::pair<std::string, CORBA::Object_var>> liveBindings() const;
    // Empties the registry, for the final clean-up.
    std::vector<Entry> takeAll();

  private:
    struct State {
        std::map<std::string, Factory> factories;  // by implementation_id
        std::vector<Entry> components;
    };
    vostrel::Guarded<State> state_;
};

}  // namespace rtc
