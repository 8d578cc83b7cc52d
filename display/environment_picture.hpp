#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "display/environment_picture_content.hpp"
#include "environment/area_lookup.hpp"
#include "environment/environment.hpp"
#include "environment/pose_2d.hpp"
#include "environment/subarea.hpp"
#include "environment/vec2.hpp"

namespace vostrel {

// A picture of an environment for whoever writes one: walls, entrances, exits, points with
// their arrival radius, seats, queues with their first places, the subareas with their links,
// the robot's start, ids beside everything, and a band below with a legend and a scale bar.
// Colours are those of the live view; robot and agents as in the window.
class EnvironmentPicture {
  public:
    static constexpr int kQueuePlaces = 5;  // the head and the four places behind it
    static constexpr int kMargin = 30;      // px around the world

    explicit EnvironmentPicture(const EnvironmentPictureContent& content);

    const cv::Mat& image() const { return image_; }
    // Pixels per metre.
    double scale() const { return k_; }
    // Where a point of the world lies in the image (x right, y down).
    cv::Point pixelOf(Vec2 p) const;
    // The first row of the band below the world.
    int bandTop() const { return bandTop_; }

    // Writes a PNG; false with the reason in error when it cannot.
    bool write(const std::string& path, std::string& error) const;

  private:
    void drawSubareas(const EnvironmentPictureContent& c);
    void drawDestinations(const Environment& e);
    void drawRobotStart(const Pose2D& start);
    void drawBand(const EnvironmentPictureContent& c);

    double k_ = 1.0;
    double maxY_ = 0.0;
    int bandTop_ = 0;
    cv::Mat image_;
};

}  // namespace vostrel
