#!/usr/bin/env python3
"""Runs the station sample with a robot that drives a slow circle and prints the run's
metrics (the keys of vostrel-sim --metrics) as JSON."""
import argparse
import json
import pathlib

import vostrel


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("field", nargs="?", help="environment file (default: the station sample)",
                        default=str(pathlib.Path(__file__).resolve().parent.parent / "station.txt"))
    parser.add_argument("--cycles", type=int, default=300, help="cycles of 100 ms (default 300)")
    parser.add_argument("--seed", type=int, default=7, help="random seed (default 7)")
    args = parser.parse_args()
    sim = vostrel.Simulation(args.field, seed=args.seed,
                             settings={"robot_init_x": 20.0, "robot_init_y": 3.0})
    for _ in range(args.cycles):
        sim.step(0.4, 0.2)
    metrics = sim.metrics()
    print(json.dumps(metrics, indent=2))
    print(f"closest approach to a person: {metrics['closest_approach_m']} m")


if __name__ == "__main__":
    main()
