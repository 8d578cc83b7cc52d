"""Runs vostrel-sim on a case and reads back what it published: positions and velocities of
every person in every cycle, or only the person count."""

import json
import os
import subprocess
import tempfile

from cases import STEP

# The robot waits far outside every floor, facing along x: no person comes within the 7.5 m of
# its repulsion, the laser sees nothing, and peopledata's robot frame is the floor's frame moved.
ROBOT_AT = (-1000.0, -1000.0)
COMMON_SETTINGS = {
    "simulate_people": 1,
    "simulate_skip": 1,
    "robot_init_x": ROBOT_AT[0],
    "robot_init_y": ROBOT_AT[1],
    "robot_init_heading": 0.0,
    "range_data_num": 1,
    "range_max_distance": 1.0,
    "localmap_width": 1,
    "localmap_height": 1,
}
MATCH = 1e-6  # m: a person's next position is the last one plus a step at its velocity


class SimError(RuntimeError):
    pass


def _command(sim, field, cycles, seed, settings, output=None):
    cmd = [sim, "--field", field, "--cycles", str(cycles), "--seed", str(seed), "--no-images",
           "--threads", "1"]
    merged = dict(COMMON_SETTINGS)
    merged.update(settings or {})
    for key, value in merged.items():
        cmd += ["--set", f"{key}={value}"]
    if output:
        cmd += ["--output", output]
    return cmd


def _run(cmd, cwd):
    # The console's error stream goes to a file: a pipe read only at the end would fill up on a
    # long run and stop the simulator while this reads its standard output.
    with tempfile.TemporaryFile("w+", dir=cwd) as errors:
        proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=errors, text=True)
        counts = []
        for line in proc.stdout:
            if line.startswith("Number of persons = "):
                counts.append(int(line.split("=")[1]))
        proc.wait()
        errors.seek(0)
        err = errors.read()
    if proc.returncode != 0:
        raise SimError(f"{' '.join(cmd)} failed with exit code {proc.returncode}:\n"
                       + err[-2000:])
    if "Error" in err:
        first = next(line for line in err.splitlines() if "Error" in line)
        raise SimError(f"{' '.join(cmd)} reported: {first}")
    return counts


def person_counts(sim, field, cycles, seed, settings=None):
    """The number of persons after each cycle."""
    with tempfile.TemporaryDirectory() as work:
        return _run(_command(sim, field, cycles, seed, settings), work)


def frames(sim, field, cycles, seed, settings=None):
    """Per cycle, the persons in list order as (x, y, vx, vy), in the floor's file frame."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "run.jsonl")
        _run(_command(sim, field, cycles, seed, settings, out), work)
        result = []
        with open(out, encoding="utf-8") as f:
            for line in f:
                sample = json.loads(line)
                positions = sample["persons"]["data"]
                tracked = sample["peopledata"]["data"]["person"]
                result.append([(p["x"], p["y"], t["velocity"]["vx"], t["velocity"]["vy"])
                               for p, t in zip(positions, tracked)])
        return result


class Track:
    """One person: its positions and velocities from the first cycle it was seen in."""

    def __init__(self, first_cycle):
        self.first = first_cycle
        self.states = []  # (x, y, vx, vy) per cycle from `first`
        self.gone = None  # first cycle without the person, None when it stayed to the end

    @property
    def last(self):
        return self.first + len(self.states) - 1

    def time_of(self, cycle):
        """Crowd time of a cycle's output: persons present in cycle 1 entered at time 0."""
        return cycle * STEP


def tracks(run_frames):
    """Follows the persons from cycle to cycle. The list keeps its order when persons leave and
    newcomers are appended, and everybody moves by exactly one step of its published velocity,
    so the persons of one cycle are matched against the next in order."""
    all_tracks, alive = [], []
    for cycle, persons in enumerate(run_frames, start=1):
        still, j = [], 0
        for t in alive:
            x, y, vx, vy = t.states[-1]
            if j < len(persons):
                nx, ny = persons[j][0], persons[j][1]
                if abs(nx - (x + STEP * vx)) < MATCH and abs(ny - (y + STEP * vy)) < MATCH:
                    t.states.append(persons[j])
                    still.append(t)
                    j += 1
                    continue
            t.gone = cycle
        for p in persons[j:]:
            t = Track(cycle)
            t.states.append(p)
            all_tracks.append(t)
            still.append(t)
        alive = still
    return all_tracks
