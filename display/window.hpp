#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "display/display_options.hpp"

namespace vostrel {

// A titled colour image, optionally shown in an on-screen window of the same title. Pixels are
// stored blue, green, red. All calls belong on one thread: the window library binds its event
// loop to the thread that first opens a window.
class Window {
  public:
    static constexpr std::size_t kMaxTitle = 255;

    // width x height pixels (at least 1 x 1), white; the title is cut to kMaxTitle characters.
    Window(std::string_view title, int width, int height, const WindowOptions& options,
           std::ostream& console);
    virtual ~Window();
    // One image belongs to one on-screen window; a copy would close it twice.
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Fills the image white.
    void clear();
    // Hands the image to the screen and pumps window events for 1 ms (key presses are
    // ignored), then writes the frame file if frames were asked for.
    void show();

    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& title() const { return title_; }
    const cv::Mat& image() const { return image_; }
    bool onScreen() const { return onScreen_; }
    std::uint64_t framesWritten() const { return framesWritten_; }
    // The number in the name of the next frame file; later ones count on from it.
    void numberNextFrame(std::uint64_t number) { frameNumber_ = number; }
    // Why frames stopped being written (the directory or a file could not be written, named);
    // empty while all went well.
    const std::string& frameError() const { return frameError_; }
    // For overlays drawn in pixel space.
    cv::Mat& canvas() { return image_; }

  private:
    void writeFrame();

    int width_;
    int height_;
    cv::Mat image_;
    std::string title_;
    bool onScreen_ = false;
    std::string frameDirectory_;
    std::uint64_t frameNumber_ = 0;
    std::uint64_t framesWritten_ = 0;
    std::string frameError_;
    GifWriter* animation_;
    std::ostream& console_;
};

inline constexpr const char* kNoDisplay =
    "No display reachable: the simulation is drawn but not shown";

}  // namespace vostrel
