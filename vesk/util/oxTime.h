#pragma once
// A time of day: hour, minute, second and millisecond, carried without range checks.

#include <cstdint>
#include <string>

class oxTime {
public:
    // 00:00:00.000, the null time.
    oxTime() = default;
    // Mode 1: the current time of day (UTC or local), milliseconds 0; any other mode: the null time.
    oxTime(int inMode, bool inUtc);
    oxTime(std::uint16_t inHour, std::uint16_t inMinute, std::uint16_t inSecond, std::uint16_t inMillisecond = 0);
    // Milliseconds since midnight, as setMilliseconds.
    explicit oxTime(std::uint32_t inMilliseconds);

    // The hour is not reduced modulo 24.
    void setMilliseconds(std::uint32_t inMilliseconds);
    std::uint32_t getMilliseconds() const;
    void setNow(bool inUtc);
    void clear();
    bool isNull() const;

    // "14:03:22", "14:03", "2:03:22 PM"; never more than 19 characters, milliseconds never written.
    std::string toString(const char* inSeparator = ":", bool inWithSeconds = true, bool inUse24Hour = true) const;
    // Reads "h:m", "h:m:s" or "h:m:s:ms", optionally followed by AM or PM; outTime is
    // written only on success.
    static bool fromString(const char* inText, oxTime& outTime);

    bool operator==(const oxTime& inOther) const = default;

    std::uint16_t itsHour = 0;
    std::uint16_t itsMinute = 0;
    std::uint16_t itsSecond = 0;
    std::uint16_t itsMillisecond = 0;
};
