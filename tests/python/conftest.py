import os
import pathlib

import pytest

SOURCE = pathlib.Path(os.environ.get("VOSTREL_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
STATION = SOURCE / "examples" / "station.txt"
OFFICE = SOURCE / "examples" / "office.txt"
# The station sample as its configuration file sets it up.
STATION_SETTINGS = {"robot_init_x": 20.0, "robot_init_y": 3.0, "robot_init_heading": 270.0,
                    "simulate_skip": 2}


@pytest.fixture
def station():
    return str(STATION)


@pytest.fixture
def office():
    return str(OFFICE)


@pytest.fixture
def vostrel_sim():
    path = os.environ.get("VOSTREL_SIM")
    if not path or not os.path.exists(path):
        pytest.skip("VOSTREL_SIM does not name the vostrel-sim executable")
    return path
