"""The Vostrel robot-and-crowd simulation, stepped from Python.

``Simulation`` is one run on a simulated clock, as ``vostrel-sim`` runs it (same seed and
commands, same bits); ``VectorSimulation`` steps n independent runs together on the machine's
threads. ``vostrel.envs`` wraps them as reinforcement-learning environments.
"""

from ._vostrel import Observation, Simulation, VectorObservation, VectorSimulation

__all__ = ["Observation", "Simulation", "VectorObservation", "VectorSimulation", "envs"]


def __getattr__(name):
    # envs imports NumPy (and gymnasium when present) only when asked for.
    if name == "envs":
        import importlib

        return importlib.import_module(".envs", __name__)
    raise AttributeError(f"module 'vostrel' has no attribute {name!r}")
