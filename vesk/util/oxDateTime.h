#pragma once
// A point in time: whole seconds since 1 January 1970 00:00:00 on the clock it was
// taken from (local time in both daemons), without time zone. 0 is also the null value.

#include "util/oxDate.h"
#include "util/oxTime.h"

#include <compare>
#include <cstdint>
#include <string>

class oxDateTime {
public:
    // Units of add and advancePast.
    enum Unit : int { kSecond = 0, kMinute = 1, kHour = 2, kDay = 3, kWeek = 4, kMonth = 5, kYear = 6 };

    oxDateTime() = default;
    // inNow false: 0; true: the current date and time (local, or UTC when inUtc).
    oxDateTime(bool inNow, bool inUtc);
    // A date before 1970 gives 0; milliseconds are ignored.
    oxDateTime(const oxDate& inDate, const oxTime& inTime);
    oxDateTime(std::uint16_t inDay, std::uint16_t inMonth, std::uint16_t inYear, std::uint16_t inHour,
               std::uint16_t inMinute, std::uint16_t inSecond);
    explicit oxDateTime(std::uint32_t inSeconds);

    void set(std::uint32_t inSeconds);
    std::uint32_t get() const { return itsSeconds; }
    void clear();
    void setNow(bool inUtc);
    static std::uint32_t toSeconds(std::uint16_t inDay, std::uint16_t inMonth, std::uint16_t inYear,
                                   std::uint16_t inHour, std::uint16_t inMinute, std::uint16_t inSecond);
    void setHoursSince1601(std::uint32_t inHours);

    oxDate getDate() const;
    oxTime getTime() const;
    // Earlier than the current local time.
    bool isPast() const;

    // Units 0-4 add fixed lengths; months keep the day when the target month has it and
    // otherwise give the 1st of the month after; years turn 29 February into 1 March
    // outside leap years. The time of day is kept.
    void add(int inAmount, int inUnit);
    // Moves the value forward in steps of inAmount units until it is past inReference
    // (units 0-5, inAmount at least 1).
    void advancePast(const oxDateTime& inReference, int inAmount, int inUnit);

    // Format 5: "2024-05-07T14:03:22"; otherwise the date in that format, a blank and the time.
    std::string toString(oxDateFormat inFormat = 0, bool inWithYear = true, bool inTwoDigitYear = false,
                         bool inWithSeconds = true) const;
    // Reads relative texts ("+90m", "-1d"), ISO texts ("2024-05-07T14:03:22", zone
    // ignored), a date, a time of day (today), or a date and a time; outValue is written
    // only on success.
    static bool fromString(const std::string& inText, oxDateTime& outValue);
    // Sets 0, then reads the text into this value.
    bool fromString(const std::string& inText);
    // Empty text: 0. Throws std::invalid_argument for a text that is no date-time.
    static oxDateTime parse(const std::string& inText);

    auto operator<=>(const oxDateTime& inOther) const = default;

private:
    std::uint32_t itsSeconds = 0;
};

// The null date-time, 1970-01-01 00:00:00.
static const oxDateTime kNullDateTime(false, false);
