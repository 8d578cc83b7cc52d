/*
 * Turns a stepped run's state into NumPy arrays and Python objects. Observations are allocated
 * here at their exact shapes and then filled through fillObservation. The scan angles come from
 * scanAnglesOf once and are passed in, so every observation holds the same array. The stacked form
 * lays each world's data at a fixed stride inside one block per field and pads person rows to a
 * common count. Walls, metrics, a rendered picture and the settings in force are each converted on
 * request.
 */
#include "python/outputs.hpp"

#include <algorithm>

#include "app/metrics_report.hpp"
#include "python/observation_fill.hpp"

namespace vostrel::python {

Doubles scanAnglesOf(const SteppedRun& run) {
    const RangeSensor& sensor = run.run().sensor();
    Doubles angles(static_cast<py::ssize_t>(sensor.readings().size()));
    fillScanAngles(sensor, run.config().range_sensor_heading * kRadiansPerDegree,
                   {angles.mutable_data(), static_cast<std::size_t>(angles.size())});
    // Read-only because this one array object is handed to every observation. A write through any
    // of them would change the angles seen by all of them.
    angles.attr("setflags")(py::arg("write") = false);
    return angles;
}

Observation observationOf(const SteppedRun& run, const Doubles& angles) {
    const CycleOutputs& o = run.outputs();
    const auto rays = static_cast<py::ssize_t>(o.rangeData.data.distance.size());
    const auto n = static_cast<py::ssize_t>(o.persons.data.size());
    // The person arrays here have exactly n rows, so capacity n leaves no padding and the mask
    // slot is passed as nullptr.
    Observation obs{Doubles(3),
                    Doubles(2),
                    Doubles(rays),
                    angles,
                    Doubles({n, py::ssize_t{2}}),
                    Doubles({n, py::ssize_t{4}}),
                    Ints(rays),
                    Ints(n)};
    fillObservation(
        run, {obs.pose.mutable_data(), obs.velocity.mutable_data(), obs.scan.mutable_data(),
              obs.scanMm.mutable_data(), obs.persons.mutable_data(), obs.people.mutable_data(),
              obs.personIds.mutable_data(), nullptr, static_cast<std::size_t>(n)});
    obs.followed = o.peopleData.id;
    obs.time = run.time();
    obs.step = run.run().stepCount();
    return obs;
}

VectorObservation stackedObservation(const VectorRun& runs, const Doubles& angles,
                                     std::size_t minPersons) {
    const auto worlds = static_cast<py::ssize_t>(runs.size());
    // Needs at least one world. Every world's rows are taken to have world 0's ray count.
    const auto rays =
        static_cast<py::ssize_t>(runs.world(0).outputs().rangeData.data.distance.size());
    // Starting from minPersons keeps the person axis at least that wide even when every crowd is
    // smaller. With minPersons 8 and crowds of 3 and 5, each world gets 8 rows.
    std::size_t most = minPersons;
    for (std::size_t i = 0; i < runs.size(); ++i)
        most = std::max(most, runs.world(i).outputs().persons.data.size());
    const auto m = static_cast<py::ssize_t>(most);
    VectorObservation v{Doubles({worlds, py::ssize_t{3}}),
                        Doubles({worlds, py::ssize_t{2}}),
                        Doubles({worlds, rays}),
                        angles,
                        Doubles({worlds, m, py::ssize_t{2}}),
                        Doubles({worlds, m, py::ssize_t{4}}),
                        Doubles(worlds),
                        Ints({worlds, rays}),
                        Ints({worlds, m}),
                        Ints(worlds),
                        Ints(worlds),
                        py::array_t<bool>({worlds, m})};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const SteppedRun& run = runs.world(i);
        const auto r = static_cast<std::size_t>(rays);
        // World i's slots start at i times the per-world row size. With most = 6, world 2's
        // persons begin 2*6*2 = 24 doubles in, and its ids and mask begin 12 entries in.
        fillObservation(
            run, {v.pose.mutable_data() + 3 * i, v.velocity.mutable_data() + 2 * i,
                  v.scan.mutable_data() + r * i, v.scanMm.mutable_data() + r * i,
                  v.persons.mutable_data() + 2 * most * i, v.people.mutable_data() + 4 * most * i,
                  v.personIds.mutable_data() + most * i, v.mask.mutable_data() + most * i, most});
        v.followed.mutable_data()[i] = run.outputs().peopleData.id;
        v.time.mutable_data()[i] = run.time();
        v.step.mutable_data()[i] = run.run().stepCount();
    }
    return v;
}

Doubles wallsOf(const SteppedRun& run) {
    const std::vector<Segment>& walls = run.run().environment().walls.all();
    Doubles out({static_cast<py::ssize_t>(walls.size()), py::ssize_t{4}});
    double* d = out.mutable_data();
    // Each wall becomes one row: its origin, then the end point that Segment::end() derives.
    for (const Segment& w : walls) {
        const Vec2 end = w.end();
        *d++ = w.origin.x;
        *d++ = w.origin.y;
        *d++ = end.x;
        *d++ = end.y;
    }
    return out;
}

py::object metricsOf(const SteppedRun& run) {
    // Whatever keys the metrics report writes, as --metrics writes them.
    return py::module_::import("json").attr("loads")(run.metrics().dump());
}

py::array_t<std::uint8_t> renderOf(SteppedRun& run, bool annotate) {
    const cv::Mat& image = run.render(annotate);
    py::array_t<std::uint8_t> rgb({static_cast<py::ssize_t>(image.rows),
                                   static_cast<py::ssize_t>(image.cols), py::ssize_t{3}});
    std::uint8_t* out = rgb.mutable_data();
    // Reading each row through ptr respects any padding between the Mat's rows. The output is
    // packed H x W x 3 with the channels reversed.
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* row = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, out += 3) {
            out[0] = row[3 * x + 2];  // the image is blue-green-red
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
        }
    }
    return rgb;
}

py::dict settingsOf(const SteppedRun& run) {
    py::dict d;
    for (const Parameter& p : parameters()) {
        const std::string text = parameterText(run.config(), p);
        // Strings use the parameter's text form. Doubles are read straight from the configuration
        // field through its member pointer, so they reach Python as numbers. Every other type is
        // taken to hold an int32 member; std::get throws bad_variant_access if it does not.
        switch (p.type) {
            case ParameterType::String:
                d[p.key] = text;
                break;
            case ParameterType::Double:
                d[p.key] = run.config().*std::get<double Configuration::*>(p.field);
                break;
            default:
                d[p.key] = run.config().*std::get<std::int32_t Configuration::*>(p.field);
        }
    }
    return d;
}

}  // namespace vostrel::python
