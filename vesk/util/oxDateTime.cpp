/*
 * Stores a date-time as unsigned seconds since 1970 midnight and converts it to and from oxDate
 * and oxTime through oxDate's day number: a day number minus that of 1970 gives whole days, and
 * division by 86400 goes back. Months and years split the value into date and time, move the
 * fields and rebuild the seconds, while fixed units are plain additions that wrap modulo 2^32.
 * fromString picks a relative, ISO, one-word or date-and-time form and passes date and time texts
 * to oxDate and oxTime; parse adds an exception.
 */
#include "util/oxDateTime.h"

#include "debug/oxAssert.h"
#include "util/oxClock.h"
#include "util/oxStringUtils.h"
#include "util/oxTextCursor.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr std::uint32_t kSecondsPerDay = 86400;
// Day number of 1 January 1970, with 1 January 1900 as 0; secondsOf and getDate shift by it.
constexpr std::uint32_t kDayNumberOf1970 = 25567;
// Indexed by Unit from kSecond to kWeek; months and years have no fixed length.
constexpr std::uint32_t kUnitSeconds[5] = {1, 60, 3600, 86400, 604800};
constexpr std::uint32_t kHoursFrom1601To1970 = 3234576;

// The value of a date and a time of day; a date before 1970 gives 0. Out-of-range
// times are reported and used as they are.
std::uint32_t secondsOf(const oxDate& inDate, std::uint16_t inHour, std::uint16_t inMinute, std::uint16_t inSecond) {
    OX_ASSERT(inHour < 24 && inMinute < 60 && inSecond < 60);
    // The unsigned difference is reread as signed, so a date before 1970 comes out negative and is
    // caught below.
    const auto theDays = static_cast<std::int32_t>(inDate.getDayNumber() - kDayNumberOf1970);
    if (theDays < 0) return 0;
    // Example: 7 May 2024 14:03:22 is 19850 days after 1970, so ((19850*24+14)*60+3)*60+22 =
    // 1715090602.
    return ((static_cast<std::uint32_t>(theDays) * 24 + inHour) * 60 + inMinute) * 60 + inSecond;
}

// The unit letter of a relative text: 's', 'm', 'h', 'd', 'w', 'M', 'y'; -1 for any other.
int unitOfLetter(int inLetter) {
    // A letter's position here is its Unit value, so 'M' (5) is months and 'm' (1) is minutes.
    constexpr char kLetters[] = "smhdwMy";
    for (int theUnit = 0; kLetters[theUnit] != 0; ++theUnit) {
        if (kLetters[theUnit] == inLetter) return theUnit;
    }
    return -1;
}

// "+90m", "-1 d" is refused: a sign, a 32-bit number and a unit letter right after it.
bool readRelative(const std::string& inText, oxDateTime& outValue) {
    oxTextCursor theCursor(std::string_view(inText).substr(1));
    std::int32_t theAmount = 0;
    if (!theCursor.readInt32(theAmount)) return false;
    // Negated in unsigned arithmetic, so even the most negative value causes no signed overflow.
    if (inText[0] == '-') theAmount = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(theAmount));
    // The unit letter must be the very next character, so "-1 d" meets a blank and is refused.
    const int theUnit = unitOfLetter(theCursor.get());
    if (theUnit < 0) return false;
    // The amount counts from the current local time.
    oxDateTime theValue(true, false);
    theValue.add(theAmount, theUnit);
    outValue = theValue;
    return true;
}

// The date is read with format 0, the thread's preference; an empty time text keeps the default
// oxTime, the start of the day.
bool buildFrom(const std::string& inDateText, const std::string& inTimeText, oxDateTime& outValue) {
    oxDate theDate;
    oxTime theTime;
    if (!oxDate::fromString(inDateText.c_str(), theDate, 0)) return false;
    if (!inTimeText.empty() && !oxTime::fromString(inTimeText.c_str(), theTime)) return false;
    outValue = oxDateTime(theDate, theTime);
    return true;
}

// A text without blanks: ISO "2024-05-07T14:03:22..." (zone and fractions ignored),
// a date at midnight, or a time of day today.
bool readSingleWord(const std::string& inText, oxDateTime& outValue) {
    // Only the separator positions are checked: "2024-05-07T14:03:22.5+02:00" gives "2024-05-07"
    // and "14:03:22", and the rest is dropped.
    if (inText.size() >= 19 && inText[4] == '-' && inText[7] == '-' && inText[10] == 'T') {
        return buildFrom(inText.substr(0, 10), inText.substr(11, 8), outValue);
    }
    oxDate theDate;
    // A date is tried before a time of day, so a text that both could read is taken as a date.
    if (oxDate::fromString(inText.c_str(), theDate, 0)) {
        outValue = oxDateTime(theDate, oxTime());
        return true;
    }
    oxTime theTime;
    if (oxTime::fromString(inText.c_str(), theTime)) {
        // oxDate(1, false) is today in local time.
        outValue = oxDateTime(oxDate(1, false), theTime);
        return true;
    }
    return false;
}

bool isMeridiem(const std::string& inWord) {
    return oxStringUtils::equalString(inWord, "AM", false) || oxStringUtils::equalString(inWord, "PM", false);
}

}  // namespace

oxDateTime::oxDateTime(bool inNow, bool inUtc) {
    if (inNow) setNow(inUtc);
}

oxDateTime::oxDateTime(const oxDate& inDate, const oxTime& inTime)
    : itsSeconds(secondsOf(inDate, inTime.itsHour, inTime.itsMinute, inTime.itsSecond)) {}

oxDateTime::oxDateTime(std::uint16_t inDay, std::uint16_t inMonth, std::uint16_t inYear, std::uint16_t inHour,
                       std::uint16_t inMinute, std::uint16_t inSecond)
    : itsSeconds(toSeconds(inDay, inMonth, inYear, inHour, inMinute, inSecond)) {}

oxDateTime::oxDateTime(std::uint32_t inSeconds) : itsSeconds(inSeconds) {}

void oxDateTime::set(std::uint32_t inSeconds) { itsSeconds = inSeconds; }

void oxDateTime::clear() { itsSeconds = 0; }

void oxDateTime::setNow(bool inUtc) {
    // One clock reading for date and time: no mix of two days around midnight.
    std::tm theFields{};
    // A failed breakdown gives the null 0 instead of keeping an older value.
    if (!oxClock::breakDown(oxClock::wallNow(), inUtc, theFields)) {
        clear();
        return;
    }
    oxDate theDate;
    // std::tm counts months from 0 and years from 1900, hence the shifts.
    theDate.itsDay = static_cast<std::uint16_t>(theFields.tm_mday);
    theDate.itsMonth = static_cast<std::uint16_t>(theFields.tm_mon + 1);
    theDate.itsYear = static_cast<std::uint16_t>(theFields.tm_year + 1900);
    itsSeconds = secondsOf(theDate, static_cast<std::uint16_t>(theFields.tm_hour),
                           static_cast<std::uint16_t>(theFields.tm_min), static_cast<std::uint16_t>(theFields.tm_sec));
}

std::uint32_t oxDateTime::toSeconds(std::uint16_t inDay, std::uint16_t inMonth, std::uint16_t inYear,
                                    std::uint16_t inHour, std::uint16_t inMinute, std::uint16_t inSecond) {
    return secondsOf(oxDate(inDay, inMonth, inYear), inHour, inMinute, inSecond);
}

void oxDateTime::setHoursSince1601(std::uint32_t inHours) { itsSeconds = (inHours - kHoursFrom1601To1970) * 3600u; }

// Example: 1715090602 / 86400 = 19850, plus 25567 is the day number of 7 May 2024.
oxDate oxDateTime::getDate() const { return oxDate(itsSeconds / kSecondsPerDay + kDayNumberOf1970); }

oxTime oxDateTime::getTime() const {
    const std::uint32_t theRest = itsSeconds % kSecondsPerDay;
    // Example: 1715090602 % 86400 = 50602, which is 14 hours with 202 seconds left: 3 minutes, 22
    // seconds.
    return oxTime(static_cast<std::uint16_t>(theRest / 3600), static_cast<std::uint16_t>(theRest % 3600 / 60),
                  static_cast<std::uint16_t>(theRest % 60), 0);
}

// The current time is taken as local, even for a value that was built from UTC.
bool oxDateTime::isPast() const { return itsSeconds < oxDateTime(true, false).itsSeconds; }

void oxDateTime::add(int inAmount, int inUnit) {
    if (inUnit >= kSecond && inUnit <= kWeek) {
        // The product wraps modulo 2^32, so a negative amount subtracts: -2 hours adds 2^32 -
        // 7200.
        itsSeconds += static_cast<std::uint32_t>(inAmount) * kUnitSeconds[inUnit];
        return;
    }
    if (inUnit != kMonth && inUnit != kYear) {
        OX_ASSERT(false);
        return;
    }
    const oxDate theDate = getDate();
    const oxTime theTime = getTime();
    std::int64_t theYear = theDate.itsYear;
    std::int64_t theMonth = theDate.itsMonth;
    std::int64_t theDay = theDate.itsDay;
    if (inUnit == kMonth) {
        // Whole years first, then the month within 1..12 (floor division for negative amounts).
        const std::int64_t theMonthIndex = theMonth - 1 + inAmount;
        // Example: November with -13 gives index -3, years -((11+3)/12) = -1, month -3+12+1 = 10,
        // October of the year before; November with +3 gives index 13, one year, February.
        const std::int64_t theYears = theMonthIndex >= 0 ? theMonthIndex / 12 : -((11 - theMonthIndex) / 12);
        theYear += theYears;
        theMonth = theMonthIndex - theYears * 12 + 1;
    } else {
        theYear += inAmount;
    }
    // A day the target month does not have (31 April, 29 February) becomes the 1st of the month after.
    const auto theYearClamped = static_cast<std::uint16_t>(std::clamp<std::int64_t>(theYear, 0, 65535));
    // Example: 31 January plus one month asks for 31 February, so it gives 1 March; 29 February
    // 2024 plus one year gives 1 March 2025.
    if (theDay > oxDate::daysInMonth(static_cast<std::uint16_t>(theMonth), theYearClamped)) {
        theDay = 1;
        if (++theMonth > 12) {
            theMonth = 1;
            ++theYear;
        }
    }
    OX_ASSERT(theYear >= 1970 && theYear <= 2100);
    OX_ASSERT(theMonth > 0 && theMonth < 13);
    // A result before 1970 cannot be held and gives 0; one after 2100 is reported but stored.
    if (theYear < 1970) {
        itsSeconds = 0;
        return;
    }
    oxDate theNewDate;
    theNewDate.itsDay = static_cast<std::uint16_t>(theDay);
    theNewDate.itsMonth = static_cast<std::uint16_t>(theMonth);
    theNewDate.itsYear = static_cast<std::uint16_t>(std::min<std::int64_t>(theYear, 65535));
    itsSeconds = secondsOf(theNewDate, theTime.itsHour, theTime.itsMinute, theTime.itsSecond);
}

void oxDateTime::advancePast(const oxDateTime& inReference, int inAmount, int inUnit) {
    OX_ASSERT(inAmount >= 1);
    OX_ASSERT(inUnit >= kSecond && inUnit <= kMonth);
    // Bad arguments leave the value unchanged.
    if (inAmount < 1 || inUnit < kSecond || inUnit > kMonth) return;
    if (inUnit <= kDay) {
        const std::uint32_t thePeriod = static_cast<std::uint32_t>(inAmount) * kUnitSeconds[inUnit];
        // A period that wraps to 0 in 32 bits cannot be stepped.
        OX_ASSERT(thePeriod != 0);
        if (thePeriod == 0) return;
        const std::uint32_t theReference = inReference.itsSeconds;
        // The value keeps its offset within the period and moves into the period after the one
        // that holds the reference. Example: period 3600, reference 10:20, value 06:15 give 10:00
        // + 1 h + 15 min = 11:15. Day periods start at midnight on the clock the seconds came
        // from.
        itsSeconds = theReference - theReference % thePeriod + thePeriod + itsSeconds % thePeriod;
        return;
    }
    // Weeks and months: step until past the reference; a step that does not raise the
    // value (past the end of the range) ends the loop.
    while (itsSeconds < inReference.itsSeconds) {
        // Weeks come here too, although their length is fixed.
        const std::uint32_t theBefore = itsSeconds;
        add(inAmount, inUnit);
        // If a step wraps past 2^32 or falls to 0, the value is no higher than before, and that
        // ends the loop.
        if (itsSeconds <= theBefore) break;
    }
}

std::string oxDateTime::toString(oxDateFormat inFormat, bool inWithYear, bool inTwoDigitYear,
                                 bool inWithSeconds) const {
    const oxDate theDate = getDate();
    const oxTime theTime = getTime();
    // Format 5 always has the full year and seconds and uses 'T' as separator, whatever the flags
    // say.
    if (inFormat == 5) return theDate.toString(5, true, false) + "T" + theTime.toString(":", true, true);
    return theDate.toString(inFormat, inWithYear, inTwoDigitYear) + " " + theTime.toString(":", inWithSeconds, true);
}

bool oxDateTime::fromString(const std::string& inText, oxDateTime& outValue) {
    std::string theText = inText;
    oxStringUtils::trim(theText, ' ');
    // A sign with at least two more characters is read as relative; "+5" goes on to the other
    // forms.
    if (theText.size() >= 3 && (theText[0] == '+' || theText[0] == '-')) return readRelative(theText, outValue);
    const std::size_t theLastBlank = theText.rfind(' ');
    if (theLastBlank == std::string::npos) return readSingleWord(theText, outValue);
    std::string theTimeText = theText.substr(theLastBlank + 1);
    std::size_t theDateEnd = theLastBlank;
    // Example: "07.05.2024 2:03 PM" gives time "2:03 PM" and date "07.05.2024".
    if (isMeridiem(theTimeText) && theLastBlank > 0) {
        // "2:03 PM": the time text starts at the blank before the meridiem.
        const std::size_t theEarlierBlank = theText.rfind(' ', theLastBlank - 1);
        if (theEarlierBlank != std::string::npos) {
            theTimeText = theText.substr(theEarlierBlank + 1);
            theDateEnd = theEarlierBlank;
        }
    }
    // Trimmed again because several blanks may stand before the time.
    return buildFrom(oxStringUtils::trim(theText.substr(0, theDateEnd)), oxStringUtils::trim(theTimeText), outValue);
}

bool oxDateTime::fromString(const std::string& inText) {
    // Cleared first, so a failed read leaves 0 here, while the static form leaves its output
    // untouched.
    itsSeconds = 0;
    return fromString(inText, *this);
}

oxDateTime oxDateTime::parse(const std::string& inText) {
    oxDateTime theValue;
    // An empty text is the null value and does not throw.
    if (inText.empty()) return theValue;
    if (!fromString(inText, theValue)) {
        throw std::invalid_argument("Trying to convert string to oxDateTime: " + inText);
    }
    return theValue;
}
