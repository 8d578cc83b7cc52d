/*
 * Keeps one manager per process: init reads the configuration, starts the ORB and a worker thread,
 * and later calls return the same object. activateManager serves the POA, runs the module-init
 * procedure and builds, connects and activates the configured components. createComponent layers
 * each component's properties, activates and initialises it, then publishes its names. Components
 * report their exit through componentExited, which withdraws their names and may request
 * termination. runManager waits for that request and calls shutdown, which tears down in a fixed
 * order; the run_ state, under its lock, is shared by runManager, terminate, housekeeping and
 * shutdown.
 */
#include "rtc/manager.hpp"

#include "rtc/component_naming.hpp"
#include "rtc/component_registry.hpp"
#include "rtc/manager_config.hpp"
#include "rtc/rt_object.hpp"
#include "rtc/startup_wiring.hpp"
#include "rtc/string_util.hpp"
#include "rtc/termination_signals.hpp"
#include "rtc/transport_errors.hpp"
#include "rtc/worker.hpp"

#include <iostream>
#include <mutex>
#include <stdexcept>

namespace RTC {

namespace {
// Set once, under g_managerMutex, by the first successful init; instance() throws until then.
Manager* g_manager = nullptr;
std::mutex g_managerMutex;

// Default client call timeout: a peer that hangs costs a writer this long at most.
constexpr CORBA::ULong kClientCallTimeoutMs = 3000;
}  // namespace

// The lock covers the whole setup, so two threads calling at once get one manager; a failed
// configuration leaves g_manager null, and a later call tries again.
Manager* Manager::init(int argc, char** argv, std::string& error) {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    if (g_manager != nullptr) {
        return g_manager;
    }
    std::optional<rtc::ManagerConfig> config = rtc::readManagerConfig(argc, argv, error);
    if (!config) {
        return nullptr;
    }
    auto* manager = new Manager();
    manager->config_ = std::move(config->properties);
    rtc::setTransportErrorEcho(
        rtc::echoesTransportErrors(manager->config_.getProperty("logger.log_level")));
    // The ORB and naming_ are made before the worker starts, because the worker's rounds call
    // naming_ in housekeeping.
    manager->initORB(config->orbArgs);
    g_manager = manager;
    manager->worker_ = std::make_unique<rtc::Worker>([manager] { manager->housekeeping(); });
    rtc::catchTerminationSignals();
    return manager;
}

Manager* Manager::init(int argc, char** argv) {
    std::string error;
    Manager* manager = init(argc, argv, error);
    if (manager == nullptr) {
        throw std::invalid_argument(error);
    }
    return manager;
}

Manager& Manager::instance() {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    if (g_manager == nullptr) {
        throw std::logic_error("RTC::Manager::init() has not been called");
    }
    return *g_manager;
}

Manager::Manager() : registry_(std::make_unique<rtc::ComponentRegistry>()) {}

Manager::~Manager() = default;

void Manager::initORB(const std::vector<std::string>& orbArgs) {
    std::vector<char*> argv;
    // Static so the strings behind argv outlive this call.
    static std::vector<std::string> storage;  // the ORB may keep pointers into argv
    storage = orbArgs;
    for (auto& a : storage) {
        argv.push_back(a.data());
    }
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    orb_ = CORBA::ORB_init(argc, argv.data());
    // The 3000 ms default is applied only when corba.args does not set clientCallTimeOutPeriod, so
    // an explicit setting wins.
    if (config_.getProperty("corba.args").find("clientCallTimeOutPeriod") == std::string::npos) {
        omniORB::setClientCallTimeout(kClientCallTimeoutMs);
    }
    CORBA::Object_var obj = orb_->resolve_initial_references("RootPOA");
    poa_ = PortableServer::POA::_narrow(obj.in());
    // Tasks handed to the context run on the manager's worker thread through post.
    orbContext_ = rtc::OrbContext(orb_.in(), poa_.in(),
                                  [this](std::function<void()> task) { post(std::move(task)); });
    naming_ = std::make_unique<rtc::ComponentNaming>(orb_.in(), config_, std::cerr);
}

CORBA::ORB_ptr Manager::getORB() {
    return CORBA::ORB::_duplicate(orb_.in());
}

PortableServer::POA_ptr Manager::getPOA() {
    return PortableServer::POA::_duplicate(poa_.in());
}

void Manager::setModuleInitProc(ModuleInitProc proc) {
    initProc_ = proc;
}

bool Manager::activateManager() {
    // Activated before the init procedure and precreate, so components made there can be reached
    // at once.
    PortableServer::POAManager_var pm = poa_->the_POAManager();
    pm->activate();
    if (initProc_ != nullptr) {
        initProc_(this);
    }
    // manager.components.precreate is a comma-separated list of createComponent arguments; a
    // failure is logged and the rest still run, and the method returns true regardless.
    for (const auto& args : rtc::split(config_.getProperty("manager.components.precreate"), ',')) {
        if (createComponent(args.c_str()) == nullptr) {
            std::cerr << "cannot create component " << args << std::endl;
        }
    }
    // Resolves instance names against this process's registry, giving a nil reference when the
    // instance is not local.
    const rtc::ComponentFinder finder{
        orb_.in(), config_.getProperty("corba.nameservers"), [this](const std::string& instance) {
            RTObject_impl* comp = registry_->find(instance);
            return comp != nullptr ? comp->getObjRef() : RTObject::_nil();
        }};
    rtc::preconnect(finder, config_.getProperty("manager.components.preconnect"), std::cerr);
    rtc::preactivate(finder, config_.getProperty("manager.components.preactivation"), std::cerr);
    return true;
}

void Manager::runManager(bool no_block) {
    if (no_block) {
        return;
    }
    {
        // blocking tells housekeeping that a signal should only request termination, because this
        // thread then runs shutdown itself.
        auto run = run_.lock();
        run->blocking = true;
        run.wait(runChanged_, [](const RunState& r) { return r.terminate; });
    }
    shutdown();
}

bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc new_func,
                              RtcDeleteFunc delete_func) {
    return registry_->addFactory(profile, new_func, delete_func);
}

RTObject_impl* Manager::createComponent(const char* comp_args) {
    const std::string request = rtc::trim(comp_args != nullptr ? comp_args : "");
    // For "Foo?rate=10", q is 3: the factory is "Foo" and the query "rate=10"; without '?', q is
    // npos and the whole request names the factory.
    const auto q = request.find('?');
    const std::optional<rtc::ComponentRegistry::Factory> factory =
        registry_->factory(request.substr(0, q));
    if (!factory) {
        return nullptr;
    }
    std::string error;
    const std::optional<coil::Properties> props = rtc::componentProperties(
        config_, factory->profile,
        q == std::string::npos ? coil::Properties() : rtc::parseQuery(request.substr(q + 1)),
        [this](const std::string& typeName) { return registry_->nextInstanceName(typeName); },
        std::cerr, error);
    if (!props) {
        std::cerr << error << std::endl;
        return nullptr;
    }

    RTObject_impl* comp = factory->create(this);
    if (comp == nullptr) {
        return nullptr;
    }
    comp->setProperties(*props);
    // Activated before initialize, so the exit callback is in place even when initialization fails
    // and exit is called.
    comp->activateObject(orbContext_, [this](RTObject_impl* c) { componentExited(c); });
    if (comp->initialize() != RTC_OK) {
        // The failed component stays in the registry with no names, so shutdown's takeAll still
        // passes it to the factory's destroy.
        comp->exit();
        registry_->add({comp, factory->destroy, {}, true});
        return nullptr;
    }
    RTObject_var ref = comp->getObjRef();
    std::vector<std::string> names = naming_->publish(comp->getProperties(), ref.in());
    // With names "a.rtc" and "b.rtc", joined becomes "a.rtc,b.rtc" and is stored back as
    // naming.names.
    if (naming_->bindsNames()) {
        std::string joined;
        for (const auto& name : names) {
            joined += (joined.empty() ? "" : ",") + name;
        }
        coil::Properties bound;
        bound.setProperty("naming.names", joined);
        comp->setProperties(bound);
    }
    registry_->add({comp, factory->destroy, std::move(names), false});
    return comp;
}

RTObject_impl* Manager::getComponent(const char* instance_name) {
    return registry_->find(instance_name);
}

std::vector<RTObject_impl*> Manager::getComponents() {
    return registry_->live();
}

void Manager::componentExited(RTObject_impl* comp) {
    // The result carries the names the component was published under and whether it was the last
    // live one.
    const rtc::ComponentRegistry::Exited exited = registry_->markExited(comp);
    if (naming_) {  // gone only after shutdown, when every component has exited
        RTObject_var ref = comp->getObjRef();
        naming_->withdraw(exited.names, ref.in());
    }
    // manager.shutdown_on_nortcs defaults to YES, so by default the last exit ends runManager's
    // wait.
    if (exited.last && rtc::isYes(config_.getProperty("manager.shutdown_on_nortcs"))) {
        terminate();
    }
}

void Manager::terminate() {
    // The lock is released at the end of this statement, before the notify, so the waiter in
    // runManager can take it at once.
    run_.lock()->terminate = true;
    runChanged_.notify_all();
}

void Manager::post(std::function<void()> task) {
    worker_->post(std::move(task));
}

void Manager::housekeeping() {
    // Every worker round refreshes the live components' names before checking signals; sig 0 means
    // none came.
    naming_->keepAlive([this] { return registry_->liveBindings(); });
    const int sig = rtc::takeTerminationSignal();
    if (sig == 0) {
        return;
    }
    if (run_.lock()->blocking) {
        terminate();
        return;
    }
    // Nobody waits in runManager: leave the naming service and peers clean, then end the way
    // the signal asks.
    exitComponents();
    rtc::endBySignal(sig);
}

void Manager::exitComponents() {
    for (RTObject_impl* comp : registry_->live()) {
        comp->exit();
    }
}

void Manager::shutdown() {
    {
        // shutdownDone makes a second call return at once; terminate is set as well, so a
        // runManager wait that starts later returns immediately.
        auto run = run_.lock();
        if (run->shutdownDone) {
            return;
        }
        run->shutdownDone = true;
        run->terminate = true;
    }
    // Components exit while naming_ still exists, so componentExited withdraws their names; the
    // worker stops before the ORB so housekeeping no longer touches naming_ or the registry.
    exitComponents();
    worker_->stop();
    // shutdown(true) waits for requests in progress to finish, so no servant is in use when the
    // components are destroyed below.
    orb_->shutdown(true);
    for (auto& e : registry_->takeAll()) {
        if (e.destroy != nullptr) {
            e.destroy(e.comp);
        }
    }
    // Dropped only after every component exited, which componentExited checks before withdrawing
    // names.
    naming_.reset();
    poa_ = PortableServer::POA::_nil();
    orb_->destroy();
}

}  // namespace RTC
