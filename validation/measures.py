"""What each case measures in one run. Every function takes the path of vostrel-sim, a work
folder and a seed, writes its floor, runs it and returns plain figures (JSON-ready)."""

import os

import cases
import runs
from cases import STEP
from geometry import crossing, distance_to_segment

RATE_SD = 0.0  # RiMEA 1 asks for one walking speed: no spread of the walking rate
CYCLE_CAP = None  # the smoke test's limit on every run's cycles


def _cycles(n):
    return n if CYCLE_CAP is None else min(n, CYCLE_CAP)


def _field(floor, work, tag=""):
    path = os.path.join(work, f"{floor.name}{tag}.txt")
    floor.write(path)
    return path


def crossing_time(track, floor, a, b):
    """Crowd time at which a track first passes the line a-b (floor's own frame), between the
    cycle outputs; None when it never does."""
    prev = None
    for k, (x, y, _, _) in enumerate(track.states):
        here = floor.to_base(x, y)
        if prev is not None:
            f = crossing(prev, here, a, b)
            if f is not None:
                return (track.first + k - 1 + f) * STEP
        prev = here
    return None


def evacuation_time(counts):
    """Crowd time when the floor is empty (everybody entered at time 0), None if never."""
    for cycle, n in enumerate(counts, start=1):
        if n == 0:
            return round(cycle * STEP, 1)
    return None


THROUGH_WALL = "wall"
NEAR_EXIT = 1.0  # m: a person last seen farther than this from every exit line left elsewhere


def exit_used(track, floor):
    """The index of the exit line a person left by: the nearest to its last position. None
    while it stays; THROUGH_WALL when it was last seen away from every exit, that is, it
    walked through a wall and out of the environment's extent."""
    if track.gone is None:
        return None
    x, y, _, _ = track.states[-1]
    at = floor.to_base(x, y)
    dists = [distance_to_segment(at, a, b) for _, a, b in _base_exits(floor)]
    if min(dists) > NEAR_EXIT:
        return THROUGH_WALL
    return dists.index(min(dists))


def _base_exits(floor):
    return [(i, floor.to_base(*a), floor.to_base(*b)) for i, a, b in floor.exits]


def _base_walls(floor):
    return [(floor.to_base(*a), floor.to_base(*b)) for a, b in floor.walls]


def rimea1(sim, work, seed, angle=0.0, rate_sd=RATE_SD):
    floor = cases.rimea1_corridor(angle)
    settings = {"walkingrate_mean": 1.33, "walkingrate_std_deviation": rate_sd}
    fr = runs.frames(sim, _field(floor, work, f"-{angle:g}-{seed}"), _cycles(400), seed,
                    settings)
    (track,) = runs.tracks(fr)
    t = crossing_time(track, floor, (41.0, 0.0), (41.0, 2.0))
    # the steady speed: the median of the person's speeds over the run
    speeds = sorted((vx * vx + vy * vy) ** 0.5 for _, _, vx, vy in track.states)
    return {"time": t, "speed": speeds[len(speeds) // 2]}


def rimea4(sim, work, seed, density, warm, measure):
    floor = cases.rimea4_loop(density)
    n = len(floor.starts)
    fr = runs.frames(sim, _field(floor, work, f"-{density:g}-{seed}"), warm + measure, seed)
    x0, x1 = cases.LOOP_MEASURE_X
    w, H = cases.LOOP_WIDTH, cases.LOOP_HEIGHT
    area = 2 * (x1 - x0) * w
    count = speed_sum = 0
    strayed = 0
    for persons in fr[warm:]:
        for x, y, vx, vy in persons:
            bx, by = floor.to_base(x, y)
            if x0 <= bx <= x1 and 0.0 <= by <= w:
                count += 1
                speed_sum += vx  # the bottom leg runs east
            elif x0 <= bx <= x1 and H - w <= by <= H:
                count += 1
                speed_sum -= vx  # the top leg runs west
    for x, y, _, _ in fr[-1]:
        bx, by = floor.to_base(x, y)
        inside = 0 <= bx <= cases.LOOP_LENGTH and 0 <= by <= H
        in_block = w < bx < cases.LOOP_LENGTH - w and w < by < H - w
        strayed += not inside or in_block
    density_seen = count / (area * measure)
    speed = speed_sum / count if count else 0.0
    return {"persons": n, "held": floor.density, "density": density_seen, "speed": speed,
            "flow": density_seen * speed, "population_kept": all(len(p) == n for p in fr),
            "strayed": strayed}


def rimea6(sim, work, seed):
    floor = cases.rimea6_corner()
    fr = runs.frames(sim, _field(floor, work, f"-{seed}"), _cycles(600), seed)
    walls = floor.walls
    crossed, nearest = 0, float("inf")
    paths = []
    for t in runs.tracks(fr):
        paths.append([(round(x, 2), round(y, 2)) for x, y, _, _ in t.states[::5]])
        hit = False
        for (x0, y0, _, _), (x1, y1, _, _) in zip(t.states, t.states[1:]):
            if any(crossing((x0, y0), (x1, y1), a, b) is not None for a, b in walls):
                hit = True
        for x, y, _, _ in t.states:
            nearest = min(nearest, min(distance_to_segment((x, y), a, b) for a, b in walls))
        crossed += hit
    return {"persons": len(floor.starts), "crossed": crossed, "nearest_wall": nearest,
            "time": evacuation_time([len(p) for p in fr]), "paths": paths,
            "walls": floor.walls}


def rimea9(sim, work, seed, exits, window):
    """Counts from the cycle in which everybody entered, for `window` cycles. Without the
    warm-up: the run steps through the empty floor until everybody enters, after 599.55 s,
    and has as long again before the next arrivals."""
    floor = cases.rimea9_room(exits)
    empty = round(floor.sync / STEP)  # cycles of empty floor before the entry
    window = _cycles(min(window, empty - 5))
    counts = runs.person_counts(sim, _field(floor, work, f"-{seed}"), empty + window + 2, seed,
                                {"simulate_skip": 0})
    entry = next(k for k, n in enumerate(counts) if n > 0)
    counts = counts[entry + 1:entry + 1 + window]  # from 0.1 s after the entry, as elsewhere
    return {"time": evacuation_time(counts), "left": 1000 - counts[-1],
            "left at 60 s": 1000 - counts[599] if len(counts) >= 600 else None,
            "curve": counts[::10]}


def rimea10(sim, work, seed):
    floor = cases.rimea10_rooms()
    fr = runs.frames(sim, _field(floor, work, f"-{seed}"), _cycles(900), seed)
    right = wrong = stayed = walls = 0
    for t in runs.tracks(fr):
        bx, _ = floor.to_base(*t.states[0][:2])
        room = next(k for k, (x0, x1) in enumerate(cases.ROOMS10) if x0 <= bx < x1)
        used = exit_used(t, floor)
        if used is None:
            stayed += 1
        elif used == THROUGH_WALL:
            walls += 1
        elif used + 1 == cases.ASSIGNED10[room]:
            right += 1
        else:
            wrong += 1
    return {"assigned": right, "other": wrong, "stayed": stayed, "through walls": walls,
            "time": evacuation_time([len(p) for p in fr])}


def _exit_shares(floor, fr):
    """Persons out by each exit, persons still there, persons out through walls."""
    used = [exit_used(t, floor) for t in runs.tracks(fr)]
    return ([used.count(k) for k in range(len(floor.exits))], used.count(None),
            used.count(THROUGH_WALL))


def rimea11(sim, work, seed, cycles):
    floor = cases.rimea11_two_exits()
    fr = runs.frames(sim, _field(floor, work, f"-{seed}"), cycles, seed)
    (near, far), stayed, walls = _exit_shares(floor, fr)
    return {"near": near, "far": far, "stayed": stayed, "through walls": walls,
            "time": evacuation_time([len(p) for p in fr])}


DOOR_ZONE = 2.0  # m in front of a door's middle
SLOW = 0.5  # m/s: below this a person counts as held up


def rimea12(sim, work, seed, cycles):
    floor = cases.rimea12_bottlenecks()
    fr = runs.frames(sim, _field(floor, work, f"-{seed}"), cycles, seed)
    held = [0.0, 0.0]
    peak = [0, 0]
    for persons in fr:
        here = [0, 0]
        for x, y, vx, vy in persons:
            bx, by = floor.to_base(x, y)
            for k, (dx, dy) in enumerate(cases.DOORS12):
                if bx < dx and (bx - dx) ** 2 + (by - dy) ** 2 <= DOOR_ZONE ** 2:
                    here[k] += 1
                    if vx * vx + vy * vy < SLOW * SLOW:
                        held[k] += STEP
        peak = [max(p, h) for p, h in zip(peak, here)]
    return {"held": held, "peak": peak, "time": evacuation_time([len(p) for p in fr]),
            "left": len(floor.starts) - len(fr[-1])}


def rimea14(sim, work, seed, cycles):
    floor = cases.rimea14_routes()
    fr = runs.frames(sim, _field(floor, work, f"-{seed}"), cycles, seed)
    short = long_way = stayed = walls = 0
    for t in runs.tracks(fr):
        went_round = any(floor.to_base(x, y)[1] > 10.0 and 10.0 < floor.to_base(x, y)[0] < 20.0
                         for x, y, _, _ in t.states)
        used = exit_used(t, floor)
        if used is None:
            stayed += 1
        elif used == THROUGH_WALL:
            walls += 1
        elif went_round:
            long_way += 1
        else:
            short += 1
    return {"short": short, "long": long_way, "stayed": stayed, "through walls": walls,
            "time": evacuation_time([len(p) for p in fr])}


def rimea15(sim, work, seed, turn, cycles):
    floor = cases.rimea15_corner(turn)
    counts = runs.person_counts(sim, _field(floor, work, f"-{seed}"), cycles, seed)
    return {"time": evacuation_time(counts), "left": len(floor.starts) - counts[-1]}
