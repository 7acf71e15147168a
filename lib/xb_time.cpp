// The timer over the platform's performance counter.
#include "lib/xb_time.h"

#include "platform/win32.h"

#include <ctime>

// Takes a reading from the performance counter, or from clock() if that fails, and tags it with
// its kind so that TimeStampValue knows how to decode it; NowSeconds chains the two and divides by
// the frequency.
void ReadTimeStamp(tcTimeStamp* stamp) {
    win32::LARGE_INTEGER count{};
    if (win32::QueryPerformanceCounter(&count)) {
        stamp->counter = count.QuadPart;
        stamp->kind = TIME_STAMP_PERFORMANCE;
        return;
    }
    const auto ticks = static_cast<std::uint32_t>(std::clock());
    // Keeps the upper half already in the stamp, so the counter must be initialized beforehand.
    stamp->counter = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(stamp->counter) & 0xFFFFFFFF00000000u) | ticks);
    stamp->kind = TIME_STAMP_CLOCK;
}

double TimeStampValue(const tcTimeStamp& stamp) {
    switch (stamp.kind) {
    case TIME_STAMP_CLOCK:
        // Drops that upper half; low bits 0xFFFFFFFF give -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(stamp.counter));
    case TIME_STAMP_PERFORMANCE:
        return static_cast<double>(stamp.counter);
    default:
        return 0.0;
    }
}

double TimerFrequency() {
    win32::LARGE_INTEGER frequency{};
    // A zero frequency would make NowSeconds divide by zero.
    if (!win32::QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0)
        return 1.0;
    return static_cast<double>(frequency.QuadPart);
}

double NowSeconds() {
    tcTimeStamp stamp;
    ReadTimeStamp(&stamp);
    return TimeStampValue(stamp) / TimerFrequency();
}
