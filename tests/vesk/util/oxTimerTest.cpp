/*
 * Checks oxTimer against a monotonic clock the tests move by hand. The fixture installs
 * manualClock in SetUp and removes it in TearDown, and each test moves the clock with setNow
 * between calls. The tests cover rounded and saturating elapsed times, msLeft, null timers,
 * comparing and measuring between timers, and the tick count's wrap. The last test uses the real
 * clock.
 */
#include "util/oxClock.h"
#include "util/oxTimer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A monotonic clock the test moves by hand.
std::atomic<std::int64_t> gSeconds{1000};
// Each fixture test starts at 1000 s and 0 µs, and manualClock reports these two values.
std::atomic<std::int64_t> gMicros{0};

void manualClock(std::int64_t& outSeconds, std::int64_t& outMicros) {
    outSeconds = gSeconds;
    outMicros = gMicros;
}

class oxTimerManual : public ::testing::Test {
protected:
    void SetUp() override {
        gSeconds = 1000;
        gMicros = 0;
        oxClock::setMonotonicSource(&manualClock);
    }
    void TearDown() override { oxClock::setMonotonicSource(nullptr); }
    static void setNow(std::int64_t inSeconds, std::int64_t inMicros) {
        gSeconds = inSeconds;
        gMicros = inMicros;
    }
};

// Starting with 1 reads the clock at construction. Elapsed time rounds to the nearest millisecond
// with halves up: 1499 µs gives 1, 1500 gives 2, and 2.25 s gives 2250.
TEST_F(oxTimerManual, ElapsedIsRoundedMilliseconds) {
    const oxTimer theTimer(1);
    EXPECT_EQ(theTimer.elapsed(), 0u);
    setNow(1000, 1499);
    EXPECT_EQ(theTimer.elapsed(), 1u);
    setNow(1000, 1500);
    EXPECT_EQ(theTimer.elapsed(), 2u);
    setNow(1002, 250000);
    EXPECT_EQ(theTimer.elapsed(), 2250u);
    // More than 2^32 ms stops at all bits set.
    setNow(1000 + 4294968, 0);
    EXPECT_EQ(theTimer.elapsed(), 4294967295u);
}

// msLeft is the limit minus the rounded elapsed time, never below 0. At 999600 µs the elapsed time
// rounds to 1000, so 0 is left. A limit of -1 comes back unchanged, and a null timer leaves 0.
TEST_F(oxTimerManual, MsLeftCountsDownToZero) {
    const oxTimer theTimer(1);
    const struct {
        std::int64_t micros;  // since the start
        std::int32_t limit;
        std::int32_t left;
    } theCases[] = {
        {0, 1000, 1000},    {250000, 1000, 750}, {999600, 1000, 0}, {1000000, 1000, 0},
        {5000000, 1000, 0}, {0, 0, 0},           {250000, -1, -1},  {250000, 0x7FFFFFFF, 0x7FFFFFFF - 250},
    };
    for (const auto& theCase : theCases) {
        setNow(1000 + theCase.micros / 1000000, theCase.micros % 1000000);
        EXPECT_EQ(theTimer.msLeft(theCase.limit), theCase.left) << theCase.micros << " " << theCase.limit;
    }
    EXPECT_EQ(oxTimer().msLeft(1000), 0);
}

TEST_F(oxTimerManual, NeverStartedReadsAllBits) {
    // Both a default-constructed timer and one cleared by reset are null and report the largest
    // elapsed value.
    const oxTimer theTimer;
    EXPECT_TRUE(theTimer.isNull());
    EXPECT_EQ(theTimer.elapsed(), 4294967295u);
    oxTimer theStarted(1);
    theStarted.reset();
    EXPECT_TRUE(theStarted.isNull());
    EXPECT_EQ(theStarted.elapsed(), 4294967295u);
}

TEST_F(oxTimerManual, ComparesAndMeasuresBetweenTimers) {
    const oxTimer theFirst(1);
    setNow(1001, 400);
    const oxTimer theSecond(1);
    EXPECT_TRUE(theFirst < theSecond);
    EXPECT_FALSE(theSecond < theFirst);
    // The timers start 1000.4 ms apart, which rounds to 1000. difference gives the same count with
    // a sign that depends on the order.
    EXPECT_EQ(theFirst.elapsedUntil(theSecond), 1000u);
    EXPECT_EQ(theFirst.difference(theSecond), 1000);
    EXPECT_EQ(theSecond.difference(theFirst), -1000);
    // Backwards gives the negative count modulo 2^32.
    EXPECT_EQ(theSecond.elapsedUntil(theFirst), 4294967296u - 999u);  // -1000.4 + 0.5, truncated
    const oxTimer theCopy = theSecond;
    EXPECT_EQ(theCopy.difference(theSecond), 0);
    // Beyond the signed range the difference saturates.
    setNow(1000 + 3000000, 0);
    const oxTimer theFar(1);
    EXPECT_EQ(theFirst.difference(theFar), 2147483647);
    EXPECT_EQ(theFar.difference(theFirst), -2147483647);
}

// The tick is milliseconds of the seconds modulo 4294966, with microseconds rounded to the nearest
// millisecond. 250400 µs adds 250, while 999999 µs adds 1000 and reaches 4294966000 just before
// the wrap.
TEST_F(oxTimerManual, TickWrapsEvery4294966Seconds) {
    setNow(4294966 + 5, 250400);
    EXPECT_EQ(oxTimer::getTickCount(), 5250u);
    setNow(4294965, 999999);
    EXPECT_EQ(oxTimer::getTickCount(), 4294965000u + 1000u);
}

// Uses no fixture, so the real clock runs. A fresh timer should show at most a second, and the
// tick stays below one wrap plus a second.
TEST(oxTimer, RealClockStartsNearZeroAndTickStaysInRange) {
    const oxTimer theTimer(1);
    EXPECT_LE(theTimer.elapsed(), 1000u);
    EXPECT_LT(oxTimer::getTickCount(), 4294966u * 1000u + 1000u);
}

}  // namespace
