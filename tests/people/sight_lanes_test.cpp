// Every instruction set's lanes against the one-at-a-time loop, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "people/sight_lanes.hpp"

namespace vostrel::test {
namespace {

// Compares doubles by their bit patterns, so -0.0 and +0.0 count as different and two NaNs with
// the same bits count as equal; plain == does neither.
std::uint64_t raw(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

// Offsets on the range circles and the cone's edges, at the person itself, negative zeros,
// NaN, infinities and tiny ones, among plain random ones; headings of length 1, 0 and odd.
TEST(SightLanes, EveryVariantMatchesTheScalarLoop) {
    std::mt19937_64 g(5);
    // The top 53 bits of each 64-bit draw, scaled by 2^-53, give a fraction in [0, 1), which is
    // then stretched to [lo, hi). The fixed seed 5 lets a failing case number be replayed.
    const auto u = [&](double lo, double hi) { return lo + (hi - lo) * ((g() >> 11) * 0x1p-53); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<SightLanes> variants;
    // Only the variants this machine can run are compared with the scalar reference; the scalar
    // loop and the widest variant must always be available.
    for (const SightLanes lanes : {SightLanes::kSse2, SightLanes::kAvx2})
        if (sightLanesAvailable(lanes)) variants.push_back(lanes);
    ASSERT_TRUE(sightLanesAvailable(SightLanes::kScalar));
    ASSERT_TRUE(sightLanesAvailable(widestSightLanes()));
    std::vector<double> xs, ys, px0, py0, px1, py1;
    std::vector<std::uint8_t> k0, k1;
    int pushes = 0, close = 0;
    for (int c = 0; c < 20000; ++c) {
        SightLaneJob job;
        job.x = u(-50, 50);
        job.y = u(-50, 50);
        const double angle = u(0, 2 * std::numbers::pi);
        const double headings[][2] = {{std::cos(angle), std::sin(angle)},
                                      {0.0, 0.0},
                                      {1.0, 0.0},
                                      {-0.0, -1.0},
                                      {0.6, 0.8},
                                      {1e-300, 0.0}};
        // Half the cases (c % 10 below 5) use the random unit heading; the rest index the table by
        // c % 6. For example, c = 7 gives 7 % 6 = 1, the zero heading, and c = 12 gives 12 % 10 =
        // 2, the random one.
        const auto& h = headings[c % 10 < 5 ? 0 : c % 6];
        job.headingX = h[0];
        job.headingY = h[1];
        job.closeRange = 2.0;
        job.sightRange = 7.5;
        // Both limits are the squared ranges raised by a relative 1e-9, while coneSquared is 0.5
        // squared. Every variant gets this same job.
        job.closeLimit = 2.0 * 2.0 * (1.0 + 1e-9);
        job.sightLimit = 7.5 * 7.5 * (1.0 + 1e-9);
        job.cone = 0.5;
        job.coneSquared = 0.25;
        job.coneShrink = 1.0 - 1e-9;
        job.strength = 0.6;
        const std::size_t n = g() % 41;
        // Rounds n up to a multiple of kSightLanePad, so n = 0 stays 0. The padding slots hold the
        // person's own position.
        const std::size_t padded = (n + kSightLanePad - 1) / kSightLanePad * kSightLanePad;
        xs.assign(padded, job.x);
        ys.assign(padded, job.y);
        for (std::size_t i = 0; i < n; ++i) {
            // The radius is one of six choices: exactly the sight range, exactly the close range,
            // zero, a random span up to 9, a random span up to 3, or the tiny 1e-160.
            const double r = std::array{7.5, 2.0, 0.0, u(0, 9), u(0, 3), 1e-160}[g() % 6];
            double a = u(-std::numbers::pi, std::numbers::pi);
            // Half the points sit exactly ±π/3 off the heading, whose cosine is 0.5, the job's
            // cone value.
            if (g() % 2 == 0)
                a = std::atan2(job.headingY, job.headingX) +
                    (g() % 2 ? 1 : -1) * std::numbers::pi / 3;
            xs[i] = job.x + r * std::cos(a);
            ys[i] = job.y + r * std::sin(a);
            // Each of the four odd patterns hits about one item in 64: a negative-zero x, a NaN x,
            // an infinite y, or a point exactly at the person.
            const auto odd = g() % 64;
            if (odd == 0) xs[i] = -0.0;
            if (odd == 1) xs[i] = nan;
            if (odd == 2) ys[i] = inf;
            if (odd == 3) xs[i] = job.x, ys[i] = job.y;
        }
        job.count = n;
        job.xs = xs.data();
        job.ys = ys.data();
        // Buffers filled with different garbage, so that a lane left unwritten shows.
        const auto into = [&](std::vector<std::uint8_t>& k, std::vector<double>& px,
                              std::vector<double>& py, std::uint8_t garbage) {
            k.assign(padded, garbage);
            px.assign(padded, garbage);
            py.assign(padded, garbage);
            job.kinds = k.data();
            job.pushX = px.data();
            job.pushY = py.data();
        };
        // The reference fills its outputs with 0xAA (170.0 as a double) and each variant with 0x55
        // (85.0), so any slot a variant skips disagrees with the reference.
        into(k0, px0, py0, 0xAA);
        sightLanesScalar(job);
        for (std::size_t i = 0; i < n; ++i) {
            pushes += (k0[i] & kSightPush) != 0;
            close += (k0[i] & kSightClose) != 0;
        }
        for (const SightLanes lanes : variants) {
            into(k1, px1, py1, 0x55);
            runSightLanes(lanes, job);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(k1[i], k0[i]) << sightLanesName(lanes) << " case " << c << " item " << i;
                // Push components are compared only where the reference sets kSightPush; elsewhere
                // their contents are not checked.
                if ((k0[i] & kSightPush) == 0) continue;
                ASSERT_EQ(raw(px1[i]), raw(px0[i])) << sightLanesName(lanes) << " case " << c;
                ASSERT_EQ(raw(py1[i]), raw(py0[i])) << sightLanesName(lanes) << " case " << c;
            }
        }
    }
    // The cases reach both outcomes often.
    EXPECT_GT(pushes, 20000);
    // With n averaging 20 over 20000 cases, about 400000 items are classified, so each threshold
    // asks for roughly one item in twenty.
    EXPECT_GT(close, 20000);
}

}  // namespace
}  // namespace vostrel::test
