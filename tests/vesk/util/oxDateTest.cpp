/*
 * Tests a calendar date whose day number counts from 1 Jan 1900 as 0. Conversion both ways is
 * checked against `gmtime_r` for every day up to 2100. The tests also cover leap years, the null
 * date (day 0), writing in formats 0 to 9, and reading text back. Format 0 follows a provider
 * installed through `oxDateFormatSource`, and "today" comes from the source installed through
 * `oxClock`. Both sources are process-wide, so each test restores them. Failed checks go to
 * `itsReports` in the capture fixture.
 */
#include "util/oxClock.h"
#include "util/oxDate.h"
#include "util/oxDateFormatSource.h"

#include <gtest/gtest.h>
#include "oxAssertCapture.h"

#include <ctime>
#include <string>
#include <vector>

namespace {

std::time_t fixedWallClock() { return 1715090602; }  // 2024-05-07 14:03:22 UTC

// Once installed as provider, format 0 writes "2024-05-07", while format 2 given directly writes
// "07.05.2024"; the returned value is therefore not used as the format number itself.
std::uint16_t isoPreference() { return 2; }

// Collects failed checks instead of dropping them.
using oxDateReports = oxtest::AssertCaptureTest;

TEST(oxDate, KnownDayNumbers) {
    struct Case {
        oxDate itsDate;
        std::uint32_t itsNumber;
    };
    // 1900 is not a leap year, so its last day is 364 and 1 Jan 1901 is 365; 1 Jan 1970 is 25567.
    const Case kCases[] = {
        {{1, 1, 1900}, 0},     {{31, 12, 1900}, 364},  {{1, 1, 1901}, 365},
        {{1, 1, 1970}, 25567}, {{29, 2, 2000}, 36583}, {{7, 5, 2024}, 45417},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(theCase.itsDate.getDayNumber(), theCase.itsNumber) << theCase.itsDate.toString(1);
        EXPECT_EQ(oxDate(theCase.itsNumber), theCase.itsDate) << theCase.itsNumber;
    }
    const std::uint32_t theLast = oxDate(31, 12, 2100).getDayNumber();
    // The day after 31 Dec 2100 still converts, to 1 Jan 2101.
    EXPECT_EQ(oxDate(theLast + 1), oxDate(1, 1, 2101));
}

TEST(oxDate, EveryDayFrom1900To2100AgreesWithTheCLibrary) {
    const std::uint32_t theLast = oxDate(31, 12, 2100).getDayNumber();
    for (std::uint32_t theNumber = 0; theNumber <= theLast; ++theNumber) {
        // Day number minus 25567 (1 Jan 1970) times 86400 gives UTC seconds; for example, day
        // 25568 gives 86400, which is 2 Jan 1970.
        const std::time_t theTime = (static_cast<std::time_t>(theNumber) - 25567) * 86400;
        std::tm theFields{};
        ASSERT_NE(::gmtime_r(&theTime, &theFields), nullptr);
        const oxDate theDate(theNumber);
        ASSERT_EQ(theDate.itsDay, theFields.tm_mday) << theNumber;
        // `tm_mon` counts from 0 and `tm_year` from 1900, hence the offsets.
        ASSERT_EQ(theDate.itsMonth, theFields.tm_mon + 1) << theNumber;
        ASSERT_EQ(theDate.itsYear, theFields.tm_year + 1900) << theNumber;
        ASSERT_EQ(theDate.getDayNumber(), theNumber);
    }
}

TEST(oxDate, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(oxDate::isLeapYear(2000));
    EXPECT_TRUE(oxDate::isLeapYear(2024));
    // Century years are leap only when divisible by 400, so 1900 and 2100 are not leap and 2000
    // is.
    EXPECT_FALSE(oxDate::isLeapYear(1900));
    EXPECT_FALSE(oxDate::isLeapYear(2100));
    EXPECT_EQ(oxDate::daysInMonth(2, 2024), 29);
    EXPECT_EQ(oxDate::daysInMonth(2, 2023), 28);
    EXPECT_EQ(oxDate::daysInMonth(0, 2023), 0);
    oxDate theDate(28, 2, 2024);
    // Since 29 Feb 2024 exists, adding 2 days to 28 Feb lands on 1 Mar; going back 366 days
    // crosses that 29 Feb and lands on 1 Mar 2023.
    theDate.addDays(2);
    EXPECT_EQ(theDate, oxDate(1, 3, 2024));
    theDate.addDays(-366);
    EXPECT_EQ(theDate, oxDate(1, 3, 2023));
}

TEST(oxDate, NullDate) {
    EXPECT_TRUE(oxDate().isNull());
    EXPECT_TRUE(oxDate(0, false).isNull());
    EXPECT_FALSE(oxDate(2, 1, 1900).isNull());
    oxDate theDate(7, 5, 2024);
    theDate.setNull();
    // The null date is day 0, 1 Jan 1900; the day after it, 2 Jan 1900, is not null.
    EXPECT_EQ(theDate, oxDate(1, 1, 1900));
}

TEST(oxDate, TextForms) {
    const oxDate theDate(7, 5, 2024);
    struct Case {
        oxDateFormat itsFormat;
        const char* itsFull;
        const char* itsTwoDigit;
        const char* itsNoYear;
    };
    // Format 5 writes the full form whatever the year flags say, and formats 9 and 0 here both
    // give the month-name form, whose day is not padded.
    const Case kCases[] = {
        {1, "2024-05-07", "24-05-07", "05-07"},        {2, "07.05.2024", "07.05.24", "07.05"},
        {3, "05/07/2024", "05/07/24", "05/07"},        {4, "20240507", "240507", "0507"},
        {5, "2024-05-07", "2024-05-07", "2024-05-07"}, {6, "May 7, 2024", "May 7, 24", "May 7"},
        {9, "May 7, 2024", "May 7, 24", "May 7"},      {0, "May 7, 2024", "May 7, 24", "May 7"},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(theDate.toString(theCase.itsFormat, true, false), theCase.itsFull) << theCase.itsFormat;
        EXPECT_EQ(theDate.toString(theCase.itsFormat, true, true), theCase.itsTwoDigit) << theCase.itsFormat;
        EXPECT_EQ(theDate.toString(theCase.itsFormat, false, false), theCase.itsNoYear) << theCase.itsFormat;
    }
    // A two-digit year keeps its leading zero: 2005 becomes "05".
    EXPECT_EQ(oxDate(5, 1, 2005).toString(1, true, true), "05-01-05");
}

// Where a number gains or loses a digit: days and months are written with two digits,
// except the day after a month's name; a two-digit year keeps its leading zero.
TEST(oxDate, TextFormsAtDigitEdges) {
    struct Case {
        oxDate itsDate;
        oxDateFormat itsFormat;
        bool itsWithYear;
        bool itsTwoDigitYear;
        const char* itsText;
    };
    const Case kCases[] = {
        {oxDate(1, 1, 2000), 1, true, true, "00-01-01"},      {oxDate(1, 1, 2000), 4, false, false, "0101"},
        {oxDate(1, 1, 2000), 6, true, false, "Jan 1, 2000"},  {oxDate(1, 1, 2000), 2, true, true, "01.01.00"},
        {oxDate(31, 12, 1999), 3, true, false, "12/31/1999"}, {oxDate(31, 12, 1999), 6, true, true, "Dec 31, 99"},
        {oxDate(9, 10, 2009), 1, true, true, "09-10-09"},     {oxDate(9, 10, 2009), 5, false, true, "2009-10-09"},
        {oxDate(10, 9, 2100), 4, true, false, "21000910"},    {oxDate(10, 9, 2100), 6, false, false, "Sep 10"},
        {oxDate(29, 2, 1904), 2, true, false, "29.02.1904"},  {oxDate(29, 2, 1904), 3, true, true, "02/29/04"},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(theCase.itsDate.toString(theCase.itsFormat, theCase.itsWithYear, theCase.itsTwoDigitYear),
                  theCase.itsText);
    }
}

TEST(oxDate, FormatZeroFollowsTheThreadPreference) {
    // `setProvider` returns the provider it replaced, which is put back at the end so later tests
    // see the same state.
    const oxDateFormatSource::Provider thePrevious = oxDateFormatSource::setProvider(&isoPreference);
    EXPECT_EQ(oxDate(7, 5, 2024).toString(0, true, false), "2024-05-07");
    // With no provider, format 0 falls back to the month-name form.
    oxDateFormatSource::setProvider(nullptr);
    EXPECT_EQ(oxDate(7, 5, 2024).toString(0, true, false), "May 7, 2024");
    oxDateFormatSource::setProvider(thePrevious);
}

// `itsDate` is only compared when `itsAccepted` is true.
struct ParseCase {
    const char* itsText;
    oxDateFormat itsFormat;
    bool itsAccepted;
    oxDate itsDate;
};

TEST(oxDate, ReadsDates) {
    const oxDate kMay7(7, 5, 2024);
    // With format 0 every separator form and the month name (in any case) are read; a two-digit
    // year 69 means 2069 and 70 means 1970, and years outside 1970 to 2100 are refused. Formats 1
    // to 3 read day-first or month-first text with any separator, while 4 to 7 read nothing.
    const ParseCase kCases[] = {
        {"2024-05-07", 0, true, kMay7},     {"24-05-07", 0, true, kMay7},
        {"7.5.2024", 0, true, kMay7},       {"05/07/24", 0, true, kMay7},
        {"2024/05/07", 0, true, kMay7},     {"2024.05.07", 0, true, kMay7},
        {"may 7, 2024", 0, true, kMay7},    {"MAY 7 , 24", 0, true, kMay7},
        {"  2024-05-07  ", 0, true, kMay7}, {"7.5.69", 0, true, {7, 5, 2069}},
        {"7.5.70", 0, true, {7, 5, 1970}},  {"29.02.2000", 0, true, {29, 2, 2000}},
        {"2024.05.07", 1, true, kMay7},     {"07-05-2024", 2, true, kMay7},
        {"05.07.2024", 3, true, kMay7},     {"May 7", 0, false, {}},
        {"May 7, 2024", 6, false, {}},      {"2024-05/07", 0, false, {}},
        {"2024-05-07 x", 0, false, {}},     {"29.02.2100", 0, false, {}},
        {"29.02.1999", 0, false, {}},       {"1.1.1969", 0, false, {}},
        {"1.1.2101", 0, false, {}},         {"2024-13-01", 0, false, {}},
        {"2024-00-01", 0, false, {}},       {"2024-04-31", 0, false, {}},
        {"2024-05-00", 0, false, {}},       {"20240507", 4, false, {}},
        {"2024-05-07", 5, false, {}},       {"2024-05-07", 7, false, {}},
        {"Mai 7, 2024", 0, false, {}},      {"", 0, false, {}},
        {"99999-1-1", 0, false, {}},
    };
    for (const ParseCase& theCase : kCases) {
        // The date starts at 9 Sep 1999 so that a refused text can be shown to leave it untouched.
        oxDate theDate(9, 9, 1999);
        EXPECT_EQ(oxDate::fromString(theCase.itsText, theDate, theCase.itsFormat), theCase.itsAccepted)
            << theCase.itsText << " format " << theCase.itsFormat;
        EXPECT_EQ(theDate, theCase.itsAccepted ? theCase.itsDate : oxDate(9, 9, 1999)) << theCase.itsText;
    }
}

TEST_F(oxDateReports, OwnFormatsFourToSixAreReportedWhenRead) {
    oxDate theDate;
    // Reading with format 5 raises a report on "false", while format 9 is refused without one.
    EXPECT_FALSE(oxDate::fromString("2024-05-07", theDate, 5));
    ASSERT_EQ(itsReports.size(), 1u);
    EXPECT_NE(itsReports[0].find("File: util/oxDate, line: "), std::string::npos) << itsReports[0];
    EXPECT_NE(itsReports[0].find("Offending command: \"false\"."), std::string::npos);
    itsReports.clear();
    EXPECT_FALSE(oxDate::fromString("2024-05-07", theDate, 9));
    EXPECT_TRUE(itsReports.empty());
}

TEST_F(oxDateReports, TextConstructor) {
    EXPECT_EQ(oxDate("7.5.2024", 0), oxDate(7, 5, 2024));
    EXPECT_TRUE(itsReports.empty());
    // Text that cannot be read gives a null date and exactly one report.
    EXPECT_TRUE(oxDate("tomorrow", 0).isNull());
    EXPECT_EQ(itsReports.size(), 1u);
}

TEST_F(oxDateReports, MonthsOutsideTheYearFromAPeer) {
    for (std::uint16_t theMonth : {std::uint16_t{0}, std::uint16_t{13}, std::uint16_t{255}}) {
        itsReports.clear();
        // A month outside 1 to 12 is reported but kept as given; it then yields day number 0, a
        // month length of 0 and an empty month name.
        const oxDate theDate(7, theMonth, 2024);
        ASSERT_GE(itsReports.size(), 1u);
        EXPECT_NE(itsReports[0].find("Offending command: \"(itsMonth >= 1) && (itsMonth <= 12)\"."), std::string::npos)
            << itsReports[0];
        EXPECT_EQ(theDate.itsMonth, theMonth);  // kept as given
        EXPECT_EQ(theDate.getDayNumber(), 0u);
        EXPECT_EQ(oxDate::daysInMonth(theMonth, 2024), 0);
        EXPECT_EQ(theDate.toString(6, true, false), " 7, 2024");
    }
    itsReports.clear();
    // 30 Feb 2024 passes the month check and fails only the day check against the leap-year month
    // table.
    const oxDate theBadDay(30, 2, 2024);
    ASSERT_EQ(itsReports.size(), 1u);
    EXPECT_NE(itsReports[0].find(
                  "Offending command: \"(itsDay >= 1) && (itsDay <= days_pr_month[isLeapYear()][itsMonth])\"."),
              std::string::npos);
}

TEST(oxDate, TodayComesFromTheWallClock) {
    oxClock::setWallSource(&fixedWallClock);
    EXPECT_EQ(oxDate(1, true), oxDate(7, 5, 2024));
    oxDate theDate;
    theDate.setToday(false);
    EXPECT_EQ(theDate, oxDate(7, 5, 2024));
    // Unsetting the fixed source keeps later tests from being pinned to this day.
    oxClock::setWallSource(nullptr);
}

TEST(oxDate, HugeDayNumbersEndWithoutHanging) {
    // A day number far beyond 2100 must still convert and give a day of at least 1 and a month of
    // at most 12.
    const oxDate theDate(0xFFFFFFFFu);
    EXPECT_GE(theDate.itsDay, 1);
    EXPECT_LE(theDate.itsMonth, 12);
}

}  // namespace
