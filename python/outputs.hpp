#pragma once

// A run's outputs as NumPy arrays and Python objects.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "python/vector_run.hpp"

namespace vostrel::python {

namespace py = pybind11;

using Doubles = py::array_t<double>;
using Ints = py::array_t<std::int32_t>;

// One world's observation. Every array is the observation's own copy, taken when the cycle
// ended, except scan_angles: one read-only array shared by all observations of an activation.
struct Observation {
    Doubles pose, velocity, scan, scanAngles, persons, people;
    Ints scanMm, personIds;
    int followed = -1;
    double time = 0.0;
    int step = 0;
};

// Every world's observation stacked on a first axis of n; person rows padded, with a mask.
struct VectorObservation {
    Doubles pose, velocity, scan, scanAngles, persons, people, time;
    Ints scanMm, personIds, followed, step;
    py::array_t<bool> mask;
};

// The rays' angles, read-only: every observation of an activation shares them.
Doubles scanAnglesOf(const SteppedRun& run);
Observation observationOf(const SteppedRun& run, const Doubles& angles);
// Person rows padded to the most persons of any world, and at least minPersons.
VectorObservation stackedObservation(const VectorRun& runs, const Doubles& angles,
                                     std::size_t minPersons);
Doubles wallsOf(const SteppedRun& run);                              // M x 4: x1, y1, x2, y2
py::object metricsOf(const SteppedRun& run);                         // the dict of --metrics
py::array_t<std::uint8_t> renderOf(SteppedRun& run, bool annotate);  // H x W x 3, RGB
py::dict settingsOf(const SteppedRun& run);                          // every parameter in force

}  // namespace vostrel::python
