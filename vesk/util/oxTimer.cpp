/*
 * Measures milliseconds between readings of oxClock::monotonicNow, kept as a seconds and
 * microseconds pair in which (0, 0) means not started. roundedMilliseconds gives the signed
 * distance plus one half; clampedElapsed turns that into an unsigned count, saturating at the top
 * and wrapping negatives. elapsed, msLeft and elapsedUntil take that path, while difference caps
 * its own signed result, and getTickCount uses no object state.
 */
#include "util/oxTimer.h"

#include "util/oxClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kAllBits = 4294967295.0;

}  // namespace

oxTimer::oxTimer(int inMode) {
    if (inMode == 1) start();
}

void oxTimer::start() { oxClock::monotonicNow(itsSeconds, itsMicroseconds); }

void oxTimer::reset() {
    itsSeconds = 0;
    itsMicroseconds = 0;
}

bool oxTimer::isNull() const { return itsSeconds == 0 && itsMicroseconds == 0; }

// The two differences are taken separately, so a negative microsecond part works out: from (10,
// 900000) to (11, 100000) gives -800 + 1000 + 0.5 = 200.5, and the added half makes the later
// truncation round to nearest, here 200.
double oxTimer::roundedMilliseconds(std::int64_t inFromSeconds, std::int64_t inFromMicros, std::int64_t inToSeconds,
                                    std::int64_t inToMicros) {
    return static_cast<double>(inToMicros - inFromMicros) / 1000.0 +
           static_cast<double>(inToSeconds - inFromSeconds) * 1000.0 + 0.5;
}

std::uint32_t oxTimer::clampedElapsed(double inMilliseconds) {
    if (inMilliseconds >= kAllBits) return std::numeric_limits<std::uint32_t>::max();
    // A start time after the end gives the negative count modulo 2^32.
    const double theWrapped = std::fmod(std::trunc(inMilliseconds), 4294967296.0);
    // Truncation runs toward zero, so -4.7 becomes -4, and the cast through int64 then gives
    // 4294967292.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(theWrapped));
}

std::uint32_t oxTimer::elapsed() const {
    // A stopwatch that was never started has measured "forever".
    if (isNull()) return std::numeric_limits<std::uint32_t>::max();
    std::int64_t theSeconds = 0;
    std::int64_t theMicros = 0;
    oxClock::monotonicNow(theSeconds, theMicros);
    return clampedElapsed(roundedMilliseconds(itsSeconds, itsMicroseconds, theSeconds, theMicros));
}

std::int32_t oxTimer::msLeft(std::int32_t inLimitMs) const {
    if (inLimitMs < 0) return -1;
    const std::uint32_t theElapsed = elapsed();
    // A never-started stopwatch reports 4294967295 elapsed, which meets any limit, so it gets 0; a
    // limit of 1000 after 300 ms gives 700.
    return theElapsed >= static_cast<std::uint32_t>(inLimitMs) ? 0 : inLimitMs - static_cast<std::int32_t>(theElapsed);
}

std::uint32_t oxTimer::elapsedUntil(const oxTimer& inOther) const {
    if (isNull()) return std::numeric_limits<std::uint32_t>::max();
    return clampedElapsed(
        roundedMilliseconds(itsSeconds, itsMicroseconds, inOther.itsSeconds, inOther.itsMicroseconds));
}

std::int32_t oxTimer::difference(const oxTimer& inOther) const {
    // The earlier pair is always the from side, so the magnitude is at least 0.5 and equal times
    // truncate to 0.
    const bool theOtherLater = *this < inOther;
    const double theMagnitude =
        theOtherLater ? roundedMilliseconds(itsSeconds, itsMicroseconds, inOther.itsSeconds, inOther.itsMicroseconds)
                      : roundedMilliseconds(inOther.itsSeconds, inOther.itsMicroseconds, itsSeconds, itsMicroseconds);
    constexpr double kLargest = std::numeric_limits<std::int32_t>::max();
    const auto theWhole = static_cast<std::int32_t>(std::trunc(std::min(theMagnitude, kLargest)));
    return theOtherLater ? theWhole : -theWhole;
}

bool oxTimer::operator<(const oxTimer& inOther) const {
    if (itsSeconds != inOther.itsSeconds) return itsSeconds < inOther.itsSeconds;
    return itsMicroseconds < inOther.itsMicroseconds;
}

std::uint32_t oxTimer::getTickCount() {
    std::int64_t theSeconds = 0;
    std::int64_t theMicros = 0;
    oxClock::monotonicNow(theSeconds, theMicros);
    // Seconds are reduced first to keep the product small: 4294967 seconds and 250000 microseconds
    // give 1 * 1000 + 250 + 0.5, a tick of 1250.
    double theTick = static_cast<double>(theSeconds % 4294966) * 1000.0 + static_cast<double>(theMicros) / 1000.0 + 0.5;
    if (theTick >= kAllBits) theTick -= kAllBits * std::floor(theTick / kAllBits);
    return static_cast<std::uint32_t>(theTick);
}
