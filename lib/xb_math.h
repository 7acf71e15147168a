// Numbers: values written with an SI prefix, nice scale numbers, signs and a small generator.
#ifndef HM_LIB_XB_MATH_H
#define HM_LIB_XB_MATH_H

#include <cstdint>

/// One SI prefix.
struct tcSIPrefix {
    std::int32_t exponent; ///< the power of ten the prefix stands for
    char symbol;           ///< the letter printed before the unit
    char name[11];         ///< "kilo", "Mega", ... (printed by nothing here)
};

/// Number of rows of SI_PREFIX_TABLE.
inline constexpr int SI_PREFIX_COUNT = 17;

/// The prefixes from yocto (10^-24) to Yotta (10^24) in steps of 10^3. The micro row's symbol is
/// the byte E6, the micro sign of the DOS code page 437; the row of 10^0 has a blank.
inline constexpr tcSIPrefix SI_PREFIX_TABLE[SI_PREFIX_COUNT] = {
    {-24, 'y', "yocto"}, {-21, 'z', "zepto"}, {-18, 'a', "atto"},    {-15, 'f', "femto"},
    {-12, 'p', "pico"},  {-9, 'n', "nano"},   {-6, '\xE6', "micro"}, {-3, 'm', "milli"},
    {0, ' ', "empty"},   {3, 'k', "kilo"},    {6, 'M', "Mega"},      {9, 'G', "Giga"},
    {12, 'T', "Tera"},   {15, 'P', "Peta"},   {18, 'E', "Exa"},      {21, 'Z', "Zetta"},
    {24, 'Y', "Yotta"}};

/// Size of the shared text that FormatSIValue writes, without its terminator.
inline constexpr int SI_TEXT_SIZE = 256;

/// The prefix for `value`: the largest whose power of ten does not exceed the value's decimal
/// exponent (0 counts as exponent 0). `*outside` is set when the value lies below 10^-24 (the
/// yocto row is returned) or at 10^28 and above (the Yotta row).
const tcSIPrefix& FindSIPrefix(bool* outside, double value);

/// `value` scaled by its prefix and written with the prefix symbol and `unit`: "1.234 kB",
/// "500 ms", "  0 B", "2.5 \xE6m"; a value outside the table in plain %g ("1e+06 YB"). The text
/// lives in one program-wide buffer that the next call overwrites. A text longer than
/// SI_TEXT_SIZE is cut and records ERR_SYSTEM "Error creating string buffer!".
const char* FormatSIValue(double value, const char* unit);

/// 1, 2 or 5 times the power of ten of `value` (positive), or the next power of ten. With
/// `rounded` the nearest of them (below 1.5, 3 and 7 times the power), otherwise the smallest
/// that is not below the value.
double NiceNumber(double value, bool rounded);

/// Widens [*minimum, *maximum] to multiples of a nice tick spacing for about `ticks` ticks
/// (at least 2) and returns the spacing. Equal bounds are left as they are and give 0.
double NiceRange(double* minimum, double* maximum, int ticks);

/// -1, 0 or 1 by the sign of `value`.
int SignOf(int value);
/// -1.0, 0.0 or 1.0 by the sign of `value` (0.0 for NaN).
double SignOf(double value);

// A program-wide linear congruential generator: state = state * 621 + 1725 (mod 2^32), 1 at
// start. Not for more than one thread.

/// Advances the generator and returns the new state.
std::uint32_t RandomNext();
/// (n + SignOf(n)) * r / (2^32 - 1) with r = RandomNext(), truncated toward zero.
int RandomInt(int n);
/// (n + 1) * r / (2^32 - 1), truncated.
int RandomUInt(unsigned n);
/// low + (d + SignOf(d)) * r / (2^32 - 1), with d = high - low, truncated toward zero.
int RandomRange(int low, int high);
/// Sets the state.
void RandomSeed(int seed);
/// Seeds the C run-time's generator and this one with the current time.
void RandomSeedFromTime();

#endif
