/*
 * Tests oxDateTime, a seconds count from 1970-01-01 that gives 0 for moments before 1970, through
 * building, unit arithmetic, stepping past a reference, text output and parsing. Every test runs
 * with oxClock's wall source pinned to kNow and oxDateFormatSource's provider cleared, so "now",
 * relative texts and format 0 give the same result on each run; TearDown puts both back. Range and
 * argument checks report through the assert capture base class instead of stopping, so tests read
 * itsReports to see which calls reported and which stayed silent.
 */
#include "util/oxClock.h"
#include "util/oxDateFormatSource.h"
#include "util/oxDateTime.h"

#include <gtest/gtest.h>
#include "oxAssertCapture.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 2024-05-07 14:03:22 on the wall clock (the tests run with TZ=UTC).
constexpr std::uint32_t kNow = 1715090602;
// Handed to oxClock::setWallSource so every "now" the code under test asks for is kNow.
std::time_t fixedWallClock() { return kNow; }

// Provider used only in TextForms; preferring 2 switches format 0 to the year-first layout that
// test expects.
std::uint16_t isoPreference() { return 2; }

// Takes day, month, year in that order, not year first; the time parts default to midnight.
oxDateTime at(std::uint16_t inDay, std::uint16_t inMonth, std::uint16_t inYear, std::uint16_t inHour = 0,
              std::uint16_t inMinute = 0, std::uint16_t inSecond = 0) {
    return oxDateTime(inDay, inMonth, inYear, inHour, inMinute, inSecond);
}

class oxDateTimeTest : public oxtest::AssertCaptureTest {
protected:
    void SetUp() override {
        // The base SetUp runs first so reports raised by the clock and provider setup are captured
        // too.
        AssertCaptureTest::SetUp();
        oxClock::setWallSource(&fixedWallClock);
        // Keeps what setProvider returns so TearDown can restore it for later tests in the same
        // binary.
        itsPreviousProvider = oxDateFormatSource::setProvider(nullptr);
    }
    void TearDown() override {
        oxClock::setWallSource(nullptr);
        oxDateFormatSource::setProvider(itsPreviousProvider);
        AssertCaptureTest::TearDown();
    }
    oxDateFormatSource::Provider itsPreviousProvider = nullptr;
};

TEST_F(oxDateTimeTest, BuildsAndTakesApart) {
    EXPECT_EQ(at(7, 5, 2024, 14, 3, 22).get(), kNow);
    // A true first flag reads the wall source, whatever the second flag; with false nothing is
    // read and the value is 0.
    EXPECT_EQ(oxDateTime(true, true).get(), kNow);
    EXPECT_EQ(oxDateTime(true, false).get(), kNow);
    EXPECT_EQ(oxDateTime(false, false).get(), 0u);
    EXPECT_EQ(kNullDateTime.get(), 0u);
    EXPECT_EQ(at(1, 1, 1970).get(), 0u);
    // A moment before 1970 gives 0 rather than a wrapped value, and it raises no report, as the
    // empty itsReports at the end shows.
    EXPECT_EQ(at(31, 12, 1969, 23, 59, 59).get(), 0u);
    const oxDateTime theValue(kNow);
    EXPECT_EQ(theValue.getDate(), oxDate(7, 5, 2024));
    EXPECT_EQ(theValue.getTime(), oxTime(14, 3, 22, 0));
    // The milliseconds in oxTime are dropped: 999 still gives kNow.
    EXPECT_EQ(oxDateTime(oxDate(7, 5, 2024), oxTime(14, 3, 22, 999)).get(), kNow);
    // The last second of 2100 still fits in 32 bits unsigned.
    EXPECT_EQ(oxDateTime::toSeconds(31, 12, 2100, 23, 59, 59), 4133980799u);
    oxDateTime theFiletime;
    // 3234576 hours after 1601 is the start of 1970, so 24 more hours is one day, 86400 seconds.
    theFiletime.setHoursSince1601(3234576 + 24);
    EXPECT_EQ(theFiletime.get(), 86400u);
    // isPast compares with the pinned wall clock: one second before kNow is past, kNow itself is
    // not.
    EXPECT_TRUE(oxDateTime(kNow - 1).isPast());
    EXPECT_FALSE(oxDateTime(kNow).isPast());
    EXPECT_TRUE(oxDateTime(1u) < oxDateTime(2u));
    EXPECT_TRUE(itsReports.empty());
}

TEST_F(oxDateTimeTest, OutOfRangeTimesAreReportedAndUsed) {
    // Hour 25 is reported yet still used, carrying into the next day: 7 May 25:00 equals 8 May
    // 01:00.
    EXPECT_EQ(at(7, 5, 2024, 25, 0, 0).get(), at(8, 5, 2024, 1, 0, 0).get());
    ASSERT_EQ(itsReports.size(), 1u);
    // The report names the source file and quotes the failed condition; matching only those parts
    // leaves the line number free to move.
    EXPECT_NE(itsReports[0].find("File: util/oxDateTime, line: "), std::string::npos) << itsReports[0];
    EXPECT_NE(itsReports[0].find("Offending command: \"inHour < 24 && inMinute < 60 && inSecond < 60\"."),
              std::string::npos);
}

TEST_F(oxDateTimeTest, AddsUnits) {
    struct Case {
        oxDateTime itsStart;
        int itsAmount;
        int itsUnit;
        oxDateTime itsResult;
    };
    // Month and year steps that land on a day the target month lacks go to the first of the month
    // after: 31 Jan 2023 + 1 month gives 1 Mar, 31 Mar 2024 - 1 month gives 31 Feb and so 1 Mar,
    // and 29 Feb 2024 + 1 year gives 1 Mar 2025, while + 4 years keeps 29 Feb 2028. Month counts
    // beyond a year or below zero carry into the year: 15 Jan 2024 + 25 months is 15 Feb 2026.
    const Case kCases[] = {
        {at(7, 5, 2024, 14, 3, 22), 90, oxDateTime::kMinute, at(7, 5, 2024, 15, 33, 22)},
        {at(7, 5, 2024), -1, oxDateTime::kSecond, at(6, 5, 2024, 23, 59, 59)},
        {at(7, 5, 2024), 2, oxDateTime::kWeek, at(21, 5, 2024)},
        {at(31, 1, 2023, 10, 0, 0), 1, oxDateTime::kMonth, at(1, 3, 2023, 10, 0, 0)},
        {at(30, 1, 2024), 1, oxDateTime::kMonth, at(1, 3, 2024)},
        {at(31, 1, 2024), 1, oxDateTime::kMonth, at(1, 3, 2024)},
        {at(31, 3, 2024), -1, oxDateTime::kMonth, at(1, 3, 2024)},
        {at(15, 1, 2024), -1, oxDateTime::kMonth, at(15, 12, 2023)},
        {at(15, 3, 2024), -3, oxDateTime::kMonth, at(15, 12, 2023)},
        {at(15, 1, 2024), -12, oxDateTime::kMonth, at(15, 1, 2023)},
        {at(15, 1, 2024), 25, oxDateTime::kMonth, at(15, 2, 2026)},
        {at(31, 12, 2023), 1, oxDateTime::kMonth, at(31, 1, 2024)},
        {at(29, 2, 2024, 8, 30, 0), 1, oxDateTime::kYear, at(1, 3, 2025, 8, 30, 0)},
        {at(29, 2, 2024), 4, oxDateTime::kYear, at(29, 2, 2028)},
    };
    for (const Case& theCase : kCases) {
        oxDateTime theValue = theCase.itsStart;
        theValue.add(theCase.itsAmount, theCase.itsUnit);
        // Compared as format 1 text so a mismatch prints both dates readably.
        EXPECT_EQ(theValue.toString(1), theCase.itsResult.toString(1))
            << theCase.itsStart.toString(1) << " + " << theCase.itsAmount << " unit " << theCase.itsUnit;
    }
    EXPECT_TRUE(itsReports.empty());
}

TEST_F(oxDateTimeTest, AddBeyondTheRange) {
    oxDateTime theValue = at(15, 1, 1971);
    // 1971 - 2 years is 1969, below the year range: the value becomes 0 and one report quotes the
    // range.
    theValue.add(-2, oxDateTime::kYear);
    EXPECT_EQ(theValue.get(), 0u);
    ASSERT_EQ(itsReports.size(), 1u);
    EXPECT_NE(itsReports[0].find("\"theYear >= 1970 && theYear <= 2100\""), std::string::npos);
    itsReports.clear();
    theValue = at(15, 1, 2024);
    // Unit 7 is no known unit: the value stays as it was and the report quotes "false".
    theValue.add(1, 7);
    EXPECT_EQ(theValue, at(15, 1, 2024));
    ASSERT_EQ(itsReports.size(), 1u);
    EXPECT_NE(itsReports[0].find("\"false\""), std::string::npos);
    // Extreme amounts must end without wrapping to a plausible date; the most negative year count
    // drives the value to 0. Reports from these two calls are not checked.
    theValue.add(2147483647, oxDateTime::kMonth);  // no overflow, no hang
    theValue.add(-2147483647 - 1, oxDateTime::kYear);
    EXPECT_EQ(theValue.get(), 0u);
}

TEST_F(oxDateTimeTest, AdvancesPastAReference) {
    oxDateTime theValue = at(1, 1, 2024, 6, 30, 0);
    // Steps by the period until past the reference, keeping the time of day: 1 Jan 06:30 + 127
    // days is 7 May 06:30, still before 14:03:22, so 128 days, 8 May 06:30, is the result.
    theValue.advancePast(at(7, 5, 2024, 14, 3, 22), 1, oxDateTime::kDay);
    EXPECT_EQ(theValue, at(8, 5, 2024, 6, 30, 0));
    theValue = at(1, 1, 2024, 0, 5, 0);
    theValue.advancePast(at(7, 5, 2024, 14, 3, 22), 15, oxDateTime::kMinute);
    EXPECT_EQ(theValue, at(7, 5, 2024, 14, 20, 0));
    theValue = at(31, 1, 2024);
    // After the first step rolls 31 Jan to 1 Mar, later steps go on from there: 1 Apr, 1 May, then
    // 1 Jun, the first past 7 May.
    theValue.advancePast(at(7, 5, 2024), 1, oxDateTime::kMonth);
    EXPECT_EQ(theValue, at(1, 6, 2024));
    theValue = at(1, 1, 2024);
    // Two-week steps from 1 Jan reach 6 May, one day short of the reference, so the next step, 20
    // May, is the result.
    theValue.advancePast(at(7, 5, 2024), 2, oxDateTime::kWeek);
    EXPECT_EQ(theValue, at(20, 5, 2024));
    EXPECT_TRUE(itsReports.empty());
}

TEST_F(oxDateTimeTest, AdvancePastRefusesNonsense) {
    const oxDateTime theStart = at(1, 1, 2024);
    // A zero or negative amount could never pass the reference, so it is refused and reported and
    // the value stays.
    for (int theAmount : {0, -5}) {
        oxDateTime theValue = theStart;
        theValue.advancePast(at(7, 5, 2024), theAmount, oxDateTime::kMonth);
        EXPECT_EQ(theValue, theStart);
    }
    oxDateTime theValue = theStart;
    // advancePast refuses years, unlike add; with the two amounts above that makes three reports.
    theValue.advancePast(at(7, 5, 2024), 1, oxDateTime::kYear);
    EXPECT_EQ(theValue, theStart);
    EXPECT_EQ(itsReports.size(), 3u);
    // A period that wraps to 0 in 32 bits, and steps that stop rising past 2100.
    theValue.advancePast(at(7, 5, 2024), 1 << 28, oxDateTime::kHour);
    EXPECT_EQ(theValue, theStart);
    // With a reference beyond 2100 the steps stop rising; these calls only have to return, which
    // SUCCEED marks.
    theValue = oxDateTime(4133980799u);
    theValue.advancePast(oxDateTime(0xFFFFFFFFu), 1, oxDateTime::kMonth);
    theValue = at(1, 1, 2024);
    theValue.advancePast(oxDateTime(0xFFFFFFFFu), 1000, oxDateTime::kWeek);
    SUCCEED();
}

TEST_F(oxDateTimeTest, TextForms) {
    const oxDateTime theValue(kNow);
    // Format 0 with no provider set spells out the month name.
    EXPECT_EQ(theValue.toString(0, true, false, true), "May 7, 2024 14:03:22");
    EXPECT_EQ(theValue.toString(6, false, false, true), "May 7 14:03:22");
    EXPECT_EQ(theValue.toString(5, false, true, false), "2024-05-07T14:03:22");
    EXPECT_EQ(theValue.toString(1, true, false, false), "2024-05-07 14:03");
    EXPECT_EQ(theValue.toString(2, true, true, true), "07.05.24 14:03:22");
    // Once the provider prefers 2, the same call prints the year-first layout; TearDown restores
    // the provider.
    oxDateFormatSource::setProvider(&isoPreference);
    EXPECT_EQ(theValue.toString(0, true, false, true), "2024-05-07 14:03:22");
}

TEST_F(oxDateTimeTest, ReadsTexts) {
    struct Case {
        const char* itsText;
        bool itsAccepted;
        std::uint32_t itsValue;
    };
    // A text with only a date or only a time fills in the rest: a lone "14:03" is taken on the
    // wall clock's day, giving kMay7 plus 14 hours 3 minutes.
    const std::uint32_t kMay7 = at(7, 5, 2024).get();
    const Case kCases[] = {
        {"May 7, 2024 14:03:22", true, kNow},
        {"  May 7, 2024 14:03:22  ", true, kNow},
        {"2024-05-07", true, kMay7},
        {"14:03", true, kMay7 + 14 * 3600 + 3 * 60},
        {"7.5.2024 2:03 pm", true, kMay7 + 14 * 3600 + 3 * 60},
        {"7.5.2024 2:03:22 PM", true, kNow},
        {"2024-05-07 25:00", true, kMay7 + 25 * 3600},
        {"2024-05-07T14:03:22", true, kNow},
        {"2024-05-07T14:03:22.5+02:00", true, kNow},
        {"1970-01-01 00:00:00", true, 0},
        {"+90m", true, kNow + 90 * 60},
        {"-90s", true, kNow - 90},
        {"+5days", true, kNow + 5 * 86400},
        {"+ 5d", true, kNow + 5 * 86400},
        {"+2w", true, kNow + 14 * 86400},
        {"+3h", true, kNow + 3 * 3600},
        {"+1M", true, at(7, 6, 2024, 14, 3, 22).get()},
        {"-1y", true, at(7, 5, 2023, 14, 3, 22).get()},
        {"+1month", true, kNow + 60},
        {"+5 d", false, 0},
        {"+5", false, 0},
        {"+5x", false, 0},
        {"+99999999999d", false, 0},
        {"May 7 14:03:22", false, 0},
        {"May 7, 2024", false, 0},
        {"2024-05-07T14:03", false, 0},
        {"1969-12-31", false, 0},
        {"2024-05-07 14.03", false, 0},
        {"tomorrow", false, 0},
        {"", false, 0},
    };
    // Relative texts count from kNow, with s, m, h, d, w for fixed units and M, y for calendar
    // months and years; a space may follow the sign but not the number, and a count too large is
    // refused.
    for (const Case& theCase : kCases) {
        // Starting from 12345 shows that a refused text leaves the value untouched.
        oxDateTime theValue(12345u);
        EXPECT_EQ(oxDateTime::fromString(theCase.itsText, theValue), theCase.itsAccepted) << theCase.itsText;
        EXPECT_EQ(theValue.get(), theCase.itsAccepted ? theCase.itsValue : 12345u) << theCase.itsText;
    }
    // Only the hour 25 is reported; bad texts are reported through the result alone.
    ASSERT_EQ(itsReports.size(), 1u);
    // "2024-05-07 25:00" is accepted as kMay7 plus 25 hours, which is what raises this one report.
    EXPECT_NE(itsReports[0].find("inHour < 24"), std::string::npos) << itsReports[0];
}

TEST_F(oxDateTimeTest, OwnTextReadsBack) {
    const oxDateTime theValue = at(31, 12, 2099, 23, 59, 58);
    oxDateTime theRead;
    // Formats 0 and 5 both read back to the same second near the end of the range.
    ASSERT_TRUE(oxDateTime::fromString(theValue.toString(0, true, false, true), theRead));
    EXPECT_EQ(theRead, theValue);
    ASSERT_TRUE(oxDateTime::fromString(theValue.toString(5, true, false, true), theRead));
    EXPECT_EQ(theRead, theValue);
    oxDateTime theMember(99u);
    // The member form, unlike the static one, sets the value to 0 when it refuses the text.
    EXPECT_FALSE(theMember.fromString("nonsense"));
    EXPECT_EQ(theMember.get(), 0u);
}

TEST_F(oxDateTimeTest, ParseThrowsWithTheText) {
    // Empty text gives 0 here without throwing.
    EXPECT_EQ(oxDateTime::parse("").get(), 0u);
    EXPECT_EQ(oxDateTime::parse("2024-05-07T14:03:22").get(), kNow);
    try {
        oxDateTime::parse(" tomorrow");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& inError) {
        // The message appends the text exactly as given, its leading space included, hence the two
        // spaces.
        EXPECT_STREQ(inError.what(), "Trying to convert string to oxDateTime:  tomorrow");
    }
}

}  // namespace
