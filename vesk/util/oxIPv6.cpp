/*
 * Keeps an IPv6 address as 16 bytes in network order; an IPv4 address is stored in the mapped form
 * ::ffff:a.b.c.d, so one type serves both. fromString chooses among an ip6.arpa name, colon-hex
 * (with "::" and a dotted tail), and anything oxIPv4 parses. The text methods print mapped
 * addresses through oxIPv4 and the rest through writeHex, writing via BufferWriter, which cuts
 * text rather than overruns the buffer. Arithmetic treats the bytes as one 128-bit number, except
 * that mapped addresses wrap inside the 32-bit IPv4 space. Prefix and range helpers work byte by
 * byte or on the two 64-bit halves.
 */
#include "util/oxIPv6.h"

#include "debug/oxAssert.h"
#include "util/oxStringUtils.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kIp6ArpaSuffix = ".ip6.arpa.";
// 32 nibbles, each followed by a dot, make 64 characters, and "ip6.arpa." adds 9.
constexpr size_t kIp6ArpaLength = 73;
constexpr size_t kMappedPrefixLength = 12;
// Ten zero bytes and two 0xff bytes: the first 96 bits of every mapped IPv4 address.
constexpr uint8_t kMappedPrefix[kMappedPrefixLength] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Appends characters to a caller's buffer, never past its size; the text stays terminated.
class BufferWriter {
public:
    // A zero size leaves the buffer untouched; otherwise it starts as an empty string.
    BufferWriter(char* outBuffer, size_t inSize) : itsBuffer(outBuffer), itsSize(inSize) {
        if (itsSize > 0) itsBuffer[0] = 0;
    }
    void put(char inChar) {
        // One place is kept for the NUL: a buffer of size 8 takes 7 characters and drops the rest,
        // so a cut text is a prefix of the full one.
        if (itsLength + 1 < itsSize) {
            itsBuffer[itsLength++] = inChar;
            itsBuffer[itsLength] = 0;
        }
    }
    void put(std::string_view inText) {
        for (const char theChar : inText) put(theChar);
    }
    size_t length() const { return itsLength; }

private:
    char* itsBuffer;
    size_t itsSize;
    size_t itsLength = 0;
};

// Reads "a.b.c.d" (four decimal octets up to 255, no leading zeros, nothing after) into 4 bytes.
bool readDottedTail(std::string_view inText, uint8_t* outBytes) {
    size_t theOctet = 0;
    size_t theDigits = 0;
    unsigned theValue = 0;
    for (const char theChar : inText) {
        if (theChar >= '0' && theChar <= '9') {
            // A second digit after a lone 0 is refused, so "01" fails while "0" and "10" pass.
            if (theDigits == 1 && theValue == 0) return false;  // leading zero
            theValue = theValue * 10 + static_cast<unsigned>(theChar - '0');
            // Checked at each digit, so "256" fails at its last digit and "1000" at its fourth.
            if (++theDigits > 3 || theValue > 255) return false;
        } else if (theChar == '.') {
            // An empty octet, as in "1..2", or a fourth dot is refused.
            if (theDigits == 0 || theOctet == 3) return false;
            outBytes[theOctet++] = static_cast<uint8_t>(theValue);
            theValue = 0;
            theDigits = 0;
        } else {
            return false;
        }
    }
    // Exactly four octets with a non-empty last one: "1.2.3." and "1.2.3" fail; bytes written
    // before a failure stay in outBytes.
    if (theDigits == 0 || theOctet != 3) return false;
    outBytes[3] = static_cast<uint8_t>(theValue);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- construction and tests

oxIPv6::oxIPv6(const oxIPv4& inAddress)
    : oxIPv6(inAddress.getOctet(1), inAddress.getOctet(2), inAddress.getOctet(3), inAddress.getOctet(4)) {}

// The octets always become the mapped form.
oxIPv6::oxIPv6(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { setIPv4(a, b, c, d); }

oxIPv6::oxIPv6(const uint8_t (&inBytes)[16]) { std::memcpy(itsAddress.data(), inBytes, 16); }

// fromString zeroes the address first, so a failed text leaves ::.
oxIPv6::oxIPv6(const char* inText) { fromString(inText); }

oxIPv6::oxIPv6(const std::string& inText) { fromString(inText); }

bool oxIPv6::isZero(const Bytes& inBytes, size_t inCount) {
    // The count is clamped to the 16 bytes.
    return isZero(inBytes.data(), std::min(inCount, inBytes.size()));
}

bool oxIPv6::isZero(const uint8_t* inBytes, size_t inCount) {
    return std::all_of(inBytes, inBytes + inCount, [](uint8_t inByte) { return inByte == 0; });
}

bool oxIPv6::setIPv4(const uint8_t inBytes[4]) { return setIPv4(inBytes[0], inBytes[1], inBytes[2], inBytes[3]); }

bool oxIPv6::setIPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // Writing the prefix first turns any earlier address into a mapped one; the call cannot fail.
    std::memcpy(itsAddress.data(), kMappedPrefix, kMappedPrefixLength);
    itsAddress[12] = a;
    itsAddress[13] = b;
    itsAddress[14] = c;
    itsAddress[15] = d;
    return true;
}

bool oxIPv6::isIPv4() const { return std::memcmp(itsAddress.data(), kMappedPrefix, kMappedPrefixLength) == 0; }

oxIPv4 oxIPv6::toIPv4() const {
    // Only the last four bytes are read, so :: gives 0.0.0.0.
    OX_ASSERT(isIPv4() || isZero(itsAddress, 16));
    return oxIPv4(itsAddress[12], itsAddress[13], itsAddress[14], itsAddress[15]);
}

bool oxIPv6::isLegal() const {
    if (isZero()) return false;
    return !(isIPv4() && isZero(itsAddress.data() + 12, 4));
}

bool oxIPv6::isLoopback() const {
    // Built once, at the first call: ::1 has bytes 0 to 14 zero and byte 15 set to 1.
    static const oxIPv6 kLoopback6 = [] {
        Bytes theBytes{};
        theBytes[15] = 1;
        return oxIPv6(theBytes);
    }();
    return *this == kLoopback6 || *this == oxIPv6(127, 0, 0, 1);
}

// ---------------------------------------------------------------- text forms

const char* oxIPv6::writeHex(std::span<char> outBuffer, bool inCompress, bool inSuppressLeadingZeros) const {
    uint16_t theGroups[8];
    // Group i is bytes 2i and 2i+1, high byte first.
    for (int i = 0; i < 8; ++i) theGroups[i] = static_cast<uint16_t>(itsAddress[2 * i] << 8 | itsAddress[2 * i + 1]);
    // The right-most run of two or more zero groups among the first seven; the last group
    // is always written.
    int theRunStart = -1;
    int theRunEnd = -1;
    if (inCompress) {
        // Scans from group 6 downward and takes the first run of two or more zero groups it meets,
        // which may reach group 0; a single zero group is left to be printed as "0".
        for (int theEnd = 6; theEnd >= 1 && theRunStart < 0;) {
            if (theGroups[theEnd] != 0) {
                --theEnd;
                continue;
            }
            int theStart = theEnd;
            while (theStart > 0 && theGroups[theStart - 1] == 0) --theStart;
            if (theEnd > theStart) {
                theRunStart = theStart;
                theRunEnd = theEnd;
            }
            // Moves past the run just tested, so its groups are not looked at again.
            theEnd = theStart - 1;
        }
    }
    BufferWriter theWriter(outBuffer.data(), outBuffer.size());
    for (int i = 0; i < 8; ++i) {
        // Together with the separator put before the next group, this writes "::".
        // 2001:db8:0:0:0:0:0:1 prints as "2001:db8::1"; the all-zero address has the run 0 to 6
        // and prints as "::0", because group 7 is always written.
        if (i == theRunStart) {
            theWriter.put(':');
            // Jumps to the run's last group, and the loop's ++i resumes after it.
            i = theRunEnd;
            continue;
        }
        if (theWriter.length() > 0) theWriter.put(':');
        bool theLeading = inSuppressLeadingZeros;
        for (int theShift = 12; theShift >= 0; theShift -= 4) {
            const int theNibble = (theGroups[i] >> theShift) & 0xf;
            // Zero nibbles are dropped only before the first non-zero one, and never the last, so
            // 0x0db8 gives "db8" and 0 gives "0"; without suppression every group has four digits.
            if (theLeading && theNibble == 0 && theShift > 0) continue;
            theLeading = false;
            theWriter.put(kHexDigits[theNibble]);
        }
    }
    return outBuffer.data();
}

const char* oxIPv6::toString(std::span<char> outBuffer, bool inCompress) const {
    if (isIPv4()) return toIPv4().toString(outBuffer);
    return writeHex(outBuffer, inCompress, true);
}

const char* oxIPv6::toString(char* outBuffer, bool inCompress) const {
    return toString(std::span<char>(outBuffer, kTextSize), inCompress);
}

std::string oxIPv6::toString(bool inCompress) const {
    char theBuffer[kTextSize];
    return toString(std::span<char>(theBuffer), inCompress);
}

std::string oxIPv6::toStringWithPort(uint16_t inPort) const {
    // Brackets keep the port apart from the colons of hex groups.
    const bool theHex = !isIPv4();
    char theText[kTextSize + 8];  // "[", the address, "]:" and five digits
    char* theEnd = theText;
    if (theHex) *theEnd++ = '[';
    toString(std::span<char>(theEnd, kTextSize), true);
    // Both oxIPv4::toString and writeHex end their text with a NUL inside the span, so strlen
    // finds where the port goes.
    theEnd += std::strlen(theEnd);
    if (theHex) *theEnd++ = ']';
    *theEnd++ = ':';
    // to_chars writes no NUL; the string is built from the range.
    theEnd = std::to_chars(theEnd, theText + sizeof theText, inPort).ptr;
    return std::string(theText, theEnd);
}

const char* oxIPv6::toHexString(std::span<char> outBuffer, bool inCompress, bool inSuppressLeadingZeros) const {
    return writeHex(outBuffer, inCompress, inSuppressLeadingZeros);
}

std::string oxIPv6::toHexString(bool inCompress, bool inSuppressLeadingZeros) const {
    char theBuffer[kTextSize];
    // The array converts to a span of its whole size.
    return writeHex(theBuffer, inCompress, inSuppressLeadingZeros);
}

const char* oxIPv6::arpaFormat(char* outBuffer) const { return arpaFormat(std::span<char>(outBuffer, kArpaTextSize)); }

const char* oxIPv6::arpaFormat(std::span<char> outBuffer) const {
    // A mapped address gets its in-addr.arpa name, not an ip6.arpa one.
    if (isIPv4()) return toIPv4().arpaFormat(outBuffer);
    BufferWriter theWriter(outBuffer.data(), outBuffer.size());
    // Nibbles run from the last byte to the first, low nibble before high, so ::1 begins
    // "1.0.0.0." and byte 0 comes last.
    for (int i = 15; i >= 0; --i) {
        theWriter.put(kHexDigits[itsAddress[i] & 0xf]);
        theWriter.put('.');
        theWriter.put(kHexDigits[itsAddress[i] >> 4]);
        theWriter.put('.');
    }
    theWriter.put("ip6.arpa.");
    return outBuffer.data();
}

std::string oxIPv6::arpaFormat() const {
    char theBuffer[kArpaTextSize];
    return arpaFormat(std::span<char>(theBuffer));
}

std::string oxIPv6::toQuotedHex() const {
    std::string theText = "'";
    // All 16 bytes, mapped or not, become 32 hex digits with no compression.
    for (const uint8_t theByte : itsAddress) {
        theText += kHexDigits[theByte >> 4];
        theText += kHexDigits[theByte & 0xf];
    }
    theText += '\'';
    return theText;
}

void oxIPv6::toQuotedHex(std::ostream& ioStream) const { ioStream << toQuotedHex(); }

// ---------------------------------------------------------------- parser

bool oxIPv6::fromString(const std::string& inText) { return fromString(inText.c_str()); }

bool oxIPv6::fromString(const char* inText) {
    // Zeroed first, so every failing path below leaves ::; a null text is taken as :: and returns
    // true.
    itsAddress.fill(0);
    if (inText == nullptr) return true;
    const size_t theLength = std::strlen(inText);
    // Tested first; after it, any text with a ':' is colon-hex, and everything else goes to
    // oxIPv4, which also takes in-addr.arpa names.
    if (oxStringUtils::endsWith(inText, kIp6ArpaSuffix.data())) return readArpa(inText, theLength);
    if (std::memchr(inText, ':', theLength) != nullptr) return readColonHex(inText, theLength);
    oxIPv4 theAddress;
    if (!theAddress.fromString(std::string_view(inText, theLength))) return false;
    *this = oxIPv6(theAddress);
    return true;
}

oxIPv6 oxStringUtils::convertToIPv6(const std::string& inText) {
    oxIPv6 theAddress;
    theAddress.fromString(inText);
    if (!theAddress.isLegal()) throw std::invalid_argument("Trying to convert string to oxIPv6: " + inText);
    return theAddress;
}

bool oxIPv6::readArpa(const char* inAddress, size_t inLength) {
    // Checking the exact length first lets the loop read positions up to 63 without other bounds.
    if (inLength != kIp6ArpaLength) return false;
    Bytes theBytes{};
    for (size_t k = 0; k < 16; ++k) {
        uint8_t theLow = 0;
        uint8_t theHigh = 0;
        // Each 4-character step is "low.high." for byte 15 - k, so the text's first nibble is the
        // low nibble of the last byte.
        if (!oxStringUtils::hexDigitValue(inAddress[4 * k], theLow) || inAddress[4 * k + 1] != '.' ||
            !oxStringUtils::hexDigitValue(inAddress[4 * k + 2], theHigh) || inAddress[4 * k + 3] != '.') {
            return false;
        }
        theBytes[15 - k] = static_cast<uint8_t>(theHigh << 4 | theLow);
    }
    itsAddress = theBytes;
    // A mapped address has the in-addr.arpa name as its own; the parse stands all the same.
    OX_ASSERT(oxStringUtils::equalString(inAddress, arpaFormat()));
    return true;
}

bool oxIPv6::readColonHex(const char* inText, size_t inLength) {
    if (inLength == 0) return false;
    // A leading ':' is accepted only as the start of "::".
    if (inText[0] == ':' && (inLength < 2 || inText[1] != ':')) return false;
    Bytes theWork{};
    size_t thePosition = 0;
    // A byte position in theWork, so twice the number of groups written before the gap.
    int theGapAt = -1;         // write position of the "::"
    size_t theGroupStart = 0;  // where the current group text begins
    size_t theDigits = 0;
    uint32_t theValue = 0;
    for (size_t i = 0; i < inLength; ++i) {
        const char theChar = inText[i];
        uint8_t theNibble = 0;
        if (oxStringUtils::hexDigitValue(theChar, theNibble)) {
            if (theDigits == 0) theGroupStart = i;
            ++theDigits;
            theValue = theValue << 4 | theNibble;
            // The limit is on the value, not on the number of digits, so "00001" passes as 1 while
            // "10000" fails.
            if (theValue > 0xffff) return false;
        } else if (theChar == ':') {
            if (theDigits == 0) {
                // Right after another ':' (or at the start, which is "::" itself).
                if (i > 0 && inText[i - 1] != ':') return false;
                if (theGapAt >= 0) return false;
                theGapAt = static_cast<int>(thePosition);
                // The second ':' is certain here from the first check; skipping it keeps it from
                // being read as another gap.
                if (i == 0) ++i;  // the second ':' of a leading "::"
                continue;
            }
            // A group followed by a ':' that ends the text, as in "1:", is refused, and so is a
            // ninth group.
            if (i + 1 == inLength || thePosition + 2 > theWork.size()) return false;
            theWork[thePosition++] = static_cast<uint8_t>(theValue >> 8);
            theWork[thePosition++] = static_cast<uint8_t>(theValue);
            theDigits = 0;
            theValue = 0;
        } else if (theChar == '.') {
            // The digits read so far as hex are read again, from theGroupStart, as the first
            // decimal octet.
            if (theDigits == 0 || thePosition + 4 > theWork.size()) return false;
            if (!readDottedTail(std::string_view(inText + theGroupStart, inLength - theGroupStart),
                                theWork.data() + thePosition)) {
                return false;
            }
            thePosition += 4;
            theDigits = 0;
            // readDottedTail has consumed the rest of the text and refuses anything after the
            // fourth octet, so the loop ends here.
            break;
        } else {
            return false;
        }
    }
    if (theDigits > 0) {
        // Stores the last group, which has no ':' after it.
        if (thePosition + 2 > theWork.size()) return false;
        theWork[thePosition++] = static_cast<uint8_t>(theValue >> 8);
        theWork[thePosition++] = static_cast<uint8_t>(theValue);
    }
    if (theGapAt >= 0) {
        // "::" stands for at least one group: the groups after it move to the end.
        if (thePosition + 2 > theWork.size()) return false;
        const size_t theTail = thePosition - static_cast<size_t>(theGapAt);
        // For "2001:db8::1", bytes 0 to 3 come before the gap, theGapAt is 4, and group 1 sits in
        // bytes 4 and 5. Those 2 tail bytes move to 14 and 15, and bytes 4 to 13 become 0; memmove
        // is used because the two places can overlap.
        std::memmove(theWork.data() + theWork.size() - theTail, theWork.data() + theGapAt, theTail);
        std::fill(theWork.begin() + theGapAt, theWork.end() - static_cast<std::ptrdiff_t>(theTail), 0);
    } else if (thePosition != theWork.size()) {
        return false;
    }
    itsAddress = theWork;
    return true;
}

// ---------------------------------------------------------------- arithmetic and ranges

unsigned __int128 oxIPv6::toNumber() const {
    unsigned __int128 theValue = 0;
    // Byte 0 becomes the most significant byte, so the number orders like the address.
    for (const uint8_t theByte : itsAddress) theValue = theValue << 8 | theByte;
    return theValue;
}

void oxIPv6::setNumber(unsigned __int128 inValue) {
    for (int i = 15; i >= 0; --i) {
        itsAddress[i] = static_cast<uint8_t>(inValue);
        inValue >>= 8;
    }
}

void oxIPv6::addSigned(int64_t n) {
    if (isIPv4()) {
        const uint32_t thePart = toIPv4().toHostOrder() + static_cast<uint32_t>(n);
        *this = oxIPv6(oxIPv4::fromHostOrder(thePart));
        return;
    }
    // Two's complement of n, widened to 128 bits, wraps modulo 2^128.
    setNumber(toNumber() + static_cast<unsigned __int128>(static_cast<__int128>(n)));
}

oxIPv6& oxIPv6::operator+=(int32_t n) {
    addSigned(n);
    return *this;
}

oxIPv6& oxIPv6::operator-=(int32_t n) {
    // Negated in 64 bits, so INT32_MIN has a positive counterpart.
    addSigned(-static_cast<int64_t>(n));
    return *this;
}

namespace {

// The bits after inPrefix (counted from the most significant bit) cleared or set.
oxIPv6 applyPrefix(const oxIPv6& inAddress, uint16_t inPrefix, bool inSetHostBits) {
    oxIPv6::Bytes theBytes = inAddress.getBytes();
    for (size_t i = 0; i < theBytes.size(); ++i) {
        // The bits of byte i that the prefix covers, 0 to 8: prefix 60 keeps all of bytes 0 to 6,
        // 4 bits of byte 7 (host bits 0x0f), and none of bytes 8 to 15.
        const int theBitsKept = std::clamp(static_cast<int>(inPrefix) - static_cast<int>(8 * i), 0, 8);
        const uint8_t theHostBits = static_cast<uint8_t>(0xffu >> theBitsKept);
        theBytes[i] = inSetHostBits ? (theBytes[i] | theHostBits) : (theBytes[i] & ~theHostBits);
    }
    return oxIPv6(theBytes);
}

// The prefix to apply, or -1 when the address stays as it is.
int effectivePrefix(const oxIPv6& inAddress, uint16_t inPrefix) {
    // Prefix 128 and above means a single address, returned as it is.
    if (inPrefix > 127) return -1;
    if (inAddress.isIPv4() && inPrefix <= 95) {
        // A mapped address with a short prefix: read it as an IPv4 prefix.
        OX_ASSERT(false);
        // A short prefix on a mapped address is read as an IPv4 prefix: 24 becomes 120, while 32
        // to 95 reach 128 or more and leave the address as it is.
        const int thePrefix = inPrefix + 96;
        return thePrefix >= 128 ? -1 : thePrefix;
    }
    // Otherwise, including a mapped address with 96 to 127, the prefix counts over all 128 bits.
    return inPrefix;
}

uint64_t upperHalf(const oxIPv6& inAddress) {
    uint64_t theValue = 0;
    for (size_t i = 0; i < 8; ++i) theValue = theValue << 8 | inAddress.getBytes()[i];
    return theValue;
}

uint64_t lowerHalf(const oxIPv6& inAddress) {
    uint64_t theValue = 0;
    for (size_t i = 8; i < 16; ++i) theValue = theValue << 8 | inAddress.getBytes()[i];
    return theValue;
}

// inLast - inFirst + 1, at most 2^64 - 1 (inFirst <= inLast).
uint64_t countInclusive(uint64_t inFirst, uint64_t inLast) {
    const uint64_t theDiff = inLast - inFirst;
    // The full 2^64 does not fit, so a span of every 64-bit value is reported as 2^64 - 1.
    return theDiff == UINT64_MAX ? UINT64_MAX : theDiff + 1;
}

}  // namespace

oxIPv6 oxIPv6::getNetworkAddress(uint16_t inPrefix) const {
    const int thePrefix = effectivePrefix(*this, inPrefix);
    return thePrefix < 0 ? *this : applyPrefix(*this, static_cast<uint16_t>(thePrefix), false);
}

oxIPv6 oxIPv6::getLastAddress(uint16_t inPrefix) const {
    const int thePrefix = effectivePrefix(*this, inPrefix);
    return thePrefix < 0 ? *this : applyPrefix(*this, static_cast<uint16_t>(thePrefix), true);
}

oxIPv6 oxIPv6::countedAddress(uint32_t inIPv6PrefixLength) const {
    // Mapped addresses are returned unchanged whatever the prefix.
    if (isIPv4() || inIPv6PrefixLength >= 128) return *this;
    return getNetworkAddress(static_cast<uint16_t>(inIPv6PrefixLength));
}

oxIPv6 oxIPv6::getBroadcastAddress(const oxIPv6& inAddress, const oxIPv6& inSubnetMask) {
    OX_ASSERT(inAddress.isIPv4() && inSubnetMask.isIPv4());
    oxIPv6 theResult;
    // Sets the mapped prefix and clears the IPv4 part, which the loop then fills in.
    theResult.setIPv4(0, 0, 0, 0);
    for (size_t i = 12; i < 16; ++i) {
        theResult.itsAddress[i] = static_cast<uint8_t>(inAddress.itsAddress[i] | ~inSubnetMask.itsAddress[i]);
    }
    return theResult;
}

uint16_t oxIPv6::getPrefixLength(const oxIPv6& inLast) const {
    size_t i = 0;
    while (i < 16 && itsAddress[i] == inLast.itsAddress[i]) ++i;
    // Equal addresses are a block of one, so the result is 128.
    if (i == 16) return 128;
    const uint8_t theFirstByte = itsAddress[i];
    const uint8_t theLastByte = inLast.itsAddress[i];
    int theBit = 0;  // from the most significant bit of the byte
    while (((theFirstByte ^ theLastByte) & (0x80 >> theBit)) == 0) ++theBit;
    // From the first differing bit on: zeros in first, ones in last.
    const uint8_t theTail = static_cast<uint8_t>(0xffu >> theBit);
    // If byte 15 is 0x10 in first and 0x1f in last, they differ from bit 4, and the tail 0x0f is
    // clear in first and full in last, giving 8·15 + 4 = 124, a block of 16.
    if ((theFirstByte & theTail) != 0 || (theLastByte & theTail) != theTail) return 129;
    for (size_t j = i + 1; j < 16; ++j) {
        // Every later byte must run from 0x00 in first to 0xff in last.
        if (itsAddress[j] != 0x00 || inLast.itsAddress[j] != 0xff) return 129;
    }
    return static_cast<uint16_t>(8 * i + static_cast<size_t>(theBit));
}

bool oxIPv6::toCIDRString(const oxIPv6& inLast, std::string& outText) const {
    if (!isLegal() || !inLast.isLegal() || inLast < *this) return false;
    uint16_t thePrefix = getPrefixLength(inLast);
    if (thePrefix > 128) return false;
    std::string theText;
    if (isIPv4()) {
        theText = toString(true);
        // A range that leaves the mapped space has no IPv4 prefix.
        if (thePrefix < 96) return false;
        thePrefix = static_cast<uint16_t>(thePrefix - 96);
    } else {
        theText = toHexString(true, true);
    }
    // outText is written only on success.
    outText = theText + "/" + std::to_string(thePrefix);
    return true;
}

uint64_t oxIPv6::getRangeSize(const oxIPv6& inFirst, const oxIPv6& inLast) {
    // Counts only within one /64: different upper halves give UINT64_MAX.
    if (upperHalf(inFirst) != upperHalf(inLast)) return UINT64_MAX;
    if (inLast < inFirst) return 0;
    // ::1 to ::10 gives 16.
    return countInclusive(lowerHalf(inFirst), lowerHalf(inLast));
}

uint64_t oxIPv6::getRangeSize64(const oxIPv6& inFirst, const oxIPv6& inLast) {
    const uint64_t theFirst = upperHalf(inFirst);
    const uint64_t theLast = upperHalf(inLast);
    // Counts /64 networks, that is, the number of upper-half values from first to last.
    if (theLast < theFirst) return 0;
    return countInclusive(theFirst, theLast);
}

bool oxIPv6::rangesOverlap(const oxIPv6& inFirst1, const oxIPv6& inLast1, const oxIPv6& inFirst2,
                           const oxIPv6& inLast2) {
    auto inside = [](const oxIPv6& inAddress, const oxIPv6& inFirst, const oxIPv6& inLast) {
        return inFirst <= inAddress && inAddress <= inLast;
    };
    return inside(inFirst2, inFirst1, inLast1) || inside(inLast2, inFirst1, inLast1) ||
           inside(inFirst1, inFirst2, inLast2) || inside(inLast1, inFirst2, inLast2);
}

void oxIPv6::listRange(const oxIPv6& inFirst, const oxIPv6& inLast, std::vector<oxIPv6>& outList) {
    if (inLast < inFirst) return;
    oxIPv6 theCurrent = inFirst;
    while (true) {
        outList.push_back(theCurrent);
        // last is included, and the test comes before the step, so a range ending on the highest
        // address stops here.
        if (theCurrent == inLast) return;
        oxIPv6 theNext = theCurrent;
        theNext += 1;
        // The increment wrapped (highest address of the space, or of the mapped IPv4
        // space when last lies beyond it): the range cannot go on.
        if (theNext <= theCurrent) return;
        theCurrent = theNext;
    }
}

void oxIPv6::listCount(const oxIPv6& inFirst, int32_t inCount, std::vector<oxIPv6>& outList) {
    if (inCount < 1) return;
    oxIPv6 theLast = inFirst;
    // A count of 1 adds 0 and lists first alone; a mapped first steps within the IPv4 space.
    theLast += inCount - 1;
    listRange(inFirst, theLast, outList);
}

void oxIPv6::toIPv4List(const std::vector<oxIPv6>& inList, std::vector<oxIPv4>& outList) {
    // Appends after whatever outList already holds.
    outList.reserve(outList.size() + inList.size());
    for (const oxIPv6& address : inList) {
        OX_ASSERT(address.isIPv4());
        // Addresses that are not mapped are not appended.
        if (address.isIPv4()) outList.push_back(address.toIPv4());
    }
}

void oxIPv6::fromIPv4List(const std::vector<oxIPv4>& inList, std::vector<oxIPv6>& outList) {
    outList.reserve(outList.size() + inList.size());
    // Each address becomes its mapped form through the oxIPv4 constructor.
    for (const oxIPv4& theAddress : inList) outList.emplace_back(theAddress);
}
