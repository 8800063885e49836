/*
 * Routes every wall and monotonic reading through a function pointer held in an atomic. Tests can
 * swap the pointer at any time from any thread, and a null swap puts the system clock back.
 */
#include "util/oxClock.h"

#include <time.h>
#include <atomic>

namespace {

std::time_t systemWallNow() { return ::time(nullptr); }

// Nanoseconds are truncated to microseconds.
void systemMonotonicNow(std::int64_t& outSeconds, std::int64_t& outMicroseconds) {
    timespec theNow{};
    ::clock_gettime(CLOCK_MONOTONIC, &theNow);
    outSeconds = theNow.tv_sec;
    outMicroseconds = theNow.tv_nsec / 1000;
}

// Constant-initialised, so the clocks work in static initialisers of other units.
std::atomic<oxClock::WallSource> gWallSource{&systemWallNow};
std::atomic<oxClock::MonotonicSource> gMonotonicSource{&systemMonotonicNow};

}  // namespace

// The acquire load pairs with the release store in the setters, so a source installed on one
// thread is seen whole on another.
std::time_t oxClock::wallNow() { return gWallSource.load(std::memory_order_acquire)(); }

void oxClock::monotonicNow(std::int64_t& outSeconds, std::int64_t& outMicroseconds) {
    gMonotonicSource.load(std::memory_order_acquire)(outSeconds, outMicroseconds);
}

std::int64_t oxClock::monotonicMilliseconds() {
    std::int64_t theSeconds = 0;
    std::int64_t theMicroseconds = 0;
    monotonicNow(theSeconds, theMicroseconds);
    // For example, 12 s and 345678 µs give 12345 ms; the microseconds are truncated.
    return theSeconds * 1000 + theMicroseconds / 1000;
}

void oxClock::setWallSource(WallSource inSource) {
    gWallSource.store(inSource ? inSource : &systemWallNow, std::memory_order_release);
}

void oxClock::setMonotonicSource(MonotonicSource inSource) {
    gMonotonicSource.store(inSource ? inSource : &systemMonotonicNow, std::memory_order_release);
}

bool oxClock::breakDown(std::time_t inTime, bool inUtc, std::tm& outFields) {
    return (inUtc ? ::gmtime_r(&inTime, &outFields) : ::localtime_r(&inTime, &outFields)) != nullptr;
}
