#pragma once

#include <string>

namespace vostrel {

class GifWriter;

// What a drawing is asked for, in a header free of the imaging library, so that a program can
// ask for a picture without linking that library (see drawing_loader.hpp).

// The longest tracks kept: an hour of 100 persons at 10 cycles a second is under 100 MB.
inline constexpr double kMaxTrailSeconds = 3600.0;

struct WindowOptions {
    // Show the image on screen when a display is reachable. When none is, the window draws
    // without showing and says so once on the console.
    bool show = true;
    // When not empty, every shown frame is also written there as a numbered PNG file
    // (000000.png, 000001.png, ... unless numberNextFrame names them); the directory is
    // created when missing.
    std::string frameDirectory;
    // When set, every shown frame is also added to this animation (not owned; it must outlive
    // the window).
    GifWriter* animation = nullptr;
};

struct AnnotationOptions {
    bool enabled = false;
    double trailSeconds = 0.0;  // tracks of the last seconds; 0 draws none
};

struct RunDisplayOptions {
    WindowOptions window;          // show it on screen, write frames
    AnnotationOptions annotation;  // off: the plain picture
};

}  // namespace vostrel
