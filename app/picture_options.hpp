#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "display/display_options.hpp"

namespace vostrel {

// The console and picture options vostrel-sim and vostrel-run share.
struct PictureOptions {
    bool quiet = false;
    bool progress = false;
    bool annotate = false;
    double trails = 0.0;
    std::string gifFile;
};

// `pictures` names the options that draw ("--window, --frames, --gif"), `quiet` says what
// --quiet leaves, `measures` what the progress line shows.
inline void addPictureOptions(CLI::App& app, PictureOptions& o, const std::string& pictures,
                              const std::string& quiet, const std::string& measures) {
    app.add_flag("--quiet", o.quiet, quiet + "; on a terminal, show the progress line instead");
    app.add_flag("--progress", o.progress,
                 "Show one progress line on standard error (" + measures +
                     "), also when it is not a terminal");
    auto* annotate = app.add_flag("--annotate", o.annotate,
                                  "Annotate the picture (" + pictures +
                                      "): time, step, persons, seed, legend, scale bar, thinned "
                                      "laser rays, an arrow to a robot outside");
    app.add_option("--trails", o.trails, "With --annotate: draw the tracks of the last SEC seconds")
        ->type_name("SEC")
        ->check(CLI::Range(0.0, kMaxTrailSeconds))
        ->needs(annotate);
    app.add_option("--gif", o.gifFile,
                   "Write the display of every cycle into one looping GIF animation, one frame "
                   "per cycle shown for --period milliseconds");
}

}  // namespace vostrel
