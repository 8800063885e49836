/*
 * Backs the oxValueText checks with helpers: MAC texts are reduced to their hex digits and
 * rebuilt, domain and IPv4 checks run oxDNSStateMachine or oxIPAddressStateMachine, range texts
 * are split on '-' or '/' and read through oxIPv6 and oxIPv4, and LOC fields are read by LOCReader
 * from a classic-locale stream. Durations add up in 64 bits against INT32_MAX. Each call builds
 * its own parser or machine, so no state survives a call.
 */
#include "util/oxValueText.h"

#include "dns/oxDNSStateMachine.h"
#include "util/oxIPAddressStateMachine.h"
#include "util/oxStringUtils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <istream>
#include <locale>
#include <sstream>

namespace {

// Caps each number and the running sum in parseDuration, and is the limit of the S unit.
constexpr int64_t kMaxDuration = INT32_MAX;

// A strict unsigned 32-bit decimal, or -1.
int64_t readUnsigned(const std::string& inText) {
    uint32_t theValue = 0;
    // The int64 result lets callers test for >= 0, since every uint32 value still fits next to -1.
    return oxStringUtils::toUInt32(inText.c_str(), theValue) ? static_cast<int64_t>(theValue) : -1;
}

// Range texts allow blanks (not TABs) around their parts.
constexpr std::string_view kRangeBlanks = " ";

size_t countDots(const std::string& inText) {
    return static_cast<size_t>(std::count(inText.begin(), inText.end(), '.'));
}

// The same separator set serves collectMACDigits, stripMAC and equalMAC.
bool isMACSeparator(char inChar) {
    return inChar == '\t' || inChar == ' ' || inChar == '-' || inChar == '.' || inChar == ':';
}

// The twelve hex digits of a MAC text in upper case.
bool collectMACDigits(const std::string& inText, std::string& outDigits) {
    if (inText.empty()) return false;
    std::string theDigits;
    for (const char theChar : inText) {
        if (isMACSeparator(theChar)) continue;
        // A thirteenth digit is refused as soon as it appears, as is any character that is neither
        // hex nor a separator; "00-1a-2b-3c-4d-5e" collects "001A2B3C4D5E".
        if (!oxStringUtils::isHexDigit(theChar) || theDigits.size() == 12) return false;
        theDigits += oxStringUtils::toUpper(theChar);
    }
    if (theDigits.size() != 12) return false;
    // outDigits is written only once exactly twelve digits were found.
    outDigits = theDigits;
    return true;
}

// The digits with inSep after each digit position listed (counted from 1).
bool formatMAC(const std::string& inText, std::string& outText, char inSep, std::initializer_list<size_t> inAfter) {
    std::string theDigits;
    if (!collectMACDigits(inText, theDigits)) return false;
    std::string theText;
    for (size_t i = 0; i < theDigits.size(); ++i) {
        theText += theDigits[i];
        // Positions count from 1, so {2, 6, 10} gives "00.1A2B.3C4D.5E"; no list names 12, so no
        // separator trails.
        if (std::find(inAfter.begin(), inAfter.end(), i + 1) != inAfter.end()) theText += inSep;
    }
    outText = theText;
    return true;
}

bool hasEvenHexDigits(const std::string& inText) {
    return !inText.empty() && inText.size() % 2 == 0 && oxStringUtils::isHexDigits(inText.c_str());
}

bool runDomainMachine(const char* inText, size_t inLength, bool inRelaxHyphenRules) {
    oxDNSStateMachine theMachine(true, inRelaxHyphenRules, false);
    return theMachine.run(inText, inLength);
}

bool runIPv4Machine(const char* inText, size_t inLength, bool inAllowWildcard) {
    oxIPAddressStateMachine theMachine(false, inAllowWildcard);
    return theMachine.run(inText, inLength);
}

// One end of a "first-last" range: a legal address, or the zero address written out.
bool readRangeEnd(const std::string& inText, oxIPv6& outAddress) {
    const std::string theText(oxStringUtils::trimView(inText, kRangeBlanks));
    outAddress.fromString(theText);
    return outAddress.isLegal() || theText == "0::0" || theText == "0.0.0.0";
}

// The prefix text after '/': a number, or for mapped addresses also a dotted mask.
bool readRangePrefix(const std::string& inText, const oxIPv6& inAddress, uint16_t& outPrefix) {
    const std::string theText(oxStringUtils::trimView(inText, kRangeBlanks));
    uint16_t theNumber = 0;
    const bool theIsNumber = oxStringUtils::toUInt16(theText.c_str(), theNumber);
    // Over 128 is refused whatever the address; the IPv4 limit is tested below.
    if (theIsNumber && theNumber > 128) return false;
    if (!inAddress.isIPv4()) {
        if (!theIsNumber) return false;
        outPrefix = theNumber;
        return true;
    }
    uint16_t theIPv4Prefix = 0;
    if (theIsNumber) {
        if (theNumber > 32) return false;
        theIPv4Prefix = theNumber;
    } else {
        oxIPv4 theMask;
        // A text that is not a number is read as a dotted mask; a mask that does not read, or the
        // zero mask, is refused.
        if (!theMask.fromString(theText) || theMask.isZero()) return false;
        theIPv4Prefix = theMask.getPrefixLength();
    }
    // The IPv4 part sits in the last 32 of the 128 bits, so /24 on a mapped address becomes 120.
    outPrefix = static_cast<uint16_t>(theIPv4Prefix + 96);
    return true;
}

// ---------------------------------------------------------------- LOC fields

class LOCReader {
public:
    explicit LOCReader(const char* inText, size_t inLength)
        : itsStream(inLength == 0 ? std::string() : std::string(inText, inLength)) {
        // The classic locale keeps '.' as the decimal point whatever the global locale is.
        itsStream.imbue(std::locale::classic());
    }

    // degrees [minutes [seconds]] letter, with at least one blank between the parts.
    bool readAngle(int inMaxDegrees, char inPositive, char inNegative) {
        int theDegrees = 0;
        if (!(itsStream >> theDegrees) || theDegrees < 0 || theDegrees > inMaxDegrees) return false;
        if (!skipBlanks()) return false;
        if (atLetter()) return readLetter(inPositive, inNegative);
        int theMinutes = 0;
        if (!(itsStream >> theMinutes) || theMinutes < 0 || theMinutes > 59 || !skipBlanks()) return false;
        if (atLetter()) return readLetter(inPositive, inNegative);
        const int theNext = itsStream.peek();
        // Seconds must begin with a digit or '.', so a sign before them is refused.
        if (theNext != '.' && !std::isdigit(theNext)) return false;
        double theSeconds = 0;
        if (!(itsStream >> theSeconds) || theSeconds < 0 || theSeconds >= 60 || !skipBlanks()) return false;
        return readLetter(inPositive, inNegative);
    }

    // A decimal number in [inMin, inMax] with an optional 'm' right after it.
    bool readMeters(double inMin, double inMax) {
        double theValue = 0;
        if (!(itsStream >> theValue) || theValue < inMin || theValue > inMax) return false;
        // The unit must follow the number directly: "10.5m" passes, but "10.5 m" fails, because
        // the blanks are skipped and the 'm' is then left over.
        if (itsStream.peek() == 'm' || itsStream.peek() == 'M') itsStream.get();
        return onlyBlanksLeft();
    }

private:
    // At least one blank, all of them consumed.
    bool skipBlanks() {
        if (!isBlank(itsStream.peek())) return false;
        while (isBlank(itsStream.peek())) itsStream.get();
        return true;
    }
    bool atLetter() { return std::isalpha(itsStream.peek()) != 0; }
    bool readLetter(char inPositive, char inNegative) {
        // At end of input get gives EOF, which matches neither letter, so a missing letter fails.
        const int theLetter = std::toupper(itsStream.get());
        return (theLetter == inPositive || theLetter == inNegative) && onlyBlanksLeft();
    }
    bool onlyBlanksLeft() {
        while (isBlank(itsStream.peek())) itsStream.get();
        // Anything but blanks after the field refuses it.
        return itsStream.peek() == std::char_traits<char>::eof();
    }
    static bool isBlank(int inChar) { return inChar == ' ' || inChar == '\t'; }

    std::istringstream itsStream;
};

}  // namespace

namespace oxValueText {

bool isHexString(const char* inText, size_t inLength) {
    if (inLength == 0) return false;
    size_t theGroupDigits = 0;
    for (size_t i = 0; i < inLength; ++i) {
        if (oxStringUtils::isHexDigit(inText[i])) {
            if (++theGroupDigits > 2) return false;
        } else if (inText[i] == ':' && theGroupDigits > 0) {
            theGroupDigits = 0;
        } else {
            return false;
        }
    }
    return theGroupDigits > 0;
}

bool parseDuration(const char* inText, size_t inLength, int32_t& outSeconds) {
    if (inLength == 0) return false;
    // Reset only after the empty check, so an empty text leaves outSeconds as it was.
    outSeconds = 0;
    struct Unit {
        char letter;
        int64_t limit;
        int64_t seconds;
    };
    static constexpr Unit kUnits[] = {
        {'D', 24855, 86400}, {'H', 596523, 3600}, {'M', 35791394, 60}, {'S', kMaxDuration, 1}, {'W', 3550, 604800}};
    int64_t theSum = 0;
    int64_t theNumber = 0;
    bool theHaveDigits = false;
    bool theHaveUnits = false;
    auto refuse = [&outSeconds] {
        outSeconds = -1;
        return false;
    };
    for (size_t i = 0; i < inLength; ++i) {
        const char theChar = inText[i];
        if (oxStringUtils::isDigit(theChar)) {
            theNumber = theNumber * 10 + (theChar - '0');
            // Testing each digit keeps theNumber * 10 far inside int64.
            if (theNumber > kMaxDuration) return refuse();
            theHaveDigits = true;
            continue;
        }
        // A unit letter with no digits before it, as in "h" or "1hh", is refused, as is any other
        // character here.
        if (!theHaveDigits) return refuse();
        const char theLetter = oxStringUtils::toUpper(theChar);
        const Unit* theUnit = std::find_if(std::begin(kUnits), std::end(kUnits),
                                           [theLetter](const Unit& inUnit) { return inUnit.letter == theLetter; });
        if (theUnit == std::end(kUnits) || theNumber > theUnit->limit) return refuse();
        // "1h30m" adds 3600, then 30 * 60, giving 5400; "90" has no unit and gives 90.
        theSum += theNumber * theUnit->seconds;
        if (theSum > kMaxDuration) return refuse();
        theNumber = 0;
        theHaveDigits = false;
        theHaveUnits = true;
    }
    if (theHaveDigits) {
        if (theHaveUnits) return refuse();  // '1h30': digits after units
        theSum = theNumber;
    }
    // theSum lies between 0 and INT32_MAX here.
    outSeconds = static_cast<int32_t>(theSum);
    return true;
}

bool isDuration(const char* inText, size_t inLength) {
    int32_t theSeconds = 0;
    return parseDuration(inText, inLength, theSeconds);
}

bool isSize(const std::string& inText) {
    std::string theNumber = inText;
    if (!theNumber.empty()) {
        const char theLast = oxStringUtils::toUpper(theNumber.back());
        // Only one trailing letter is removed, so "10KB" leaves "10K", which does not read as a
        // number.
        if (theLast == 'K' || theLast == 'M' || theLast == 'G') theNumber.pop_back();
    }
    return readUnsigned(theNumber) >= 0;
}

bool formatMACColon(const std::string& inText, std::string& outText) {
    return formatMAC(inText, outText, ':', {2, 4, 6, 8, 10});
}

bool formatMACDotted(const std::string& inText, std::string& outText) {
    return formatMAC(inText, outText, '.', {2, 6, 10});
}

std::string normalizeMAC(const std::string& inText) {
    std::string theText;
    return formatMACColon(inText, theText) ? theText : inText;
}

std::string stripMAC(const std::string& inText) {
    std::string theText;
    for (const char theChar : inText) {
        // No check is made: every non-separator character is kept and lower-cased, so "00-1A"
        // gives "001a".
        if (!isMACSeparator(theChar)) theText += oxStringUtils::toLower(theChar);
    }
    return theText;
}

bool isHexPairs(const std::string& inText) { return hasEvenHexDigits(stripMAC(inText)); }

bool isHexPairsUnstripped(const std::string& inText) { return hasEvenHexDigits(inText); }

bool equalMAC(const char* a, const char* b) {
    // A null pointer on either side gives false, even when both are null.
    if (a == nullptr || b == nullptr) return false;
    while (true) {
        while (*a != 0 && isMACSeparator(*a)) ++a;
        while (*b != 0 && isMACSeparator(*b)) ++b;
        // The texts are equal only when both end together: "00:1a" equals "001A" but not
        // "00:1a:2b".
        if (*a == 0 || *b == 0) return *a == *b;
        if (oxStringUtils::toLower(*a) != oxStringUtils::toLower(*b)) return false;
        ++a;
        ++b;
    }
}

bool isDomainName(const char* inText, size_t inLength) { return runDomainMachine(inText, inLength, false); }

bool isDomainNameLenient(const char* inText, size_t inLength) { return runDomainMachine(inText, inLength, true); }

bool isIPv4Text(const char* inText, size_t inLength) { return runIPv4Machine(inText, inLength, false); }

bool isIPv4Wildcard(const char* inText, size_t inLength) { return runIPv4Machine(inText, inLength, true); }

bool splitIPv4CIDR(const std::string& inText, std::string& outAddress, uint32_t& outPrefix) {
    outAddress = inText;
    const size_t theSlash = inText.find('/');
    // Without a slash the whole text must be a full dotted quad, and the prefix is 32.
    if (theSlash == std::string::npos) {
        outPrefix = 32;
        return isIPv4Text(inText.data(), inText.size());
    }
    outAddress = inText.substr(0, theSlash);
    const int64_t thePrefix = readUnsigned(inText.substr(theSlash + 1));
    if (thePrefix < 0 || thePrefix > 32) return false;
    // outPrefix is set before the address is tested, so a false answer may still have written it.
    outPrefix = static_cast<uint32_t>(thePrefix);
    oxIPAddressStateMachine theMachine(false, false);
    theMachine.run(outAddress.data(), outAddress.size());
    // The run's own answer is not used; a partial address such as "10" in "10/8" is enough.
    return theMachine.isPartialAddress();
}

bool normalizeIPv4CIDR(const std::string& inText, std::string& outText) {
    std::string theAddressText;
    uint32_t thePrefix = 0;
    if (!splitIPv4CIDR(inText, theAddressText, thePrefix)) return false;
    while (countDots(theAddressText) < 3) theAddressText += ".255";
    // Texts the checker lets through but no address reads ('01.2.3.4', '10.*') have no
    // network address to give.
    oxIPv4 theAddress;
    if (!theAddress.fromString(theAddressText)) return false;
    std::string theText = theAddress.getNetworkAddress(static_cast<uint16_t>(thePrefix)).toString();
    if (thePrefix != 32) {
        theText += '/';
        theText += std::to_string(thePrefix);
    }
    outText = theText;
    return true;
}

bool isIPv4CIDR(const std::string& inText) {
    std::string theAddress;
    uint32_t thePrefix = 0;
    return splitIPv4CIDR(inText, theAddress, thePrefix);
}

bool formatIPv4Range(const oxIPv4& inFirst, const oxIPv4& inLast, std::string& outText) {
    if (inFirst <= inLast) {
        const uint16_t thePrefix = oxIPv4::getPrefixLength(inFirst, inLast);
        // A prefix above 32 from getPrefixLength is taken as no single block; a first address
        // after the last goes straight to the hyphen form.
        if (thePrefix <= 32) {
            outText = inFirst.toString() + "/" + std::to_string(thePrefix);
            return true;
        }
    }
    // On false outText still holds the "first-last" text.
    outText = inFirst.toString() + "-" + inLast.toString();
    return false;
}

std::string formatIPv4Range(const oxIPv4& inFirst, const oxIPv4& inLast) {
    std::string theText;
    formatIPv4Range(inFirst, inLast, theText);
    return theText;
}

std::string toCIDRText(const oxIPv6& inAddress, uint16_t inPrefix) {
    std::string theText = inAddress.toString(true);
    // A text ending in "::0" loses its final '0': "2001:db8::0" with prefix 32 gives
    // "2001:db8::/32".
    if (theText.size() >= 3 && theText.compare(theText.size() - 3, 3, "::0") == 0) theText.pop_back();
    return theText + "/" + std::to_string(inPrefix);
}

bool formatAddressRange(const oxIPv6& inFirst, const oxIPv6& inLast, std::string& outText) {
    if (inFirst.isIPv4() && inLast.isIPv4()) return formatIPv4Range(inFirst.toIPv4(), inLast.toIPv4(), outText);
    const uint16_t thePrefix = inFirst.getPrefixLength(inLast);
    // The pair is one block only when first is the network address of the prefix and last is that
    // block's last address.
    if (thePrefix <= 128 && inFirst.getNetworkAddress(thePrefix) == inFirst &&
        inFirst.getLastAddress(thePrefix) == inLast) {
        outText = toCIDRText(inFirst, thePrefix);
        return true;
    }
    outText = inFirst.toString(true) + "-" + inLast.toString(true);
    return false;
}

std::string formatAddressRange(const oxIPv6& inFirst, const oxIPv6& inLast) {
    std::string theText;
    formatAddressRange(inFirst, inLast, theText);
    return theText;
}

std::string formatAddressRange(const std::pair<oxIPv6, oxIPv6>& inRange) {
    return formatAddressRange(inRange.first, inRange.second);
}

bool parseAddressRange(const std::string& inText, oxIPv6& outFirst, oxIPv6& outLast, uint16_t& outPrefix) {
    // A hyphen wins over a slash: any text with '-' is read as two ends, and prefix 129 marks that
    // form.
    if (const size_t theHyphen = inText.find('-'); theHyphen != std::string::npos) {
        oxIPv6 theFirst;
        oxIPv6 theLast;
        if (!readRangeEnd(inText.substr(0, theHyphen), theFirst) ||
            !readRangeEnd(inText.substr(theHyphen + 1), theLast) || theLast < theFirst) {
            return false;
        }
        outFirst = theFirst;
        outLast = theLast;
        outPrefix = 129;
        return true;
    }
    const size_t theSlash = inText.find('/');
    // Without a slash substr takes the whole text, which is read as one address.
    std::string theAddressText(oxStringUtils::trimView(std::string_view(inText).substr(0, theSlash), kRangeBlanks));
    oxIPv6 theAddress;
    if (!theAddress.fromString(theAddressText)) {
        if (countDots(theAddressText) > 2) return false;
        while (countDots(theAddressText) < 3) theAddressText += ".0";
        if (!theAddress.fromString(theAddressText)) return false;
    }
    uint16_t thePrefix = 128;
    if (theSlash != std::string::npos && !readRangePrefix(inText.substr(theSlash + 1), theAddress, thePrefix)) {
        return false;
    }
    outFirst = theAddress.getNetworkAddress(thePrefix);
    outLast = outFirst.getLastAddress(thePrefix);
    outPrefix = thePrefix;
    return true;
}

bool parseAddressRange(const std::string& inText, oxIPv6& outFirst, oxIPv6& outLast) {
    uint16_t thePrefix = 0;
    return parseAddressRange(inText, outFirst, outLast, thePrefix);
}

bool isCanonicalCIDR(const std::string& inText) {
    oxIPv6 theFirst;
    oxIPv6 theLast;
    std::string theCanonical;
    // A slash is required, so a single address or a hyphen range is never canonical here.
    return inText.find('/') != std::string::npos && parseAddressRange(inText, theFirst, theLast) &&
           theFirst.toCIDRString(theLast, theCanonical) && oxStringUtils::equalString(theCanonical, inText);
}

bool isLOCField(int inField, const char* inText, size_t inLength, bool inAllowEmpty) {
    if (inLength == 0 && inAllowEmpty) return true;
    LOCReader theReader(inText, inLength);
    switch (inField) {
        case 0:
            return theReader.readAngle(90, 'N', 'S');
        case 1:
            return theReader.readAngle(180, 'E', 'W');
        case 2:
            // The altitude may be negative, unlike fields 3 to 5.
            return theReader.readMeters(-100000.0, 42849672.95);
        case 3:
        case 4:
        case 5:
            // Fields 3 to 5 accept an empty text even when inAllowEmpty is false.
            if (inLength == 0) return true;
            // The first character must be a digit or '.', so a sign or leading blank is refused.
            if (inText[0] != '.' && !oxStringUtils::isDigit(inText[0])) return false;
            return theReader.readMeters(0.0, 90000000.0);
        default:
            return false;
    }
}

}  // namespace oxValueText
