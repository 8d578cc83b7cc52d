// The picture of an environment: every kind of thing it draws shows in its colour where the
// file puts it, and the band below holds the legend and the scale bar.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "display/display_colours.hpp"
#include "display/environment_picture.hpp"
#include "environment/field_data.hpp"
#include "environment/spatial_network_builder.hpp"

namespace vostrel {
namespace {

constexpr const char* kRoom = R"(
Walls { 0,0, 10,0; 10,0, 10,6; 10,6, 0,6; 0,6, 0,0; 5,0, 5,2.5; }
Entrance { 1, 0,2, 0,3, 5,1; }
Destination { X, 1, 10,4, 10,5; P, 2, 7,4, 0.5; S, 3, 2,5; Q, 4, 6.5,1.5, 0.5,0; }
Actions { 0, P, 2, 1, 1, 0; 1, X, 1, 1, 0, 0; }
FirstActions 0;
SubArea { 0, 1,1, 3,1, 3,3, 1,3; 1, 3,1, 4,1, 4,3, 3,3; }
AreaLink 0, 1, 3,1, 3,3;
)";

bool close(const cv::Vec3b& p, Rgb c, int tolerance) {
    return std::abs(p[2] - c.red) <= tolerance && std::abs(p[1] - c.green) <= tolerance &&
           std::abs(p[0] - c.blue) <= tolerance;
}

// Some pixel within `reach` of at shows the colour (anti-aliased and thin lines wander a
// pixel or so).
bool shows(const cv::Mat& image, cv::Point at, Rgb c, int reach = 1, int tolerance = 8) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const cv::Point p = at + cv::Point(dx, dy);
            if (p.x >= 0 && p.y >= 0 && p.x < image.cols && p.y < image.rows &&
                close(image.at<cv::Vec3b>(p), c, tolerance))
                return true;
        }
    return false;
}

int count(const cv::Mat& image, cv::Rect area, Rgb c) {
    int n = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (close(image.at<cv::Vec3b>(y, x), c, 0)) ++n;
    return n;
}

struct Drawn {
    FieldData field;
    SubareaList network;
    std::vector<Subarea> fileSubareas;
    EnvironmentPicture picture;
};

Drawn draw() {
    std::ostringstream quiet;
    FieldData field = FieldData::fromText(kRoom, quiet);
    EXPECT_TRUE(field.ok()) << quiet.str();
    SubareaList network = buildSpatialNetwork(field.environment(), quiet, quiet, nullptr);
    std::vector<Subarea> files = field.subareas();
    EnvironmentPicture picture({&field.environment(), &network, &files, {3.0, 4.5, 0.0}});
    return {std::move(field), std::move(network), std::move(files), std::move(picture)};
}

TEST(EnvironmentPicture, EveryKindOfThingShowsInItsColourWhereTheFilePutsIt) {
    const Drawn d = draw();
    const EnvironmentPicture& p = d.picture;
    const cv::Mat& image = p.image();
    namespace c = colours;
    EXPECT_EQ(p.scale(), 80.0) << "a 10 m room gets 80 pixels a metre";
    EXPECT_TRUE(shows(image, p.pixelOf({2.5, 0.0}), c::kWall, 0)) << "wall";
    EXPECT_TRUE(shows(image, p.pixelOf({5.0, 1.5}), c::kWall, 0)) << "inner wall";
    EXPECT_TRUE(shows(image, p.pixelOf({0.0, 2.5}), c::kEntrance, 0)) << "entrance over its wall";
    EXPECT_TRUE(shows(image, p.pixelOf({10.0, 4.2}), c::kExit, 0)) << "exit over its wall";
    EXPECT_TRUE(shows(image, p.pixelOf({7.0, 4.0}), c::kPoint, 0)) << "point";
    EXPECT_TRUE(shows(image, p.pixelOf({7.5, 4.0}), c::kPoint, 1, 90)) << "point's radius";
    EXPECT_FALSE(shows(image, p.pixelOf({7.25, 4.0}), c::kPoint, 1, 90)) << "inside the radius";
    EXPECT_TRUE(shows(image, p.pixelOf({2.0, 5.0}), c::kSeat, 0)) << "seat";
    EXPECT_TRUE(shows(image, p.pixelOf({6.5, 1.5}), c::kQueue, 0)) << "queue head";
    for (int place = 1; place < EnvironmentPicture::kQueuePlaces; ++place)
        EXPECT_TRUE(shows(image, p.pixelOf({6.5 + 0.5 * place, 1.5}), c::kQueue, 0))
            << "queue place " << place;
    EXPECT_FALSE(shows(image, p.pixelOf({6.5 + 0.5 * EnvironmentPicture::kQueuePlaces, 1.5}),
                       c::kQueue, 1, 60))
        << "no place beyond the ones drawn";
    EXPECT_TRUE(shows(image, p.pixelOf({3.0, 4.5}) + cv::Point(0, 18), c::kRobot, 2, 60))
        << "robot start ring";
    EXPECT_TRUE(shows(image, p.pixelOf({3.5, 4.5}), c::kRobot, 2, 60)) << "robot heading";

    // The file's subareas dashed, their link as a thick border.
    EXPECT_TRUE(shows(image, p.pixelOf({3.0, 2.0}), c::kFileSubarea, 0)) << "file link";
    EXPECT_TRUE(shows(image, p.pixelOf({2.0, 1.0}), c::kFileSubarea, 6, 60)) << "file subarea";

    // The network the run uses: filled subareas with outlines, links as spokes.
    const cv::Rect world(0, 0, image.cols, p.bandTop());
    EXPECT_GT(count(image, world, c::kSubareaFill), world.area() / 4);
    EXPECT_GT(count(image, world, c::kSubarea), 100);
    ASSERT_FALSE(d.network.empty());
    bool linked = false;
    for (const Subarea& a : d.network)
        for (const SubareaLink& link : a.links()) {
            linked = true;
            const Vec2 halfway = (a.centre() + link.border.midpoint()) / 2.0;
            EXPECT_TRUE(shows(image, p.pixelOf(halfway), c::kLink, 1, 60))
                << "link of subarea " << a.id() << " to " << link.neighbourId;
        }
    EXPECT_TRUE(linked);

    // Legend and scale below the world: a swatch of every colour, and a black bar.
    const cv::Rect band(0, p.bandTop() + 1, image.cols, image.rows - p.bandTop() - 1);
    for (const Rgb colour : {c::kWall, c::kEntrance, c::kExit, c::kPoint, c::kSeat, c::kQueue,
                             c::kSubarea, c::kFileSubarea, c::kRobot})
        EXPECT_GT(count(image, band, colour), 5) << "legend swatch " << int(colour.red) << ","
                                                 << int(colour.green) << "," << int(colour.blue);
    EXPECT_GT(count(image, band, c::kBand), band.area() / 2);
}

TEST(EnvironmentPicture, AVastOrEmptyFloorStillMakesAModestPicture) {
    std::ostringstream quiet;
    const FieldData vast = FieldData::fromText("Walls { 0,0, 1000000,0; 0,0, 0,500; }\n", quiet);
    const EnvironmentPicture big({&vast.environment(), nullptr, nullptr, {}});
    EXPECT_LE(big.image().cols, 4000 + 2 * EnvironmentPicture::kMargin);
    const Environment empty;
    const EnvironmentPicture none({&empty, nullptr, nullptr, {}});
    EXPECT_GE(none.image().cols, 640);
    EXPECT_GT(none.image().rows, 2 * EnvironmentPicture::kMargin);
}

}  // namespace
}  // namespace vostrel
