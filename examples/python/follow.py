#!/usr/bin/env python3
"""Follows the tracked person on the station sample: turn toward them, keep about 1 m."""
import argparse, math, pathlib
import vostrel

here = pathlib.Path(__file__).resolve().parent
p = argparse.ArgumentParser(description=__doc__)
p.add_argument("--field", default=str(here.parent / "station.txt"), help="environment file")
p.add_argument("--seed", type=int, default=7, help="random seed (default 7)")
p.add_argument("--cycles", type=int, default=600, help="cycles of 100 ms (default 600)")
a = p.parse_args()
sim = vostrel.Simulation(a.field, seed=a.seed, settings={"robot_init_x": 20.0, "robot_init_y": 3.0,
                         "robot_init_heading": 270.0, "simulate_skip": 2})
obs = sim.observe()
for _ in range(a.cycles):
    vx = va = 0.0
    if obs.followed >= 0:
        x, y = obs.people[obs.followed, :2]
        bearing, gap = math.atan2(y, x), max(0.0, math.hypot(x, y) - 1.0)
        va = max(-1.0, min(1.0, 1.5 * bearing))
        # Forward only toward a person ahead; one behind is met by turning on the spot.
        if abs(bearing) < math.pi / 2:
            vx = min(1.3, 0.5 * gap)
    obs = sim.step(vx, va)
print({k: v for k, v in sim.metrics()["followed_person"].items()})
