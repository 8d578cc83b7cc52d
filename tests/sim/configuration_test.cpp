/*
 * Checks the parameter table behind Configuration against the struct's own defaults and against
 * the component profile published to tools. parameters() gives each parameter's key, type and
 * default text. setParameter converts text into the named field, and parameterText formats a field
 * back to text. Round-tripping each default through them shows that the table and the struct
 * initialisers agree. componentProfile() is a flat list of alternating keys and values, and the
 * last test pins its layout by index.
 */
#include <gtest/gtest.h>

#include <set>

#include "sim/configuration.hpp"
#include "sim/parameter_constraints.hpp"

namespace vostrel {
namespace {

TEST(Configuration, TableDefaultsMatchTheStructDefaults) {
    const Configuration defaults;
    std::set<std::string> keys;
    for (const Parameter& p : parameters()) {
        keys.insert(p.key);
        Configuration c;
        std::string error;
        // Each parameter starts from a fresh Configuration, so one parameter's failure cannot
        // affect the next. Comparing text rather than values works for every field type.
        ASSERT_TRUE(setParameter(c, p.key, p.defaultText, error)) << error;
        EXPECT_EQ(parameterText(c, p), parameterText(defaults, p)) << p.key;
    }
    // A repeated key would leave the set smaller than kParameterCount, so this also rules out
    // duplicates.
    EXPECT_EQ(keys.size(), kParameterCount);
    // The table's first and last keys fix its order, and the profile indices in the last test
    // depend on that order.
    EXPECT_STREQ(parameters().front().key, "FieldDataFile");
    EXPECT_STREQ(parameters().back().key, "simulate_skip");
}

TEST(Configuration, TypeCheckedConversionNamesTheKey) {
    Configuration c;
    std::string error;
    // Spaces around a number are accepted.
    EXPECT_TRUE(setParameter(c, "robot_tread", " 0.5 ", error));
    EXPECT_EQ(c.robot_tread, 0.5);
    EXPECT_FALSE(setParameter(c, "robot_tread", "half", error));
    EXPECT_NE(error.find("robot_tread"), std::string::npos);
    // The refused "half" left the field at its previous 0.5.
    EXPECT_EQ(c.robot_tread, 0.5);
    // An integer field refuses a fraction. 99999999999 is refused for range_far_code, while a
    // negative value is taken.
    EXPECT_FALSE(setParameter(c, "range_data_num", "4.5", error));
    EXPECT_FALSE(setParameter(c, "range_far_code", "99999999999", error));
    EXPECT_TRUE(setParameter(c, "range_far_code", "-7", error));
    EXPECT_EQ(c.range_far_code, -7);
    EXPECT_FALSE(setParameter(c, "no_such_key", "1", error));
    EXPECT_NE(error.find("no_such_key"), std::string::npos);
    // A string field takes the text as it is, inner space included.
    EXPECT_TRUE(setParameter(c, "FieldDataFile", "my field.txt", error));
    EXPECT_EQ(c.FieldDataFile, "my field.txt");
}

TEST(Configuration, ProfileIsFlatDefaultsThenWidgetsClosedByEmptyKey) {
    const auto& p = componentProfile();
    const std::size_t constraints = parameterConstraints().size();
    // Keys and values alternate, so the size is twice the entry count. That count is 11 fixed
    // entries, plus four per parameter (default, widget, type and read time), plus one per
    // constraint. A single empty string closes the list.
    ASSERT_EQ(p.size(), 2 * (11 + 4 * kParameterCount + constraints) + 1);
    EXPECT_EQ(p[0], "implementation_id");
    EXPECT_EQ(p[1], "Vostrel");
    EXPECT_EQ(p[10], "category");
    EXPECT_EQ(p[11], "Simulato");
    // Items 0 to 21 are the 11 fixed pairs, so the defaults begin at 22 with the table's first
    // key.
    EXPECT_EQ(p[22], "conf.default.FieldDataFile");
    EXPECT_EQ(p[23], "Field.txt");
    // Each block holds one pair per parameter, so the widget block starts 2 * kParameterCount
    // items after the defaults. The constraints start 2 * kParameterCount items after that.
    EXPECT_EQ(p[22 + 2 * kParameterCount], "conf.__widget__.FieldDataFile");
    EXPECT_EQ(p[23 + 2 * kParameterCount], "text");
    // The value ranges tools check against follow the widgets.
    EXPECT_EQ(p[22 + 4 * kParameterCount], "conf.__constraints__.robot_tread");
    EXPECT_EQ(p[23 + 4 * kParameterCount], "x>0");
    // And the type of each parameter.
    const std::size_t types = 22 + 4 * kParameterCount + 2 * constraints;
    EXPECT_EQ(p[types], "conf.__type__.FieldDataFile");
    EXPECT_EQ(p[types + 1], "string");
    // Pair 22 of the type block (counting from 0) is range_data_num, whose value is at types +
    // 2*22 + 1.
    EXPECT_EQ(p[types + 2 * 22 + 1], "int");  // range_data_num
    // And when it is read, so that tools can say when a change takes effect.
    const std::size_t reads = types + 2 * kParameterCount;
    EXPECT_EQ(p[reads], "conf.__read__.FieldDataFile");
    EXPECT_EQ(p[reads + 1], "activation");
    // Parameter 4 is read both at activation and every cycle, and parameter 7 only every cycle.
    EXPECT_EQ(p[reads + 2 * 4 + 1], "activation,cycle");  // robot_init_x
    EXPECT_EQ(p[reads + 2 * 7 + 1], "cycle");             // robot_move_error_x
    EXPECT_EQ(p.back(), "");
}

}  // namespace
}  // namespace vostrel
