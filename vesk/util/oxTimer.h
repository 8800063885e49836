#pragma once
// A millisecond stopwatch on the monotonic clock: setting the system time moves no
// stopwatch, so keep-alives and time-outs never all fire at once after a clock step.

#include <cstdint>

class oxTimer {
public:
    // Mode 1 starts the stopwatch at once; otherwise it is not started.
    explicit oxTimer(int inMode = 0);
    oxTimer(const oxTimer& inOther) = default;
    oxTimer& operator=(const oxTimer& inOther) = default;
    virtual ~oxTimer() = default;

    void start();
    void reset();
    bool isNull() const;

    // Milliseconds since the start, rounded; 4294967295 at most, and for a stopwatch
    // that was never started.
    std::uint32_t elapsed() const;
    // Milliseconds left of a limit of inLimitMs since the start: 0 once it has passed
    // (and for a stopwatch never started); a negative limit, none, gives -1.
    std::int32_t msLeft(std::int32_t inLimitMs) const;
    // Milliseconds from this start time to inOther's, by the same rule.
    std::uint32_t elapsedUntil(const oxTimer& inOther) const;
    // Signed milliseconds from this start time to inOther's: positive when inOther
    // started later. Differences beyond the 32-bit range saturate.
    std::int32_t difference(const oxTimer& inOther) const;
    bool operator<(const oxTimer& inOther) const;

    // A millisecond tick that wraps every 4294966 seconds (about 49.7 days).
    static std::uint32_t getTickCount();

private:
    // Rounded milliseconds from (inFromSeconds, inFromMicros) to (inToSeconds, inToMicros).
    static double roundedMilliseconds(std::int64_t inFromSeconds, std::int64_t inFromMicros, std::int64_t inToSeconds,
                                      std::int64_t inToMicros);
    static std::uint32_t clampedElapsed(double inMilliseconds);

    std::int64_t itsSeconds = 0;
    std::int64_t itsMicroseconds = 0;
};
