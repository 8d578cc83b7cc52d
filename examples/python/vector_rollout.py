#!/usr/bin/env python3
"""Steps several worlds of the station sample at once with random commands and prints the
cycles per second and how many persons each world holds at the end."""
import argparse
import pathlib
import time

import numpy as np

import vostrel

here = pathlib.Path(__file__).resolve().parent
parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--field", default=str(here.parent / "station.txt"), help="environment file")
parser.add_argument("--worlds", type=int, default=8, help="worlds stepped together (default 8)")
parser.add_argument("--cycles", type=int, default=300, help="cycles per world (default 300)")
parser.add_argument("--seed", type=int, default=1, help="world i gets seed + i (default 1)")
args = parser.parse_args()

worlds = vostrel.VectorSimulation(args.worlds, args.field, seeds=args.seed,
                                  settings={"robot_init_x": 20.0, "robot_init_y": 3.0})
rng = np.random.default_rng(args.seed)
start = time.perf_counter()
for _ in range(args.cycles):
    actions = rng.uniform([-0.2, -1.0], [1.0, 1.0], size=(args.worlds, 2))
    obs = worlds.step(actions)
seconds = time.perf_counter() - start
print(f"{args.worlds * args.cycles / seconds:.0f} world cycles per second")
print("persons per world:", obs.mask.sum(axis=1).tolist())
print("nearest reading per world [m]:", np.round(obs.scan.min(axis=1), 2).tolist())
