"""Plane geometry for the measurements: crossings, distances, the reference curve."""

import math

# Weidmann's fundamental diagram
V0, GAMMA, RHO_MAX = 1.34, 1.913, 5.4


def weidmann_speed(density):
    """Walking speed in m/s at a density in persons/m^2; 0 at and beyond RHO_MAX."""
    if density >= RHO_MAX:
        return 0.0
    return V0 * (1.0 - math.exp(-GAMMA * (1.0 / density - 1.0 / RHO_MAX)))


def _cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def crossing(p, q, a, b):
    """Where the move p -> q passes the segment a-b: the fraction of the move, or None. Each
    segment's ends must lie strictly on opposite sides of the other's line."""
    d1, d2 = _cross(a, b, p), _cross(a, b, q)
    d3, d4 = _cross(p, q, a), _cross(p, q, b)
    if d1 * d2 < 0 and d3 * d4 < 0:
        return d1 / (d1 - d2)
    return None


def distance_to_segment(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy)
                                              / length2))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def mean_sd(values):
    """Mean and sample standard deviation (0 for a single value); (None, None) for none."""
    values = [v for v in values if v is not None]
    if not values:
        return None, None
    m = sum(values) / len(values)
    if len(values) < 2:
        return m, 0.0
    return m, math.sqrt(sum((v - m) ** 2 for v in values) / (len(values) - 1))
