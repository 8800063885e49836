/*
 * Walks a non-owning string_view one unsigned byte at a time, with peek and get giving kEnd past
 * the end; white-space skipping, word reads and signed or unsigned number reads are built on
 * these. The viewed text must outlive the cursor.
 */
#include "util/oxTextCursor.h"

#include <cctype>
#include <limits>

namespace {

// peek gives kEnd at the end, which is never white space.
bool isSpace(int inChar) { return inChar != oxTextCursor::kEnd && std::isspace(inChar); }
// Only ASCII digits count, whatever the locale.
bool isDigit(int inChar) { return inChar >= '0' && inChar <= '9'; }

}  // namespace

// The cast makes bytes above 0x7F come out as 128 to 255, never as kEnd.
int oxTextCursor::peek() const { return atEnd() ? kEnd : static_cast<unsigned char>(itsText[itsPos]); }

int oxTextCursor::get() {
    const int theChar = peek();
    if (theChar != kEnd) ++itsPos;
    return theChar;
}

void oxTextCursor::skipSpace() {
    while (isSpace(peek())) ++itsPos;
}

bool oxTextCursor::restIsSpace() {
    skipSpace();
    return atEnd();
}

bool oxTextCursor::readNumber(bool& outNegative, std::uint64_t& outMagnitude) {
    skipSpace();
    outNegative = false;
    // At most one sign is taken; a sign with no digit after it fails, and the sign stays consumed.
    if (peek() == '+' || peek() == '-') outNegative = get() == '-';
    if (!isDigit(peek())) return false;
    // Digits keep being consumed after the cap: "99999999999" stops growing at 9999999999, which
    // is still beyond every 32-bit value, so range checks fail, and the uint64 cannot overflow.
    constexpr std::uint64_t kBeyond32Bits = std::uint64_t{1} << 33;
    outMagnitude = 0;
    while (isDigit(peek())) {
        const int theDigit = get() - '0';
        if (outMagnitude < kBeyond32Bits) outMagnitude = outMagnitude * 10 + static_cast<std::uint64_t>(theDigit);
    }
    return true;
}

bool oxTextCursor::readUInt16(std::uint16_t& outValue) {
    bool theNegative = false;
    std::uint64_t theMagnitude = 0;
    // Magnitudes above 65535 fail before any sign is applied.
    if (!readNumber(theNegative, theMagnitude) || theMagnitude > std::numeric_limits<std::uint16_t>::max()) {
        return false;
    }
    // Like stream extraction into an unsigned type, a minus sign negates modulo 2^16.
    const auto theValue = static_cast<std::uint16_t>(theMagnitude);
    // So "-1" reads as 65535.
    outValue = theNegative ? static_cast<std::uint16_t>(0u - theValue) : theValue;
    return true;
}

bool oxTextCursor::readInt32(std::int32_t& outValue) {
    bool theNegative = false;
    std::uint64_t theMagnitude = 0;
    if (!readNumber(theNegative, theMagnitude)) return false;
    // The capped magnitude stays below 2^37, so negating it in int64 cannot overflow;
    // "-2147483648" is accepted.
    const std::int64_t theValue =
        theNegative ? -static_cast<std::int64_t>(theMagnitude) : static_cast<std::int64_t>(theMagnitude);
    if (theValue < std::numeric_limits<std::int32_t>::min() || theValue > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    outValue = static_cast<std::int32_t>(theValue);
    return true;
}

std::string oxTextCursor::readWord() {
    skipSpace();
    const std::size_t theStart = itsPos;
    while (!atEnd() && !isSpace(peek())) ++itsPos;
    // Copies the word out of the view.
    return std::string(itsText.substr(theStart, itsPos - theStart));
}
