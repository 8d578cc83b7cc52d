/*
 * Keeps a blue-green-red image of a clamped size, optionally mirrored in an on-screen window. Each
 * show() can also write a numbered PNG frame and hand the pixels to a GIF animation. Each of these
 * outputs turns itself off at its first failure: the frame directory is cleared or the animation
 * pointer is nulled, and one message goes to the console. frameError_ keeps the reason for the
 * owner. The on-screen window is opened only after the display probe succeeds, and destroyed only
 * if it was opened.
 */
#include "display/window.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <system_error>

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

#include "display/display_probe.hpp"
#include "display/gif_writer.hpp"

namespace vostrel {

namespace {
// The fourth value is ignored by the three-channel image.
const cv::Scalar kWhite(255, 255, 255, 0);
}  // namespace

Window::Window(std::string_view title, int width, int height, const WindowOptions& options,
               std::ostream& console)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      image_(height_, width_, CV_8UC3, kWhite),
      title_(title.substr(0, kMaxTitle)),
      frameDirectory_(options.frameDirectory),
      animation_(options.animation),
      console_(console) {
    if (options.show) {
        // Asked before any window call: the window library would end the process instead.
        if (displayReachable()) {
            cv::namedWindow(title_, cv::WINDOW_AUTOSIZE);
            onScreen_ = true;
        } else {
            console_ << kNoDisplay << "\n";
        }
    }
    if (!frameDirectory_.empty()) {
        std::error_code error;
        std::filesystem::create_directories(frameDirectory_, error);
        if (error) {
            frameError_ =
                "cannot create the frame directory " + frameDirectory_ + ": " + error.message();
            console_ << "Cannot create the frame directory " << frameDirectory_ << ": "
                     << error.message() << "; no frames are written\n";
            // An empty directory is what turns frame writing off in show() from here on.
            frameDirectory_.clear();
        }
    }
}

Window::~Window() {
    if (onScreen_) cv::destroyWindow(title_);
}

void Window::clear() {
    image_.setTo(kWhite);
}

void Window::show() {
    if (onScreen_) {
        cv::imshow(title_, image_);
        cv::waitKey(1);
    }
    if (!frameDirectory_.empty()) writeFrame();
    // A null animation is skipped; after a failed addFrame it is nulled, so each later show()
    // skips it.
    if (animation_ != nullptr && !animation_->addFrame(image_.data, width_, height_, image_.step)) {
        // Once, as for the frames; the owner of the animation reports the failure at the end.
        console_ << "Cannot add to the animation " << animation_->path() << ": "
                 << animation_->error() << "; no more frames are added\n";
        animation_ = nullptr;
    }
}

void Window::writeFrame() {
    char name[32];
    // Frame 42 is named 000042.png; numbers past six digits just grow longer and still fit in the
    // buffer.
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(frameNumber_));
    const std::filesystem::path path = std::filesystem::path(frameDirectory_) / name;
    bool written = false;
    // imwrite can throw as well as return false, and both count as a failed write.
    try {
        written = cv::imwrite(path.string(), image_);
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written) {
        // Once: a full disk should not flood the console every cycle.
        frameError_ = "cannot write the frame " + path.string();
        console_ << "Cannot write the frame " << path.string() << "; no more frames are written\n";
        frameDirectory_.clear();
        return;
    }
    // Only a written frame advances the number, so after numberNextFrame(n) the files are n, n + 1
    // and so on.
    ++frameNumber_;
    ++framesWritten_;
}

}  // namespace vostrel
