#pragma once
// A calendar date (day, month, year) without time zone, its day number since
// 1 January 1900 and its text forms.

#include <cstdint>
#include <string>

// Selects a text form of dates and date-times:
// 0 the calling thread's preference (0 or 1: form 6, 2 and above: form 5),
// 1 "2024-05-07", 2 "07.05.2024", 3 "05/07/2024", 4 "20240507", 5 "2024-05-07" always
// with the full year, 6 and above "May 7, 2024".
using oxDateFormat = unsigned;

class oxDate {
public:
    // The null date, 1 January 1900.
    oxDate() = default;
    // Mode 1: today (UTC or local); any other mode: the null date.
    oxDate(int inMode, bool inUtc);
    // Stores the fields as given; a month outside 1..12 or a day outside the month is
    // reported as a failed check.
    oxDate(std::uint16_t inDay, std::uint16_t inMonth, std::uint16_t inYear);
    explicit oxDate(std::uint32_t inDayNumber);
    // The date read by fromString; the null date (and a failed check) when the text is no date.
    oxDate(const std::string& inText, oxDateFormat inFormat);

    void setToday(bool inUtc);
    void setNull();
    bool isNull() const;

    // Days since 1 January 1900 (0); 0 for a month outside 1..12.
    std::uint32_t getDayNumber() const;
    void setDayNumber(std::uint32_t inDayNumber);
    void addDays(int inDays);

    bool isLeapYear() const;
    static bool isLeapYear(std::uint16_t inYear);
    // 28 to 31; 0 for a month outside 1..12.
    static std::uint16_t daysInMonth(std::uint16_t inMonth, std::uint16_t inYear);
    // "Jan" to "Dec"; empty for a month outside 1..12.
    static const char* monthName(std::uint16_t inMonth);

    std::string toString(oxDateFormat inFormat = 0, bool inWithYear = true, bool inTwoDigitYear = false) const;
    // Reads "y-m-d", "d.m.y", "m/d/y" and their kin as the format orders the fields, and
    // with format 0 also "May 7, 2024"; two-digit years 0-69 are 2000-2069, 70-99 are
    // 1970-1999, full years must lie within 1970..2100. outDate is written only on success.
    static bool fromString(const char* inText, oxDate& outDate, oxDateFormat inFormat = 0);

    bool operator==(const oxDate& inOther) const = default;

    std::uint16_t itsDay = 1;
    std::uint16_t itsMonth = 1;
    std::uint16_t itsYear = 1900;
};
