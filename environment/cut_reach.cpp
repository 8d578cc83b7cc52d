#include "environment/cut_reach.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vostrel {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Beyond this size of coordinates the rounding margins below no longer hold; such floors get
// every wall tested.
constexpr double kLargestScale = 1e6;
// Shorter axis walls are always tested: the argument needs a cut to a wall's corner that
// misses a shade to lean by more than the perpendicular tolerance over the wall's length.
constexpr double kShortest = 0.5;
// How far past the walls' ends along the axis a vertex is sure to be beyond them for the cut
// search (a foot outside by more than rounding), whatever the wall's length above kShortest.
constexpr double kBeyondEnds = 1e-5;
constexpr int kMaxCellsPerAxis = 1024;

bool finite(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

Box boxAcross(int along, double a0, double a1, double d0, double d1) {
    return along == 0 ? Box{a0, d0, a1, d1} : Box{d0, a0, d1, a1};
}

}  // namespace

CutReach::CutReach(const std::vector<Segment>& walls, const std::vector<NetworkVertex>& vertices,
                   double cellSize) {
    double scale = 1.0;
    for (const Segment& w : walls)
        if (finite(w.origin) && finite(w.end()))
            scale = std::max({scale, std::abs(w.origin.x), std::abs(w.origin.y),
                              std::abs(w.end().x), std::abs(w.end().y)});
    for (const NetworkVertex& v : vertices)
        if (finite(v.point())) scale = std::max({scale, std::abs(v.x), std::abs(v.y)});
    enabled_ = scale <= kLargestScale;
    stab_ = 1e-4;
    gap_ = 1e-9 * scale;
    if (!enabled_) {
        always_.resize(walls.size());
        std::iota(always_.begin(), always_.end(), std::size_t{0});
        return;
    }

    for (int along = 0; along < 2; ++along) axes_[along].along = along;
    for (std::size_t w = 0; w < walls.size(); ++w) {
        const Segment& s = walls[w];
        const Vec2 end = s.end();
        int along = -1;
        if (finite(s.origin) && finite(end)) {
            if (s.direction.y == 0.0 && std::abs(s.direction.x) >= kShortest) along = 0;
            if (s.direction.x == 0.0 && std::abs(s.direction.y) >= kShortest) along = 1;
        }
        if (along < 0) {
            always_.push_back(w);
            continue;
        }
        Axis& a = axes_[along];
        a.walls.push_back(w);
        a.lo.push_back(std::min(coordinate(s.origin, along), coordinate(end, along)));
        a.hi.push_back(std::max(coordinate(s.origin, along), coordinate(end, along)));
        a.depth.push_back(coordinate(s.origin, 1 - along));
    }
    for (Axis& a : axes_) {
        std::vector<Box> boxes;
        for (std::size_t i = 0; i < a.walls.size(); ++i)
            boxes.push_back(boxAcross(a.along, a.lo[i], a.hi[i], a.depth[i], a.depth[i]));
        a.grid.build(boxes, cellSize, kMaxCellsPerAxis);
        if (!a.walls.empty()) {
            const auto [lo, hi] = std::minmax_element(a.depth.begin(), a.depth.end());
            a.minDepth = *lo;
            a.maxDepth = *hi;
        }
        for (const NetworkVertex& v : vertices)
            if (finite(v.point()))
                a.points.emplace_back(coordinate(v.point(), a.along),
                                      coordinate(v.point(), 1 - a.along));
        std::sort(a.points.begin(), a.points.end());
    }
}

double CutReach::nearestShade(const Axis& a, double qa, double qd, int side) const {
    const auto beyond = [&](double d) { return side > 0 ? d - qd > gap_ : qd - d > gap_; };
    // A vertex exactly in line with q.
    double shade = side > 0 ? kInfinity : -kInfinity;
    const auto line =
        std::equal_range(a.points.begin(), a.points.end(), std::pair{qa, 0.0},
                         [](const auto& p, const auto& r) { return p.first < r.first; });
    if (side > 0) {
        for (auto it = std::upper_bound(line.first, line.second, std::pair{qa, qd});
             it != line.second; ++it)
            if (beyond(it->second)) {
                shade = it->second;
                break;
            }
    } else {
        for (auto it = std::lower_bound(line.first, line.second, std::pair{qa, qd});
             it != line.first;) {
            --it;
            if (beyond(it->second)) {
                shade = it->second;
                break;
            }
        }
    }

    // A wall across q's place, nearer than that vertex: look ever further out.
    const double edge = side > 0 ? std::min(shade, a.maxDepth) : std::max(shade, a.minDepth);
    double reach = a.grid.cellCount() > 0 ? 1.0 : 0.0;
    for (bool last = false; !last && a.grid.cellCount() > 0; reach *= 2.0) {
        double far = qd + side * reach;
        last = side > 0 ? far >= edge : far <= edge;
        if (last) far = edge;
        bool found = false;
        a.grid.query(boxAcross(a.along, qa, qa, std::min(qd, far), std::max(qd, far)),
                     [&](std::uint32_t i) {
                         if (a.lo[i] < qa - stab_ && a.hi[i] > qa + stab_ && beyond(a.depth[i]) &&
                             (side > 0 ? a.depth[i] < shade : a.depth[i] > shade)) {
                             shade = a.depth[i];
                             found = true;
                         }
                     });
        if (found) break;
    }
    return shade;
}

void CutReach::collect(const Axis& a, Vec2 q, std::vector<std::size_t>& out) const {
    if (a.walls.empty()) return;
    const double qa = coordinate(q, a.along);
    const double qd = coordinate(q, 1 - a.along);
    const double up = nearestShade(a, qa, qd, 1);
    const double down = nearestShade(a, qa, qd, -1);
    const double d0 = std::max(down - 2.0 * gap_, a.minDepth);
    const double d1 = std::min(up + 2.0 * gap_, a.maxDepth);
    if (d0 > d1) return;
    a.grid.query(boxAcross(a.along, qa - kBeyondEnds, qa + kBeyondEnds, d0, d1),
                 [&](std::uint32_t i) {
                     // Shaded: behind the nearest shade on its side by more than the gap.
                     if (a.depth[i] - up > gap_ || down - a.depth[i] > gap_) return;
                     out.push_back(a.walls[i]);
                 });
}

void CutReach::reachable(Vec2 q, std::vector<std::size_t>& out) const {
    out = always_;
    if (!enabled_ || !finite(q)) {
        out.resize(always_.size() + axes_[0].walls.size() + axes_[1].walls.size());
        std::iota(out.begin(), out.end(), std::size_t{0});
        return;
    }
    for (const Axis& a : axes_) collect(a, q, out);
    std::sort(out.begin(), out.end());
}

}  // namespace vostrel
