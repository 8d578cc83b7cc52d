#pragma once

// The lanes' loop, written once over a vector type; included only by the variants' files,
// each compiled for its own instruction set. Everything here is internal to that file.
#include <immintrin.h>

#include "people/sight_lanes.hpp"

namespace vostrel {
namespace {

// One step of lanes: load, arithmetic and comparisons of V::kWidth doubles at once. Each
// operation rounds as its scalar counterpart does (IEEE add, multiply, divide, square root).
template <class V>
void sightLanesOver(const SightLaneJob& job) {
    using T = typename V::Type;
    const T px = V::set(job.x), py = V::set(job.y);
    const T hx = V::set(job.headingX), hy = V::set(job.headingY);
    const T closeLimit = V::set(job.closeLimit), sightLimit = V::set(job.sightLimit);
    const T closeRange = V::set(job.closeRange), sightRange = V::set(job.sightRange);
    const T coneSquared = V::set(job.coneSquared), coneShrink = V::set(job.coneShrink);
    const T cone = V::set(job.cone), strength = V::set(job.strength);
    const T zero = V::set(0.0);
    for (std::size_t k = 0; k < job.count; k += V::kWidth) {
        const T wx = V::sub(V::load(job.xs + k), px);
        const T wy = V::sub(V::load(job.ys + k), py);
        const T r2 = V::add(V::mul(wx, wx), V::mul(wy, wy));
        const T d = V::sqrt(r2);
        // Within the slowing range: not surely beyond it, and the length no more than it.
        const T close = V::andNot(V::gt(r2, closeLimit), V::le(d, closeRange));
        // Surely out of sight: beyond its range, or outside its cone.
        const T along = V::add(V::mul(hx, wx), V::mul(hy, wy));
        const T outside =
            V::orOf(V::orOf(V::gt(r2, sightLimit), V::le(along, zero)),
                    V::lt(V::mul(along, along), V::mul(V::mul(coneSquared, r2), coneShrink)));
        // The push: none at the same spot, beyond the range or outside the cone.
        const T ux = V::div(wx, d), uy = V::div(wy, d);
        const T c = V::add(V::mul(hx, ux), V::mul(hy, uy));
        const T inRange = V::andNot(V::eq(d, zero), V::le(d, sightRange));
        const T push = V::andNot(outside, V::andOf(inRange, V::ge(c, cone)));
        const T dd = V::mul(d, d);
        V::store(job.pushX + k, V::div(V::mul(V::mul(V::neg(ux), c), strength), dd));
        V::store(job.pushY + k, V::div(V::mul(V::mul(V::neg(uy), c), strength), dd));
        const int closeBits = V::bits(close), pushBits = V::bits(push);
        for (int l = 0; l < V::kWidth; ++l)
            job.kinds[k + static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(
                ((closeBits >> l) & 1) * kSightClose | ((pushBits >> l) & 1) * kSightPush);
    }
}

}  // namespace
}  // namespace vostrel
