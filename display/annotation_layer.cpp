/*
 * Draws one annotated frame per cycle. displayStep records this cycle's robot and person positions
 * into the trails, then draws in a fixed order: the thinned laser, the trails, the world, an arrow
 * towards an off-picture robot, and the caption band, before showing the window. The band's layout
 * depends only on the image width, because each item gets the width of a fixed template string.
 * That lets bandHeight, used when the window is opened, and drawBand agree on the number of lines.
 * annotationOptions turns the two setting strings into AnnotationOptions, and any value it rejects
 * falls back to off.
 */
#include "display/annotation_layer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

#include <opencv2/imgproc.hpp>

#include "display/display_colours.hpp"
#include "display/scale_bar.hpp"

namespace vostrel {

namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 0.4;
constexpr int kPad = 6;
constexpr int kGap = 16;
constexpr int kLine = 18;
constexpr int kSwatch = 14;
constexpr int kScaleBarMax = 80;  // px
constexpr int kArrowLength = 30;  // px
constexpr int kArrowInset = 6;    // px from the picture's edge

// OpenCV takes colours in blue, green, red order; the fourth channel is not used by these
// drawings.
cv::Scalar bgr(Rgb c) {
    return {double(c.blue), double(c.green), double(c.red), 0.0};
}
const cv::Scalar kInk(0, 0, 0, 0);

// getTextSize needs somewhere to put the baseline, but only the width is used.
int textWidth(const std::string& text) {
    int baseline = 0;
    return cv::getTextSize(text, kFont, kFontScale, 1, &baseline).width;
}

// The band's items, in reading order; widths are fixed per item (the changing texts get the
// room of their longest form), so the layout depends on the image width only.
enum Item { kTime, kCount, kRobot, kPerson, kFollowed, kLaser, kScale, kItems };
// The zeros in the first two templates and the scale template reserve room for the longest value;
// the legend labels are drawn exactly as written here.
constexpr std::array<const char*, kItems> kLabels{"t 00000.0 s  step 0000000",
                                                  "persons 00000  seed 0000000000",
                                                  "robot",
                                                  "person",
                                                  "followed person",
                                                  "laser",
                                                  "00000 m"};

struct Layout {
    std::array<cv::Point, kItems> at;  // top-left corner of each item
    int lines = 1;
};

// Time and count are plain text. The scale item adds a 4 px gap and the longest bar. The legend
// items put a swatch and a 4 px gap before their text.
int itemWidth(int item) {
    const int text = textWidth(kLabels[item]);
    if (item == kTime || item == kCount) return text;
    if (item == kScale) return text + 4 + kScaleBarMax;
    return kSwatch + 4 + text;
}

// Items are placed greedily from left to right, with each kGap between them. An item that would
// pass the right padding wraps to a new line, unless it is already first on its line. For example,
// a 200 px item at x = 150 in a 300 px image passes 294, so it moves to x = 6 on the next line. An
// item wider than the image still gets a line of its own and overflows it.
Layout layout(int width) {
    Layout l;
    int x = kPad, line = 0;
    for (int item = 0; item < kItems; ++item) {
        const int w = itemWidth(item);
        if (x > kPad && x + w > width - kPad) x = kPad, ++line;
        l.at[item] = {x, kPad / 2 + line * kLine};
        x += w + kGap;
    }
    l.lines = line + 1;
    return l;
}

// putText places text by its baseline; the 13 px offset puts the baseline inside an 18 px line
// that starts at topLeft.
void text(cv::Mat& image, const std::string& s, cv::Point topLeft) {
    cv::putText(image, s, topLeft + cv::Point(0, 13), kFont, kFontScale, kInk, 1, cv::LINE_AA);
}

}  // namespace

AnnotationOptions annotationOptions(std::string_view annotate, std::string_view trails,
                                    std::ostream& console) {
    AnnotationOptions options;
    // Only these exact spellings turn annotation on. NO, no, 0 and an empty value leave it off
    // silently; anything else is reported and also leaves it off.
    if (annotate == "YES" || annotate == "yes" || annotate == "1")
        options.enabled = true;
    else if (!(annotate == "NO" || annotate == "no" || annotate == "0" || annotate.empty()))
        console << "Invalid vostrel.display.annotate " << annotate
                << " (YES or NO): the picture is not annotated\n";
    double seconds = 0.0;
    const char* end = trails.data() + trails.size();
    // The whole string must parse as a number. An empty trails value fails here, so it is reported
    // as invalid.
    const auto [last, error] = std::from_chars(trails.data(), end, seconds);
    // The negated comparison also rejects NaN, and isfinite rejects infinity.
    if (error != std::errc() || last != end || !(seconds >= 0.0) || !std::isfinite(seconds)) {
        console << "Invalid vostrel.display.trails " << trails
                << " (seconds, 0 or more): no trails are drawn\n";
        seconds = 0.0;
    } else if (seconds > kMaxTrailSeconds) {
        console << "vostrel.display.trails " << trails << " is above " << kMaxTrailSeconds
                << " seconds, the longest tracks kept: no trails are drawn\n";
        seconds = 0.0;
    } else if (seconds > 0.0 && !options.enabled) {
        console << "vostrel.display.trails " << trails
                << " has no effect without vostrel.display.annotate: YES\n";
    }
    options.trailSeconds = seconds;
    return options;
}

AnnotationLayer::AnnotationLayer(double trailSeconds) : trails_(trailSeconds) {}

int AnnotationLayer::bandHeight(int width) {
    // For example, a layout that wraps onto two lines gives 2 * 18 + 6 = 42 rows.
    return layout(width).lines * kLine + kPad;
}

std::size_t AnnotationLayer::rayStride(std::size_t rays) {
    // This is a ceiling division, so at most kMaxRaysDrawn rays are drawn. For 181 rays the stride
    // is (181 + 59) / 60 = 4, which draws indices 0, 4, ..., 180, or 46 rays. With no rays the
    // stride is still 1, so the drawing loop never gets a zero step.
    return std::max<std::size_t>(1, (rays + kMaxRaysDrawn - 1) / kMaxRaysDrawn);
}

void AnnotationLayer::displayStep(SimulationWindow& window, const DisplayScene& scene,
                                  const CycleCaption& caption) {
    // positions_ is reused across cycles and cleared first, so it holds only this cycle's persons.
    positions_.clear();
    for (const PersonDrawData& p : scene.persons) positions_.push_back({p.id, p.position});
    // Positions are recorded before anything is drawn, so this frame's trails already end at the
    // current positions. Without a robot nothing is recorded, not even the persons.
    if (!scene.robots.empty())
        trails_.record(caption.time, {scene.robots.front().x, scene.robots.front().y}, positions_);

    // The drawing order sets the layers: rays lowest, then trails, with the world over both, and
    // the arrow and band on top.
    window.clear();
    if (scene.drawRays) {
        const std::size_t stride = rayStride(scene.rays.size());
        const Rgb c = colours::kThinRay;
        for (std::size_t i = 0; i < scene.rays.size(); i += stride)
            window.drawSegment(scene.rays[i], c.red, c.green, c.blue, 1);
    }
    drawTrails(window, scene);
    window.drawWorld(scene);
    drawRobotArrow(window, scene);
    drawBand(window, scene, caption);
    window.show();
}

void AnnotationLayer::drawTrails(SimulationWindow& window, const DisplayScene& scene) {
    // A trail with fewer than two points draws nothing.
    const auto polyline = [&](const std::deque<Vec2>& points, Rgb c) {
        for (std::size_t i = 1; i < points.size(); ++i)
            window.drawSegment(Segment::fromPoints(points[i - 1], points[i]), c.red, c.green,
                               c.blue, 2);
    };
    polyline(trails_.robot(), colours::kRobotTrail);
    for (const PersonDrawData& p : scene.persons)
        polyline(trails_.person(p.id),
                 p.id == scene.followingTargetId ? colours::kFollowedTrail : colours::kPersonTrail);
}

void AnnotationLayer::drawRobotArrow(SimulationWindow& window, const DisplayScene& scene) {
    if (scene.robots.empty()) return;
    const Pose2D& robot = scene.robots.front();
    const double k = window.scale();
    const double px = std::trunc(robot.x * k);
    // World y points up and image rows go down, so y is flipped against the window height.
    const double py = window.height() - std::trunc(robot.y * k);
    if (!std::isfinite(px) || !std::isfinite(py)) return;
    const double top = window.band();
    const double w = window.width(), h = window.height();
    // The arrow is drawn only when the robot's pixel lies outside the world area, which is below
    // the band and inside the width.
    if (px >= 0.0 && px < w && py >= top && py < h) return;
    // From the picture's centre towards the robot, stopped just inside the edge.
    const double cx = w / 2.0, cy = (top + h) / 2.0;
    const double hx = w / 2.0 - kArrowInset, hy = (h - top) / 2.0 - kArrowInset;
    // In a picture too small for the inset there is no room for an arrow.
    if (hx <= 0.0 || hy <= 0.0) return;
    const double dx = px - cx, dy = py - cy;
    // t scales the vector from the centre to the robot so that it reaches the nearer inset edge.
    // Example: with w = 400, top = 40 and h = 440, the centre is (200, 240) and the half-extents
    // are 194. A robot at (800, 240) gives t = 194 / 600, which puts the tip at (394, 240).
    const double t = std::min(dx != 0.0 ? hx / std::abs(dx) : INFINITY,
                              dy != 0.0 ? hy / std::abs(dy) : INFINITY);
    const double length = std::hypot(dx, dy);
    // The arrow is 30 px long, but never longer than the distance from the centre. In the example
    // above, the tail is at (364, 240).
    const double back = std::min<double>(kArrowLength, length * t);
    const cv::Point tip(static_cast<int>(cx + t * dx), static_cast<int>(cy + t * dy));
    const cv::Point tail(static_cast<int>(cx + t * dx - back * dx / length),
                         static_cast<int>(cy + t * dy - back * dy / length));
    cv::arrowedLine(window.canvas(), tail, tip, bgr(colours::kRobot), 2, cv::LINE_8, 0, 0.4);
}

void AnnotationLayer::drawBand(SimulationWindow& window, const DisplayScene& scene,
                               const CycleCaption& caption) {
    cv::Mat& image = window.canvas();
    const int width = window.width();
    // Without a band, for a window not opened with bandHeight, only the world is drawn.
    if (window.band() <= 0) return;
    cv::rectangle(image, cv::Rect(0, 0, width, window.band()), bgr(colours::kBand), cv::FILLED);
    cv::line(image, {0, window.band() - 1}, {width - 1, window.band() - 1}, kInk, 1);
    const Layout l = layout(width);

    char line[96];
    std::snprintf(line, sizeof line, "t %.1f s  step %d", caption.time, caption.step);
    text(image, line, l.at[kTime]);
    std::snprintf(line, sizeof line, "persons %zu  seed %u", scene.persons.size(), caption.seed);
    text(image, line, l.at[kCount]);

    const auto disc = [&](int item, Rgb c) {
        cv::circle(image, l.at[item] + cv::Point(kSwatch / 2, kLine / 2), 5, bgr(c), cv::FILLED,
                   cv::LINE_8);
        text(image, kLabels[item], l.at[item] + cv::Point(kSwatch + 4, 0));
    };
    disc(kRobot, colours::kRobot);
    disc(kPerson, colours::kPerson);
    disc(kFollowed, colours::kFollowed);
    cv::line(image, l.at[kLaser] + cv::Point(0, kLine / 2),
             l.at[kLaser] + cv::Point(kSwatch, kLine / 2), bgr(colours::kThinRay), 2);
    text(image, kLabels[kLaser], l.at[kLaser] + cv::Point(kSwatch + 4, 0));

    // scaleBarLength is given the metres that 80 px cover. Its answer is converted back to pixels,
    // and the bar is drawn only when it is at least one pixel long.
    const double metres = scaleBarLength(kScaleBarMax / window.scale());
    const int pixels = static_cast<int>(std::lround(metres * window.scale()));
    if (pixels >= 1) {
        std::snprintf(line, sizeof line, "%g m", metres);
        text(image, line, l.at[kScale]);
        // The bar starts after the text as actually drawn, not after its reserved width. Each end
        // gets a 4 px tick pointing up.
        const cv::Point left = l.at[kScale] + cv::Point(textWidth(line) + 4, kLine / 2 + 2);
        const cv::Point right = left + cv::Point(pixels, 0);
        cv::line(image, left, right, kInk, 2);
        cv::line(image, left - cv::Point(0, 4), left, kInk, 1);
        cv::line(image, right - cv::Point(0, 4), right, kInk, 1);
    }
}

}  // namespace vostrel
