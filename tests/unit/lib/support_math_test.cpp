// Tests of the SI formatter, nice numbers, signs, the generator and the timer.
#include "lib/XB_Err.h"
#include "lib/xb_math.h"
#include "lib/xb_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Pins down the numeric helpers with tables of inputs and exact expected results. Three of them
// depend on state that outlives a call: the formatter writes to one shared text buffer, failures
// go to the global error registry, and the generator steps one global seed. Tests that look at the
// registry therefore clear it first, and generator tests seed again before each exact value. The
// timer tests read a real clock, so they check order and closeness, while the conversion of a
// stamp is checked with made-up counters.
TEST(SIValue, FormatsWithThePrefixOfTheValue) {
    struct Case {
        double value;
        const char* unit;
        const char* expected;
    };
    const Case cases[] = {
        {1234, "B", "1.234 kB"},  {0.5, "s", "500 ms"},
        {0, "B", "  0 B"},        {7, "V", "  7 V"},
        {1e30, "B", "1e+06 YB"},  {2.5e-6, "m", "2.5 \xE6m"},
        {1e6, "Hz", "  1 MHz"},   {-4200, "W", "-4.2 kW"},
        {5e27, "B", "5000 YB"}, // up to 10^28 the Yotta row still counts as inside
        {1e-27, "g", "0.001 yg"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(FormatSIValue(c.value, c.unit), c.expected) << c.value;
}

TEST(SIValue, SharesOneBufferAndReportsAnOverlongText) {
    // Both calls return the same pointer, so the text of the first call is gone after the second:
    // first now reads "  2 B". A caller that needs two texts at once must copy one.
    const char* first = FormatSIValue(1, "B");
    EXPECT_EQ(FormatSIValue(2, "B"), first);
    EXPECT_STREQ(first, "  2 B");

    g_errorRegistry.Clear();
    // With 300 characters the unit alone overflows the buffer. The text is cut to exactly
    // SI_TEXT_SIZE characters and still returned, and one ERR_SYSTEM incident is recorded.
    const std::string unit(300, 'u');
    const char* text = FormatSIValue(1, unit.c_str());
    EXPECT_EQ(std::string(text).size(), static_cast<std::size_t>(SI_TEXT_SIZE));
    ASSERT_EQ(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(g_errorRegistry.GetIncident(0)->code, ERR_SYSTEM);
    EXPECT_STREQ(g_errorRegistry.GetIncident(0)->message, "Error creating string buffer!");
    g_errorRegistry.Clear();
}

TEST(SIValue, FindSIPrefixFlagsValuesOutsideTheTable) {
    struct Case {
        double value;
        int exponent;
        bool outside;
    };
    // Values beyond the table keep the nearest end row and set the flag: 1e-25 still gets exponent
    // -24, and 1e28 and infinity get 24. The upper limit lies between 9.9e27 and 1e28, not at
    // 1e27. Zero counts as inside with exponent 0.
    const Case cases[] = {
        {0, 0, false},
        {999, 0, false},
        {1000, 3, false},
        {-0.001, -3, false},
        {1e-24, -24, false},
        {1e-25, -24, true},
        {9.9e27, 24, false},
        {1e28, 24, true},
        {std::numeric_limits<double>::infinity(), 24, true},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected flag shows that the function writes it in
        // both cases, not just when the value is outside.
        bool outside = !c.outside;
        EXPECT_EQ(FindSIPrefix(&outside, c.value).exponent, c.exponent) << c.value;
        EXPECT_EQ(outside, c.outside) << c.value;
    }
    // The rows climb from 10^-24 in steps of three, so index 6 is 10^-6. Its symbol is a single
    // byte, the micro sign of code page 437.
    EXPECT_EQ(SI_PREFIX_TABLE[6].symbol, '\xE6');
    EXPECT_STREQ(SI_PREFIX_TABLE[6].name, "micro");
}

TEST(NiceNumbers, RoundedAndCeiling) {
    struct Case {
        double value;
        bool rounded;
        double expected;
    };
    // The leading digit becomes 1, 2, 5 or 10 times the power of ten. Rounding takes a near one,
    // so 2.9 gives 2 and 6.9 gives 5 but 7 gives 10; the ceiling goes up, so 1.2 gives 2 and 5.1
    // gives 10, while exact values such as 2 and 1000 stay.
    const Case cases[] = {
        {0.37, true, 0.5}, {0.37, false, 0.5}, {1.2, true, 1},      {1.2, false, 2},
        {2.9, true, 2},    {2, false, 2},      {6.9, true, 5},      {7, true, 10},
        {5.1, false, 10},  {4500, true, 5000}, {1000, false, 1000},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(NiceNumber(c.value, c.rounded), c.expected)
            << c.value << (c.rounded ? " rounded" : "");
}

TEST(NiceNumbers, NiceRangeWidensToTheTickSpacing) {
    double minimum = 0.13, maximum = 9.7;
    EXPECT_DOUBLE_EQ(NiceRange(&minimum, &maximum, 5), 2);
    EXPECT_DOUBLE_EQ(minimum, 0);
    EXPECT_DOUBLE_EQ(maximum, 10);

    // Both limits move outward to multiples of the returned spacing: with 20, -33 goes down to -40
    // and 71 up to 80.
    minimum = -33, maximum = 71;
    EXPECT_DOUBLE_EQ(NiceRange(&minimum, &maximum, 11), 20);
    EXPECT_DOUBLE_EQ(minimum, -40);
    EXPECT_DOUBLE_EQ(maximum, 80);

    // An empty range has no spacing, so the result is 0 and the limits stay as they are, not
    // rounded.
    minimum = maximum = 3.5;
    EXPECT_DOUBLE_EQ(NiceRange(&minimum, &maximum, 5), 0);
    EXPECT_DOUBLE_EQ(minimum, 3.5);
    EXPECT_DOUBLE_EQ(maximum, 3.5);
}

TEST(Signs, IntAndDouble) {
    EXPECT_EQ(SignOf(-7), -1);
    EXPECT_EQ(SignOf(0), 0);
    // The smallest int has no positive counterpart, so a sign worked out by negating would
    // overflow here.
    EXPECT_EQ(SignOf(std::numeric_limits<int>::min()), -1);
    EXPECT_EQ(SignOf(3), 1);
    EXPECT_EQ(SignOf(-0.5), -1.0);
    EXPECT_EQ(SignOf(0.0), 0.0);
    // NaN is neither above nor below zero and so counts as 0. The 1e-300 below would become 0 if
    // it were narrowed to float or int.
    EXPECT_EQ(SignOf(std::nan("")), 0.0);
    EXPECT_EQ(SignOf(1e-300), 1.0);
}

TEST(Generator, SequenceAfterASeed) {
    RandomSeed(0);
    // Each step is state * 621 + 1725: from 0 comes 1725, then 1725 * 621 + 1725 = 1072950.
    EXPECT_EQ(RandomNext(), 1725u);
    EXPECT_EQ(RandomNext(), 1072950u);
    // Arithmetic modulo 2^32.
    RandomSeed(-1);
    // Seed -1 is the state 4294967295, which acts as -1 modulo 2^32, so the next state is 1725 -
    // 621 = 1104.
    EXPECT_EQ(RandomNext(), static_cast<std::uint32_t>(0xFFFFFFFFu * 621u + 1725u));
}

TEST(Generator, DerivedOperationsScaleTheNextState) {
    // Seeding with (s - 1725) * 621^-1 would be obscure; use the largest and a known state.
    RandomSeed(0); // next state 1725
    // The state is scaled by (limit + 1) / 4294967295 and cut to an integer. State 1725 gives 0
    // here, 1606 for the limit 4000000000, and 10 + 4 = 14 for the range from 10.
    EXPECT_EQ(RandomInt(1000000), static_cast<int>(1000001.0 * 1725 / 4294967295.0));
    RandomSeed(0);
    EXPECT_EQ(RandomUInt(4000000000u), static_cast<int>(4000000001.0 * 1725 / 4294967295.0));
    RandomSeed(0);
    EXPECT_EQ(RandomRange(10, 10000010), 10 + static_cast<int>(10000001.0 * 1725 / 4294967295.0));

    // Every result lies within its range (both ends included), negative ranges toward zero.
    RandomSeed(12345);
    for (int i = 0; i < 2000; ++i) {
        const int up = RandomInt(10);
        // The check allows limit + 1 because the largest state, 4294967295, divides to exactly 1
        // and leaves the whole factor 11. In the same way the range from -5 can reach -5 + 11 = 6.
        EXPECT_TRUE(up >= 0 && up <= 11) << up;
        const int down = RandomInt(-10);
        EXPECT_TRUE(down <= 0 && down >= -11) << down;
        const int between = RandomRange(-5, 5);
        EXPECT_TRUE(between >= -5 && between <= 6) << between;
        const int unsignedOne = RandomUInt(3);
        EXPECT_TRUE(unsignedOne >= 0 && unsignedOne <= 4) << unsignedOne;
    }
    RandomSeed(0);
    EXPECT_EQ(RandomInt(0), 0);
}

TEST(Timer, ReadsThePerformanceCounter) {
    tcTimeStamp first;
    ReadTimeStamp(&first);
    EXPECT_EQ(first.kind, TIME_STAMP_PERFORMANCE);
    tcTimeStamp second;
    ReadTimeStamp(&second);
    // Two quick reads may fall on the same tick, so equal values are accepted.
    EXPECT_GE(TimeStampValue(second), TimeStampValue(first));
    EXPECT_GT(TimerFrequency(), 1.0);
    const double now = NowSeconds();
    // The wide tolerance of 60 seconds covers a delay between the two reads; the check is that
    // both use the same zero point and unit.
    EXPECT_NEAR(now, TimeStampValue(second) / TimerFrequency(), 60.0);
}

TEST(Timer, TimeStampValueByKind) {
    tcTimeStamp stamp;
    // The two halves differ so that each kind shows which bits it uses: the clock kind takes the
    // low 32 as a signed number, the performance kind all 64. An unknown kind such as 7 gives 0.
    stamp.counter = 0x1234567880000000LL; // low 32 bits: INT32_MIN as a signed int
    stamp.kind = TIME_STAMP_CLOCK;
    EXPECT_EQ(TimeStampValue(stamp), -2147483648.0);
    stamp.kind = TIME_STAMP_PERFORMANCE;
    EXPECT_EQ(TimeStampValue(stamp), static_cast<double>(0x1234567880000000LL));
    stamp.kind = 7;
    EXPECT_EQ(TimeStampValue(stamp), 0.0);
}

} // namespace
