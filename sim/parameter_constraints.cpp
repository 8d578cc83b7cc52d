/*
 * Keeps the table of constraint texts for parameters, some with a ceiling that setParameter()
 * enforces and some with a consequence text used for warnings. withinCeiling() refuses a numeric
 * value above its key's ceiling, and settingAboveCeiling() applies it to every numeric member of a
 * configuration. warnAboutSettings() only reports. It names each setting that breaks a constraint
 * carrying a consequence text, and a robot start outside the walls.
 */
#include "sim/parameter_constraints.hpp"

#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "rtc/config_constraint.hpp"

namespace vostrel {

namespace {

// precision counts significant digits: 17 keeps a double's value exact for the constraint check, 6
// keeps warnings readable.
std::string shortText(const Configuration& config, const Parameter& p, int precision) {
    return std::visit(
        [&](auto member) -> std::string {
            std::ostringstream s;
            s << std::setprecision(precision) << config.*member;
            return s.str();
        },
        p.field);
}

// Generous for real sensors and floors, far below what would exhaust memory: a 360-degree scan
// at 0.01 degrees has 36 000 rays; 8192 cells a side at 0.05 m cover 410 m, and 8192 x 8192 is
// the local grid's cell limit; a scale of 100 m per cell or pixel draws a 10 km floor in 100.
constexpr double kMaxRays = 100000;
constexpr double kMaxMapSide = 8192;
constexpr double kMaxScale = 100;

}  // namespace

const std::vector<ParameterConstraint>& parameterConstraints() {
    // The fourth value is the ceiling withinCeiling() enforces; the third, when not null, says
    // what a value outside the constraint leads to and makes warnAboutSettings() report it.
    static const std::vector<ParameterConstraint> table{
        {"robot_tread", "x>0", nullptr},
        {"robot_acceleration", "x>0", nullptr},
        {"robot_deceleration", "x>0", nullptr},
        {"robot_move_error_x", "x>=0", nullptr},
        {"robot_move_error_y", "x>=0", nullptr},
        {"robot_move_error_heading", "x>=0", nullptr},
        {"walkingrate_mean", "x>=0", "persons draw their walking speeds around a negative mean"},
        {"walkingrate_std_deviation", "x>=0", nullptr},
        {"localmap_width", "1<=x<=8192", nullptr, kMaxMapSide},
        {"localmap_height", "1<=x<=8192", nullptr, kMaxMapSide},
        {"localmap_scale", "0<x<=100", nullptr, kMaxScale},
        {"globalmap_scale", "0<x<=100", nullptr, kMaxScale},
        {"show_map_scale", "0<x<=100", nullptr, kMaxScale},
        {"range_max_distance", "x>=0", "no beam can measure anything"},
        {"range_data_num", "1<=x<=100000", "every scan is empty", kMaxRays},
        {"range_std_deviation", "x>=0", nullptr},
        {"range_person_radius", "x>=0", nullptr},
        {"display_range_data", "(0,1)", nullptr},
        {"simulate_people", "(0,1)", nullptr},
        {"simulate_skip", "(0,1,2)", "the warm-up waits for the first person, as with 1"},
    };
    return table;
}

bool withinCeiling(std::string_view key, double value, std::string& why) {
    for (const ParameterConstraint& c : parameterConstraints()) {
        // Only an entry for this key whose ceiling lies below value refuses; range_data_num 200000
        // yields "range_data_num 200000 is above 100000, the most it may be (1<=x<=100000)".
        if (key != c.key || value <= c.ceiling) continue;
        std::ostringstream s;
        s << key << " " << std::setprecision(17) << value << " is above " << c.ceiling
          << ", the most it may be (" << c.constraint << ")";
        why = s.str();
        return false;
    }
    return true;
}

std::string settingAboveCeiling(const Configuration& config) {
    std::string why;
    for (const Parameter& p : parameters()) {
        const bool within = std::visit(
            [&](auto member) {
                // String members have no ceiling and are skipped; the first numeric member above
                // its ceiling ends the search with its reason.
                if constexpr (std::is_arithmetic_v<std::decay_t<decltype(config.*member)>>)
                    return withinCeiling(p.key, static_cast<double>(config.*member), why);
                return true;
            },
            p.field);
        if (!within) return why;
    }
    return {};
}

void warnAboutSettings(const Configuration& config, const Environment& environment,
                       std::ostream& err) {
    for (const ParameterConstraint& c : parameterConstraints()) {
        const Parameter* p = findParameter(c.key);
        std::string why;
        // Entries without a consequence text are not checked here, nor are keys missing from the
        // parameter table.
        if (c.asGiven == nullptr || p == nullptr ||
            rtc::satisfiesConstraint(c.constraint, shortText(config, *p, 17), why))
            continue;
        err << "Warning: " << c.key << " " << shortText(config, *p, 6) << " is outside "
            << c.constraint << ": " << c.asGiven << ".\n";
    }
    const Walls& walls = environment.walls;
    const double x = config.robot_init_x;
    const double y = config.robot_init_y;
    // With no walls there are no bounds to test; otherwise the start must lie within 0..maxX by
    // 0..maxY, so robot_init_x 3.5 with maxX 3 warns.
    if (walls.count() > 0 && !(x >= 0.0 && x <= walls.maxX() && y >= 0.0 && y <= walls.maxY()))
        err << "Warning: robot_init_x " << x << ", robot_init_y " << y
            << ": the robot starts outside the environment (0.." << walls.maxX() << " by 0.."
            << walls.maxY() << ").\n";
}

}  // namespace vostrel
