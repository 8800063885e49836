#pragma once
// The two clocks of the library, each behind a replaceable source so that tests can
// hold time still. The wall clock gives dates and times of day; the monotonic clock
// measures elapsed time and never jumps when the system time is set.

#include <cstdint>
#include <ctime>

class oxClock {
public:
    // Seconds since 1970 on the wall clock (the system's time()).
    using WallSource = std::time_t (*)();
    // Seconds and microseconds on CLOCK_MONOTONIC.
    using MonotonicSource = void (*)(std::int64_t& outSeconds, std::int64_t& outMicroseconds);

    static std::time_t wallNow();
    static void monotonicNow(std::int64_t& outSeconds, std::int64_t& outMicroseconds);
    // The monotonic clock in milliseconds.
    static std::int64_t monotonicMilliseconds();

    // A null source restores the system clock.
    static void setWallSource(WallSource inSource);
    static void setMonotonicSource(MonotonicSource inSource);

    // Calendar fields of a wall-clock reading in UTC (gmtime_r) or local time
    // (localtime_r); false when the conversion fails.
    static bool breakDown(std::time_t inTime, bool inUtc, std::tm& outFields);
};
