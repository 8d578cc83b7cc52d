/*
 * Renders an environment as a still picture. The constructor picks a scale from the extent of the
 * walls and sizes a white image with the world above a legend band. It then draws, in order, the
 * subareas, walls, destinations, robot start and band, so later items lie on top. pixelOf maps
 * metres to pixels with a kMargin border and y flipped, so that maxY_ is the top row. write
 * encodes the finished image with OpenCV.
 */
#include "display/environment_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "display/display_colours.hpp"
#include "display/scale_bar.hpp"

namespace vostrel {

namespace {

namespace c = colours;

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 0.4;
constexpr int kMinWidth = 640;       // room for the legend
constexpr double kLongSide = 900.0;  // px the world's longer side gets, within the bounds below
constexpr double kMaxPerMetre = 80.0;
constexpr double kMinPerMetre = 2.0;
constexpr double kMaxSide = 4000.0;  // px: a vast floor is drawn smaller rather than huge
constexpr int kItemWidth = 160;      // px per legend item
constexpr int kLine = 20;
constexpr int kPad = 8;
constexpr int kScaleBarMax = 120;    // px
constexpr int kMaxSubareaIds = 200;  // beyond this many the ids are only clutter

cv::Scalar bgr(Rgb v) {
    return {double(v.blue), double(v.green), double(v.red), 0.0};
}
const cv::Scalar kInk(0, 0, 0, 0);

// Keeps absurd coordinates (a wall a million kilometres away) within what int pixels hold.
int pixel(double v) {
    // NaN and infinity map to pixel 0. The clamp keeps finite values well inside the int range
    // before rounding.
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, -1e7, 1e7)));
}

void label(cv::Mat& image, const std::string& text, cv::Point at, cv::Scalar colour) {
    cv::putText(image, text, at, kFont, kFontScale, colour, 1, cv::LINE_AA);
}

// Dashes along a..b: 6 px drawn, 4 px left out.
void dashed(cv::Mat& image, cv::Point a, cv::Point b, cv::Scalar colour, int thickness) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length < 1.0) return;
    // For example, a 25 px segment gets dashes over 0 to 6, 10 to 16 and 20 to 25. A segment
    // shorter than 1 px draws nothing.
    for (double s = 0.0; s < length; s += 10.0) {
        const double e = std::min(s + 6.0, length);
        const cv::Point p(pixel(a.x + (b.x - a.x) * s / length),
                          pixel(a.y + (b.y - a.y) * s / length));
        const cv::Point q(pixel(a.x + (b.x - a.x) * e / length),
                          pixel(a.y + (b.y - a.y) * e / length));
        cv::line(image, p, q, colour, thickness, cv::LINE_AA);
    }
}

std::string id(char kind, int number) {
    // The char is prepended to the number's text, so 'E' and 3 give "E3".
    return kind + std::to_string(number);
}

}  // namespace

EnvironmentPicture::EnvironmentPicture(const EnvironmentPictureContent& content) {
    const Environment& e = *content.environment;
    // Only the maximum coordinates are used, so the picture always starts at world (0, 0). A
    // non-finite extent counts as 0.
    const double maxX = std::isfinite(e.walls.maxX()) ? e.walls.maxX() : 0.0;
    maxY_ = std::isfinite(e.walls.maxY()) ? e.walls.maxY() : 0.0;
    // A floor of 1 m keeps the division below from being by zero.
    const double longer = std::max({maxX, maxY_, 1.0});
    // 900 px over the longer side is clamped to between 2 and 80 px/m, then capped so the longer
    // side stays within 4000 px. Examples: 30 m gives 30 px/m, 5 m gives 80 px/m, and 5000 m gives
    // 0.8 px/m.
    k_ = std::min(std::clamp(kLongSide / longer, kMinPerMetre, kMaxPerMetre), kMaxSide / longer);
    const int width = std::max(kMinWidth, pixel(maxX * k_) + 2 * kMargin);
    bandTop_ = pixel(maxY_ * k_) + 2 * kMargin;
    // There are 12 cells: the ten legend entries, the counts and the scale bar. This number must
    // match the next() calls in drawBand.
    const int items = 12;
    // For example, a width of 640 gives (640 - 16) / 160 = 3 items per row. That is 4 rows, so the
    // band is 4 * 20 + 16 = 96 px.
    const int perRow = std::max(1, (width - 2 * kPad) / kItemWidth);
    const int rows = (items + perRow - 1) / perRow;
    image_.create(bandTop_ + rows * kLine + 2 * kPad, width, CV_8UC3);
    image_.setTo(cv::Scalar(255, 255, 255));

    drawSubareas(content);
    for (const Segment& wall : e.walls.all())
        cv::line(image_, pixelOf(wall.origin), pixelOf(wall.end()), bgr(c::kWall), 2, cv::LINE_8);
    drawDestinations(e);
    drawRobotStart(content.robotStart);
    drawBand(content);
}

cv::Point EnvironmentPicture::pixelOf(Vec2 p) const {
    return {pixel(kMargin + p.x * k_), pixel(kMargin + (maxY_ - p.y) * k_)};
}

void EnvironmentPicture::drawSubareas(const EnvironmentPictureContent& content) {
    const auto outline = [&](const Subarea& a) {
        std::vector<cv::Point> corners;
        for (const Vec2& v : a.corners()) corners.push_back(pixelOf(v));
        return corners;
    };
    if (content.network != nullptr) {
        // Each subarea is filled and then outlined in turn, so a later fill can cover part of an
        // earlier subarea's outline.
        for (const Subarea& a : *content.network) {
            const std::vector<cv::Point> corners = outline(a);
            cv::fillPoly(image_, std::vector{corners}, bgr(c::kSubareaFill), cv::LINE_8);
            cv::polylines(image_, corners, true, bgr(c::kSubarea), 1, cv::LINE_8);
        }
        // Each link as a spoke from the subarea's centre to the middle of its border, so that
        // two linked subareas are joined by a broken line through their common border.
        for (const Subarea& a : *content.network)
            for (const SubareaLink& link : a.links())
                cv::line(image_, pixelOf(a.centre()), pixelOf(link.border.midpoint()),
                         bgr(c::kLink), 1, cv::LINE_AA);
        // For networks of more than 200 subareas, ids are not drawn at all.
        if (content.network->size() <= kMaxSubareaIds)
            for (const Subarea& a : *content.network)
                label(image_, std::to_string(a.id()), pixelOf(a.centre()) + cv::Point(2, -2),
                      bgr(c::kSubarea));
    }
    if (content.fileSubareas != nullptr) {
        for (const Subarea& a : *content.fileSubareas) {
            const std::vector<cv::Point> corners = outline(a);
            // An outline of fewer than two corners is skipped. The modulo closes the outline from
            // the last corner back to the first.
            for (std::size_t i = 0; i < corners.size() && corners.size() > 1; ++i)
                dashed(image_, corners[i], corners[(i + 1) % corners.size()], bgr(c::kFileSubarea),
                       2);
            // Each link's border is drawn as a thick solid bar across the dashed outline.
            for (const SubareaLink& link : a.links())
                cv::line(image_, pixelOf(link.border.origin), pixelOf(link.border.end()),
                         bgr(c::kFileSubarea), 4, cv::LINE_8);
            if (!corners.empty())
                label(image_, "A" + std::to_string(a.id()), corners.front() + cv::Point(4, 14),
                      bgr(c::kFileSubarea));
        }
    }
}

void EnvironmentPicture::drawDestinations(const Environment& e) {
    const auto line = [&](const Segment& s, Rgb colour, char kind, int number) {
        cv::line(image_, pixelOf(s.origin), pixelOf(s.end()), bgr(colour), 4, cv::LINE_8);
        label(image_, id(kind, number), pixelOf(s.midpoint()) + cv::Point(5, -5), bgr(colour));
    };
    for (const Entrance& entrance : e.entrances)
        line(entrance.line, c::kEntrance, 'E', entrance.id);
    for (const Exit& exit : e.exits.items()) line(exit.line(), c::kExit, 'X', exit.id());
    for (const Point& point : e.points.items()) {
        const cv::Point at = pixelOf(point.position());
        // The ring's radius is the point's value in metres, with negative values taken as 0. The
        // ring is drawn only when it is over 3 px, but the centre dot is always drawn.
        const int radius = pixel(std::max(point.value(), 0.0) * k_);
        if (radius > 3) cv::circle(image_, at, radius, bgr(c::kPoint), 1, cv::LINE_AA);
        cv::circle(image_, at, 4, bgr(c::kPoint), cv::FILLED, cv::LINE_8);
        label(image_, id('P', point.id()), at + cv::Point(6, -6), bgr(c::kPoint));
    }
    // A seat is a square of 0.2 m half-side, but at least 4 px.
    const int half = std::max(4, pixel(0.2 * k_));
    for (const Seat& seat : e.seats.items()) {
        const cv::Point at = pixelOf(seat.position());
        cv::rectangle(image_, at - cv::Point(half, half), at + cv::Point(half, half), bgr(c::kSeat),
                      cv::FILLED, cv::LINE_8);
        label(image_, id('S', seat.id()), at + cv::Point(half + 2, -half - 2), bgr(c::kSeat));
    }
    for (const Queue& queue : e.queues.items()) {
        const Segment& q = queue.line();
        // The head as a square, then the places the next persons stand at, smaller and smaller.
        for (int place = kQueuePlaces - 1; place >= 0; --place) {
            const cv::Point at = pixelOf(q.origin + q.direction * static_cast<double>(place));
            if (place > 0)
                cv::line(image_, pixelOf(q.origin + q.direction * (place - 1.0)), at,
                         bgr(c::kQueue), 1, cv::LINE_AA);
            if (place == 0)
                cv::rectangle(image_, at - cv::Point(5, 5), at + cv::Point(5, 5), bgr(c::kQueue),
                              cv::FILLED, cv::LINE_8);
            else
                cv::circle(image_, at, std::max(2, 5 - place), bgr(c::kQueue), cv::FILLED,
                           cv::LINE_8);
        }
        label(image_, id('Q', queue.id()), pixelOf(q.origin) + cv::Point(7, 14), bgr(c::kQueue));
    }
}

void EnvironmentPicture::drawRobotStart(const Pose2D& start) {
    const cv::Point at = pixelOf({start.x, start.y});
    // The robot circle has a radius of 0.225 m, but at least 5 px. The heading arrow points 0.6 m
    // ahead and is stretched to 2.5 radii when shorter. For example, at 10 px/m the radius is 5
    // px, and the 6 px arrow becomes 12.5 px.
    const int radius = std::max(5, pixel(0.225 * k_));
    const Vec2 ahead{start.x + std::cos(start.heading) * 0.6,
                     start.y + std::sin(start.heading) * 0.6};
    const cv::Point tip = pixelOf(ahead);
    const double length = std::hypot(tip.x - at.x, tip.y - at.y);
    const cv::Point far =
        length < 2.5 * radius && length > 0 ? at + (tip - at) * (2.5 * radius / length) : tip;
    cv::arrowedLine(image_, at, far, bgr(c::kRobot), 2, cv::LINE_AA, 0, 0.3);
    cv::circle(image_, at, radius, bgr(c::kRobot), 3, cv::LINE_AA);
}

void EnvironmentPicture::drawBand(const EnvironmentPictureContent& content) {
    const Environment& e = *content.environment;
    cv::rectangle(image_, cv::Rect(0, bandTop_, image_.cols, image_.rows - bandTop_), bgr(c::kBand),
                  cv::FILLED);
    cv::line(image_, {0, bandTop_}, {image_.cols - 1, bandTop_}, kInk, 1);
    const int perRow = std::max(1, (image_.cols - 2 * kPad) / kItemWidth);
    int item = 0;
    // Cells are handed out row by row; each call advances the shared item counter.
    const auto next = [&] {
        const cv::Point at(kPad + (item % perRow) * kItemWidth,
                           bandTop_ + kPad + (item / perRow) * kLine);
        ++item;
        return at;
    };
    const auto entry = [&](const std::string& text, Rgb colour,
                           const std::function<void(cv::Point, cv::Scalar)>& swatch) {
        const cv::Point at = next();
        swatch(at + cv::Point(8, kLine / 2), bgr(colour));
        label(image_, text, at + cv::Point(22, 14), kInk);
    };
    const auto bar = [&](cv::Point m, cv::Scalar s) {
        cv::line(image_, m - cv::Point(7, 0), m + cv::Point(7, 0), s, 3, cv::LINE_8);
    };
    const auto dot = [&](cv::Point m, cv::Scalar s) {
        cv::circle(image_, m, 4, s, cv::FILLED, cv::LINE_8);
    };
    const auto box = [&](cv::Point m, cv::Scalar s) {
        cv::rectangle(image_, m - cv::Point(4, 4), m + cv::Point(4, 4), s, cv::FILLED);
    };
    entry("wall", c::kWall, bar);
    entry("E entrance", c::kEntrance, bar);
    entry("X exit", c::kExit, bar);
    entry("P point, radius", c::kPoint, dot);
    entry("S seat", c::kSeat, box);
    entry("Q queue, places", c::kQueue, box);
    entry("subarea (id)", c::kSubarea, [&](cv::Point m, cv::Scalar s) {
        cv::rectangle(image_, m - cv::Point(7, 5), m + cv::Point(7, 5), bgr(c::kSubareaFill),
                      cv::FILLED);
        cv::rectangle(image_, m - cv::Point(7, 5), m + cv::Point(7, 5), s, 1);
    });
    entry("subarea link", c::kLink, [&](cv::Point m, cv::Scalar s) {
        cv::line(image_, m - cv::Point(7, 0), m + cv::Point(7, 0), s, 1, cv::LINE_AA);
    });
    // The label says so when there are no file subareas; its swatch is still drawn.
    const bool fileAreas = content.fileSubareas != nullptr && !content.fileSubareas->empty();
    entry(fileAreas ? "A file subarea" : "(no file subarea)", c::kFileSubarea, bar);
    entry("robot start", c::kRobot,
          [&](cv::Point m, cv::Scalar s) { cv::circle(image_, m, 5, s, 2, cv::LINE_AA); });
    const cv::Point counts = next();
    char text[96];
    std::snprintf(text, sizeof text, "%zu walls, %zu subareas", e.walls.all().size(),
                  content.network != nullptr ? content.network->size() : std::size_t{0});
    label(image_, text, counts + cv::Point(0, 14), kInk);

    // This is the twelfth cell. The bar's length in metres comes from scaleBarLength for the
    // metres that 120 px cover. The bar is skipped when it would round to under a pixel.
    const cv::Point at = next();
    const double metres = scaleBarLength(kScaleBarMax / k_);
    const int pixels = pixel(metres * k_);
    if (pixels >= 1) {
        std::snprintf(text, sizeof text, "%g m", metres);
        label(image_, text, at + cv::Point(0, 14), kInk);
        const cv::Point left = at + cv::Point(40, 12);
        const cv::Point right = left + cv::Point(pixels, 0);
        cv::line(image_, left, right, kInk, 2);
        cv::line(image_, left - cv::Point(0, 5), left, kInk, 1);
        cv::line(image_, right - cv::Point(0, 5), right, kInk, 1);
    }
}

bool EnvironmentPicture::write(const std::string& path, std::string& error) const {
    try {
        // imwrite either returns false or throws, for example for a path whose extension it cannot
        // encode. Both cases end in false with a reason in error.
        if (cv::imwrite(path, image_)) return true;
        error = "cannot write the picture";
    } catch (const cv::Exception& e) {
        error = e.what();
    }
    return false;
}

}  // namespace vostrel
