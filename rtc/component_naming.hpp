#pragma once
// Where a component can be found from outside: its IOR file (naming.ior_file) and its names
// in the naming services (naming.formats), kept bound by a keep-alive.

#include "rtc/naming_manager.hpp"
#include "rtc/properties.hpp"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rtc {

class ComponentNaming {
  public:
    // Without naming.enable or a corba naming.type only IOR files are written.
    ComponentNaming(CORBA::ORB_ptr orb, const coil::Properties& config, std::ostream& log);

    // Whether names are bound at all (naming.enable, naming.type).
    bool bindsNames() const { return naming_ != nullptr; }
    // Writes the IOR file the component's properties ask for and binds its names; returns
    // the names bound.
    std::vector<std::string> publish(const coil::Properties& props, CORBA::Object_ptr ref);
    // Unbinds the names where they still name ref.
    void withdraw(const std::vector<std::string>& names, CORBA::Object_ptr ref);
    // Every naming.update.interval seconds (when naming.update.enable): binds the names again
    // where a server was unreachable or has lost them (naming.update.rebind: every time).
    // bindings is asked only when the interval is up. One thread only.
    template <class Bindings>
    void keepAlive(Bindings bindings) {
        if (dueForKeepAlive()) {
            naming_->update(bindings(), rebindAll_);
        }
    }

  private:
    bool dueForKeepAlive();

    CORBA::ORB_var orb_;
    std::unique_ptr<NamingManager> naming_;
    bool keepAlive_ = false;
    bool rebindAll_ = false;
    std::chrono::duration<double> interval_{10.0};
    std::chrono::steady_clock::time_point lastKeepAlive_ = std::chrono::steady_clock::now();
};

}  // namespace rtc
