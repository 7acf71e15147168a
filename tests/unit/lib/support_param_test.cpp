// Tests of the parameter parsers and the time text.
#include "lib/GenFile.h"
#include "lib/XB_Err.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <string>

namespace {

// Checks how parameter texts become integers, floats and booleans, and how a time becomes text.
// Each parser is run over a table of accepted texts and a list of refused ones; a refusal must
// return false, leave the output as it was and add one incident to the global error registry. The
// fixture empties that registry around each test, and its helper empties it again after each
// refused text, so that the count of one holds for the next. The time tests need no registry and
// use a fixed date, except for one that reads the clock.
class Parsers : public ::testing::Test {
protected:
    void SetUp() override { g_errorRegistry.Clear(); }
    void TearDown() override { g_errorRegistry.Clear(); }

    /// The parse failed with exactly one ERR_INPUT incident carrying `message`.
    static void ExpectRefused(const char* message, const char* text) {
        // Stops here when the count is wrong, since there may be no incident to look at below.
        ASSERT_EQ(g_errorRegistry.GetCount(), 1) << text;
        EXPECT_EQ(g_errorRegistry.GetIncident(0)->code, ERR_INPUT) << text;
        EXPECT_STREQ(g_errorRegistry.GetIncident(0)->message, message) << text;
        g_errorRegistry.Clear();
    }
};

TEST_F(Parsers, IntegerTexts) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // The prefix chooses the base, so "0x1F" is hexadecimal and "010" is octal 8. Parsing ends at
    // white space, which makes "4 2" a valid 4. Blank texts give 0, and numbers too large for 32
    // bits are held at the nearest limit without an error.
    const Case accepted[] = {
        {"0x1F", 31},
        {"010", 8},
        {" 42", 42},
        {"42\t", 42},
        {"4 2", 4},
        {"-17", -17},
        {"+5", 5},
        {"", 0},
        {"  ", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"0", 0},
    };
    for (const Case& c : accepted) {
        std::int32_t value = -555;
        EXPECT_TRUE(ParseIntParam(c.text, &value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);

    // Each text stops at a character that is not white space: "08" ends after the 0 because 8 is
    // no octal digit, and "0x" ends at the x.
    for (const char* text : {"x", " x", "42abc", "1.5", "0x", "08", "--1"}) {
        // The odd start value shows that a refused text leaves the output untouched.
        std::int32_t value = -555;
        EXPECT_FALSE(ParseIntParam(text, &value)) << text;
        EXPECT_EQ(value, -555) << text;
        ExpectRefused("Invalid integer parameter string!", text);
    }
}

TEST_F(Parsers, FloatTexts) {
    struct Case {
        const char* text;
        float value;
    };
    const Case accepted[] = {
        {"1.5e3", 1500.0f}, {" -0.25", -0.25f}, {"3 x", 3.0f}, {"", 0.0f}, {"7", 7.0f}};
    for (const Case& c : accepted) {
        float value = -555;
        EXPECT_TRUE(ParseFloatParam(c.text, &value)) << c.text;
        EXPECT_FLOAT_EQ(value, c.value) << c.text;
    }
    float value = 0;
    // 1e300 fits a double but not a float, so it becomes infinity and still counts as accepted,
    // with no incident.
    EXPECT_TRUE(ParseFloatParam("1e300", &value));
    EXPECT_TRUE(std::isinf(value));
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);

    for (const char* text : {"1.5x", "abc", "\tabc", "1.5.2"}) {
        float refused = -555;
        EXPECT_FALSE(ParseFloatParam(text, &refused)) << text;
        EXPECT_EQ(refused, -555) << text;
        ExpectRefused("Invalid float parameter string!", text);
    }
}

TEST_F(Parsers, BooleanTexts) {
    struct Case {
        const char* text;
        bool value;
    };
    // The words match in any case; other texts follow the integer rules, so "0x1" and " 1 yes" are
    // 1 and an empty text is 0, hence false.
    const Case accepted[] = {{"true", true}, {"TRUE", true}, {"False", false}, {"1", true},
                             {"0x1", true},  {"0", false},   {"", false},      {" 1 yes", true}};
    for (const Case& c : accepted) {
        bool value = !c.value;
        EXPECT_TRUE(ParseBoolParam(c.text, &value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);

    // Numbers other than 0 and 1 are refused. The words must fill the whole text, so " true" fails
    // although " 1 yes" passes. 4294967297 is 2^32 + 1 and would look like 1 if cut to 32 bits.
    for (const char* text : {"yes", "2", "-1", "truex", " true", "4294967297"}) {
        bool value = true;
        EXPECT_FALSE(ParseBoolParam(text, &value)) << text;
        EXPECT_TRUE(value) << text;
        ExpectRefused("Invalid boolean parameter string!", text);
    }
}

TEST(TimeText, FlagCombinations) {
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so month 11 is December.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 18;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    when.tm_isdst = 0;
    struct Case {
        int flags;
        const char* expected;
    };
    // Bit 1 asks for the time, 2 for the time with zone, 4 for the short date and 8 for the long
    // one. A time and a date are joined by a comma and a space; with no bits the text is empty.
    const Case cases[] = {
        {0, ""},
        {1, "09:05:07"},
        {3, "09:05:07"}, // the plain time wins over the time with zone
        {4, "18/12/26"},
        {12, "18/12/26"}, // the short date wins over the long one
        {8, "18 Dec 2026"},
        {1 + 4, "09:05:07, 18/12/26"},
        {1 + 8, "09:05:07, 18 Dec 2026"},
    };
    for (const Case& c : cases) {
        // The old contents must be replaced, not appended to, even when the flags are 0.
        std::string text = "previous contents";
        EXPECT_EQ(&FormatTimeString(text, c.flags, when), &text);
        EXPECT_EQ(text, c.expected) << "flags " << c.flags;
    }
    std::string zoned;
    FormatTimeString(zoned, 2 + 4, when);
    // The zone offset depends on the host, so only its form is checked: a sign and four digits.
    EXPECT_TRUE(std::regex_match(zoned, std::regex(R"(09:05:07 [+-]\d{4}, 18/12/26)"))) << zoned;
}

TEST(TimeText, GetTimeStringReadsTheClock) {
    std::string text = "previous contents";
    GetTimeString(text, 1 + 4);
    // The clock's value is unknown, so the pattern checks just the layout. It must match the whole
    // text, which also shows that the old contents are gone.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d:\d\d:\d\d, \d\d/\d\d/\d\d)"))) << text;
    GetTimeString(text, 0);
    EXPECT_EQ(text, "");
}

} // namespace
