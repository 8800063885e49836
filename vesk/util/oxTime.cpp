/*
 * Holds a time of day as hour, minute, second and millisecond fields and converts it to and from a
 * millisecond count, the wall clock and text. toString writes 24-hour or 12-hour text and cuts it
 * to kLongestText characters; fromString reads "h:m[:s[:ms]]" with an optional AM or PM word
 * through oxTextCursor and writes outTime only when the whole text fits. A default-constructed
 * oxTime is what clear sets and isNull compares against.
 */
#include "util/oxTime.h"

#include "util/oxClock.h"
#include "util/oxStringUtils.h"
#include "util/oxTextCursor.h"

namespace {
// The longest text a time is written as; a longer one (a long separator) is cut.
constexpr std::size_t kLongestText = 19;
}  // namespace

oxTime::oxTime(int inMode, bool inUtc) {
    // Only mode 1 reads the clock; any other mode leaves the default time.
    if (inMode == 1) setNow(inUtc);
}

oxTime::oxTime(std::uint16_t inHour, std::uint16_t inMinute, std::uint16_t inSecond, std::uint16_t inMillisecond)
    : itsHour(inHour), itsMinute(inMinute), itsSecond(inSecond), itsMillisecond(inMillisecond) {}

oxTime::oxTime(std::uint32_t inMilliseconds) { setMilliseconds(inMilliseconds); }

void oxTime::setMilliseconds(std::uint32_t inMilliseconds) {
    // Hours are not wrapped at 24: 90061001 gives 25:01:01.001.
    itsHour = static_cast<std::uint16_t>(inMilliseconds / 3600000);
    itsMinute = static_cast<std::uint16_t>((inMilliseconds / 60000) % 60);
    itsSecond = static_cast<std::uint16_t>((inMilliseconds / 1000) % 60);
    itsMillisecond = static_cast<std::uint16_t>(inMilliseconds % 1000);
}

std::uint32_t oxTime::getMilliseconds() const {
    return (std::uint32_t{itsHour} * 3600 + std::uint32_t{itsMinute} * 60 + itsSecond) * 1000 + itsMillisecond;
}

void oxTime::setNow(bool inUtc) {
    clear();
    std::tm theFields{};
    // std::tm has no milliseconds, so they stay 0 from clear(); if breakDown fails the time stays
    // cleared.
    if (!oxClock::breakDown(oxClock::wallNow(), inUtc, theFields)) return;
    itsHour = static_cast<std::uint16_t>(theFields.tm_hour);
    itsMinute = static_cast<std::uint16_t>(theFields.tm_min);
    itsSecond = static_cast<std::uint16_t>(theFields.tm_sec);
}

void oxTime::clear() { *this = oxTime(); }

bool oxTime::isNull() const { return *this == oxTime(); }

std::string oxTime::toString(const char* inSeparator, bool inWithSeconds, bool inUse24Hour) const {
    const char* theSeparator = inSeparator ? inSeparator : "";
    unsigned theHour = itsHour;
    const char* theSuffix = "";
    if (!inUse24Hour) {
        // 0 becomes "12 AM", 12 stays "12 PM", 13 becomes "1 PM".
        if (theHour > 11) {
            theSuffix = " PM";
            if (theHour != 12) theHour -= 12;
        } else {
            theSuffix = " AM";
            if (theHour == 0) theHour = 12;
        }
    }
    std::string theText;
    theText.reserve(kLongestText + 1);
    if (inUse24Hour) {
        oxStringUtils::appendDecimal(theText, theHour, 2);
    } else {
        // The 12-hour form has no leading zero: "9:05 AM".
        oxStringUtils::appendDecimal(theText, theHour);
    }
    theText += theSeparator;
    oxStringUtils::appendDecimal(theText, itsMinute, 2);
    if (inWithSeconds) {
        theText += theSeparator;
        oxStringUtils::appendDecimal(theText, itsSecond, 2);
    }
    theText += theSuffix;
    // The caller's separator may be of any length: the text is cut.
    if (theText.size() > kLongestText) theText.resize(kLongestText);
    return theText;
}

bool oxTime::fromString(const char* inText, oxTime& outTime) {
    if (!inText) return false;
    oxTextCursor theCursor(inText);
    oxTime theTime;
    // Hour and a colon are required; seconds and then milliseconds are optional, each after one
    // more colon.
    if (!theCursor.readUInt16(theTime.itsHour) || theCursor.get() != ':') return false;
    if (!theCursor.readUInt16(theTime.itsMinute)) return false;
    if (theCursor.peek() == ':') {
        theCursor.get();
        if (!theCursor.readUInt16(theTime.itsSecond)) return false;
        if (theCursor.peek() == ':') {
            theCursor.get();
            if (!theCursor.readUInt16(theTime.itsMillisecond)) return false;
        }
    }
    // Only a blank right after the numbers starts the suffix word; other trailing text fails at
    // restIsSpace.
    if (theCursor.peek() == ' ') {
        const std::string theWord = theCursor.readWord();
        if (oxStringUtils::equalString(theWord, "AM", false)) {
            // "12:30 AM" becomes 0:30; "12:30 PM" stays 12:30, and an hour above 11 with PM is
            // left as it is.
            if (theTime.itsHour == 12) theTime.itsHour = 0;
        } else if (oxStringUtils::equalString(theWord, "PM", false)) {
            if (theTime.itsHour <= 11) theTime.itsHour = static_cast<std::uint16_t>(theTime.itsHour + 12);
        } else if (!theWord.empty()) {
            return false;
        }
    }
    // Only white space may follow; on any failure outTime keeps its old value.
    if (!theCursor.restIsSpace()) return false;
    outTime = theTime;
    return true;
}
