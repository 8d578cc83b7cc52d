#pragma once

#include <cstdint>

namespace vostrel {

// A colour as red, green, blue, each 0..255.
struct Rgb {
    std::uint8_t red, green, blue;
};

// The colours the annotated picture adds to the display's own. Light tones for tracks and the
// thinned laser keep them behind the agents they belong to; the animation's palette holds
// each of them exactly.
namespace colours {
inline constexpr Rgb kRobot{255, 127, 0};
inline constexpr Rgb kPerson{0, 255, 0};
inline constexpr Rgb kFollowed{255, 0, 0};
inline constexpr Rgb kThinRay{150, 180, 255};
inline constexpr Rgb kRobotTrail{255, 200, 150};
inline constexpr Rgb kPersonTrail{150, 220, 150};
inline constexpr Rgb kFollowedTrail{255, 160, 160};
inline constexpr Rgb kBand{235, 235, 235};
// The environment picture's and the live view's colours for what does not move.
inline constexpr Rgb kWall{0, 0, 0};
inline constexpr Rgb kEntrance{192, 25, 154};
inline constexpr Rgb kExit{139, 69, 19};
inline constexpr Rgb kPoint{106, 90, 205};
inline constexpr Rgb kSeat{184, 134, 11};
inline constexpr Rgb kQueue{0, 139, 139};
inline constexpr Rgb kSubarea{128, 144, 176};
inline constexpr Rgb kSubareaFill{232, 238, 250};
inline constexpr Rgb kLink{150, 160, 210};
inline constexpr Rgb kFileSubarea{85, 107, 47};
inline constexpr Rgb kExtra[] = {kRobot,       kThinRay,       kRobotTrail,
                                 kPersonTrail, kFollowedTrail, kBand};
}  // namespace colours

}  // namespace vostrel
