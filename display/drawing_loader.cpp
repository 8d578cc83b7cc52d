/*
 * Loads the drawing module with dlopen once per process and hands out its Drawing. Both the result
 * and any failure reason are cached behind call_once. The three wrapper classes call loadDrawing
 * lazily and forward to the module's objects. When the module cannot be loaded, they drop their
 * work and keep the reason.
 */
#include "display/drawing_loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <ostream>
#include <system_error>

namespace vostrel {

namespace {

struct Loaded {
    const Drawing* drawing = nullptr;
    std::string error;
};

Loaded load() {
    // Next to the program first, so a build tree or an installation uses its own module.
    std::error_code failed;
    // Reading /proc/self/exe only works on Linux. If it fails, only the library path search is
    // tried.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    std::string tried;
    void* module = nullptr;
    if (!failed) {
        const std::string beside = (self.parent_path() / kDrawingModule).string();
        module = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        // The first failure's reason is kept here, because the next dlopen overwrites dlerror's
        // message.
        if (module == nullptr) tried = dlerror();
    }
    // A bare name makes the dynamic linker search its usual library path.
    if (module == nullptr) module = dlopen(kDrawingModule, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        return {nullptr, "cannot load the drawing module " + std::string(kDrawingModule) + ": " +
                             (why != nullptr ? why : tried)};
    }
    // The module stays loaded: what it drew with may be in use until the process ends.
    const auto entry = reinterpret_cast<DrawingEntry>(dlsym(module, kDrawingEntry));
    // The module is left open even when it has no entry point.
    if (entry == nullptr)
        return {nullptr, std::string(kDrawingModule) + " has no " + kDrawingEntry};
    return {entry(), ""};
}

}  // namespace

const Drawing* loadDrawing(std::string& error) {
    // A failed load is cached as well. The module is therefore tried only once, and every caller
    // gets the same error.
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    error = loaded.error;
    return loaded.drawing;
}

void LoadedDebugImages::write(const std::string& name, const DebugImage& image) {
    if (!tried_) {
        // The flag is set before loading, so a failure is reported once and later images are
        // dropped silently.
        tried_ = true;
        std::string error;
        if (const Drawing* drawing = loadDrawing(error))
            sink_ = drawing->debugImages();
        else
            console_ << "Debug images are not written: " << error << "\n";
    }
    if (sink_) sink_->write(name, image);
}

LoadedRunDisplay::LoadedRunDisplay(const RunDisplayOptions& options, std::ostream& console) {
    // The module is loaded at construction, and on failure error_ keeps the reason that frameError
    // returns.
    if (const Drawing* drawing = loadDrawing(error_))
        display_ = drawing->runDisplay(options, console);
}

void LoadedRunDisplay::starting(const SimulationRun& run, const Configuration& config) {
    if (display_) display_->starting(run, config);
}

void LoadedRunDisplay::cycleReady(const SimulationRun& run, const Configuration& config) {
    if (display_) display_->cycleReady(run, config);
}

void LoadedRunDisplay::stopped(const SimulationRun& run) {
    if (display_) display_->stopped(run);
}

const std::string& LoadedRunDisplay::frameError() const {
    return display_ ? display_->frameError() : error_;
}

bool LoadedEnvironmentPicture::write(const std::string& path, std::string& error) const {
    const Drawing* drawing = loadDrawing(error);
    // writePicture is only reached when the module has loaded; otherwise error already holds
    // loadDrawing's reason.
    return drawing != nullptr && drawing->writePicture(content_, path, error);
}

}  // namespace vostrel
