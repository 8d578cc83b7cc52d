#!/usr/bin/env python3
"""Benchmarks of the Python module on the station sample (display off).

1. Python's overhead per step: Simulation.step in a Python loop against the same cycles run
   inside the module without observations (same seed, same commands: the very same work).
2. VectorSimulation(N) against the same N worlds as Simulations stepped one after another:
   world cycles per second of each, and their ratio.
3. Resident memory (peak and current) of a process holding 1, 8 and 64 worlds after some cycles.

Each figure is the best of --repeat runs (the machine may be shared). Run with the build's
package on the path: PYTHONPATH=build/python /usr/bin/python3 bench/python/bench_python.py
"""

import argparse
import os
import pathlib
import resource
import subprocess
import sys
import time

import numpy as np

import vostrel

HERE = pathlib.Path(__file__).resolve().parent
STATION = HERE.parents[1] / "examples" / "station.txt"
SETTINGS = {"robot_init_x": 20.0, "robot_init_y": 3.0, "robot_init_heading": 270.0,
            "simulate_skip": 2}


def overhead(field, cycles, repeat):
    best_py = best_native = float("inf")
    for _ in range(repeat):
        sim = vostrel.Simulation(field, seed=7, settings=SETTINGS)
        start = time.perf_counter()
        for _ in range(cycles):
            sim.step(0.3, 0.1)
        best_py = min(best_py, (time.perf_counter() - start) / cycles)
        sim.reset(seed=7)
        start = time.perf_counter()
        sim._run_cycles(cycles, 0.3, 0.1)
        best_native = min(best_native, (time.perf_counter() - start) / cycles)
    # What the binding adds without the cycle's noise: the call and the observation's copies.
    sim = vostrel.Simulation(field, seed=7, settings=SETTINGS)
    sim._run_cycles(100, 0.3, 0.1)
    best_observe = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(cycles):
            sim.observe()
        best_observe = min(best_observe, (time.perf_counter() - start) / cycles)
    return best_py, best_native, best_observe


def vector_speed(field, n, cycles, repeat, rng, threads=None):
    """World cycles per second of the vector and of the worlds one after another (each of
    those with `threads` for its own crowd work)."""
    actions = [rng.uniform([-0.2, -1.0], [1.0, 1.0], size=(n, 2)) for _ in range(cycles)]
    best_vec = best_seq = 0.0
    for _ in range(repeat):
        vec = vostrel.VectorSimulation(n, field, seeds=1, settings=SETTINGS)
        start = time.perf_counter()
        for a in actions:
            vec.step(a)
        best_vec = max(best_vec, n * cycles / (time.perf_counter() - start))
        del vec
        sims = [vostrel.Simulation(field, seed=1 + i, settings=SETTINGS, threads=threads)
                for i in range(n)]
        start = time.perf_counter()
        for a in actions:
            for i, sim in enumerate(sims):
                sim.step(a[i, 0], a[i, 1])
        best_seq = max(best_seq, n * cycles / (time.perf_counter() - start))
        del sims
    return best_vec, best_seq


def memory_child(field, n, cycles):
    vec = vostrel.VectorSimulation(n, field, seeds=1, settings=SETTINGS)
    for _ in range(cycles):
        vec.step(np.tile([0.3, 0.1], (n, 1)))
    with open("/proc/self/status") as status:
        current = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(current, peak)


def memory(field, n, cycles):
    out = subprocess.run([sys.executable, __file__, "--memory-child", str(n), "--field", field,
                          "--cycles", str(cycles)], check=True, capture_output=True, text=True)
    current, peak = map(int, out.stdout.split())
    return current / 1024, peak / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--field", default=str(STATION), help="environment file (station sample)")
    parser.add_argument("--cycles", type=int, default=600, help="cycles per measurement (600)")
    parser.add_argument("--repeat", type=int, default=3, help="runs per figure, best kept (3)")
    parser.add_argument("--worlds", type=int, default=8, help="worlds of the vector (8)")
    parser.add_argument("--skip-memory", action="store_true", help="leave out the memory figures")
    parser.add_argument("--skip-overhead", action="store_true", help="leave out the step overhead")
    parser.add_argument("--memory-child", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_child:
        memory_child(args.field, args.memory_child, args.cycles)
        return
    print(f"load average {os.getloadavg()[0]:.2f}, {os.cpu_count()} cores", flush=True)
    if not args.skip_overhead:
        py, native, observe = overhead(args.field, args.cycles, args.repeat)
        print(f"step from Python {py * 1e6:.1f} us, cycle alone {native * 1e6:.1f} us: "
              f"overhead {(py - native) * 1e6:.1f} us per step; observe() alone "
              f"{observe * 1e6:.2f} us", flush=True)
    for threads, label in ((None, "each on all cores"), (1, "each on one thread")):
        vec, seq = vector_speed(args.field, args.worlds, args.cycles // 2, args.repeat,
                                np.random.default_rng(1), threads)
        print(f"VectorSimulation({args.worlds}) {vec:.0f} world cycles/s, one after another "
              f"({label}) {seq:.0f}: {vec / seq:.2f}x", flush=True)
    if not args.skip_memory:
        for n in (1, 8, 64):
            current, peak = memory(args.field, n, 50)
            print(f"{n:3d} worlds: RSS {current:.0f} MiB, peak {peak:.0f} MiB", flush=True)
    print(f"load average {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
