#pragma once
// The connections and activations rtc.conf asks for at start-up
// (manager.components.preconnect, manager.components.preactivation), between components of
// this process or of others.

#include "rtc/idl/RTC.hh"

#include <functional>
#include <iosfwd>
#include <string>

namespace rtc {

struct ComponentFinder {
    CORBA::ORB_ptr orb;
    std::string nameservers;  // corba.nameservers
    // This process's component of that instance name, or nil.
    std::function<RTC::RTObject_ptr(const std::string& instance)> local;

    // A component named by rtcname:// URL, or by instance name: this process's, or else the
    // one bound as "<name>.rtc" at the root of a naming service of nameservers. With
    // withPort, what follows the component's name after a dot names a port and goes to
    // port. Nil when none answers.
    RTC::RTObject_ptr find(const std::string& name, bool withPort, std::string& port) const;
};

// "Comp0.out?port=Comp1.in&subscription_type=new,...": each entry connected, or one line on
// log saying why not.
void preconnect(const ComponentFinder& finder, const std::string& entries, std::ostream& log);
// Activates each named component in its own context, or says on log that it cannot.
void preactivate(const ComponentFinder& finder, const std::string& names, std::ostream& log);

}  // namespace rtc
