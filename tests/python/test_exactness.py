import json
import subprocess

import numpy as np

import vostrel
from conftest import STATION_SETTINGS

# Changes at chosen cycles; between them the last command stays in force.
COMMANDS = {1: (0.6, 0.0), 8: (0.8, 0.35), 15: (0.2, -0.5), 22: (0.0, 0.0), 26: (-0.3, 0.2)}
CYCLES = 30


def test_a_run_gives_the_bits_of_vostrel_sim(station, vostrel_sim, tmp_path):
    seed = 20240607
    script = tmp_path / "commands.txt"
    script.write_text("".join(f"{c} {vx!r} {va!r}\n" for c, (vx, va) in COMMANDS.items()))
    sets = [a for k, v in STATION_SETTINGS.items() for a in ("--set", f"{k}={v!r}")]
    subprocess.run([vostrel_sim, "--field", station, "--seed", str(seed), "--cycles", str(CYCLES),
                    "--commands", str(script), "--output", str(tmp_path / "run.jsonl"),
                    "--metrics", str(tmp_path / "metrics.json"), "--no-images", "--quiet", *sets],
                   check=True, cwd=tmp_path)
    lines = (tmp_path / "run.jsonl").read_text().splitlines()
    assert len(lines) == CYCLES

    sim = vostrel.Simulation(station, seed=seed, settings=STATION_SETTINGS)
    command = (0.0, 0.0)
    for cycle, line in enumerate(lines, start=1):
        command = COMMANDS.get(cycle, command)
        obs = sim.step(*command)
        want = json.loads(line)
        state = want["robot_state"]["data"]
        assert obs.pose.tolist() == [state["position"]["x"], state["position"]["y"],
                                     state["heading"]], cycle
        persons = np.array([[p["x"], p["y"]] for p in want["persons"]["data"]]).reshape(-1, 2)
        assert np.array_equal(obs.persons, persons), cycle
        assert obs.scan_mm.tolist() == want["rangedata"]["data"]["distance"], cycle
        people = want["peopledata"]["data"]
        assert obs.followed == people["id"]
        assert obs.people[:, :2].tolist() == [[p["position"]["x"], p["position"]["y"]]
                                              for p in people["person"]]
    assert sim.metrics() == json.loads((tmp_path / "metrics.json").read_text())
