// The linger of a refused client at the stop goes on only while it is worth it: by the bytes
// that came, at their pace, within the stop's short bound.
#include "net/oxStopLinger.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int64_t kStop = 5000;
constexpr uint64_t kMB = 1 << 20;

// The bound: kMostMs after the stop began, or the stop's own end when that comes first.
TEST(StopLinger, ItsEndIsTheStopsShortBoundOrTheStopsEnd) {
    EXPECT_EQ(oxStopLinger::endOf(kStop, INT64_MAX), kStop + oxStopLinger::kMostMs);
    EXPECT_EQ(oxStopLinger::endOf(kStop, kStop + 2000), kStop + 2000);
    EXPECT_EQ(oxStopLinger::endOf(INT64_MAX - 1, INT64_MAX), INT64_MAX);
}

// After kPaceMs, the pace of what came decides; whatever the client announced only bounds
// what is taken.
TEST(StopLinger, ItGoesOnWhileThePaceOfWhatCameBringsTheRestByTheEnd) {
    const int64_t theEnd = oxStopLinger::endOf(kStop, INT64_MAX);
    const int64_t thePaced = kStop + oxStopLinger::kPaceMs;
    const struct {
        const char* what;
        uint64_t left;
        uint64_t taken;
        int64_t now;
        bool goesOn;
    } kRows[] = {
        {"nothing came yet, within kPaceMs", kMB, 0, thePaced - 1, true},
        {"a trickle, after kPaceMs", kMB, 150, thePaced, false},
        {"a trickle, announcing little", 200, 150, thePaced, true},
        {"nothing came, after kPaceMs", kMB, 0, thePaced, false},
        // 1 MB a second: 14 MB more by the end.
        {"a steady upload that ends in time", 14 * kMB, kMB, thePaced, true},
        {"a steady upload that would not", 16 * kMB, kMB, thePaced, false},
        {"its request has all come", kMB, kMB, kStop + 10, false},
        {"its end has come", 100 * kMB, 50 * kMB, theEnd, false},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.what);
        oxStopLinger theLinger(kStop, theEnd, theRow.left);
        theLinger.noteTaken(theRow.taken);
        EXPECT_EQ(theLinger.goesOn(theRow.now), theRow.goesOn);
    }
}

}  // namespace
