"""Reinforcement-learning environments on the simulation: the follow task and the goal task.

Both have the usual interface: ``reset(seed=None, options=None) -> (obs, info)``,
``step(action) -> (obs, reward, terminated, truncated, info)``, ``observation_space`` and
``action_space`` (boxes with shape, bounds and dtype), ``render()`` with
``render_mode="rgb_array"`` and ``close()``. When gymnasium can be imported they derive from
``gymnasium.Env``, use its ``spaces.Box`` and are registered as ``vostrel/Follow-v0`` and
``vostrel/Goal-v0``; without it they work the same with the small ``Box`` below.

The action is ``[vx, va]`` (m/s, rad/s), clipped to ``action_space``; a value that is not
finite raises ``ValueError``. ``info["observation"]`` is the cycle's ``vostrel.Observation``.
``reset(seed=S)`` starts the run of seed S (as ``vostrel-sim --seed S``); ``reset()`` activates
again with the random sequence running on.

Rewards are one method each, ``reward(self, obs, action)``: replace it by subclassing, or pass
``reward=f`` with ``f(env, obs, action) -> float``.
"""

import math

import numpy as np

from . import _vostrel

try:
    import gymnasium
    from gymnasium import spaces as _spaces

    _Env = gymnasium.Env
except ImportError:  # gymnasium is optional
    gymnasium = None
    _spaces = None
    _Env = object

__all__ = ["Box", "FollowEnv", "GoalEnv"]


class Box:
    """A box in R^n with bounds (inf allowed) and a dtype, like gymnasium's spaces.Box."""

    def __init__(self, low, high, dtype=np.float32, seed=None):
        self.dtype = np.dtype(dtype)
        self.low = np.asarray(low, dtype=self.dtype)
        self.high = np.asarray(high, dtype=self.dtype)
        self.shape = self.low.shape
        self._rng = np.random.default_rng(seed)

    def seed(self, seed=None):
        self._rng = np.random.default_rng(seed)
        return [seed]

    def sample(self):
        """Uniform within finite bounds, normal where a bound is infinite."""
        low = np.where(np.isfinite(self.low), self.low, -1.0)
        high = np.where(np.isfinite(self.high), self.high, 1.0)
        x = self._rng.uniform(low, high)
        free = ~np.isfinite(self.low) & ~np.isfinite(self.high)
        x[free] = self._rng.normal(size=int(free.sum()))
        return x.astype(self.dtype)

    def contains(self, x):
        x = np.asarray(x)
        return x.shape == self.shape and bool(np.all(x >= self.low) and np.all(x <= self.high))

    __contains__ = contains

    def __repr__(self):
        return f"Box({self.low}, {self.high}, {self.shape}, {self.dtype})"


def _box(low, high):
    low = np.asarray(low, dtype=np.float32)
    high = np.asarray(high, dtype=np.float32)
    if _spaces is not None:
        return _spaces.Box(low=low, high=high, dtype=np.float32)
    return Box(low, high)


class _SimulationEnv(_Env):
    """What both tasks share: the run, the action box, steps and truncation, rendering.

    Observation vectors start with the scan (ranges in metres, rays that see nothing read the
    sensor's maximum distance) and end with the robot's [speed, turn rate]; each task puts its
    own part between them.
    """

    metadata = {"render_modes": ["rgb_array"], "render_fps": 10}
    task_size = 0  # the task's part of the observation vector

    def __init__(self, field, settings=None, period_ms=100, max_steps=600, max_speed=1.0,
                 max_reverse=0.5, max_turn=1.0, reward=None, render_mode=None, threads=None):
        if render_mode not in (None, "rgb_array"):
            raise ValueError(f"render_mode must be None or 'rgb_array', not {render_mode!r}")
        self.render_mode = render_mode
        self.sim = _vostrel.Simulation(field, settings=settings, period_ms=period_ms,
                                       threads=threads)
        self.max_steps = int(max_steps)
        self._reward = reward
        self.range_max = float(self.sim.settings["range_max_distance"])
        self.action_space = _box([-max_reverse, -max_turn], [max_speed, max_turn])
        rays = len(self.sim.observe().scan)
        low, high = self.task_bounds()
        self.observation_space = _box(
            np.concatenate([np.zeros(rays), low, [-np.inf, -np.inf]]),
            np.concatenate([np.full(rays, max(self.range_max, 0.0)), high, [np.inf, np.inf]]))
        self.steps = 0
        self._rng = np.random.default_rng()

    # -- the interface --

    def reset(self, *, seed=None, options=None):
        if gymnasium is not None:
            super().reset(seed=seed)
            self._rng = self.np_random
        elif seed is not None:
            self._rng = np.random.default_rng(seed)
        obs = self.sim.reset(seed=seed)
        self.steps = 0
        self.start(obs, options or {})
        return self._vector(obs), {"observation": obs}

    def step(self, action):
        a = np.asarray(action, dtype=np.float64).reshape(2)
        if not np.all(np.isfinite(a)):
            raise ValueError(f"action must be finite, not {a}")
        a = np.clip(a, self.action_space.low, self.action_space.high)
        obs = self.sim.step(float(a[0]), float(a[1]))
        self.steps += 1
        reward = self._reward(self, obs, a) if self._reward else self.reward(obs, a)
        terminated = bool(self.terminated(obs))
        truncated = not terminated and self.steps >= self.max_steps
        return self._vector(obs), float(reward), terminated, truncated, {"observation": obs}

    def render(self):
        return self.sim.render() if self.render_mode == "rgb_array" else None

    def close(self):
        pass

    # -- what a task fills in --

    def task_bounds(self):
        return np.zeros(0), np.zeros(0)

    def start(self, obs, options):
        """Called at every reset with the first observation."""

    def task_part(self, obs):
        return np.zeros(0)

    def reward(self, obs, action):
        return 0.0

    def terminated(self, obs):
        return False

    def _vector(self, obs):
        # Noise can carry a reading past either end of the sensor's range.
        scan = np.clip(obs.scan, 0.0, max(self.range_max, 0.0))
        return np.concatenate([scan, self.task_part(obs),
                               obs.velocity]).astype(np.float32)


class FollowEnv(_SimulationEnv):
    """Follow the person ``following_target_id`` (default 2) through the crowd.

    Observation: scan, then [present, x, y, vx, vy] of the followed person in the robot's frame
    (zeros when absent), then [speed, turn rate]. The run warms up until that person has entered
    (``simulate_skip`` 2, unless the settings say otherwise).

    Reward per step: 1 when the person is ``near`` to ``far`` metres away (0.5 to 3 m, the band of
    the run metrics), otherwise minus 0.1 per metre outside that band (at most 0.5); minus 1 more
    when anybody is within 0.5 m of the robot. The episode terminates when the person has left.
    """

    task_size = 5

    def __init__(self, field, settings=None, near=0.5, far=3.0, **kwargs):
        settings = {"simulate_skip": 2, **(settings or {})}
        self.near, self.far = float(near), float(far)
        super().__init__(field, settings=settings, **kwargs)

    def task_bounds(self):
        return np.array([0, -np.inf, -np.inf, -np.inf, -np.inf]), np.array([1] + [np.inf] * 4)

    def start(self, obs, options):
        self.seen = obs.followed >= 0

    def task_part(self, obs):
        if obs.followed < 0:
            return np.zeros(5)
        return np.concatenate([[1.0], obs.people[obs.followed]])

    def reward(self, obs, action):
        r = 0.0
        if obs.followed >= 0:
            d = math.hypot(*obs.people[obs.followed, :2])
            outside = max(self.near - d, d - self.far, 0.0)
            r = 1.0 if outside == 0.0 else -0.1 * min(outside, 5.0)
        if len(obs.people) and np.min(np.hypot(obs.people[:, 0], obs.people[:, 1])) < 0.5:
            r -= 1.0
        return r

    def terminated(self, obs):
        present = obs.followed >= 0
        left = self.seen and not present
        self.seen = self.seen or present
        return left


class GoalEnv(_SimulationEnv):
    """Reach a goal point through the crowd.

    ``goal=(x, y)`` in the world, or None: at every reset a point drawn from the environment's
    extent (``np_random``) at least 0.5 m from every wall; ``reset(options={"goal": (x, y)})``
    sets one for that episode. Observation: scan, then [distance, cos, sin of the bearing] of
    the goal from the robot, then [speed, turn rate].

    Reward per step: the metres gained toward the goal, minus 0.01; plus 10 on arrival (within
    ``goal_radius``, which terminates); minus 1 and termination when a scan reading is below
    ``collision_distance`` (a wall or a person at the robot).
    """

    task_size = 3

    def __init__(self, field, goal=None, goal_radius=0.5, collision_distance=0.25, **kwargs):
        self.fixed_goal = None if goal is None else np.asarray(goal, dtype=np.float64)
        self.goal_radius = float(goal_radius)
        self.collision_distance = float(collision_distance)
        super().__init__(field, **kwargs)
        self.goal = self.fixed_goal if goal is not None else self._draw_goal()

    def task_bounds(self):
        return np.array([0.0, -1.0, -1.0]), np.array([np.inf, 1.0, 1.0])

    def _draw_goal(self):
        walls = self.sim.walls
        lo = walls[:, [0, 1]].min(axis=0).clip(max=walls[:, [2, 3]].min(axis=0))
        hi = walls[:, [0, 1]].max(axis=0).clip(min=walls[:, [2, 3]].max(axis=0))
        a, d = walls[:, :2], walls[:, 2:] - walls[:, :2]
        for _ in range(1000):
            p = self._rng.uniform(lo, hi)
            t = np.clip(np.einsum("ij,ij->i", p - a, d) / np.maximum((d * d).sum(1), 1e-12), 0, 1)
            if np.min(np.hypot(*(a + t[:, None] * d - p).T)) >= 0.5:
                return p
        return (lo + hi) / 2

    def start(self, obs, options):
        if "goal" in options:
            self.goal = np.asarray(options["goal"], dtype=np.float64)
        elif self.fixed_goal is None:
            self.goal = self._draw_goal()
        self.distance = self._distance(obs)

    def _distance(self, obs):
        return float(math.hypot(*(self.goal - obs.pose[:2])))

    def task_part(self, obs):
        dx, dy = self.goal - obs.pose[:2]
        bearing = math.atan2(dy, dx) - obs.pose[2]
        return np.array([math.hypot(dx, dy), math.cos(bearing), math.sin(bearing)])

    def reward(self, obs, action):
        d = self._distance(obs)
        r = self.distance - d - 0.01
        self.distance = d
        if d < self.goal_radius:
            r += 10.0
        elif np.min(obs.scan, initial=np.inf) < self.collision_distance:
            r -= 1.0
        return r

    def terminated(self, obs):
        return (self._distance(obs) < self.goal_radius
                or np.min(obs.scan, initial=np.inf) < self.collision_distance)


if gymnasium is not None:
    for _id, _entry in (("vostrel/Follow-v0", "vostrel.envs:FollowEnv"),
                        ("vostrel/Goal-v0", "vostrel.envs:GoalEnv")):
        if _id not in gymnasium.registry:
            gymnasium.register(id=_id, entry_point=_entry)
