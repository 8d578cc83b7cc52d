// The drawing module: the window, the frames, the debug images and the environment picture,
// with the imaging and window libraries they need, loaded by a program only when it draws.
#include "display/debug_image_writer.hpp"
#include "display/drawing.hpp"
#include "display/environment_picture.hpp"
#include "display/run_display.hpp"

namespace vostrel {
namespace {

class ModuleRunDisplay final : public RunDisplayView {
  public:
    ModuleRunDisplay(const RunDisplayOptions& options, std::ostream& console)
        : display_(options, console) {}
    void starting(const SimulationRun& run, const Configuration& config) override {
        display_.starting(run, config);
    }
    void cycleReady(const SimulationRun& run, const Configuration& config) override {
        display_.cycleReady(run, config);
    }
    void stopped(const SimulationRun& run) override { display_.stopped(run); }
    const std::string& frameError() const override { return display_.frameError(); }

  private:
    RunDisplay display_;
};

class ModuleDrawing final : public Drawing {
  public:
    std::unique_ptr<DebugImageSink> debugImages() const override {
        return std::make_unique<DebugImageWriter>();
    }
    std::unique_ptr<RunDisplayView> runDisplay(const RunDisplayOptions& options,
                                               std::ostream& console) const override {
        return std::make_unique<ModuleRunDisplay>(options, console);
    }
    bool writePicture(const EnvironmentPictureContent& content, const std::string& path,
                      std::string& error) const override {
        return EnvironmentPicture(content).write(path, error);
    }
};

}  // namespace
}  // namespace vostrel

extern "C" __attribute__((visibility("default"))) const vostrel::Drawing* vostrelDrawing() {
    static const vostrel::ModuleDrawing drawing;
    return &drawing;
}
