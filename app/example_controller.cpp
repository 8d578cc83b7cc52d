/*
 * Builds a component profile from fixed identity entries plus a group of conf keys for each
 * parameter, registers the factory and creates the single instance. runController handles --help
 * before any manager exists, then initialises, activates and runs the manager with the given init
 * procedure, which in the follower is what calls registerController.
 */
#include "app/example_controller.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace example {

void registerController(RTC::Manager* manager, const char* type, const char* description,
                        std::span<const Param> params, RTC::RtcNewFunc create,
                        RTC::RtcDeleteFunc destroy) {
    coil::Properties profile;
    const char* const fixed[][2] = {
        {"implementation_id", type},   {"type_name", type},
        {"description", description},  {"version", "1.0"},
        {"vendor", "vostrel"},         {"category", "example"},
        {"activity_type", "PERIODIC"}, {"kind", "DataFlowComponent"},
        {"max_instance", "1"},         {"language", "C++"},
        {"lang_type", "compile"},
    };
    for (const auto& [key, value] : fixed) profile.setProperty(key, value);
    for (const Param& p : params) {
        // Example: follow_distance gives conf.default.follow_distance = 1.0, a text widget,
        // conf.__type__ = double and conf.__constraints__ = x>=0; an empty constraint is left out
        // so that no empty range is published.
        profile.setProperty(std::string("conf.default.") + p.name, p.value);
        profile.setProperty(std::string("conf.__widget__.") + p.name, "text");
        if (p.type != nullptr) profile.setProperty(std::string("conf.__type__.") + p.name, p.type);
        if (p.constraint != nullptr && *p.constraint != '\0')
            profile.setProperty(std::string("conf.__constraints__.") + p.name, p.constraint);
    }
    manager->registerFactory(profile, create, destroy);
    // The instance is created by type name, so the factory must be registered first.
    if (manager->createComponent(type) == nullptr) {
        std::string name = type;
        // Example: "Follower" becomes "follower", the same prefix the component prints on its
        // other console lines.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::cerr << name << ": component create failed" << std::endl;
        std::abort();
    }
}

int runController(int argc, char** argv, const char* usage, RTC::ModuleInitProc init) {
    for (int i = 1; i < argc; ++i) {
        // Checked before Manager::init, so help is printed without starting any manager.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << usage;
            return 0;
        }
    }
    std::string error;
    RTC::Manager* manager = RTC::Manager::init(argc, argv, error);
    if (manager == nullptr) {
        std::cerr << error << std::endl;
        return 1;
    }
    manager->setModuleInitProc(init);
    manager->activateManager();
    // Passing false blocks here until the manager ends; only then is 0 returned.
    manager->runManager(false);
    return 0;
}

}  // namespace example
