/*
 * Reads the naming settings once from the configuration, writes a component's IOR file, and binds
 * or unbinds its names through a NamingManager when one was made. Without a manager, publish only
 * writes the IOR file and withdraw does nothing. dueForKeepAlive throttles the keep-alive to one
 * run per interval.
 */
#include "rtc/component_naming.hpp"

#include "rtc/string_util.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace rtc {

ComponentNaming::ComponentNaming(CORBA::ORB_ptr orb, const coil::Properties& config,
                                 std::ostream& log)
    : orb_(CORBA::ORB::_duplicate(orb)) {
    // The manager is made only when naming.enable is yes and naming.type contains "corba"
    // anywhere.
    if (isYes(config.getProperty("naming.enable")) &&
        config.getProperty("naming.type").find("corba") != std::string::npos) {
        naming_ = std::make_unique<NamingManager>(orb, log);
        naming_->setServers(config.getProperty("corba.nameservers"));
    }
    // The keep-alive is on by default but needs a manager.
    keepAlive_ = naming_ != nullptr && isYes(config.getProperty("naming.update.enable", "YES"));
    rebindAll_ = isYes(config.getProperty("naming.update.rebind", "NO"));
    const double interval =
        std::strtod(config.getProperty("naming.update.interval", "10.0").c_str(), nullptr);
    // A zero, negative or unreadable interval (strtod then gives 0) falls back to 10 seconds.
    interval_ = std::chrono::duration<double>(interval > 0 ? interval : 10.0);
}

std::vector<std::string> ComponentNaming::publish(const coil::Properties& props,
                                                  CORBA::Object_ptr ref) {
    const std::string iorFile = props.getProperty("naming.ior_file");
    if (!iorFile.empty()) {
        CORBA::String_var ior = orb_->object_to_string(ref);
        const std::string path = formatName(iorFile, props);
        // The IOR goes to a .tmp file first and is renamed over path afterwards.
        std::ofstream out(path + ".tmp");
        out << ior.in() << '\n';
        out.close();
        std::rename((path + ".tmp").c_str(), path.c_str());
    }
    std::vector<std::string> names;
    if (!naming_) {
        return names;
    }
    // Each comma-separated format is expanded with the component's own properties before it is
    // bound.
    for (const auto& format : split(props.getProperty("naming.formats"), ',')) {
        std::string name = formatName(format, props);
        naming_->bind(name, ref);
        names.push_back(std::move(name));
    }
    return names;
}

void ComponentNaming::withdraw(const std::vector<std::string>& names, CORBA::Object_ptr ref) {
    if (!naming_) {
        return;
    }
    for (const auto& n : names) {
        naming_->unbind(n, ref);
    }
}

bool ComponentNaming::dueForKeepAlive() {
    if (!keepAlive_) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    // lastKeepAlive_ starts at construction, so the first keep-alive comes one full interval
    // later.
    if (now - lastKeepAlive_ < interval_) {
        return false;
    }
    lastKeepAlive_ = now;
    return true;
}

}  // namespace rtc
