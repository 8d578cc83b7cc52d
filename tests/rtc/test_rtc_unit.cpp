// The runtime's pieces that need no peer: properties and rtc.conf syntax, naming formats,
// the CDR codec, the receive buffer and configuration sets.

#include "rtc/cdr_codec.hpp"
#include "rtc/config_admin.hpp"
#include "rtc/idl/BasicDataType.hh"
#include "rtc/naming_manager.hpp"
#include "rtc/properties.hpp"
#include "rtc/receive_buffer.hpp"
#include "tests/rtc/rtc_test_env.hpp"

#include <gtest/gtest.h>

#include "MRFC.hh"
#include "OrvoGlobalPlanning.hh"

#include <cstring>

#include <sstream>
#include <type_traits>

namespace {

// Keys and values alternate in one flat list that ends at nullptr. The pair whose key is empty is
// expected to leave no entry, so only four names are listed and "ignored" never becomes a key.
TEST(Properties, FlatProfileListAndDottedKeys) {
    const char* const keys[] = {"implementation_id",
                                "Peer",
                                "conf.default.gain",
                                "1.5",
                                "conf.__widget__.gain",
                                "text",
                                "exec_cxt.periodic.rate",
                                "20",
                                "",
                                "ignored",
                                nullptr};
    coil::Properties props(keys);
    EXPECT_EQ(props.getProperty("implementation_id"), "Peer");
    EXPECT_EQ(props.getProperty("conf.default.gain"), "1.5");
    EXPECT_EQ(props.getProperty("missing", "fallback"), "fallback");
    // propertyNames is expected to list leaf keys in the order their pairs were given, not sorted.
    EXPECT_EQ(props.propertyNames(),
              (std::vector<std::string>{"implementation_id", "conf.default.gain",
                                        "conf.__widget__.gain", "exec_cxt.periodic.rate"}));
    // Dotted keys form a tree, so findNode on a prefix returns the subtree and the leaf below it
    // is reached by the last segment alone.
    ASSERT_NE(props.findNode("conf.default"), nullptr);
    EXPECT_EQ(props.findNode("conf.default")->getProperty("gain"), "1.5");
    EXPECT_FALSE(props.hasKey("ignored"));

    // A second Properties is merged in by operator<<: keys it holds replace the old values, and
    // every other key keeps its value, as the gain check after the merge shows.
    coil::Properties over;
    over.setProperty("exec_cxt.periodic.rate", "50");
    props << over;
    EXPECT_EQ(props.getProperty("exec_cxt.periodic.rate"), "50");
    EXPECT_EQ(props.getProperty("conf.default.gain"), "1.5");
}

TEST(Properties, LoadsConfigurationFileSyntax) {
    // The text exercises rtc.conf syntax. Lines starting with # or ! and blank lines are skipped,
    // and ':' or '=' both separate key from value. A trailing backslash joins the next line with
    // its leading spaces dropped, giving "...Period 2000". An escaped colon stays in the key, so
    // only the first unescaped separator splits. Whitespace around keys and values is trimmed.
    std::istringstream in(
        "# comment\n"
        "! another comment\n"
        "\n"
        "corba.nameservers: localhost:2809\n"
        "naming.formats = %h.host_cxt/%n.rtc\n"
        "corba.args: -ORBclientCallTimeOutPeriod \\\n"
        "   2000\n"
        "odd\\:key: value: with colon\n"
        "  exec_cxt.periodic.rate :  20  \n");
    coil::Properties props;
    props.load(in);
    EXPECT_EQ(props.getProperty("corba.nameservers"), "localhost:2809");
    EXPECT_EQ(props.getProperty("naming.formats"), "%h.host_cxt/%n.rtc");
    EXPECT_EQ(props.getProperty("corba.args"), "-ORBclientCallTimeOutPeriod 2000");
    EXPECT_EQ(props.getProperty("odd:key"), "value: with colon");
    EXPECT_EQ(props.getProperty("exec_cxt.periodic.rate"), "20");
}

// formatName expands %h from os.hostname and %n from instance_name, and %% gives a single percent
// sign.
TEST(Naming, FormatsAndSplitsNamesAtTheLastDot) {
    coil::Properties props;
    props.setProperty("instance_name", "Vostrel0");
    props.setProperty("implementation_id", "Vostrel");
    props.setProperty("type_name", "Vostrel");
    props.setProperty("category", "Simulator");
    props.setProperty("os.hostname", "robot.lab");
    EXPECT_EQ(rtc::formatName("%h.host_cxt/%n.rtc", props), "robot.lab.host_cxt/Vostrel0.rtc");
    EXPECT_EQ(rtc::formatName("%c/%t%N.rtc 100%%", props), "Simulator/Vostrel0.rtc 100%");
    // toCosName splits at each '/' into components, then splits each component at its last dot.
    // That makes "robot.lab.host_cxt" id "robot.lab" and kind "host_cxt", and fromCosName rebuilds
    // the same string.
    CosNaming::Name name = rtc::toCosName("robot.lab.host_cxt/Vostrel0.rtc");
    ASSERT_EQ(name.length(), 2u);
    EXPECT_STREQ(name[0].id, "robot.lab");
    EXPECT_STREQ(name[0].kind, "host_cxt");
    EXPECT_STREQ(name[1].id, "Vostrel0");
    EXPECT_STREQ(name[1].kind, "rtc");
    EXPECT_EQ(rtc::fromCosName(name), "robot.lab.host_cxt/Vostrel0.rtc");
}

class Cdr : public ::testing::Test {
  protected:
    // omniORB's memory streams need an initialised ORB.
    void SetUp() override { CORBA::ORB_var orb = rtctest::orb(); }

    // Copies the payload bytes into a vector so EXPECT_EQ compares contents and prints them on
    // failure.
    static std::vector<unsigned char> bytes(const rtc::CdrPayload& p) {
        return {p.data(), p.data() + p.size()};
    }
};

// Encoding is little-endian. TimedLong sec 1, nsec 2, data 3 gives three 4-byte words, 12 bytes
// with no padding.
TEST_F(Cdr, EncodesTheReferencePayloads) {
    RTC::TimedLong l{};
    l.tm.sec = 1;
    l.tm.nsec = 2;
    l.data = 3;
    EXPECT_EQ(bytes(rtc::encodeCdr(l)),
              (std::vector<unsigned char>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));

    // The double starts at offset 8, already 8-aligned, so it follows the time with no padding: 16
    // bytes in all.
    RTC::TimedDouble d{};
    d.tm.sec = 1;
    d.tm.nsec = 2;
    d.data = 1.0;
    EXPECT_EQ(bytes(rtc::encodeCdr(d)),
              (std::vector<unsigned char>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));

    // A CDR string length counts the terminating NUL, so "ab" is written as length 3 followed by
    // 'a', 'b', 0.
    RTC::TimedString s;
    s.tm.sec = 1;
    s.tm.nsec = 2;
    s.data = "ab";
    EXPECT_EQ(bytes(rtc::encodeCdr(s)),
              (std::vector<unsigned char>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0}));

    // Repository ids take the form IDL:module/type:1.0, built from the IDL type.
    EXPECT_EQ(rtc::repositoryId<RTC::TimedLong>(), "IDL:RTC/TimedLong:1.0");
    EXPECT_EQ(rtc::repositoryId<RTC::TimedDoubleSeq>(), "IDL:RTC/TimedDoubleSeq:1.0");
}

TEST_F(Cdr, DecodesEitherByteOrderFromAnyBufferAddress) {
    // Holds the same values as the TimedLong above but in big-endian order, read with the
    // little-endian flag set to false.
    const unsigned char big[] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    RTC::TimedLong l{};
    ASSERT_TRUE(rtc::decodeCdr(rtc::CdrPayload(big, sizeof big, false), l));
    EXPECT_EQ(l.tm.sec, 1u);
    EXPECT_EQ(l.tm.nsec, 2u);
    EXPECT_EQ(l.data, 3);

    // A sequence of doubles starting at an odd address still decodes: the payload keeps
    // its own aligned copy.
    RTC::TimedDoubleSeq seq;
    seq.tm.sec = 7;
    seq.data.length(3);
    seq.data[0] = 1.25;
    seq.data[1] = -2.5;
    seq.data[2] = 1e300;
    rtc::CdrPayload encoded = rtc::encodeCdr(seq);
    // The buffer is one byte longer so the copied encoding starts at an odd address.
    std::vector<unsigned char> shifted(encoded.size() + 1);
    std::copy(encoded.data(), encoded.data() + encoded.size(), shifted.begin() + 1);
    RTC::TimedDoubleSeq out;
    ASSERT_TRUE(rtc::decodeCdr(rtc::CdrPayload(shifted.data() + 1, encoded.size(), true), out));
    ASSERT_EQ(out.data.length(), 3u);
    EXPECT_EQ(out.tm.sec, 7u);
    EXPECT_EQ(out.data[0], 1.25);
    EXPECT_EQ(out.data[1], -2.5);
    EXPECT_EQ(out.data[2], 1e300);

    // A truncated payload is refused and leaves the value alone.
    RTC::TimedDoubleSeq untouched;
    // 14 bytes hold the time, the count of 3 and two bytes of padding, so not one double is
    // complete.
    EXPECT_FALSE(rtc::decodeCdr(rtc::CdrPayload(encoded.data(), 14, true), untouched));
    EXPECT_EQ(untouched.data.length(), 0u);
}

// Lengths are weighed against the bytes left before anything is allocated: omniORB's own
// check overflows for 2^30 elements and more.
TEST_F(Cdr, OnlyExactEncodingsDecode) {
    RTC::TimedDoubleSeq seq;
    seq.tm.sec = 7;
    seq.data.length(2);
    seq.data[0] = 1.5;
    seq.data[1] = -3.0;
    const std::vector<unsigned char> good = bytes(rtc::encodeCdr(seq));
    ASSERT_EQ(good.size(), 32u);  // time 8, count 4, padding 4, two doubles
    // The buffer is taken by value so each call can be handed a modified copy. The little-endian
    // flag defaults to true.
    auto decodes = [](std::vector<unsigned char> b, bool little = true) {
        RTC::TimedDoubleSeq out;
        return rtc::decodeCdr(rtc::CdrPayload(b.data(), b.size(), little), out);
    };
    EXPECT_TRUE(decodes(good));
    // Each forged count is written over the count word at offset 8. With only 16 bytes left, none
    // of these counts fits. A check done in 32 bits would wrap for the larger ones: 0x20000000
    // doubles of 8 bytes is 2^32, which becomes 0.
    for (std::uint32_t count : {3u, 0x20000000u, 0x40000000u, 0x80000000u, 0xffffffffu}) {
        std::vector<unsigned char> forged = good;
        // memcpy stores the count in host byte order, which matches the little-endian payload on a
        // little-endian host.
        std::memcpy(&forged[8], &count, 4);
        EXPECT_FALSE(decodes(forged)) << count;
    }
    std::vector<unsigned char> longer = good;
    longer.insert(longer.end(), 8, 0);  // room for a third double, but the count says two
    EXPECT_FALSE(decodes(longer));
    // One byte short of the second double.
    EXPECT_FALSE(decodes({good.begin(), good.end() - 1}));
    EXPECT_FALSE(decodes({}));
    EXPECT_FALSE(decodes(good, false));  // read big-endian the count is 2^25

    // The time is left at zero. The encoding is 8 bytes of time, a length word of 3 at offset 8,
    // then 'a', 'b' and the NUL: 15 bytes.
    RTC::TimedString text;
    text.data = "ab";
    std::vector<unsigned char> s = bytes(rtc::encodeCdr(text));
    RTC::TimedString out;
    EXPECT_TRUE(rtc::decodeCdr(rtc::CdrPayload(s.data(), s.size(), true), out));
    s.back() = 'c';  // no terminating NUL
    EXPECT_FALSE(rtc::decodeCdr(rtc::CdrPayload(s.data(), s.size(), true), out));
    // Offset 8 is the low byte of the length word, so the length becomes 0. Passing size 12 ends
    // the payload right after that word.
    s[8] = 0;  // a length of 0 leaves no room for the NUL
    EXPECT_FALSE(rtc::decodeCdr(rtc::CdrPayload(s.data(), 12, true), out));

    // The boolean is the last byte of the encoding. Any value other than 0 or 1 must be refused.
    RTC::TimedBoolean flag{};
    std::vector<unsigned char> b = bytes(rtc::encodeCdr(flag));
    b.back() = 2;
    EXPECT_FALSE(rtc::decodeCdr(rtc::CdrPayload(b.data(), b.size(), true), flag));
}

// Records of fixed layout (the persons' positions; links whose id is followed by doubles, so
// their padding depends on where they start) are checked in one step each: every one of them
// must still be there in full, and nothing may follow.
TEST_F(Cdr, RecordsOfFixedLayoutAreCheckedWhereverTheyStart) {
    ZYK::AreaInfo area;
    area.id = 3;
    area.population = 12;
    area.links.length(3);
    for (CORBA::ULong i = 0; i < 3; ++i) {
        area.links[i].id = static_cast<CORBA::Long>(i);
        area.links[i].boder.p1.x = 0.5 * i;
        area.links[i].boder.p2.y = -1.0 * i;
    }
    area.vertexes.length(2);
    area.vertexes[1].x = 4.0;
    MRFC::TimedPeopleTrackingData people;
    people.data.id = 1;
    people.data.person.length(4);
    people.data.person[3].position.z = 7.5;
    people.data.person[2].velocity.va = -0.25;
    // Takes any record, encodes it, and requires the exact encoding to decode. Every shorter
    // prefix, from empty to one byte short, must fail, and so must the encoding with one extra
    // byte. It returns the good encoding so the caller can check its layout.
    auto check = [](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        const std::vector<unsigned char> good = bytes(rtc::encodeCdr(value));
        auto decodes = [](const std::vector<unsigned char>& b) {
            T out;
            return rtc::decodeCdr(rtc::CdrPayload(b.data(), b.size(), true), out);
        };
        EXPECT_TRUE(decodes(good));
        for (std::size_t n = 0; n < good.size(); ++n)
            EXPECT_FALSE(decodes({good.begin(), good.begin() + static_cast<long>(n)})) << n;
        std::vector<unsigned char> longer = good;
        longer.push_back(0);
        EXPECT_FALSE(decodes(longer));
        return good;
    };
    const std::vector<unsigned char> encoded = check(area);
    // The first link's id lies at offset 12, its doubles from 16: 36 bytes for that one, 40
    // (4 of them padding) for each one after; then the count and padding of the vertices.
    ASSERT_EQ(encoded.size(), 12u + 36u + 40u + 40u + 8u + 2u * 16u);
    ZYK::AreaInfo back;
    ASSERT_TRUE(rtc::decodeCdr(rtc::CdrPayload(encoded.data(), encoded.size(), true), back));
    EXPECT_EQ(back.links[2].boder.p2.y, -2.0);
    EXPECT_EQ(back.vertexes[1].x, 4.0);
    // Four persons are encoded, with values set only in the last two, so the prefix loop crosses
    // every person's fields.
    check(people);
}

// Builds a one-byte payload whose byte tags the value, so each read shows which put it came from.
rtc::CdrPayload sample(unsigned char tag) {
    return rtc::CdrPayload(&tag, 1, true);
}

// With length 2 and the default policies, the third put still returns Ok and overwrites the oldest
// value, tag 1.
TEST(ReceiveBuffer, OverwritesOldestAndReadsBackTheLastValue) {
    rtc::ReceiveBuffer buffer;
    coil::Properties opts;
    opts.setProperty("length", "2");
    buffer.configure(opts);
    EXPECT_FALSE(buffer.read().has_value());
    for (unsigned char t : {1, 2, 3}) {
        EXPECT_EQ(buffer.put(sample(t)), rtc::ReceiveBuffer::PutResult::Ok);
    }
    EXPECT_EQ(buffer.unread(), 2u);
    EXPECT_EQ(buffer.read()->data()[0], 2);
    EXPECT_EQ(buffer.read()->data()[0], 3);
    EXPECT_FALSE(buffer.isNew());
    // Once nothing is unread, isNew turns false, yet read keeps returning the last value, tag 3.
    EXPECT_EQ(buffer.read()->data()[0], 3) << "readback hands out the last value again";

    // With do_nothing for a full buffer and for an empty one, a put with no free slot returns Full
    // and keeps the old data. A read with nothing unread returns an empty optional instead of the
    // last value.
    coil::Properties strict;
    strict.setProperty("write.full_policy", "do_nothing");
    strict.setProperty("read.empty_policy", "do_nothing");
    buffer.configure(strict);
    buffer.put(sample(4));
    buffer.put(sample(5));
    EXPECT_EQ(buffer.put(sample(6)), rtc::ReceiveBuffer::PutResult::Full);
    EXPECT_EQ(buffer.read()->data()[0], 4);
    EXPECT_EQ(buffer.read()->data()[0], 5);
    EXPECT_FALSE(buffer.read().has_value());
}

// Builds a set with a single entry whose value is stored as a string in the Any.
SDOPackage::ConfigurationSet makeSet(const char* id, const char* name, const char* value) {
    SDOPackage::ConfigurationSet set;
    set.id = id;
    set.description = "";
    set.configuration_data.length(1);
    set.configuration_data[0].name = name;
    set.configuration_data[0].value <<= value;
    return set;
}

// conf keys take the form set.parameter. The admin starts with "default" as its active set and
// writes warnings to log.
TEST(ConfigAdmin, ValuesReachVariablesOnlyAfterActivationAtAnUpdatePoint) {
    CORBA::ORB_var orb = rtctest::orb();
    coil::Properties conf;
    conf.setProperty("default.gain", "1.5");
    conf.setProperty("mode0.gain", "3");
    conf.setProperty("__widget__.gain", "slider.0.1");
    std::ostringstream log;
    rtc::ConfigAdmin admin(conf, "default", log);
    double gain = 0;
    int steps = 0;
    std::string name;
    // Binding writes the active set's value into the variable right away if that set has one, so
    // gain becomes 1.5. Otherwise the default string is parsed, giving steps 4 and name "robot
    // one".
    ASSERT_TRUE(admin.bindParameter("gain", gain, "1.0"));
    ASSERT_TRUE(admin.bindParameter("steps", steps, "4"));
    ASSERT_TRUE(admin.bindParameter("name", name, "robot one"));
    // Binding a name a second time is refused.
    EXPECT_FALSE(admin.bindParameter("gain", gain, "1.0"));
    EXPECT_EQ(gain, 1.5);
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(name, "robot one");

    // Changing the active set's values only stores them. updateIfChanged reports no change and
    // leaves gain at 1.5 until the set is activated again.
    ASSERT_TRUE(admin.setSetValues(makeSet("default", "gain", "2.5")));
    EXPECT_FALSE(admin.updateIfChanged());
    EXPECT_EQ(gain, 1.5);
    ASSERT_TRUE(admin.activateSet("default"));
    EXPECT_EQ(gain, 1.5) << "activation alone must not touch the variable";
    EXPECT_TRUE(admin.updateIfChanged());
    EXPECT_EQ(gain, 2.5);

    // mode0 sets gain to 3 but has no steps entry, so steps falls back to its bound default of 4.
    ASSERT_TRUE(admin.activateSet("mode0"));
    admin.updateIfChanged();
    EXPECT_EQ(gain, 3.0);
    EXPECT_EQ(steps, 4) << "a parameter missing from the set takes its default";
    // Sets named with surrounding double underscores, like __widget__, cannot be activated, and an
    // unknown id or an empty set id is refused.
    EXPECT_FALSE(admin.activateSet("__widget__"));
    EXPECT_FALSE(admin.activateSet("nosuchset"));
    EXPECT_FALSE(admin.setSetValues(makeSet("", "gain", "1")));

    // "4.5" does not parse as an int, so steps is reset from 99 to its default 4 and exactly one
    // line is written to the log.
    ASSERT_TRUE(admin.setSetValues(makeSet("mode0", "steps", "4.5")));
    ASSERT_TRUE(admin.activateSet("mode0"));
    steps = 99;
    admin.updateIfChanged();
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(log.str(),
              "configuration: parameter \"steps\": bad value \"4.5\", using the default \"4\"\n");

    // Adding an id that already exists fails. Removing "default" is refused, while the added set
    // can be removed and is no longer found.
    EXPECT_TRUE(admin.addSet(makeSet("extra", "gain", "9")));
    EXPECT_FALSE(admin.addSet(makeSet("extra", "gain", "9")));
    EXPECT_FALSE(admin.removeSet("default"));
    EXPECT_TRUE(admin.removeSet("extra"));
    SDOPackage::ConfigurationSet out;
    EXPECT_FALSE(admin.getSet("extra", out));
    ASSERT_TRUE(admin.getSet("default", out));
    // "name" was never in conf, yet the default set reports it with the bound default "robot one".
    EXPECT_EQ(rtctest::stringProperty(out.configuration_data, "name"), "robot one");
}

}  // namespace
