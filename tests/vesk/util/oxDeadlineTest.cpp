/*
 * Checks oxDeadline against a monotonic clock that the test moves by hand through oxClock, so
 * elapsed time is exact. A deadline counts milliseconds from its making; cap gives a step the
 * shorter of its own bound and what is left, while msLeft and hasPassed read that same remainder.
 */
#include "util/oxDeadline.h"

#include <gtest/gtest.h>

#include <atomic>

#include "util/oxClock.h"

namespace {

// A monotonic clock the test moves by hand.
std::atomic<std::int64_t> gSeconds{500};

// Whole seconds with zero microseconds, so each case's seconds times 1000 is exactly the time
// spent.
void manualClock(std::int64_t& outSeconds, std::int64_t& outMicros) {
    outSeconds = gSeconds;
    outMicros = 0;
}

class oxDeadlineManual : public ::testing::Test {
protected:
    void SetUp() override {
        // gSeconds is global, so it is reset before the source is installed.
        gSeconds = 500;
        oxClock::setMonotonicSource(&manualClock);
    }
    void TearDown() override { oxClock::setMonotonicSource(nullptr); }
};

TEST_F(oxDeadlineManual, EachStepGetsTheShorterOfItsOwnBoundAndWhatIsLeft) {
    const oxDeadline theNone;
    // A negative length, like none at all, makes an unset deadline.
    const oxDeadline theNegative(-5);
    const oxDeadline theDeadline(3000);
    const struct {
        std::int64_t seconds;  // since the deadline was made
        std::int32_t bound;    // the step's own
        std::int32_t capped;
        std::int32_t left;
    } theCases[] = {
        {0, 15000, 3000, 3000}, {0, 1000, 1000, 3000}, {0, -1, 3000, 3000}, {2, 15000, 1000, 1000},
        {2, 500, 500, 1000},    {3, 15000, 0, 0},      {9, -1, 0, 0},
    };
    // Trace for 3000 ms made at 500 s: at 502 s 1000 ms is left, so a 15000 bound becomes 1000,
    // 500 stays 500 and -1 takes all 1000; at 509 s what is left stays 0, never negative.
    for (const auto& theCase : theCases) {
        gSeconds = 500 + theCase.seconds;
        EXPECT_EQ(theDeadline.cap(theCase.bound), theCase.capped) << theCase.seconds << " " << theCase.bound;
        EXPECT_EQ(theDeadline.msLeft(), theCase.left) << theCase.seconds;
        EXPECT_EQ(theDeadline.hasPassed(), theCase.left == 0) << theCase.seconds;
        // Without a deadline every step keeps its own bound, and nothing passes.
        for (const oxDeadline* theUnset : {&theNone, &theNegative}) {
            EXPECT_FALSE(theUnset->isSet());
            EXPECT_EQ(theUnset->cap(theCase.bound), theCase.bound);
            EXPECT_EQ(theUnset->msLeft(), -1);
            EXPECT_FALSE(theUnset->hasPassed());
        }
    }
    EXPECT_TRUE(theDeadline.isSet());
    // A zero-length deadline has passed at once.
    EXPECT_TRUE(oxDeadline(0).hasPassed());
}

}  // namespace
