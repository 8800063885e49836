// The penalties of sources whose connections end before a login, on a clock the test
// holds: when a penalty begins, how long it lasts and doubles, what a login and a long
// quiet undo, and that the records stay bounded however many sources come.

#include "netobjects/server/oxSourcePenalty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

const oxIPv6 kA("10.0.0.1");
const oxIPv6 kB("10.0.0.2");

// One step: a connection of the source ended before a login (the penalty that begins:
// 0 for none), a login from it, or only a look; whether it is under penalty afterwards,
// and whether it is on probation (it has had a penalty).
struct Step {
    int64_t at;
    enum { end, login, look } what;
    const oxIPv6& source;
    int64_t penalty;
    bool penalized;
    bool probation;
};

TEST(oxSourcePenalty, BeginsAfterAFewEndsAndDoublesWhileItGoesOn) {
    constexpr int64_t kFirst = oxSourcePenalty::kFirstPenaltyMs;
    const Step kSteps[] = {
        {0, Step::end, kA, 0, false, false},  // free
        {10, Step::end, kA, 0, false, false},  // free
        {20, Step::look, kB, 0, false, false},
        {30, Step::end, kA, kFirst, true, true},  // the first penalty
        {40, Step::look, kB, 0, false, false},    // another source is not touched
        {500, Step::end, kA, 0, true, true},      // an end while it lasts adds nothing
        {30 + kFirst - 1, Step::look, kA, 0, true, true},
        {30 + kFirst, Step::look, kA, 0, false, true},  // over, but on probation
        {2000, Step::end, kA, 2 * kFirst, true, true},  // it went on: twice as long
        {2000 + 2 * kFirst, Step::end, kA, 4 * kFirst, true, true},
        {6000, Step::login, kA, 0, false, false},  // a login forgives
        {6001, Step::end, kA, 0, false, false},    // free again
        {6002, Step::end, kA, 0, false, false},
        {6003, Step::end, kA, kFirst, true, true},
        // A long quiet once the penalty is over: forgotten, free again.
        {6003 + kFirst + oxSourcePenalty::kForgetMs, Step::look, kA, 0, false, false},
        {6003 + kFirst + oxSourcePenalty::kForgetMs, Step::end, kA, 0, false, false},
    };
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    for (const Step& theStep : kSteps) {
        SCOPED_TRACE(theStep.at);
        theNow = theStep.at;
        if (theStep.what == Step::end) {
            EXPECT_EQ(thePenalty.noteEnd(theStep.source), theStep.penalty);
        } else if (theStep.what == Step::login) {
            thePenalty.forgive(theStep.source);
        }
        EXPECT_EQ(thePenalty.isPenalized(theStep.source), theStep.penalized);
        EXPECT_EQ(thePenalty.isOnProbation(theStep.source), theStep.probation);
    }
}

TEST(oxSourcePenalty, DoublesUpToTheLongest) {
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    int64_t theLast = 0;
    for (int i = 0; i < 40; ++i) {
        const int64_t thePenaltyMs = thePenalty.noteEnd(kA);
        if (thePenaltyMs > 0) {
            EXPECT_TRUE(theLast == 0 || thePenaltyMs == std::min(2 * theLast, oxSourcePenalty::kLongestPenaltyMs));
            theLast = thePenaltyMs;
            theNow += thePenaltyMs;
        }
    }
    EXPECT_EQ(theLast, oxSourcePenalty::kLongestPenaltyMs);
}

// Past kMaxSources a new source is not kept until one can be forgotten; the known ones
// keep their penalties meanwhile, and the sources that find no room count as one: an
// attacker who filled the records with one network each is not let off from the rest.
TEST(oxSourcePenalty, KeepsABoundedNumberOfSources) {
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    for (int i = 0; i <= static_cast<int>(oxSourcePenalty::kFreeEnds); ++i) thePenalty.noteEnd(kA);
    ASSERT_TRUE(thePenalty.isPenalized(kA));
    for (uint32_t i = 1; i < oxSourcePenalty::kMaxSources; ++i) {
        thePenalty.noteEnd(oxIPv6(static_cast<uint8_t>(11), static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                                  static_cast<uint8_t>(i)));
    }
    const oxIPv6 kC("10.0.0.3");
    for (const oxIPv6& theSource : {kB, kC}) EXPECT_EQ(thePenalty.noteEnd(theSource), 0);
    EXPECT_FALSE(thePenalty.isPenalized(kC));
    EXPECT_EQ(thePenalty.noteEnd(kB), oxSourcePenalty::kFirstPenaltyMs);
    EXPECT_TRUE(thePenalty.isPenalized(kB));
    EXPECT_TRUE(thePenalty.isPenalized(kC));
    EXPECT_TRUE(thePenalty.isPenalized(kA));
    // Once the others are forgotten there is room again, and each counts on its own.
    theNow += oxSourcePenalty::kFirstPenaltyMs + oxSourcePenalty::kForgetMs;
    EXPECT_FALSE(thePenalty.isPenalized(kC));
    EXPECT_FALSE(thePenalty.isOnProbation(kC));
    for (int i = 0; i < static_cast<int>(oxSourcePenalty::kFreeEnds); ++i) EXPECT_EQ(thePenalty.noteEnd(kB), 0);
    EXPECT_EQ(thePenalty.noteEnd(kB), oxSourcePenalty::kFirstPenaltyMs);
}

}  // namespace
