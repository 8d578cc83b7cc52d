/*
 * Holds the table that ties each configuration key to its type, default text, unit, read time and
 * the Configuration member it sets. findParameter() searches that table by key. setParameter()
 * converts text to the member's type, checks it against the ceilings in parameter_constraints and
 * stores it through the member pointer. parameterText() turns a member back into text.
 * componentProfile() flattens the table and the constraint table into the key/value list the
 * framework reads.
 */
#include "sim/configuration.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "sim/parameter_constraints.hpp"

namespace vostrel {

namespace {

using C = Configuration;
constexpr unsigned kBoth = kAtActivation | kEveryCycle;

// Each field's variant alternative must match its type: String takes a std::string member, Double
// a double one, Int and Long an std::int32_t one, since setParameter() picks the alternative from
// the type and std::get throws std::bad_variant_access on a mismatch.
const std::array<Parameter, kParameterCount> kParameters{{
    {"FieldDataFile", ParameterType::String, "Field.txt", "path", kAtActivation, &C::FieldDataFile},
    {"robot_tread", ParameterType::Double, "0.3325", "m", kAtActivation, &C::robot_tread},
    {"robot_acceleration", ParameterType::Double, "0.400", "m/s^2", kAtActivation,
     &C::robot_acceleration},
    {"robot_deceleration", ParameterType::Double, "0.400", "m/s^2", kAtActivation,
     &C::robot_deceleration},
    {"robot_init_x", ParameterType::Double, "3.5", "m", kBoth, &C::robot_init_x},
    {"robot_init_y", ParameterType::Double, "1.0", "m", kBoth, &C::robot_init_y},
    {"robot_init_heading", ParameterType::Double, "200.0", "deg", kBoth, &C::robot_init_heading},
    {"robot_move_error_x", ParameterType::Double, "0.0", "m/m", kEveryCycle,
     &C::robot_move_error_x},
    {"robot_move_error_y", ParameterType::Double, "0.0", "m/m", kEveryCycle,
     &C::robot_move_error_y},
    {"robot_move_error_heading", ParameterType::Double, "0.0", "deg/m", kEveryCycle,
     &C::robot_move_error_heading},
    {"walkingrate_mean", ParameterType::Double, "1.33", "m/s", kAtActivation, &C::walkingrate_mean},
    {"walkingrate_std_deviation", ParameterType::Double, "0.1", "m/s", kAtActivation,
     &C::walkingrate_std_deviation},
    {"localmap_width", ParameterType::Int, "200", "cells", kBoth, &C::localmap_width},
    {"localmap_height", ParameterType::Int, "200", "cells", kBoth, &C::localmap_height},
    {"localmap_scale", ParameterType::Double, "0.05", "m/cell", kBoth, &C::localmap_scale},
    {"globalmap_scale", ParameterType::Double, "0.1", "m/cell", kAtActivation, &C::globalmap_scale},
    {"show_map_scale", ParameterType::Double, "0.05", "m/pixel", kAtActivation, &C::show_map_scale},
    {"following_target_id", ParameterType::Int, "2", "person id", kBoth, &C::following_target_id},
    {"range_start_position", ParameterType::Double, "-30.0", "deg", kAtActivation,
     &C::range_start_position},
    {"range_end_position", ParameterType::Double, "210.0", "deg", kAtActivation,
     &C::range_end_position},
    {"range_max_distance", ParameterType::Double, "30.0", "m", kAtActivation,
     &C::range_max_distance},
    {"range_far_code", ParameterType::Long, "-1", "code", kAtActivation, &C::range_far_code},
    {"range_data_num", ParameterType::Int, "480", "beams", kAtActivation, &C::range_data_num},
    {"range_sensor_x", ParameterType::Double, "0.0", "m", kAtActivation, &C::range_sensor_x},
    {"range_sensor_y", ParameterType::Double, "0.0", "m", kAtActivation, &C::range_sensor_y},
    {"range_sensor_heading", ParameterType::Double, "0.0", "deg", kAtActivation,
     &C::range_sensor_heading},
    {"range_std_deviation", ParameterType::Double, "0.0", "m", kAtActivation,
     &C::range_std_deviation},
    {"range_person_radius", ParameterType::Double, "0.2", "m", kEveryCycle,
     &C::range_person_radius},
    {"display_range_data", ParameterType::Int, "0", "flag", kEveryCycle, &C::display_range_data},
    {"simulate_people", ParameterType::Int, "1", "flag", kBoth, &C::simulate_people},
    {"simulate_skip", ParameterType::Int, "1", "mode", kAtActivation, &C::simulate_skip},
}};

std::string_view trim(std::string_view t) {
    // Unlike the config-file trim, this one also treats '\n' as blank.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    return t;
}

// These names appear in conversion errors and as the conf.__type__ values of the profile.
const char* typeName(ParameterType t) {
    switch (t) {
        case ParameterType::String:
            return "string";
        case ParameterType::Double:
            return "double";
        case ParameterType::Int:
            return "int";
        case ParameterType::Long:
            return "long";
    }
    return "";
}

}  // namespace

const std::array<Parameter, kParameterCount>& parameters() {
    return kParameters;
}

const Parameter* findParameter(std::string_view key) {
    // A linear, case-sensitive search over the 31 entries; nullptr when none matches.
    for (const Parameter& p : kParameters)
        if (key == p.key) return &p;
    return nullptr;
}

bool setParameter(Configuration& config, std::string_view key, std::string_view text,
                  std::string& error) {
    const Parameter* p = findParameter(key);
    if (p == nullptr) {
        error = "unknown parameter \"" + std::string(key) + "\"";
        return false;
    }
    // Numbers convert from the trimmed text, but the error message quotes the text as given.
    const std::string t(trim(text));
    const auto bad = [&] {
        error = "parameter \"" + std::string(key) + "\" needs a " + typeName(p->type) +
                " value, not \"" + std::string(text) + "\"";
        return false;
    };
    // A string value is stored as given, blanks included, and may be empty; it is never refused.
    if (p->type == ParameterType::String) {
        config.*std::get<std::string C::*>(p->field) = std::string(text);
        return true;
    }
    if (t.empty()) return bad();
    char* end = nullptr;
    // errno is cleared first because strtod and strtoll only set it on overflow, and a stale
    // ERANGE would refuse a good value.
    errno = 0;
    if (p->type == ParameterType::Double) {
        const double v = std::strtod(t.c_str(), &end);
        // The whole trimmed text must convert: "0.5m" leaves end at 'm' and is refused, as are
        // overflowing values and "inf" or "nan", which strtod reads but are not finite.
        if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return bad();
        // Ceilings apply after conversion, so localmap_scale "150" converts but is refused with
        // the reason withinCeiling() writes.
        if (!withinCeiling(key, v, error)) return false;
        config.*std::get<double C::*>(p->field) = v;
        return true;
    }
    // Int and Long share this base-10 path; "3000000000" fits a long long but lies above the int32
    // range and is refused, and "1.5" stops at '.'.
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return bad();
    // localmap_width "9000" fits an int32 but is refused by its 8192 ceiling.
    if (!withinCeiling(key, static_cast<double>(v), error)) return false;
    config.*std::get<std::int32_t C::*>(p->field) = static_cast<std::int32_t>(v);
    return true;
}

// Strings come back as stored; numbers go through std::to_string, which writes doubles with six
// decimals, so 0.3325 reads "0.332500".
std::string parameterText(const Configuration& config, const Parameter& p) {
    return std::visit(
        [&](auto member) -> std::string {
            const auto& v = config.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                return v;
            else
                return std::to_string(v);
        },
        p.field);
}

const std::vector<std::string>& componentProfile() {
    // Built on the first call and kept; a function-local static is initialised once even when
    // threads call it at the same time.
    static const std::vector<std::string> profile = [] {
        std::vector<std::string> list = {
            "implementation_id",
            kComponentName,
            "type_name",
            kComponentName,
            "description",
            "Simulate robot and people movement and provide connecting RTC sensor information",
            "version",
            "1.0.0",
            "vendor",
            "vostrel.dev",
            "category",
            "Simulato",
            "activity_type",
            "PERIODIC",
            "kind",
            "DataFlowComponent",
            "max_instance",
            "0",
            "language",
            "C++",
            "lang_type",
            "compile",
        };
        // Defaults come from the table's texts, not from any Configuration's current values.
        for (const Parameter& p : kParameters) {
            list.push_back(std::string("conf.default.") + p.key);
            list.push_back(p.defaultText);
        }
        for (const Parameter& p : kParameters) {
            list.push_back(std::string("conf.__widget__.") + p.key);
            list.push_back("text");
        }
        // Tools check values against these before they set them.
        for (const ParameterConstraint& c : parameterConstraints()) {
            list.push_back(std::string("conf.__constraints__.") + c.key);
            list.push_back(c.constraint);
        }
        for (const Parameter& p : kParameters) {
            list.push_back(std::string("conf.__type__.") + p.key);
            list.push_back(typeName(p.type));
        }
        // Tools say when a change waits for the next activation.
        for (const Parameter& p : kParameters) {
            list.push_back(std::string("conf.__read__.") + p.key);
            // kAtActivation gives "activation", kEveryCycle "cycle", and kBoth, holding both bits,
            // "activation,cycle".
            list.push_back(p.readAt == kAtActivation ? "activation"
                           : p.readAt == kEveryCycle ? "cycle"
                                                     : "activation,cycle");
        }
        // The empty key ends the list.
        list.push_back("");
        return list;
    }();
    return profile;
}

}  // namespace vostrel
