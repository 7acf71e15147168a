// The timer: readings of the high-resolution counter, with clock() when it is missing.
#ifndef HM_LIB_XB_TIME_H
#define HM_LIB_XB_TIME_H

#include <cstdint>

/// Kinds of a tcTimeStamp.
inline constexpr std::int32_t TIME_STAMP_CLOCK = 0;       ///< the low 32 bits hold clock()
inline constexpr std::int32_t TIME_STAMP_PERFORMANCE = 1; ///< a performance-counter value

/// One reading of the timer.
struct tcTimeStamp {
    std::int64_t counter = 0;             ///< the counter value
    std::int32_t kind = TIME_STAMP_CLOCK; ///< where the value came from
};

/// Reads the performance counter into `*stamp` (kind 1); when that fails, stores clock() in the
/// low 32 bits of the counter (kind 0).
void ReadTimeStamp(tcTimeStamp* stamp);

/// The reading as a number of ticks: the 64-bit counter for kind 1, the low 32 bits as a signed
/// int for kind 0, 0 for any other kind.
double TimeStampValue(const tcTimeStamp& stamp);

/// Ticks per second of the performance counter; 1 when it cannot be read or reports 0.
double TimerFrequency();

/// A fresh reading divided by TimerFrequency(): seconds on the counter's own scale.
double NowSeconds();

#endif
