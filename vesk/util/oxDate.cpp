/*
 * Holds a calendar date as day, month and year and converts it to and from a day count from 1
 * January 1900. The count uses fixed tables and a simple leap count, so setDayNumber and
 * getDayNumber invert each other over the supported years. Dates are parsed from numeric forms
 * ("2024-05-07", "7.5.24", "05/07/2024"), or from "May 7, 2024" when the format is 0, and written
 * in five layouts. Every table lookup by month is guarded, and a month outside 1..12 is asserted
 * where it is met.
 */
#include "util/oxDate.h"

#include "debug/oxAssert.h"
#include "util/oxClock.h"
#include "util/oxDateFormatSource.h"
#include "util/oxStringUtils.h"
#include "util/oxTextCursor.h"

#include <string>

namespace {

constexpr std::uint16_t kNullYear = 1900;
constexpr std::uint32_t kDaysPerYear = 365;

// Row 1 is for leap years; column 0 is a zero so the tables can be indexed by month directly.
constexpr std::uint16_t days_pr_month[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Indexed by month - 1.
constexpr std::uint16_t kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr const char* kMonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isMonth(std::uint32_t inMonth) { return inMonth >= 1 && inMonth <= 12; }

// Months arrive from peers as single bytes: every table read is guarded, and a month
// outside 1..12 is reported once where it is met.
bool checkMonth(std::uint32_t inMonth) {
    OX_ASSERT((inMonth >= 1) && (inMonth <= 12));
    return isMonth(inMonth);
}

// Gregorian rule: 2000 is leap, 1900 and 2100 are not.
bool isLeap(std::uint32_t inYear) { return (inYear % 4 == 0 && inYear % 100 != 0) || inYear % 400 == 0; }

// Leap days in the years from 1900 up to the year before inYear; the century rule is
// left out, which the supported range 1900..2100 never needs.
std::uint32_t leapDaysBefore(std::uint32_t inYear) { return inYear > kNullYear ? (inYear - 1901) / 4 : 0; }

// Unlike daysInMonth, this does not assert on a bad month; it just returns 0, which makes the
// parse's day range check fail.
std::uint16_t daysOf(std::uint32_t inMonth, std::uint32_t inYear) {
    return isMonth(inMonth) ? days_pr_month[isLeap(inYear)][inMonth] : 0;
}

// Appends the year: all its digits, or two of the year modulo 100.
void appendYear(std::string& ioText, std::uint16_t inYear, bool inTwoDigitYear) {
    if (inTwoDigitYear) {
        oxStringUtils::appendDecimal(ioText, inYear % 100u, 2);
    } else {
        oxStringUtils::appendDecimal(ioText, inYear);
    }
}

// Two digits at least, as a day or a month is written.
void appendTwoDigits(std::string& ioText, unsigned inValue) { oxStringUtils::appendDecimal(ioText, inValue, 2); }

// Two-digit years are 2000-2069 and 1970-1999; full years must lie within 1970..2100.
bool completeYear(std::uint16_t& ioYear) {
    // For example, 24 becomes 2024 and 85 becomes 1985. Years from 100 through 1969, 1900
    // included, or above 2100, are rejected.
    if (ioYear <= 69) {
        ioYear = static_cast<std::uint16_t>(ioYear + 2000);
    } else if (ioYear <= 99) {
        ioYear = static_cast<std::uint16_t>(ioYear + 1900);
    }
    return ioYear >= 1970 && ioYear <= 2100;
}

enum class FieldOrder { kYearMonthDay, kDayMonthYear, kMonthDayYear, kNone };

// Format 0 guesses the order: a "-" separator or a first number above 1969 means year first, "."
// means day first, and anything else means month first. Formats 4 to 6 name no field order.
FieldOrder fieldOrder(oxDateFormat inFormat, char inSeparator, std::uint16_t inFirst) {
    switch (inFormat) {
        case 0:
            if (inSeparator == '-' || inFirst > 1969) return FieldOrder::kYearMonthDay;
            return inSeparator == '.' ? FieldOrder::kDayMonthYear : FieldOrder::kMonthDayYear;
        case 1:
            return FieldOrder::kYearMonthDay;
        case 2:
            return FieldOrder::kDayMonthYear;
        case 3:
            return FieldOrder::kMonthDayYear;
        case 4:
        case 5:
        case 6:
            OX_ASSERT(false);
            return FieldOrder::kNone;
        default:
            return FieldOrder::kNone;
    }
}

// "2024-05-07", "7.5.24", "05/07/2024": three numbers and one separator used twice.
bool readNumericDate(oxTextCursor& ioCursor, oxDateFormat inFormat, oxDate& outDate) {
    // For example, with format 0, "7.5.24" reads 7, 5, 24 with separator "." and comes out as day
    // 7, month 5, year 24; completeYear later makes it 2024.
    std::uint16_t theNumbers[3] = {};
    if (!ioCursor.readUInt16(theNumbers[0])) return false;
    const int theSeparator = ioCursor.get();
    if (theSeparator != '-' && theSeparator != '.' && theSeparator != '/') return false;
    if (!ioCursor.readUInt16(theNumbers[1]) || ioCursor.get() != theSeparator) return false;
    if (!ioCursor.readUInt16(theNumbers[2]) || !ioCursor.restIsSpace()) return false;
    // Positions of day, month and year among the three numbers.
    int theDay = 0, theMonth = 1, theYear = 2;
    // The defaults above already stand for day-month-year, so that case needs no change.
    switch (fieldOrder(inFormat, static_cast<char>(theSeparator), theNumbers[0])) {
        case FieldOrder::kYearMonthDay:
            theDay = 2, theYear = 0;
            break;
        case FieldOrder::kDayMonthYear:
            break;
        case FieldOrder::kMonthDayYear:
            theDay = 1, theMonth = 0;
            break;
        case FieldOrder::kNone:
            return false;
    }
    outDate.itsDay = theNumbers[theDay];
    outDate.itsMonth = theNumbers[theMonth];
    outDate.itsYear = theNumbers[theYear];
    return true;
}

// "May 7, 2024": month name, day, comma, year.
bool readNamedDate(oxTextCursor& ioCursor, oxDate& outDate) {
    // The month word is matched against the three-letter names without regard to case.
    const std::string theWord = ioCursor.readWord();
    std::uint16_t theMonth = 0;
    for (std::uint16_t m = 1; m <= 12 && theMonth == 0; ++m) {
        if (oxStringUtils::equalString(theWord, kMonthNames[m], false)) theMonth = m;
    }
    std::uint16_t theDay = 0;
    std::uint16_t theYear = 0;
    if (theMonth == 0 || !ioCursor.readUInt16(theDay)) return false;
    ioCursor.skipSpace();
    // Only white space may follow the year.
    if (ioCursor.get() != ',' || !ioCursor.readUInt16(theYear) || !ioCursor.restIsSpace()) return false;
    outDate.itsDay = theDay;
    outDate.itsMonth = theMonth;
    outDate.itsYear = theYear;
    return true;
}

}  // namespace

// Any mode other than 1 leaves the default fields.
oxDate::oxDate(int inMode, bool inUtc) {
    if (inMode == 1) setToday(inUtc);
}

// Out-of-range fields are reported, with the checked condition as text, but kept as given.
oxDate::oxDate(std::uint16_t inDay, std::uint16_t inMonth, std::uint16_t inYear)
    : itsDay(inDay), itsMonth(inMonth), itsYear(inYear) {
    const bool theMonthValid = isMonth(itsMonth);
    if (!theMonthValid) {
        oxAssert::fail(__FILE__, __LINE__, "(itsMonth >= 1) && (itsMonth <= 12)", nullptr);
    }
    if (!(itsDay >= 1 && itsDay <= daysOf(itsMonth, itsYear))) {
        oxAssert::fail(__FILE__, __LINE__, "(itsDay >= 1) && (itsDay <= days_pr_month[isLeapYear()][itsMonth])",
                       nullptr);
    }
}

oxDate::oxDate(std::uint32_t inDayNumber) { setDayNumber(inDayNumber); }

oxDate::oxDate(const std::string& inText, oxDateFormat inFormat) {
    if (!fromString(inText.c_str(), *this, inFormat)) OX_ASSERT(false);
}

void oxDate::setToday(bool inUtc) {
    std::tm theFields{};
    // If the conversion fails, the date is left as it was.
    if (!oxClock::breakDown(oxClock::wallNow(), inUtc, theFields)) return;
    itsDay = static_cast<std::uint16_t>(theFields.tm_mday);
    itsMonth = static_cast<std::uint16_t>(theFields.tm_mon + 1);
    itsYear = static_cast<std::uint16_t>(theFields.tm_year + 1900);
}

void oxDate::setNull() { *this = oxDate(); }

bool oxDate::isNull() const { return *this == oxDate(); }

// For example, 7 May 2024 gives 124 × 365 = 45260, plus 30 leap days, plus 121 days before May,
// plus 6, which is 45417. 1 January 1900 gives 0. A bad month gives 0.
std::uint32_t oxDate::getDayNumber() const {
    if (!checkMonth(itsMonth)) return 0;
    const std::uint32_t theBase = (static_cast<std::uint32_t>(itsYear) - kNullYear) * kDaysPerYear;
    return theBase + leapDaysBefore(itsYear) + kDaysBeforeMonth[isLeapYear()][itsMonth - 1] + itsDay - 1;
}

// Inverse of getDayNumber; for example, 45417 → year 2024 with 157 left, minus 30 leap days gives
// day-of-year 127, the estimate gives May, minus 121 leaves 6, so the result is 7 May 2024.
void oxDate::setDayNumber(std::uint32_t inDayNumber) {
    // Computed in 32 bits: a day number far beyond 2100 must not wrap the year while counting.
    std::uint32_t theYear = kNullYear + inDayNumber / kDaysPerYear;
    std::uint32_t theRest = inDayNumber % kDaysPerYear;
    // The first guess ignores leap days and can overshoot by a year; this steps back while the
    // remainder cannot cover the leap days before the guessed year. For example, 1460 gives 1904
    // with remainder 0 and no leap days before it, so the result is 1 January 1904.
    while (theYear > kNullYear && theRest < leapDaysBefore(theYear)) {
        --theYear;
        theRest += kDaysPerYear;
    }
    std::uint32_t theDayOfYear = theRest - leapDaysBefore(theYear);
    // Each month before the estimate has at most 31 days, so this never overshoots; the loop below
    // only moves forward, and for day-of-year 31 it moves from January to 1 February.
    std::uint32_t theMonth = theDayOfYear == 0 ? 1 : (theDayOfYear - 1) / 31 + 1;
    theDayOfYear -= kDaysBeforeMonth[isLeap(theYear)][theMonth - 1];
    while (theDayOfYear >= daysOf(theMonth, theYear)) {
        theDayOfYear -= daysOf(theMonth, theYear);
        if (++theMonth > 12) {
            theMonth = 1;
            ++theYear;
        }
    }
    itsYear = static_cast<std::uint16_t>(theYear);
    itsMonth = static_cast<std::uint16_t>(theMonth);
    itsDay = static_cast<std::uint16_t>(theDayOfYear + 1);
    OX_ASSERT(itsDay > 0);
}

// A negative count wraps in the cast, and the unsigned addition wraps back, so it subtracts as
// long as the result stays at or above day 0.
void oxDate::addDays(int inDays) { setDayNumber(getDayNumber() + static_cast<std::uint32_t>(inDays)); }

bool oxDate::isLeapYear() const { return isLeap(itsYear); }

bool oxDate::isLeapYear(std::uint16_t inYear) { return isLeap(inYear); }

std::uint16_t oxDate::daysInMonth(std::uint16_t inMonth, std::uint16_t inYear) {
    // Month 0 is allowed and reads the zero column of the table.
    if (inMonth != 0 && !checkMonth(inMonth)) return 0;
    return days_pr_month[isLeap(inYear)][inMonth];
}

const char* oxDate::monthName(std::uint16_t inMonth) {
    if (inMonth != 0 && !checkMonth(inMonth)) return "";
    return kMonthNames[inMonth];
}

std::string oxDate::toString(oxDateFormat inFormat, bool inWithYear, bool inTwoDigitYear) const {
    // Format 0 resolves through oxDateFormatSource::current(): 1 or less gives the named form,
    // otherwise year-month-day.
    if (inFormat == 0) inFormat = oxDateFormatSource::current() <= 1 ? 6 : 5;
    const unsigned theDay = itsDay;
    const unsigned theMonth = itsMonth;
    std::string theText;
    theText.reserve(16);  // the longest of four-digit years, without a heap block
    // Adds the year only when it is asked for, with its separators on the side that the layout
    // needs; for example, format 2 with a two-digit year gives "07.05.24".
    const auto appendYearWith = [&](char inSeparatorBefore, char inSeparatorAfter) {
        if (!inWithYear) return;
        if (inSeparatorBefore) theText += inSeparatorBefore;
        appendYear(theText, itsYear, inTwoDigitYear);
        if (inSeparatorAfter) theText += inSeparatorAfter;
    };
    switch (inFormat) {
        case 1:  // [year-]MM-DD
            appendYearWith(0, '-');
            appendTwoDigits(theText, theMonth);
            theText += '-';
            appendTwoDigits(theText, theDay);
            break;
        case 2:  // DD.MM[.year]
            appendTwoDigits(theText, theDay);
            theText += '.';
            appendTwoDigits(theText, theMonth);
            appendYearWith('.', 0);
            break;
        case 3:  // MM/DD[/year]
            appendTwoDigits(theText, theMonth);
            theText += '/';
            appendTwoDigits(theText, theDay);
            appendYearWith('/', 0);
            break;
        case 4:  // [year]MMDD
            appendYearWith(0, 0);
            appendTwoDigits(theText, theMonth);
            appendTwoDigits(theText, theDay);
            break;
        case 5:  // YYYY-MM-DD, the full year always
            oxStringUtils::appendDecimal(theText, itsYear);
            theText += '-';
            appendTwoDigits(theText, theMonth);
            theText += '-';
            appendTwoDigits(theText, theDay);
            break;
        default:  // Mon D[, year]
            theText += monthName(itsMonth);
            theText += ' ';
            oxStringUtils::appendDecimal(theText, theDay);
            if (inWithYear) {
                theText += ", ";
                appendYear(theText, itsYear, inTwoDigitYear);
            }
            break;
    }
    return theText;
}

// Leading white space is skipped. A digit starts the numeric forms; any other start is read as a
// named date, and only when the format is 0.
bool oxDate::fromString(const char* inText, oxDate& outDate, oxDateFormat inFormat) {
    if (!inText) return false;
    oxTextCursor theCursor(inText);
    theCursor.skipSpace();
    oxDate theDate;
    const int theFirst = theCursor.peek();
    if (theFirst >= '0' && theFirst <= '9') {
        if (!readNumericDate(theCursor, inFormat, theDate)) return false;
    } else if (inFormat != 0 || !readNamedDate(theCursor, theDate)) {
        return false;
    }
    // outDate is written only after the year, month and day have all passed, so a failed parse
    // leaves it untouched.
    if (!completeYear(theDate.itsYear)) return false;
    if (!isMonth(theDate.itsMonth) || theDate.itsDay < 1 ||
        theDate.itsDay > daysOf(theDate.itsMonth, theDate.itsYear)) {
        return false;
    }
    outDate = theDate;
    return true;
}
