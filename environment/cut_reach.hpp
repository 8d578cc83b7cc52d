#pragma once

#include <cstddef>
#include <vector>

#include "environment/network_graph.hpp"
#include "environment/segment.hpp"
#include "environment/uniform_grid.hpp"

namespace vostrel {

// Which walls a cut from a vertex can reach at all, so that the cut search tests a few walls
// per vertex instead of every wall of the floor.
//
// Walls that run exactly along an axis shade the walls of that axis behind them. A cut from
// vertex q to such a wall is perpendicular to it, so it runs along the other axis, and beyond
// a wall of the same axis that covers q's place along it (with room to spare) every cut
// either crosses that wall or, where it ends at a corner rather than a foot, leans so far that
// the perpendicular test refuses it. A vertex straight in line with q shades the same way: a
// cut that passes it has a vertex on it, one that leans past it is refused. The margins keep
// these conclusions clear of rounding, so a wall left out here is one the full tests would
// have refused too; walls the argument cannot cover (oblique, short, out of range) are always
// handed back.
class CutReach {
  public:
    // walls as loaded; vertices of the graph at the time of the cut search.
    CutReach(const std::vector<Segment>& walls, const std::vector<NetworkVertex>& vertices,
             double cellSize);

    // The indices, ascending, of every wall a cut from q may reach.
    void reachable(Vec2 q, std::vector<std::size_t>& out) const;

  private:
    // The walls along one axis: `along` is the coordinate they run along, `depth` the other.
    struct Axis {
        int along = 0;  // 0: x, 1: y
        std::vector<std::size_t> walls;
        std::vector<double> lo, hi, depth;              // per entry of walls
        std::vector<std::pair<double, double>> points;  // vertices as (along, depth), sorted
        UniformGrid grid;                               // boxes of walls, by entry
        double minDepth = 0.0, maxDepth = 0.0;
    };

    static double coordinate(Vec2 p, int axis) { return axis == 0 ? p.x : p.y; }
    double nearestShade(const Axis& a, double qa, double qd, int side) const;
    void collect(const Axis& a, Vec2 q, std::vector<std::size_t>& out) const;

    std::vector<std::size_t> always_;  // walls no shading argument covers
    Axis axes_[2];
    bool enabled_ = false;
    double stab_ = 0.0;  // how far a shading wall must reach beyond q on both sides
    double gap_ = 0.0;   // the least depth between q, the shade and a shaded wall
};

}  // namespace vostrel
