#pragma once

// Deliberately free of inline code from other headers: the instruction-set variants include
// this file under their own compiler flags, and an inline function they emitted could be the
// copy the linker keeps for everybody.
#include <cstddef>
#include <cstdint>

namespace vostrel {

// One person against the positions of the others found near it: which of them slow it down
// (within the slowing range) and the push of each one in its sight sector, worked out for
// several others at once in the lanes of the widest instruction set the processor has. Every
// lane performs the very operations of the one-at-a-time loop in the same order, without fused
// multiply-adds, so each result is the same bit for bit.
struct SightLaneJob {
    // The person and its heading (of length 1, or 0).
    double x = 0.0;
    double y = 0.0;
    double headingX = 0.0;
    double headingY = 0.0;
    // Squared ranges beyond which an offset is certainly out, with their margins applied.
    double closeLimit = 0.0;
    double sightLimit = 0.0;
    double closeRange = 0.0;
    double sightRange = 0.0;
    double coneSquared = 0.0;  // the cone's cosine squared
    double coneShrink = 0.0;   // the margin of the squared cone test
    double cone = 0.0;
    double strength = 0.0;
    // The others' positions, count of them; the arrays must hold count rounded up to a
    // multiple of kSightLanePad (what lies beyond count is worked out and ignored).
    std::size_t count = 0;
    const double* xs = nullptr;
    const double* ys = nullptr;
    // Per position: kSightClose and kSightPush bits, and the push where kSightPush is set.
    std::uint8_t* kinds = nullptr;
    double* pushX = nullptr;
    double* pushY = nullptr;
};

inline constexpr std::size_t kSightLanePad = 4;
inline constexpr std::uint8_t kSightClose = 1;  // within the slowing range
inline constexpr std::uint8_t kSightPush = 2;   // in the sight sector: pushes if in view

// The instruction sets a build may choose from at run time.
enum class SightLanes : std::uint8_t { kScalar, kSse2, kAvx2 };

// Whether this build and this processor have the variant; the scalar loop is always there.
bool sightLanesAvailable(SightLanes lanes);
// The widest variant available, found once.
SightLanes widestSightLanes();
// "scalar", "sse2", "avx2".
const char* sightLanesName(SightLanes lanes);
// Works the job out with the given variant, which must be available.
void runSightLanes(SightLanes lanes, const SightLaneJob& job);

// The one-at-a-time loop: the reference every variant is compared with.
void sightLanesScalar(const SightLaneJob& job);
void sightLanesSse2(const SightLaneJob& job);
void sightLanesAvx2(const SightLaneJob& job);

}  // namespace vostrel
