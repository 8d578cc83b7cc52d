#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "display/drawing.hpp"

namespace vostrel {

// A program that draws only when asked links this instead of the display libraries: the
// drawing module, with the imaging and window libraries (about 150 shared libraries and
// 40 MB of a process), is mapped the first time a picture is wanted, never in a run that
// draws nothing.

// The module's Drawing, loaded on the first call (from the program's own directory, else the
// library path); null with the reason in error when it cannot be loaded.
const Drawing* loadDrawing(std::string& error);

// Debug images through the module, loaded when the first image comes.
class LoadedDebugImages final : public DebugImageSink {
  public:
    explicit LoadedDebugImages(std::ostream& console) : console_(console) {}
    // Best effort like the writer itself: without the module the images are dropped, said once.
    void write(const std::string& name, const DebugImage& image) override;

  private:
    std::ostream& console_;
    std::unique_ptr<DebugImageSink> sink_;
    bool tried_ = false;
};

// The run's window through the module. Without the module it draws nothing and its
// frameError() says why.
class LoadedRunDisplay final : public RunObserver {
  public:
    LoadedRunDisplay(const RunDisplayOptions& options, std::ostream& console);
    void starting(const SimulationRun& run, const Configuration& config) override;
    void cycleReady(const SimulationRun& run, const Configuration& config) override;
    void stopped(const SimulationRun& run) override;
    const std::string& frameError() const;

  private:
    std::unique_ptr<RunDisplayView> display_;
    std::string error_;
};

// The environment picture through the module.
class LoadedEnvironmentPicture {
  public:
    explicit LoadedEnvironmentPicture(const EnvironmentPictureContent& content)
        : content_(content) {}
    bool write(const std::string& path, std::string& error) const;

  private:
    EnvironmentPictureContent content_;
};

}  // namespace vostrel
