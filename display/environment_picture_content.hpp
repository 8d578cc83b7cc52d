#pragma once

#include <vector>

#include "environment/area_lookup.hpp"
#include "environment/environment.hpp"
#include "environment/pose_2d.hpp"
#include "environment/subarea.hpp"

namespace vostrel {

// What a picture of an environment shows before anything runs.
struct EnvironmentPictureContent {
    const Environment* environment = nullptr;
    const SubareaList* network = nullptr;                // the subareas a run uses, with links
    const std::vector<Subarea>* fileSubareas = nullptr;  // SubArea records, links added
    Pose2D robotStart;                                   // m, m, rad
};

}  // namespace vostrel
