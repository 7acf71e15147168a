// Parameter texts read as numbers and booleans, and the current time as text.
#ifndef HM_LIB_GENFILE_H
#define HM_LIB_GENFILE_H

#include <cstdint>
#include <ctime>
#include <string>

// The parsers accept a text when the C run-time conversion stops at its end or at white space
// (what follows the white space is ignored): an empty text gives 0, "4 2" gives 4, "4x" and "x"
// are refused. A refused text records ERR_INPUT (sub-code the last OS error) with the parser's
// message, leaves `*value` as it was and gives false. A null text is refused the same way.

/// strtol base 0 (decimal, 0x hexadecimal, leading-0 octal, sign, leading white space); values
/// beyond 32 bits take the nearest 32-bit limit. "Invalid integer parameter string!"
bool ParseIntParam(const char* text, std::int32_t* value);

/// strtod, narrowed to float (values beyond float's range become infinities).
/// "Invalid float parameter string!"
bool ParseFloatParam(const char* text, float* value);

/// "true" or "false" in any case, else an integer as ParseIntParam reads it that is 0 or 1 ("2",
/// "-1" and "yes" are refused). "Invalid boolean parameter string!"
bool ParseBoolParam(const char* text, bool* value);

/// GetTimeString flags; the time parts come first, joined to a date part by ", ".
inline constexpr int TIME_TEXT_TIME = 1;      ///< "%H:%M:%S"
inline constexpr int TIME_TEXT_TIME_ZONE = 2; ///< "%H:%M:%S %z", only without TIME_TEXT_TIME
inline constexpr int TIME_TEXT_DATE = 4;      ///< "%d/%m/%y"
inline constexpr int TIME_TEXT_DATE_LONG = 8; ///< "%d %b %Y", only without TIME_TEXT_DATE

/// Replaces `text` with the current local time formatted by `flags` (strftime in the program's
/// locale); no flags give an empty text. Returns `text`.
std::string& GetTimeString(std::string& text, int flags);

/// GetTimeString for the local time `when`.
std::string& FormatTimeString(std::string& text, int flags, const std::tm& when);

#endif
