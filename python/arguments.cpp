/*
 * Turns Python values into the C++ types the run takes, and turns each bad value into a Python
 * exception whose message names the argument. Every check ends in raise(), which sets the Python
 * error and throws error_already_set, so pybind11 hands that exact error back to the caller.
 * Integers pass through wholeNumber and then a range check specific to each use. Settings are
 * rendered to the text --set takes and given to applySettings, whose SettingError becomes a
 * ValueError.
 */
#include "python/arguments.hpp"

#include <filesystem>
#include <vector>

namespace vostrel::python {

[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

long long wholeNumber(py::handle value, const std::string& what) {
    // Floats and texts are refused outright, 3.0 and "3" included.
    if (py::isinstance<py::float_>(value) || py::isinstance<py::str>(value))
        raise(PyExc_ValueError,
              what + " must be a whole number, not " + py::repr(value).cast<std::string>());
    // PyNumber_Index accepts anything with __index__, NumPy integers among them, and returns a new
    // reference that is released below.
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) {
        // Clears the TypeError PyNumber_Index left, so the ValueError raised next replaces it.
        PyErr_Clear();
        raise(PyExc_ValueError,
              what + " must be a whole number, not " + py::repr(value).cast<std::string>());
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    // Values beyond long long, such as 2**70, set overflow instead of raising, and are reported
    // here.
    if (overflow != 0) raise(PyExc_ValueError, what + " is out of range");
    return v;
}

std::uint32_t seedOf(py::handle value, const std::string& what) {
    const long long v = wholeNumber(value, what);
    // The whole uint32 range, 4294967295 being 2**32 - 1.
    if (v < 0 || v > 4294967295LL)
        raise(PyExc_ValueError, what + " must lie in 0..4294967295, not " + std::to_string(v));
    return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> optionalSeed(const py::object& value) {
    if (value.is_none()) return std::nullopt;
    return seedOf(value);
}

// A setting's value as the text --set would be given: numbers written so that they read back
// exactly, booleans as 1 and 0.
std::string settingText(const std::string& key, py::handle value) {
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "1" : "0";
    // repr gives the shortest text that reads back to the same double, so 0.1 is written "0.1".
    if (py::isinstance<py::float_>(value)) return py::repr(value).cast<std::string>();
    // Integer-like values, Python ints and NumPy integers, are written in full through int().
    if (PyIndex_Check(value.ptr()))
        return py::str(py::int_(py::reinterpret_borrow<py::object>(value))).cast<std::string>();
    // Other values that convert to float, such as NumPy float32 or Decimal, are written as the
    // repr of that float.
    if (PyFloat_Check(value.ptr()) || py::hasattr(value, "__float__"))
        return py::repr(py::float_(py::reinterpret_borrow<py::object>(value))).cast<std::string>();
    raise(PyExc_ValueError, "setting \"" + key + "\" needs a number or a text, not " +
                                py::repr(value).cast<std::string>());
}

Configuration configurationOf(const py::object& field, const py::object& settings) {
    Configuration config;
    std::vector<std::pair<std::string, std::string>> texts;
    if (!settings.is_none()) {
        // Only a real dict is taken; its pairs are collected in insertion order and applied
        // together below.
        if (!py::isinstance<py::dict>(settings))
            raise(PyExc_TypeError, "settings must be a dict of parameter names and values");
        for (const auto& [key, value] : settings.cast<py::dict>()) {
            if (!py::isinstance<py::str>(key))
                raise(PyExc_ValueError, "setting " + py::repr(key).cast<std::string>() +
                                            ": a parameter name must be a text");
            const std::string name = key.cast<std::string>();
            texts.emplace_back(name, settingText(name, value));
        }
    }
    try {
        applySettings(config, texts);
    } catch (const SettingError& e) {
        raise(PyExc_ValueError, e.what());
    }
    const std::string path =
        py::str(py::module_::import("os").attr("fspath")(field)).cast<std::string>();
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing; both cases end in
    // FileNotFoundError.
    if (!std::filesystem::is_regular_file(path, error))
        raise(PyExc_FileNotFoundError, "no environment file " + path);
    config.FieldDataFile = path;
    return config;
}

int threadsOf(const py::object& threads) {
    // None becomes 0, which leaves the thread count to the run.
    if (threads.is_none()) return 0;
    const long long n = wholeNumber(threads, "threads");
    if (n < 1 || n > 1024)
        raise(PyExc_ValueError, "threads must lie in 1..1024, not " + std::to_string(n));
    return static_cast<int>(n);
}

std::uint32_t periodOf(long long periodMs) {
    if (periodMs < 1 || periodMs > 1000000)
        raise(PyExc_ValueError,
              "period_ms must lie in 1..1000000, not " + std::to_string(periodMs));
    return static_cast<std::uint32_t>(periodMs);
}

void warnAbout(const SteppedRun& run) {
    // Stack level 2 points the warning at the Python caller. When a filter turns warnings into
    // errors, PyErr_WarnEx returns nonzero with the exception set, and that exception is thrown
    // on.
    for (const std::string& line : run.warnings())
        if (PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 2) != 0) throw py::error_already_set();
}

}  // namespace vostrel::python
