import numpy as np
import pytest

import vostrel
from conftest import STATION_SETTINGS

N = 4


@pytest.fixture(scope="module")
def vector():
    from conftest import STATION
    return vostrel.VectorSimulation(N, str(STATION), seeds=100, settings=STATION_SETTINGS,
                                    threads=2)


def actions(k):
    return np.array([[0.2 + 0.1 * i, 0.1 * (i - k % 3)] for i in range(N)])


def test_shapes_masks_and_padding(vector):
    obs = vector.reset(seed=[100, 101, 102, 103])
    assert vector.seeds == [100, 101, 102, 103] and len(vector) == N
    for k in range(5):
        obs = vector.step(actions(k))
    rays = vector.observe().scan.shape[1]
    assert obs.pose.shape == (N, 3) and obs.velocity.shape == (N, 2)
    assert obs.scan.shape == obs.scan_mm.shape == (N, rays) and obs.scan_angles.shape == (rays,)
    m = obs.persons.shape[1]
    assert obs.people.shape == (N, m, 4) and obs.person_ids.shape == obs.mask.shape == (N, m)
    assert obs.mask.dtype == bool and np.all(obs.step == 5) and np.allclose(obs.time, 0.5)
    counts = obs.mask.sum(axis=1)
    assert counts.max() == m
    for i in range(N):
        world = vector.world(i)
        assert counts[i] == len(world.person_ids)
        assert np.all(obs.mask[i, :counts[i]]) and not np.any(obs.mask[i, counts[i]:])
        assert np.all(obs.person_ids[i, counts[i]:] == -1)
        assert np.all(obs.persons[i, counts[i]:] == 0)
        assert np.array_equal(obs.persons[i, :counts[i]], world.persons)
        assert np.array_equal(obs.scan[i], world.scan)


def test_worlds_are_the_single_runs_of_their_seeds(station, vector):
    vector.reset(seed=100)
    singles = [vostrel.Simulation(station, seed=100 + i, settings=STATION_SETTINGS, threads=1)
               for i in range(N)]
    for k in range(8):
        obs = vector.step(actions(k))
        for i, sim in enumerate(singles):
            one = sim.step(*actions(k)[i])
            assert np.array_equal(obs.pose[i], one.pose)
            assert np.array_equal(obs.scan_mm[i], one.scan_mm)
            assert np.array_equal(obs.persons[i][obs.mask[i]], one.persons)
    # Resetting one world leaves the others where they are.
    first = vector.reset(2, seed=7)
    assert isinstance(first, vostrel.Observation) and first.step == 0
    after = vector.observe()
    assert after.step.tolist() == [8, 8, 0, 8] and vector.seeds[2] == 7


def test_bad_actions_move_no_world(vector):
    vector.reset(seed=100)
    vector.step(actions(0))
    bad = actions(1)
    bad[2, 1] = np.nan
    with pytest.raises(ValueError, match="world 2"):
        vector.step(bad)
    with pytest.raises(ValueError, match=r"\(4, 2\)"):
        vector.step(np.zeros((3, 2)))
    with pytest.raises(ValueError):
        vector.step(np.zeros(8))
    assert vector.observe().step.tolist() == [1] * N
    with pytest.raises(IndexError):
        vector.reset(N)


def test_padding_to_max_persons_and_one_world(station):
    one = vostrel.VectorSimulation(1, station, seeds=[5], settings=STATION_SETTINGS, max_persons=64)
    obs = one.step([[0.1, 0.0]])
    assert obs.persons.shape == (1, 64, 2) and obs.mask[0].sum() == len(one.world(0).person_ids)
    with pytest.raises(ValueError, match="seeds"):
        vostrel.VectorSimulation(2, station, seeds=[1, 2, 3])
