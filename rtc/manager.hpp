#pragma once
// The process-wide manager, a facade over the runtime's parts: the configuration
// (manager_config), the ORB, the component registry, the components' names
// (component_naming), the start-up wiring (startup_wiring), the worker thread and the
// termination signals. It creates components from registered factories and tears everything
// down in order on exit, SIGINT or SIGTERM.

#include "rtc/orb_context.hpp"
#include "rtc/properties.hpp"

#include "platform/guarded.hpp"

#include <omniORB4/CORBA.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rtc {
class ComponentNaming;
class ComponentRegistry;
class Worker;
}  // namespace rtc

namespace RTC {

class Manager;
class RTObject_impl;

using ModuleInitProc = void (*)(Manager*);
using RtcNewFunc = RTObject_impl* (*)(Manager*);
using RtcDeleteFunc = void (*)(RTObject_impl*);

template <class T>
RTObject_impl* Create(Manager* manager) {
    return new T(manager);
}
// Components are reference-counted servants: dropping ours lets the ORB finish with it.
template <class T>
void Delete(RTObject_impl* rtc);

class Manager {
  public:
    // Parses -f FILE, -o KEY:VALUE, -i, -p PORT (and passes -ORB... options to the ORB).
    // Nothing, with error set to the line to print, when the command line or the
    // configuration file is wrong: the program then prints it and ends with 1. Later calls
    // return the manager made by the first.
    static Manager* init(int argc, char** argv, std::string& error);
    // For fixed arguments that cannot be wrong: throws std::invalid_argument when they are.
    static Manager* init(int argc, char** argv);
    static Manager& instance();

    void setModuleInitProc(ModuleInitProc proc);
    // Starts serving, runs the module-init procedure, then precreate, preconnect and
    // preactivation.
    bool activateManager();
    // no_block = false: returns only after shutdown (signal, or the last component exited).
    void runManager(bool no_block = false);

    bool registerFactory(coil::Properties& profile, RtcNewFunc new_func, RtcDeleteFunc delete_func);
    // "TypeName" or "TypeName?key=value&key=value"; nullptr on failure.
    RTObject_impl* createComponent(const char* comp_args);
    RTObject_impl* getComponent(const char* instance_name);
    std::vector<RTObject_impl*> getComponents();

    // Asks for shutdown from any thread; runManager(false) returns afterwards.
    void terminate();
    // Exits every component, shuts the ORB down and deletes the components. Not from an
    // ORB thread.
    void shutdown();

    CORBA::ORB_ptr getORB();
    PortableServer::POA_ptr getPOA();
    // What components, their ports and a program's own ports are attached with; lives as
    // long as the process.
    const rtc::OrbContext& orbContext() const { return orbContext_; }
    const coil::Properties& getConfig() const { return config_; }

    // Runs task on the manager's worker thread (clean-ups that must not stall the caller).
    void post(std::function<void()> task);

    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

  private:
    Manager();
    void initORB(const std::vector<std::string>& orbArgs);
    // The worker's round: naming keep-alive, then a termination signal if one came.
    void housekeeping();
    void componentExited(RTObject_impl* comp);
    void exitComponents();

    coil::Properties config_;
    CORBA::ORB_var orb_;
    PortableServer::POA_var poa_;
    rtc::OrbContext orbContext_;
    std::unique_ptr<rtc::ComponentNaming> naming_;
    std::unique_ptr<rtc::ComponentRegistry> registry_;
    std::unique_ptr<rtc::Worker> worker_;
    ModuleInitProc initProc_ = nullptr;

    struct RunState {
        bool blocking = false;  // someone waits in runManager
        bool terminate = false;
        bool shutdownDone = false;
    };
    vostrel::Guarded<RunState> run_;
    std::condition_variable runChanged_;
};

}  // namespace RTC

#include "rtc/rt_object.hpp"

template <class T>
void RTC::Delete(RTObject_impl* rtc) {
    rtc->_remove_ref();
}
