#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "display/display_options.hpp"
#include "display/environment_picture_content.hpp"
#include "environment/debug_image_sink.hpp"
#include "sim/run_observer.hpp"

namespace vostrel {

// The window as a run observer, as the drawing module hands it out.
class RunDisplayView : public RunObserver {
  public:
    // Why frames were not all written, also after the run stopped; empty when they were.
    virtual const std::string& frameError() const = 0;
};

// What the drawing module offers: everything that needs the imaging and window libraries.
// Both sides are built from one tree with one compiler, so C++ types cross freely.
class Drawing {
  public:
    virtual ~Drawing() = default;
    virtual std::unique_ptr<DebugImageSink> debugImages() const = 0;
    virtual std::unique_ptr<RunDisplayView> runDisplay(const RunDisplayOptions& options,
                                                       std::ostream& console) const = 0;
    // Writes a PNG; false with the reason in error when it cannot.
    virtual bool writePicture(const EnvironmentPictureContent& content, const std::string& path,
                              std::string& error) const = 0;
};

// The module's one exported function, returning its Drawing (which lives as long as the
// process).
inline constexpr const char* kDrawingEntry = "vostrelDrawing";
inline constexpr const char* kDrawingModule = "libvostrel_drawing.so";
using DrawingEntry = const Drawing* (*)();

}  // namespace vostrel
