import numpy as np
import pytest

from vostrel import envs
from conftest import STATION_SETTINGS


def check_contract(env, seed):
    obs, info = env.reset(seed=seed)
    assert obs.shape == env.observation_space.shape and obs.dtype == np.float32
    assert env.observation_space.contains(obs)
    assert env.action_space.shape == (2,)
    assert np.all(env.action_space.low < 0) and np.all(env.action_space.high > 0)
    trace = [obs]
    for _ in range(5):
        out = env.step(env.action_space.sample())
        assert len(out) == 5
        obs, reward, terminated, truncated, info = out
        assert isinstance(reward, float) and isinstance(terminated, bool)
        assert isinstance(truncated, bool) and "observation" in info
        assert env.observation_space.contains(obs)
        trace.append(obs)
    return trace


def test_follow_env_contract_seeds_and_truncation(station):
    env = envs.FollowEnv(station, settings=STATION_SETTINGS, max_steps=5)
    env.action_space.seed(1)
    a = check_contract(env, 9)
    env.action_space.seed(1)
    b = check_contract(env, 9)
    assert all(np.array_equal(x, y) for x, y in zip(a, b))
    env.reset(seed=9)
    done = [env.step([0.0, 0.0])[3] for _ in range(5)]
    assert done == [False] * 4 + [True]
    with pytest.raises(ValueError):
        env.step([np.nan, 0.0])


def test_follow_reward_and_a_replaced_one(station):
    env = envs.FollowEnv(station, settings=STATION_SETTINGS)
    _, info = env.reset(seed=3)
    assert info["observation"].followed >= 0  # the warm-up waits for the person
    _, reward, *_ = env.step([0.0, 0.0])
    assert -1.5 <= reward <= 1.0
    env = envs.FollowEnv(station, settings=STATION_SETTINGS,
                         reward=lambda e, obs, action: 42.0 + action[0])
    env.reset(seed=3)
    assert env.step([5.0, 0.0])[1] == 42.0 + env.action_space.high[0]  # clipped


def test_goal_env_arrives_and_draws_goals(station):
    env = envs.GoalEnv(station, goal=(20.0, 3.2), settings=STATION_SETTINGS, render_mode="rgb_array")
    check_contract(env, 4)
    obs, info = env.reset(seed=4, options={"goal": (20.0, 3.1)})
    _, reward, terminated, _, _ = env.step([0.0, 0.0])
    assert terminated and reward > 9
    assert env.render().ndim == 3
    drawn = envs.GoalEnv(station, settings=STATION_SETTINGS)
    drawn.reset(seed=1)
    g1 = drawn.goal.copy()
    drawn.reset(seed=1)
    assert np.array_equal(g1, drawn.goal)
    walls = drawn.sim.walls
    assert walls[:, [0, 2]].min() <= g1[0] <= walls[:, [0, 2]].max()


def test_box_without_gymnasium():
    box = envs.Box([-1.0, 0.0], [1.0, np.inf], seed=3)
    x = box.sample()
    assert x.shape == (2,) and box.contains(x) and x.dtype == np.float32
    assert not box.contains(np.array([2.0, 0.0]))
