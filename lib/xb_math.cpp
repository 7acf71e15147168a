// Numbers: SI prefixes, nice scale numbers, signs and the program-wide generator.
#include "lib/xb_math.h"

#include "lib/XB_Err.h"
#include "lib/xb_str.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// The extra byte holds the terminator, because the size given to FormatString does not count it.
char g_siText[SI_TEXT_SIZE + 1];
// Without a seed each run repeats one sequence, beginning with 1 * 621 + 1725 = 2346.
std::uint32_t g_randomState = 1;

constexpr double LN_10 = 2.302585092994046;
// The largest state, 2^32 - 1, so r / RANDOM_SCALE runs from 0 to 1 with both ends included.
constexpr double RANDOM_SCALE = 4294967295.0;

/// floor(log10(|value|)), 0 for 0, kept within int range for infinities and NaN.
int DecimalExponent(double value) {
    // log10(0) is minus infinity, which the clamp below would turn into an exponent far under the
    // table.
    if (value == 0.0)
        return 0;
    const double exponent = std::floor(std::log10(std::fabs(value)));
    // NaN has to be caught before the clamp, since fmin and fmax drop a NaN and return their other
    // argument.
    if (std::isnan(exponent))
        return 0;
    return static_cast<int>(std::fmax(-10000.0, std::fmin(10000.0, exponent)));
}

/// Toward zero; results beyond int (RandomUInt of the largest n) wrap as a 32-bit int does.
int Truncate(double value) {
    // The 64-bit step holds values that a direct cast to int could not: 4294967296.0 becomes 2^32
    // and then wraps to 0.
    return static_cast<int>(static_cast<std::int64_t>(std::trunc(value)));
}

} // namespace

const tcSIPrefix& FindSIPrefix(bool* outside, double value) {
    const int exponent = DecimalExponent(value);
    *outside = false;
    if (exponent < SI_PREFIX_TABLE[0].exponent) {
        *outside = true;
        return SI_PREFIX_TABLE[0];
    }
    // The first row above the exponent ends the search and the row before it is the answer: 50000
    // has exponent 4, the row of 6 is the first above it, and kilo is returned.
    for (int row = 1; row < SI_PREFIX_COUNT; ++row) {
        if (SI_PREFIX_TABLE[row].exponent > exponent)
            return SI_PREFIX_TABLE[row - 1];
    }
    const tcSIPrefix& last = SI_PREFIX_TABLE[SI_PREFIX_COUNT - 1];
    *outside = exponent > last.exponent + 3;
    return last;
}

const char* FormatSIValue(double value, const char* unit) {
    bool outside = false;
    const tcSIPrefix& prefix = FindSIPrefix(&outside, value);
    // exp(exponent * ln 10) is the prefix's power of ten, so 1234 with kilo gives 1.234.
    const double scaled = value / std::exp(prefix.exponent * LN_10);
    int written;
    if (outside)
        written = FormatString(g_siText, SI_TEXT_SIZE, "%g %c%s", scaled, prefix.symbol, unit);
    else if (prefix.exponent != 0)
        written = FormatString(g_siText, SI_TEXT_SIZE, "%3g %c%s", scaled, prefix.symbol, unit);
    else
        written = FormatString(g_siText, SI_TEXT_SIZE, "%3g %s", value, unit);
    if (written < 0)
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Error creating string buffer!");
    return g_siText;
}

// `value` must be above 0 for the logarithm. For 26 the power is 10 and the fraction 2.6, giving
// 20 when rounded and 50 otherwise.
double NiceNumber(double value, bool rounded) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    const double fraction = value / power;
    double nice;
    if (rounded)
        nice = fraction < 1.5 ? 1 : fraction < 3 ? 2 : fraction < 7 ? 5 : 10;
    else
        nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
    return nice * power;
}

double NiceRange(double* minimum, double* maximum, int ticks) {
    const double range = *maximum - *minimum;
    if (range == 0.0)
        return 0.0;
    // For 3 to 97 with 5 ticks, the range 94 becomes 100, 100 / 4 = 25 becomes 20, and the bounds
    // widen to 0 and 100. `ticks` of 1 would divide by zero, and a maximum below the minimum would
    // take the logarithm of a negative number.
    const double spacing = NiceNumber(NiceNumber(range, false) / (ticks - 1), true);
    *minimum = std::floor(*minimum / spacing) * spacing;
    *maximum = std::ceil(*maximum / spacing) * spacing;
    return spacing;
}

int SignOf(int value) {
    return (value > 0) - (value < 0);
}

double SignOf(double value) {
    return value > 0.0 ? 1.0 : value < 0.0 ? -1.0 : 0.0;
}

std::uint32_t RandomNext() {
    // Unsigned arithmetic wraps at 2^32, and that wrap is the generator's modulus.
    g_randomState = g_randomState * 621u + 1725u;
    return g_randomState;
}

int RandomInt(int n) {
    const double r = RandomNext();
    // The added sign gives n a share of its own: n = 5 scales by 6, so 0 to 5 come up about
    // equally often, and n = -5 mirrors this. Adding in double keeps the largest int from
    // overflowing.
    return Truncate((static_cast<double>(n) + SignOf(n)) * r / RANDOM_SCALE);
}

int RandomUInt(unsigned n) {
    const double r = RandomNext();
    return Truncate((static_cast<double>(n) + 1.0) * r / RANDOM_SCALE);
}

int RandomRange(int low, int high) {
    const double r = RandomNext();
    // The subtraction is done in double because high - low can exceed the int range. A `high`
    // below `low` gives a negative d and works downward.
    const double d = static_cast<double>(high) - static_cast<double>(low);
    return Truncate((d + SignOf(d)) * r / RANDOM_SCALE + low);
}

void RandomSeed(int seed) {
    g_randomState = static_cast<std::uint32_t>(seed);
}

void RandomSeedFromTime() {
    // Both generators get the same time, usually counted in seconds, so seeding twice within one
    // second restarts the same sequence.
    const std::time_t now = std::time(nullptr);
    std::srand(static_cast<unsigned>(now));
    g_randomState = static_cast<std::uint32_t>(now);
}
