/*
 * Checks oxTime, which counts milliseconds since midnight without folding hours above 23. The
 * tests cover text in 24- and 12-hour form, parsing with fromString, and reading the current time
 * from the wall clock that oxClock::setWallSource replaces with fixedWallClock.
 */
#include "util/oxClock.h"
#include "util/oxTime.h"

#include <gtest/gtest.h>

namespace {

// Returned in place of the system time while it is installed, so the time of day read from it is
// always 14:03:22.
std::time_t fixedWallClock() { return 1715090602; }  // 2024-05-07 14:03:22 UTC

struct TextCase {
    const char* itsText;
    bool itsAccepted;
    oxTime itsTime;
};

TEST(oxTime, MillisecondsRoundTripWithoutReducingTheHour) {
    // 23:59:59.999 is one millisecond short of 24 × 3600000.
    EXPECT_EQ(oxTime(23, 59, 59, 999).getMilliseconds(), 24u * 3600000u - 1u);
    // 90000000 ms is exactly 25 hours, and the hour stays 25 instead of wrapping.
    const oxTime theLate(90000000u);
    EXPECT_EQ(theLate, oxTime(25, 0, 0, 0));
    // 45296789 = 12 × 3600000 + 34 × 60000 + 56 × 1000 + 789.
    EXPECT_EQ(oxTime(45296789u), oxTime(12, 34, 56, 789));
    EXPECT_TRUE(oxTime().isNull());
    EXPECT_FALSE(oxTime(0, 0, 0, 1).isNull());
}

TEST(oxTime, TextOnBothClocks) {
    // The arguments are the separator, whether to show seconds, and 24-hour form. In 12-hour form,
    // hour 0 shows as 12 AM and hour 12 as 12 PM, with no leading zero. Milliseconds are never
    // shown.
    EXPECT_EQ(oxTime(14, 3, 22).toString(":", true, true), "14:03:22");
    EXPECT_EQ(oxTime(14, 3, 22).toString(":", false, true), "14:03");
    EXPECT_EQ(oxTime(1, 5, 9).toString(":", true, true), "01:05:09");
    EXPECT_EQ(oxTime(14, 3, 22).toString(":", true, false), "2:03:22 PM");
    EXPECT_EQ(oxTime(0, 30, 0).toString(":", true, false), "12:30:00 AM");
    EXPECT_EQ(oxTime(12, 0, 0).toString(":", true, false), "12:00:00 PM");
    EXPECT_EQ(oxTime(0, 5, 0).toString(":", false, false), "12:05 AM");
    EXPECT_EQ(oxTime(0, 5, 0).toString(".", true, true), "00.05.00");
    EXPECT_EQ(oxTime(14, 3, 22, 999).toString(), "14:03:22");
    // Where a number gains a digit, and without a separator.
    EXPECT_EQ(oxTime(10, 0, 9).toString(nullptr, true, true), "100009");
    EXPECT_EQ(oxTime(23, 59, 59).toString(":", true, false), "11:59:59 PM");
    EXPECT_EQ(oxTime(9, 9, 9).toString(":", false, false), "9:09 AM");
    // An empty separator joins the numbers directly, and the AM/PM suffix still follows a space.
    EXPECT_EQ(oxTime(22, 10, 0).toString("", false, false), "1010 PM");
}

TEST(oxTime, LongSeparatorIsCutNotOverrun) {
    // A 20-character separator gives "14" plus 17 dashes, so the text stops at 19 characters, in
    // the middle of the first separator.
    const std::string theText = oxTime(14, 3, 22).toString("--------------------", true, true);
    EXPECT_EQ(theText, "14" + std::string(17, '-'));
}

// fromString accepts H:M with optional seconds and milliseconds, plus an optional case-insensitive
// am/pm after a space. Surrounding spaces are trimmed, and out-of-range values such as 25:99 or
// 13:00 AM are kept as given. 12 am becomes hour 0.
TEST(oxTime, ReadsTimesOfDay) {
    const TextCase kCases[] = {
        {"7:5", true, {7, 5, 0, 0}},
        {"7:05 pm", true, {19, 5, 0, 0}},
        {"  7:05  ", true, {7, 5, 0, 0}},
        {"25:99", true, {25, 99, 0, 0}},
        {"13:00 AM", true, {13, 0, 0, 0}},
        {"12:30 am", true, {0, 30, 0, 0}},
        {"12:30 PM", true, {12, 30, 0, 0}},
        {"1:30 PM", true, {13, 30, 0, 0}},
        {"14:03:22:250", true, {14, 3, 22, 250}},
        {"2:03:22 PM", true, {14, 3, 22, 0}},
        {"7:05 xm", false, {}},
        {"7", false, {}},
        {"14:03:22Z", false, {}},
        {"14.03", false, {}},
        {"", false, {}},
        {"70000:00", false, {}},
        {"7:05 pm x", false, {}},
        {"7:05\tpm", false, {}},
    };
    for (const TextCase& theCase : kCases) {
        // The seed 9:09:09.009 must survive every rejected row, which shows a failed parse leaves
        // the time unchanged.
        oxTime theTime(9, 9, 9, 9);
        EXPECT_EQ(oxTime::fromString(theCase.itsText, theTime), theCase.itsAccepted) << theCase.itsText;
        EXPECT_EQ(theTime, theCase.itsAccepted ? theCase.itsTime : oxTime(9, 9, 9, 9)) << theCase.itsText;
    }
    oxTime theTime;
    EXPECT_FALSE(oxTime::fromString(nullptr, theTime));
}

TEST(oxTime, NowComesFromTheWallClock) {
    oxClock::setWallSource(&fixedWallClock);
    // A nonzero first argument reads the current time and a zero leaves the time null. The second
    // argument picks UTC or local time.
    EXPECT_EQ(oxTime(1, true), oxTime(14, 3, 22, 0));
    EXPECT_EQ(oxTime(1, false), oxTime(14, 3, 22, 0));  // the tests run with TZ=UTC
    EXPECT_TRUE(oxTime(0, true).isNull());
    oxTime theTime;
    theTime.setNow(true);
    EXPECT_EQ(theTime, oxTime(14, 3, 22, 0));
    // Cleared again so the fixed clock applies only inside this test.
    oxClock::setWallSource(nullptr);
}

}  // namespace
