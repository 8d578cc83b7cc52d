import warnings

import numpy as np
import pytest

import vostrel
from conftest import STATION_SETTINGS


def test_steps_advance_time_and_move_the_robot(station):
    sim = vostrel.Simulation(station, seed=3, settings=STATION_SETTINGS, period_ms=50)
    first = sim.observe()
    assert first.step == 0 and first.time == 0.0
    for _ in range(20):
        obs = sim.step(0.5, 0.2)
    assert obs.step == 20 and obs.time == pytest.approx(1.0)
    assert obs.pose.shape == (3,) and obs.velocity.shape == (2,)
    assert obs.velocity[0] > 0 and np.hypot(*(obs.pose[:2] - [20.0, 3.0])) > 0.1
    n = len(obs.person_ids)
    assert n > 0
    assert obs.persons.shape == (n, 2) and obs.people.shape == (n, 4)
    assert obs.person_ids.dtype == np.int32 and obs.scan_mm.dtype == np.int32
    rays = sim.settings["range_data_num"]
    assert obs.scan.shape == obs.scan_mm.shape == obs.scan_angles.shape == (rays,)
    # Straight ahead is the middle of the default fan of -30..210 degrees.
    assert obs.scan_angles[0] == pytest.approx(np.radians(-120))
    assert np.all(np.diff(obs.scan_angles) > 0)
    far = obs.scan_mm == sim.settings["range_far_code"]
    assert np.all(obs.scan[far] == sim.settings["range_max_distance"])
    assert np.array_equal(obs.scan[~far], obs.scan_mm[~far] / 1000.0)
    if obs.followed >= 0:
        assert obs.person_ids[obs.followed] == sim.settings["following_target_id"]


def test_people_are_the_persons_in_the_robot_frame(station):
    sim = vostrel.Simulation(station, seed=4, settings=STATION_SETTINGS)
    obs = sim.step(0.3, 0.1)
    x, y, h = obs.pose
    d = obs.persons - [x, y]
    ahead = d @ [np.cos(h), np.sin(h)]
    left = d @ [-np.sin(h), np.cos(h)]
    assert np.allclose(obs.people[:, 0], ahead) and np.allclose(obs.people[:, 1], left)


def test_observations_own_their_arrays_but_share_the_angles(station):
    sim = vostrel.Simulation(station, seed=5, settings=STATION_SETTINGS)
    a = sim.step(0.2, 0.0)
    kept = a.pose.copy(), a.scan.copy()
    b = sim.step(0.2, 0.0)
    assert np.array_equal(a.pose, kept[0]) and np.array_equal(a.scan, kept[1])
    assert not np.shares_memory(a.scan, b.scan)
    assert np.shares_memory(a.scan_angles, b.scan_angles)
    assert not a.scan_angles.flags.writeable
    a.scan[:] = 0  # a copy: the run does not see it
    assert sim.observe().scan.max() > 0


def test_reset_with_a_seed_repeats_the_run_and_without_runs_on(station):
    sim = vostrel.Simulation(station, seed=11, settings=STATION_SETTINGS)
    runs = []
    for _ in range(2):
        sim.reset(seed=12)
        runs.append([sim.step(0.4, -0.1) for _ in range(15)])
    for a, b in zip(*runs):
        for name in ("pose", "scan_mm", "persons", "people", "person_ids"):
            assert np.array_equal(getattr(a, name), getattr(b, name)), name
    again = sim.reset()
    assert again.step == 0 and sim.seed == 12
    other = [sim.step(0.4, -0.1) for _ in range(15)]
    assert any(not np.array_equal(p.persons, q.persons) for p, q in zip(runs[0], other))


def test_bad_settings_name_the_key(station):
    with pytest.raises(ValueError, match="no_such_key"):
        vostrel.Simulation(station, settings={"no_such_key": 1})
    with pytest.raises(ValueError, match="range_data_num"):
        vostrel.Simulation(station, settings={"range_data_num": 2.5})
    with pytest.raises(ValueError, match="robot_init_x"):
        vostrel.Simulation(station, settings={"robot_init_x": "east"})
    with pytest.raises(ValueError, match="robot_init_x"):
        vostrel.Simulation(station, settings={"robot_init_x": float("nan")})
    with pytest.raises(ValueError, match="robot_init_y"):
        vostrel.Simulation(station, settings={"robot_init_y": [1.0]})
    with pytest.raises(ValueError, match="seed"):
        vostrel.Simulation(station, seed=-1)
    with pytest.raises(ValueError, match="period_ms"):
        vostrel.Simulation(station, period_ms=0)
    with pytest.raises(ValueError, match="threads"):
        vostrel.Simulation(station, threads=0)
    with pytest.raises(FileNotFoundError, match="missing.txt"):
        vostrel.Simulation("missing.txt")


def test_settings_are_read_exactly_and_odd_ones_warn(station):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        sim = vostrel.Simulation(station, seed=1, settings={
            "robot_init_x": 0.1, "range_data_num": np.int64(90), "display_range_data": True,
            "walkingrate_mean": -1.0})
    assert sim.settings["robot_init_x"] == 0.1
    assert sim.settings["range_data_num"] == 90 and sim.settings["display_range_data"] == 1
    assert any("walkingrate_mean" in str(w.message) for w in caught)


def test_commands_the_robot_cannot_take_raise_and_change_nothing(station):
    sim = vostrel.Simulation(station, seed=2, settings=STATION_SETTINGS)
    sim.step(0.3, 0.0)
    before = sim.observe()
    for vx, va in ((float("nan"), 0.0), (0.0, float("inf")), (1e308, -1e308)):
        with pytest.raises(ValueError, match="command"):
            sim.step(vx, va)
    after = sim.observe()
    assert after.step == before.step and np.array_equal(after.pose, before.pose)
    with pytest.raises(TypeError):
        sim.step("fast", 0.0)
    sim.step(0.3, 0.0)  # the run goes on


def test_walls_metrics_and_picture(station):
    sim = vostrel.Simulation(station, seed=6, settings={**STATION_SETTINGS, "display_range_data": 1})
    walls = sim.walls
    assert walls.ndim == 2 and walls.shape[1] == 4 and len(walls) > 10
    for _ in range(10):
        sim.step(0.5, 0.0)
    m = sim.metrics()
    assert m["cycles"] == 10 and m["path_length_m"] > 0
    assert set(m["persons"]) >= {"inside_at_start", "entered", "left", "inside_at_end"}
    plain = sim.render(annotate=False)
    annotated = sim.render()
    assert plain.dtype == np.uint8 and plain.ndim == 3 and plain.shape[2] == 3
    assert annotated.shape[0] > plain.shape[0]  # the band above the world
    # Red, green, blue in that order: the robot's orange is there, its channel-swapped twin is
    # not; the followed person is red and the laser blue.
    def pixels(rgb):
        return int(np.all(plain == rgb, axis=2).sum())
    assert pixels((255, 127, 0)) > 0 and pixels((0, 127, 255)) == 0
    assert pixels((255, 0, 0)) > 0 and pixels((0, 0, 255)) > 0
    sim.reset(seed=6)
    assert sim.metrics()["cycles"] == 0
    assert sim.render(annotate=False).shape == plain.shape


def test_runs_without_a_seed_differ_even_when_made_together(office):
    seeds = {vostrel.Simulation(office).seed for _ in range(3)}
    assert len(seeds) == 3
    vector = vostrel.VectorSimulation(2, office)
    assert vector.seeds[1] == (vector.seeds[0] + 1) % 2**32
