/*
 * The one-at-a-time sight-lane loop, and the run-time choice between it and the SSE2 and AVX2
 * variants. widestSightLanes() picks the widest variant that sightLanesAvailable() reports, and
 * runSightLanes() sends a job to whichever variant it is given. Builds without the x86 variants
 * forward those two names to the scalar loop, so every enum value still runs.
 */
#include "people/sight_lanes.hpp"

#include <cmath>

namespace vostrel {

void sightLanesScalar(const SightLaneJob& job) {
    for (std::size_t k = 0; k < job.count; ++k) {
        const double wx = job.xs[k] - job.x;
        const double wy = job.ys[k] - job.y;
        const double r2 = wx * wx + wy * wy;
        const double d = std::sqrt(r2);
        std::uint8_t kind = 0;
        // A NaN r2 passes the squared test but fails d <= closeRange, so it is never close.
        if (!(r2 > job.closeLimit) && d <= job.closeRange) kind |= kSightClose;
        const double along = job.headingX * wx + job.headingY * wy;
        // Cheap squared tests reject offsets surely out of sight before any square-root
        // comparison; along <= 0 rejects anyone behind or beside.
        const bool outside = r2 > job.sightLimit || along <= 0.0 ||
                             along * along < job.coneSquared * r2 * job.coneShrink;
        // d != 0 keeps padding lanes, which sit on the person's own spot, from dividing by zero.
        if (!outside && d <= job.sightRange && d != 0.0) {
            const double ux = wx / d, uy = wy / d;
            const double c = job.headingX * ux + job.headingY * uy;
            if (c >= job.cone) {
                kind |= kSightPush;
                const double dd = d * d;
                // Length c*strength/d², pointing away from the other: with d = 2, c = 1 and
                // strength 0.6 it is 0.15.
                job.pushX[k] = -ux * c * job.strength / dd;
                job.pushY[k] = -uy * c * job.strength / dd;
            }
        }
        // kinds is written for every k, but pushX and pushY only where kSightPush is set.
        job.kinds[k] = kind;
    }
}

#if !VOSTREL_SIGHT_LANES_X86
// Without the x86 variants only the scalar loop is ever chosen.
void sightLanesSse2(const SightLaneJob& job) {
    sightLanesScalar(job);
}
void sightLanesAvx2(const SightLaneJob& job) {
    sightLanesScalar(job);
}
#endif

bool sightLanesAvailable(SightLanes lanes) {
    switch (lanes) {
        case SightLanes::kScalar:
            return true;
#if VOSTREL_SIGHT_LANES_X86
        case SightLanes::kSse2:
            return true;  // part of x86-64
        case SightLanes::kAvx2:
            return __builtin_cpu_supports("avx2");
#endif
        default:
            return false;
    }
}

SightLanes widestSightLanes() {
    // A function-local static is initialised once, even with several threads.
    static const SightLanes widest = sightLanesAvailable(SightLanes::kAvx2)   ? SightLanes::kAvx2
                                     : sightLanesAvailable(SightLanes::kSse2) ? SightLanes::kSse2
                                                                              : SightLanes::kScalar;
    return widest;
}

const char* sightLanesName(SightLanes lanes) {
    switch (lanes) {
        case SightLanes::kSse2:
            return "sse2";
        case SightLanes::kAvx2:
            return "avx2";
        default:
            return "scalar";
    }
}

void runSightLanes(SightLanes lanes, const SightLaneJob& job) {
    switch (lanes) {
        case SightLanes::kSse2:
            sightLanesSse2(job);
            return;
        case SightLanes::kAvx2:
            sightLanesAvx2(job);
            return;
        default:
            sightLanesScalar(job);
    }
}

}  // namespace vostrel
