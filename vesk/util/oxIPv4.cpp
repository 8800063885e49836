/*
 * Parses, prints and computes with IPv4 addresses held as one network-order word. Text goes
 * through parseOctets, which walks a constant table over character classes, checks dotted quads
 * and in-addr.arpa names, and collects the octet values on the way. fromString stores the result,
 * or 0 on failure. The text forms are built by writeOctets in a stack buffer and then cut to fit
 * the caller's buffer. Prefix and range methods work on the host-order value, and parseRange calls
 * readRangeAddress for each address in its three forms.
 */
#include "util/oxIPv4.h"

#include "util/oxStringUtils.h"
#include "util/oxValueText.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string_view>

namespace {

// Character classes of the parser: the digits are their own value.
constexpr uint8_t kDot = 10, kHyphen = 11, kI = 12, kN = 13, kA = 14, kD = 15, kR = 16, kP = 17;
// Digit classes 0 to 9 double as the digit values and as table columns.
constexpr uint8_t kNumClasses = 18;
// Every byte not named in makeClasses, blanks included, maps here, and parseOctets then refuses
// the text.
constexpr uint8_t kNoClass = 0xff;
// States 1 to 20 are used; 0, the value of every unset entry, means the text cannot go on.
constexpr uint8_t kNumStates = 21;
constexpr uint8_t kReverseEnd = 20;

constexpr std::array<uint8_t, 256> makeClasses() {
    std::array<uint8_t, 256> theClasses{};
    theClasses.fill(kNoClass);
    for (int d = 0; d <= 9; ++d) theClasses['0' + d] = static_cast<uint8_t>(d);
    theClasses['.'] = kDot;
    theClasses['-'] = kHyphen;
    const std::pair<char, uint8_t> kLetters[] = {{'i', kI}, {'n', kN}, {'a', kA}, {'d', kD}, {'r', kR}, {'p', kP}};
    for (const auto& [theLetter, theClass] : kLetters) {
        theClasses[static_cast<unsigned char>(theLetter)] = theClass;
        // The upper-case letter gets the same class, so "IN-ADDR.ARPA." reads like the lower-case
        // name.
        theClasses[static_cast<unsigned char>(theLetter - 'a' + 'A')] = theClass;
    }
    return theClasses;
}

using Table = std::array<std::array<uint8_t, kNumClasses>, kNumStates>;

constexpr Table makeTable() {
    Table theTable{};
    auto setDigits = [&theTable](int inState, int inFrom, int inTo, uint8_t inNext) {
        for (int d = inFrom; d <= inTo; ++d) theTable[inState][d] = inNext;
    };
    // 1: start of an octet; '0' stands alone (7).
    setDigits(1, 0, 0, 7);
    setDigits(1, 1, 1, 3);
    setDigits(1, 2, 2, 2);
    setDigits(1, 3, 9, 4);
    theTable[1][kI] = 8;
    setDigits(2, 0, 4, 4);  // after '2'
    setDigits(2, 5, 5, 5);
    setDigits(2, 6, 9, 6);
    setDigits(3, 0, 9, 4);  // after '1'
    setDigits(4, 0, 9, 6);  // two digits, or one digit 3 to 9
    setDigits(5, 0, 5, 6);  // after '25'
    // States 2 to 7 are exactly the ends of a complete octet.
    for (int theState = 2; theState <= 7; ++theState) theTable[theState][kDot] = 1;
    // 8 to 19: the letters of "in-addr.arpa." ending in 20.
    constexpr uint8_t kSuffix[] = {kN, kHyphen, kA, kD, kD, kR, kDot, kA, kR, kP, kA, kDot};
    // 'i' is reached only from state 1, so the name has to begin where an octet could.
    for (int i = 0; i < 12; ++i) theTable[8 + i][kSuffix[i]] = static_cast<uint8_t>(9 + i);
    return theTable;
}

constexpr std::array<uint8_t, 256> kClasses = makeClasses();
constexpr Table kTable = makeTable();

// Parses the dotted quad or the reverse name into octets a, b, c, d.
bool parseOctets(std::string_view inText, std::array<uint8_t, 4>& outOctets) {
    if (inText.empty()) return false;
    uint8_t theState = 1;
    uint32_t theDots = 0;
    uint32_t theValue = 0;
    std::array<uint32_t, 4> theOctets{};
    for (const char theChar : inText) {
        // Tested before indexing the table, which has only 18 columns.
        const uint8_t theClass = kClasses[static_cast<unsigned char>(theChar)];
        if (theClass == kNoClass) return false;
        if (theClass <= 9) {
            // The table would let a fifth octet begin after "d.c.b.a.", so this refuses it.
            if (theDots >= 4) return false;
            // The table allows at most three digits and drops to state 0 at the first digit that
            // would pass 255, so no larger octet value is ever stored.
            theValue = theValue * 10 + theClass;
        } else if (theClass == kDot) {
            // The fourth dot, the one before "in", stores nothing and leaves theValue holding the
            // fourth octet. The letters after it never change that value, which is why the last
            // octet is set after the loop.
            if (theDots < 3) {
                theOctets[theDots] = theValue;
                theValue = 0;
            }
            ++theDots;
        }
        theState = kTable[theState][theClass];
        if (theState == 0) return false;
    }
    theOctets[3] = theValue;
    if (theState >= 2 && theState <= 7 && theDots == 3) {
        for (size_t i = 0; i < 4; ++i) outOctets[i] = static_cast<uint8_t>(theOctets[i]);
        return true;
    }
    // "4.3.2.1.in-addr.arpa." fills theOctets with 4, 3, 2, 1 and gives the address 1.2.3.4.
    if (theState == kReverseEnd && theDots == 6) {
        // d.c.b.a.in-addr.arpa.: the fourth octet was read before "in".
        for (size_t i = 0; i < 4; ++i) outOctets[i] = static_cast<uint8_t>(theOctets[3 - i]);
        return true;
    }
    return false;
}

uint32_t hostMask(uint16_t inPrefix) {
    // A 32-bit shift by 32 is undefined, so prefix 0 is answered apart.
    if (inPrefix == 0) return 0;
    if (inPrefix >= 32) return 0xffffffffu;
    // Prefix 24: 0xffffffff << 8 is 0xffffff00, that is 255.255.255.0.
    return 0xffffffffu << (32 - inPrefix);
}

// Range and network texts allow blanks (not TABs) around their parts.
constexpr std::string_view kRangeBlanks = " ";

// Reads one address of a range text, blanks around it allowed; 0 is only taken when the
// text really says 0.0.0.0.
bool readRangeAddress(std::string_view inText, oxIPv4& outAddress) {
    // Only spaces are trimmed.
    const std::string theText(oxStringUtils::trimView(inText, kRangeBlanks));
    outAddress.fromString(theText);
    return !outAddress.isZero() || oxValueText::isIPv4Text(theText.data(), theText.size());
}

// Writes the decimal digits of an octet at outText; returns the end of them.
char* putOctet(char* outText, unsigned inValue) {
    // 205 gives '2', then 5 leaves '0' for the tens, then '5'; values below 10 get one digit.
    if (inValue >= 100) {
        *outText++ = static_cast<char>('0' + inValue / 100);
        inValue %= 100;
        *outText++ = static_cast<char>('0' + inValue / 10);
    } else if (inValue >= 10) {
        *outText++ = static_cast<char>('0' + inValue / 10);
    }
    *outText++ = static_cast<char>('0' + inValue % 10);
    return outText;
}

// The octets joined by dots and inSuffix after them, cut to fit the buffer (NUL included):
// the text forms are written for every address that a request or a log line names, so
// they are built digit by digit, without a format string to interpret.
const char* writeOctets(std::span<char> outBuffer, std::initializer_list<uint8_t> inOctets, std::string_view inSuffix) {
    // An empty buffer gets nothing, not even a NUL.
    if (outBuffer.empty()) return outBuffer.data();
    // The longest text, four three-digit octets with the reverse suffix, is 29 characters, so this
    // buffer holds it; no NUL is put here, only in the copy.
    char theText[oxIPv4::kArpaTextSize];
    char* theEnd = theText;
    for (const uint8_t theOctet : inOctets) {
        if (theEnd != theText) *theEnd++ = '.';
        theEnd = putOctet(theEnd, theOctet);
    }
    theEnd = std::copy(inSuffix.begin(), inSuffix.end(), theEnd);
    // One place stays for the NUL: a 10-character buffer gets "255.255.2" and the terminator.
    const size_t theLength = std::min(static_cast<size_t>(theEnd - theText), outBuffer.size() - 1);
    std::memcpy(outBuffer.data(), theText, theLength);
    outBuffer[theLength] = 0;
    return outBuffer.data();
}

constexpr std::string_view kArpaSuffix = ".in-addr.arpa.";

}  // namespace

oxIPv4::oxIPv4(const char* inText) { fromString(inText); }
oxIPv4::oxIPv4(const std::string& inText) { fromString(inText); }
oxIPv4::oxIPv4(std::string_view inText) { fromString(inText); }

void oxIPv4::setAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t theBytes[4] = {a, b, c, d};
    // a lands at the lowest byte of the word, which is network order on any host.
    std::memcpy(&itsAddress, theBytes, 4);
}

void oxIPv4::setOctet(uint8_t n, uint8_t inValue) {
    uint8_t theBytes[4];
    std::memcpy(theBytes, &itsAddress, 4);
    // Octet 1 is byte 0 and octet 4 is byte 3; n = 0 wraps to byte 3 and n = 5 to byte 0.
    theBytes[(n + 3) % 4] = inValue;
    std::memcpy(&itsAddress, theBytes, 4);
}

uint8_t oxIPv4::getOctet(uint8_t n) const {
    uint8_t theBytes[4];
    std::memcpy(theBytes, &itsAddress, 4);
    return theBytes[(n + 3) % 4];
}

uint32_t oxIPv4::toHostOrder() const { return ntohl(itsAddress); }

oxIPv4 oxIPv4::fromHostOrder(uint32_t inValue) { return oxIPv4(htonl(inValue)); }

bool oxIPv4::fromString(std::string_view inText) {
    std::array<uint8_t, 4> theOctets{};
    if (!parseOctets(inText, theOctets)) {
        // Clearing on failure keeps a failed parse from leaving an earlier value in place.
        itsAddress = 0;
        return false;
    }
    setAddress(theOctets[0], theOctets[1], theOctets[2], theOctets[3]);
    return true;
}

bool oxIPv4::fromString(const char* inText) {
    if (inText == nullptr) {
        itsAddress = 0;
        return false;
    }
    return fromString(std::string_view(inText));
}

bool oxIPv4::fromString(const std::string& inText) { return fromString(std::string_view(inText)); }

// Entry [1][1] is state 1 on digit '1', which makeTable sets to 3; as constexpr data it is never
// 0.
bool oxIPv4::tablesBuilt() { return kTable[1][1] != 0; }

const char* oxIPv4::toString(std::span<char> outBuffer) const {
    return writeOctets(outBuffer, {getOctet(1), getOctet(2), getOctet(3), getOctet(4)}, {});
}

const char* oxIPv4::toString(char* outBuffer) const { return toString(std::span<char>(outBuffer, kTextSize)); }

std::string oxIPv4::toString() const {
    char theBuffer[kTextSize];
    return toString(std::span<char>(theBuffer));
}

const char* oxIPv4::arpaFormat(std::span<char> outBuffer) const {
    return writeOctets(outBuffer, {getOctet(4), getOctet(3), getOctet(2), getOctet(1)}, kArpaSuffix);
}

const char* oxIPv4::arpaFormat(char* outBuffer) const { return arpaFormat(std::span<char>(outBuffer, kArpaTextSize)); }

std::string oxIPv4::arpaFormat() const {
    char theBuffer[kArpaTextSize];
    return arpaFormat(std::span<char>(theBuffer));
}

const char* oxIPv4::zoneArpaFormat(std::span<char> outBuffer) const {
    return writeOctets(outBuffer, {getOctet(3), getOctet(2), getOctet(1)}, kArpaSuffix);
}

const char* oxIPv4::zoneArpaFormat(char* outBuffer) const {
    return zoneArpaFormat(std::span<char>(outBuffer, kArpaTextSize));
}

std::string oxIPv4::zoneArpaFormat() const {
    char theBuffer[kArpaTextSize];
    return zoneArpaFormat(std::span<char>(theBuffer));
}

std::string oxIPv4::toQuotedHex() const {
    // The same 34-character text that oxIPv6::toQuotedHex writes for the mapped address
    // ::ffff:a.b.c.d: 20 zero digits, then ffff, then the octets in hex.
    return fmt::format("'00000000000000000000ffff{:02x}{:02x}{:02x}{:02x}'", getOctet(1), getOctet(2), getOctet(3),
                       getOctet(4));
}

void oxIPv4::toQuotedHex(std::ostream& ioStream) const { ioStream << toQuotedHex(); }

oxIPv4 oxIPv4::getNetworkAddress(uint16_t inPrefix) const {
    // Prefixes above 32 are treated like 32.
    if (inPrefix >= 32) return *this;
    return fromHostOrder(toHostOrder() & hostMask(inPrefix));
}

oxIPv4 oxIPv4::getLastAddress(uint16_t inPrefix) const {
    if (inPrefix >= 32) return *this;
    return fromHostOrder(toHostOrder() | ~hostMask(inPrefix));
}

oxIPv4 oxIPv4::getMask(uint16_t inPrefix) { return fromHostOrder(hostMask(inPrefix)); }

uint16_t oxIPv4::getPrefixLength() const {
    const uint32_t theMask = toHostOrder();
    if (theMask == 0) return 0;
    return static_cast<uint16_t>(32 - std::countr_zero(theMask));
}

uint16_t oxIPv4::getPrefixLength(const oxIPv4& inFirst, const oxIPv4& inLast) {
    const uint32_t theFirst = inFirst.toHostOrder();
    const uint32_t theLast = inLast.toHostOrder();
    const uint32_t theDiff = theFirst ^ theLast;
    // A block of more than one address starts on an even value and ends on an odd one, so equal
    // low bits mean either the same address (32) or no block (33).
    if ((theFirst & 1u) == (theLast & 1u)) return theDiff == 0 ? 32 : 33;
    if ((theFirst & 1u) != 0) return 33;
    // The differing bits must be one run from bit 0 upwards, all zero in first.
    if ((theDiff & (theDiff + 1)) != 0 || (theFirst & theDiff) != 0) return 33;
    return static_cast<uint16_t>(32 - std::popcount(theDiff));
}

bool oxIPv4::rangesOverlap(const oxIPv4& inFirst1, const oxIPv4& inLast1, const oxIPv4& inFirst2,
                           const oxIPv4& inLast2) {
    auto inside = [](const oxIPv4& inAddress, const oxIPv4& inFirst, const oxIPv4& inLast) {
        return inFirst <= inAddress && inAddress <= inLast;
    };
    // Each range is taken as first <= last; when one range holds the other entirely, its ends lie
    // inside the other, so these tests also catch containment.
    return inside(inFirst2, inFirst1, inLast1) || inside(inLast2, inFirst1, inLast1) ||
           inside(inFirst1, inFirst2, inLast2) || inside(inLast1, inFirst2, inLast2);
}

bool oxIPv4::rangeContains(const oxIPv4& inFirst1, const oxIPv4& inLast1, const oxIPv4& inFirst2,
                           const oxIPv4& inLast2) {
    return inFirst1 <= inFirst2 && inLast2 <= inLast1;
}

bool oxIPv4::parseRange(const std::string& inText, uint32_t& outFirst, uint32_t& outLast, bool inAllowRange) {
    oxIPv4 theFirst;
    oxIPv4 theLast;
    // The hyphen is looked for first, so a text holding both '-' and '/' is read as a range, where
    // the '/' makes an address fail.
    if (const size_t theHyphen = inText.find('-'); theHyphen != std::string::npos) {
        if (!inAllowRange) return false;
        if (!readRangeAddress(inText.substr(0, theHyphen), theFirst) ||
            !readRangeAddress(inText.substr(theHyphen + 1), theLast) || theLast < theFirst) {
            return false;
        }
    } else if (const size_t theSlash = inText.find('/'); theSlash != std::string::npos) {
        const std::string_view theText(inText);
        const std::string thePrefixText(oxStringUtils::trimView(theText.substr(theSlash + 1), kRangeBlanks));
        uint32_t thePrefix = 0;
        // Only prefixes 0 to 32 pass; 0 gives the whole space.
        if (!oxStringUtils::toUInt32(thePrefixText.c_str(), thePrefix) || thePrefix > 32) return false;
        std::string theAddressText(oxStringUtils::trimView(theText.substr(0, theSlash), kRangeBlanks));
        while (std::count(theAddressText.begin(), theAddressText.end(), '.') < 3) theAddressText += ".0";
        oxIPv4 theAddress;
        if (!readRangeAddress(theAddressText, theAddress)) return false;
        theFirst = theAddress.getNetworkAddress(static_cast<uint16_t>(thePrefix));
        theLast = theAddress.getLastAddress(static_cast<uint16_t>(thePrefix));
    } else {
        if (!readRangeAddress(inText, theFirst)) return false;
        theLast = theFirst;
    }
    // Written only after every check has passed, so a failing text leaves the caller's values as
    // they were.
    outFirst = theFirst.getAddress();
    outLast = theLast.getAddress();
    return true;
}
