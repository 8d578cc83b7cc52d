#pragma once

// Python arguments checked and turned into the run's: every bad value raises the Python error
// a caller expects (ValueError, TypeError, FileNotFoundError), naming the argument or key.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "python/stepped_run.hpp"

namespace vostrel::python {

namespace py = pybind11;

[[noreturn]] void raise(PyObject* type, const std::string& message);
// An integer (also NumPy's), not a float or text.
long long wholeNumber(py::handle value, const std::string& what);
std::uint32_t seedOf(py::handle value, const std::string& what = "seed");
std::optional<std::uint32_t> optionalSeed(const py::object& value);
// The environment file and {parameter name: value}, checked as vostrel-sim's --set checks them.
Configuration configurationOf(const py::object& field, const py::object& settings);
int threadsOf(const py::object& threads);  // 0: the machine's cores
std::uint32_t periodOf(long long periodMs);
// What activation warned about, as Python warnings (an error when warnings are errors).
void warnAbout(const SteppedRun& run);

}  // namespace vostrel::python
