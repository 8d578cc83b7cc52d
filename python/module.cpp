// The Python module vostrel._vostrel: the simulation stepped from Python, one world or many at
// once, with observations as NumPy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <random>
#include <string>

#include "python/arguments.hpp"
#include "python/outputs.hpp"
#include "python/vector_run.hpp"

namespace vostrel::python {
namespace {

// Without a seed: not the calendar time as in vostrel-sim, since simulations made within the
// same second (environments of a vector, say) would then all run the same crowd.
std::uint32_t freshSeed() {
    // random_device draws from the system's entropy source where the library provides one, so
    // simulations created in the same moment still get different seeds.
    return std::random_device{}();
}

// Wraps a VectorRun of exactly one world, so the single and vector bindings step along one path;
// every access goes through world 0.
class Simulation {
  public:
    Simulation(const py::object& field, const py::object& seed, const py::object& settings,
               long long periodMs, const py::object& threads) {
        // Every Python argument is checked while the interpreter lock is still held, since each
        // check may raise a Python error; only the C++ construction runs with the lock released.
        const Configuration config = configurationOf(field, settings);
        const std::uint32_t first = seed.is_none() ? freshSeed() : seedOf(seed);
        const std::uint32_t period = periodOf(periodMs);
        const int count = threadsOf(threads);
        {
            // Releasing the interpreter lock lets other Python threads run while the world is
            // built, so nothing in this block may touch a Python object.
            py::gil_scoped_release free;
            runs_ = std::make_unique<VectorRun>(config, period, std::vector{first}, count);
        }
        // Runs after the lock is taken back, since issuing warnings needs the interpreter.
        activated();
    }

    Observation reset(const py::object& seed) {
        const auto s = optionalSeed(seed);
        {
            py::gil_scoped_release free;
            // Resets world 0 only; without a seed, its random sequence runs on.
            runs_->reset({0}, {s});
        }
        activated();
        return observe();
    }

    Observation step(double vx, double va) {
        // The flat vx, va pair that VectorRun::step reads for its one world.
        const double action[2] = {vx, va};
        {
            py::gil_scoped_release free;
            runs_->step(action);
        }
        return observe();
    }

    // Cycles without observations, for measuring what the binding adds to a cycle.
    void runCycles(long long n, double vx, double va) {
        py::gil_scoped_release free;
        // Steps the world directly, without VectorRun or building an observation, so a benchmark
        // times the bare cycle.
        for (long long k = 0; k < n; ++k) run().step(vx, va);
    }

    // Builds a fresh Observation from the last cycle; the angles array is the one shared by every
    // observation of this activation.
    Observation observe() const { return observationOf(run(), angles_); }
    const SteppedRun& run() const { return runs_->world(0); }
    SteppedRun& run() { return runs_->world(0); }

  private:
    // Called after creation and after every reset, so the shared angles come from the world just
    // activated, and each activation's warnings are raised once.
    void activated() {
        angles_ = scanAnglesOf(run());
        warnAbout(run());
    }

    std::unique_ptr<VectorRun> runs_;
    Doubles angles_;
};

class VectorSimulation {
  public:
    VectorSimulation(long long n, const py::object& field, const py::object& seeds,
                     const py::object& settings, long long periodMs, const py::object& threads,
                     long long maxPersons) {
        // n is checked before anything else, since the seed list below is allocated with n
        // entries.
        if (n < 1 || n > 100000)
            raise(PyExc_ValueError, "n must lie in 1..100000, not " + std::to_string(n));
        if (maxPersons < 0) raise(PyExc_ValueError, "max_persons must not be negative");
        // max_persons becomes the least number of person rows that stacked observations are padded
        // to.
        minPersons_ = static_cast<std::size_t>(maxPersons);
        const Configuration config = configurationOf(field, settings);
        std::vector<std::uint32_t> list(static_cast<std::size_t>(n));
        // None draws one fresh seed S and gives world i the seed S + i. A sequence must hold one
        // seed per world, but a str is excluded even though it is a sequence. Anything else is
        // taken as one whole number S, so n 3 with seeds 7 gives 7, 8, 9.
        if (seeds.is_none())
            seedsFrom(freshSeed(), list);
        else if (!py::isinstance<py::str>(seeds) && py::isinstance<py::sequence>(seeds))
            list = seedList(seeds, list.size());
        else
            seedsFrom(seedOf(seeds, "seeds"), list);
        const std::uint32_t period = periodOf(periodMs);
        const int count = threadsOf(threads);
        {
            py::gil_scoped_release free;
            runs_ = std::make_unique<VectorRun>(config, period, list, count);
        }
        activated();
    }

    std::size_t size() const { return runs_->size(); }

    VectorObservation step(const py::object& actions) {
        // ensure converts lists and other dtypes into a C-ordered array of doubles, copying when
        // needed, and yields a null array when conversion fails, which the check below reports.
        const auto a =
            py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(actions);
        // The shape must be exactly (n, 2); a flat array of 2n values is refused.
        if (!a || a.ndim() != 2 || a.shape(0) != static_cast<py::ssize_t>(size()) ||
            a.shape(1) != 2)
            raise(PyExc_ValueError, "actions must be an array of shape (" + std::to_string(size()) +
                                        ", 2): vx, va per world");
        {
            py::gil_scoped_release free;
            // The contiguous rows read as world 0's vx, va, then world 1's vx, va, and so on: 2n
            // doubles in all.
            runs_->step({a.data(), 2 * size()});
        }
        return observe();
    }

    // One world, or all of them: seed None (the sequences run on), a whole number S (world i
    // gets S + i) or one seed per world.
    py::object reset(const py::object& index, const py::object& seed) {
        // With an index, only that world is reset and its own Observation is returned. The return
        // type differs from the all-worlds case, which is why the result is a py::object.
        if (!index.is_none()) {
            const std::size_t i = worldIndex(index);
            const auto s = optionalSeed(seed);
            {
                py::gil_scoped_release free;
                runs_->reset({i}, {s});
            }
            activated();
            return py::cast(world(i));
        }
        // Covers every world index, with every seed nullopt unless a seed is given, so a plain
        // reset() lets each world's sequence run on.
        std::vector<std::size_t> all(size());
        std::vector<std::optional<std::uint32_t>> seeds(size());
        for (std::size_t i = 0; i < size(); ++i) all[i] = i;
        if (!seed.is_none()) {
            std::vector<std::uint32_t> list(size());
            if (!py::isinstance<py::str>(seed) && py::isinstance<py::sequence>(seed))
                list = seedList(seed, size());
            else
                seedsFrom(seedOf(seed), list);
            // Gives each world a definite seed, taken from the list built above.
            std::copy(list.begin(), list.end(), seeds.begin());
        }
        {
            py::gil_scoped_release free;
            runs_->reset(all, seeds);
        }
        activated();
        return py::cast(observe());
    }

    // Pads the person rows to the most persons in any world, and to at least minPersons_, so
    // shapes stay fixed from step to step whenever that bound is large enough.
    VectorObservation observe() const { return stackedObservation(*runs_, angles_, minPersons_); }
    Observation world(std::size_t i) const { return observationOf(runs_->world(i), angles_); }
    SteppedRun& run(const py::object& index) { return runs_->world(worldIndex(index)); }
    std::vector<std::uint32_t> seeds() const {
        std::vector<std::uint32_t> list;
        for (std::size_t i = 0; i < size(); ++i) list.push_back(runs_->world(i).seed());
        return list;
    }

    // Indexes as Python does, with -1 as the last world. With 4 worlds, -5 is still negative after
    // 4 is added, so it raises IndexError.
    std::size_t worldIndex(const py::object& index) const {
        long long i = wholeNumber(index, "world index");
        if (i < 0) i += static_cast<long long>(size());
        if (i < 0 || i >= static_cast<long long>(size()))
            raise(PyExc_IndexError, "world index out of range 0.." + std::to_string(size() - 1));
        return static_cast<std::size_t>(i);
    }

  private:
    // Unsigned addition wraps modulo 2**32, so first 4294967295 gives 4294967295, 0, 1 and so on.
    static void seedsFrom(std::uint32_t first, std::vector<std::uint32_t>& list) {
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i] = first + static_cast<std::uint32_t>(i);  // wraps like the seed space
    }
    // Each element is checked on its own, so an error names its position, such as seeds[2].
    static std::vector<std::uint32_t> seedList(const py::object& seeds, std::size_t n) {
        const auto s = seeds.cast<py::sequence>();
        if (s.size() != n)
            raise(PyExc_ValueError, "seeds must hold " + std::to_string(n) + " seeds, not " +
                                        std::to_string(s.size()));
        std::vector<std::uint32_t> list;
        for (std::size_t i = 0; i < n; ++i)
            list.push_back(seedOf(s[i], "seeds[" + std::to_string(i) + "]"));
        return list;
    }
    // Taking the warnings from world 0 alone means one reset of n worlds warns once, not n times.
    void activated() {
        angles_ = scanAnglesOf(runs_->world(0));
        warnAbout(runs_->world(0));  // the worlds share their settings
    }

    std::unique_ptr<VectorRun> runs_;
    Doubles angles_;
    std::size_t minPersons_ = 0;
};

}  // namespace
}  // namespace vostrel::python

// The name given here must match the extension's _vostrel file name for import to find the module.
PYBIND11_MODULE(_vostrel, m) {
    using namespace vostrel;
    using namespace vostrel::python;
    using py::arg;
    m.doc() = "The Vostrel robot-and-crowd simulation, stepped from Python.";

    // A FieldError becomes a ValueError. Any other exception escapes this translator and goes on
    // to pybind11's other translators.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const FieldError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    // Each field is a read-only attribute, and the docstrings give the units and frames that
    // Python's help() shows.
    py::class_<Observation>(m, "Observation",
                            "One cycle's outputs. Every array is this observation's own copy, "
                            "except scan_angles, which all observations of one activation share "
                            "(read-only).")
        .def_readonly("pose", &Observation::pose, "x, y [m], heading [rad] in the world")
        .def_readonly("velocity", &Observation::velocity, "forward speed [m/s], turn rate [rad/s]")
        .def_readonly("scan", &Observation::scan,
                      "ranges [m] per ray; rays that see nothing read range_max_distance")
        .def_readonly("scan_mm", &Observation::scanMm,
                      "the raw readings [mm] per ray as rangedata sends them (range_far_code "
                      "where nothing is seen)")
        .def_readonly("scan_angles", &Observation::scanAngles,
                      "angle of each ray [rad] from the robot's heading, counter-clockwise")
        .def_readonly("persons", &Observation::persons, "N x 2: x, y [m] in the world")
        .def_readonly("people", &Observation::people,
                      "N x 4 in the robot's frame: x ahead, y left [m], vx, vy [m/s]")
        .def_readonly("person_ids", &Observation::personIds, "N: the persons' ids")
        .def_readonly("followed", &Observation::followed,
                      "row of the followed person (following_target_id), -1 when absent")
        .def_readonly("time", &Observation::time, "seconds since activation, simulated")
        .def_readonly("step", &Observation::step, "cycles since activation")
        .def("__repr__", [](const Observation& o) {
            // persons has one row per person, so its first axis is the person count.
            return "<vostrel.Observation step " + std::to_string(o.step) + ", " +
                   std::to_string(o.persons.shape(0)) + " persons>";
        });

    py::class_<VectorObservation>(
        m, "VectorObservation",
        "Every world's observation stacked along a first axis of n; persons padded to the most "
        "persons of any world (at least max_persons), with a mask. Copies, except scan_angles.")
        .def_readonly("pose", &VectorObservation::pose)
        .def_readonly("velocity", &VectorObservation::velocity)
        .def_readonly("scan", &VectorObservation::scan)
        .def_readonly("scan_mm", &VectorObservation::scanMm)
        .def_readonly("scan_angles", &VectorObservation::scanAngles, "rays, shared by all worlds")
        .def_readonly("persons", &VectorObservation::persons, "n x M x 2; padding 0")
        .def_readonly("people", &VectorObservation::people, "n x M x 4; padding 0")
        .def_readonly("person_ids", &VectorObservation::personIds, "n x M; padding -1")
        .def_readonly("mask", &VectorObservation::mask, "n x M: True where a person is")
        .def_readonly("followed", &VectorObservation::followed)
        .def_readonly("time", &VectorObservation::time)
        .def_readonly("step", &VectorObservation::step)
        .def("__repr__", [](const VectorObservation& o) {
            // pose is stacked with one row per world, so its first axis is the world count.
            return "<vostrel.VectorObservation " + std::to_string(o.pose.shape(0)) + " worlds>";
        });

    // The defaults are: seed None draws a fresh seed, 100 ms per cycle, and threads None leaves
    // the count to the run.
    py::class_<Simulation>(
        m, "Simulation",
        "One run of the simulation on a simulated clock, as vostrel-sim runs it, without an ORB "
        "or a window. It is activated on creation; step() runs one cycle.")
        .def(py::init<const py::object&, const py::object&, const py::object&, long long,
                      const py::object&>(),
             arg("field"), arg("seed") = py::none(), arg("settings") = py::none(),
             arg("period_ms") = 100, arg("threads") = py::none(),
             "field: environment file; seed: of the random sequence (default: one from the "
             "system's entropy source, see .seed); settings: {parameter name: value}, checked as "
             "vostrel-sim's "
             "--set checks them; period_ms: simulated time per cycle; threads: for the crowd's "
             "parallel work (default: the machine's cores; results do not depend on it)")
        .def("reset", &Simulation::reset, arg("seed") = py::none(),
             "A fresh activation. With a seed the run of that seed from its start (as "
             "vostrel-sim --seed); without, the random sequence runs on.")
        .def("step", &Simulation::step, arg("vx"), arg("va"),
             "One cycle with this command [m/s, rad/s] in force; ValueError when the robot "
             "cannot take it (not finite)")
        .def("observe", &Simulation::observe, "The observation of the last cycle (or activation)")
        .def("_run_cycles", &Simulation::runCycles, arg("n"), arg("vx"), arg("va"),
             "n cycles with this command and no observations (for benchmarks)")
        .def_property_readonly(
            "walls", [](const Simulation& s) { return wallsOf(s.run()); },
            "M x 4: x1, y1, x2, y2 [m]")
        .def(
            "metrics", [](const Simulation& s) { return metricsOf(s.run()); },
            "The metrics of the cycles since activation, with the keys of vostrel-sim --metrics")
        .def(
            "render", [](Simulation& s, bool annotate) { return renderOf(s.run(), annotate); },
            arg("annotate") = true, "The display's picture of the last cycle: H x W x 3 RGB")
        .def_property_readonly("seed", [](const Simulation& s) { return s.run().seed(); })
        .def_property_readonly(
            "settings", [](const Simulation& s) { return settingsOf(s.run()); },
            "Every parameter's value in force")
        .def_property_readonly(
            "console", [](const Simulation& s) { return s.run().activationConsole(); },
            "What the last activation printed");

    // The walls property reads world 0, since every world is built from the one configuration and
    // so from the same environment file.
    py::class_<VectorSimulation>(
        m, "VectorSimulation",
        "n independent runs of one configuration stepped together on the machine's threads, "
        "without the interpreter lock.")
        .def(py::init<long long, const py::object&, const py::object&, const py::object&, long long,
                      const py::object&, long long>(),
             arg("n"), arg("field"), arg("seeds") = py::none(), arg("settings") = py::none(),
             arg("period_ms") = 100, arg("threads") = py::none(), arg("max_persons") = 0,
             "seeds: one per world, or a whole number S (world i gets S + i; default: S from "
             "the system's entropy source); max_persons: pad the person rows to at least this many")
        .def("__len__", &VectorSimulation::size)
        .def_property_readonly("num_worlds", &VectorSimulation::size)
        .def("step", &VectorSimulation::step, arg("actions"),
             "One cycle of every world; actions: n x 2 (vx, va per world)")
        .def("reset", &VectorSimulation::reset, arg("i") = py::none(), arg("seed") = py::none(),
             "reset(i, seed) activates world i afresh and returns its Observation; reset(seed=...) "
             "all worlds, returning a VectorObservation")
        .def("observe", &VectorSimulation::observe)
        .def(
            "world",
            [](const VectorSimulation& v, const py::object& i) { return v.world(v.worldIndex(i)); },
            arg("i"), "World i's observation")
        .def_property_readonly("seeds", &VectorSimulation::seeds)
        .def_property_readonly("walls",
                               [](VectorSimulation& v) { return wallsOf(v.run(py::int_(0))); })
        .def(
            "metrics", [](VectorSimulation& v, const py::object& i) { return metricsOf(v.run(i)); },
            arg("i"))
        .def(
            "render",
            [](VectorSimulation& v, const py::object& i, bool annotate) {
                // Renders world i's last cycle; i follows the same rules as world(), negative
                // indices included.
                return renderOf(v.run(i), annotate);
            },
            arg("i"), arg("annotate") = true);
}
