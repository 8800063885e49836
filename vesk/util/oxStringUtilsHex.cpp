// The hex and wide-character part of oxStringUtils.
#include "util/oxAlloc.h"
#include "util/oxStringUtils.h"

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <stdexcept>
#include <vector>

namespace {

// Measures, then converts a whole NUL-terminated text with mbsrtowcs or wcsrtombs, which
// share one shape. outChars receives the result with its terminating 0; false for a
// sequence the locale cannot convert.
template <typename From, typename To>
bool convertText(const From* inText, std::vector<To>& outChars,
                 std::size_t (*inConvert)(To*, const From**, std::size_t, std::mbstate_t*)) {
    std::mbstate_t theState{};
    const From* theSource = inText;
    // A first pass with a null destination only measures: the standard functions then return the
    // number of output units without the terminating 0, or (size_t)-1 when the current C locale
    // cannot convert some sequence.
    const std::size_t theLength = inConvert(nullptr, &theSource, 0, &theState);
    if (theLength == static_cast<std::size_t>(-1)) return false;
    // One extra unit leaves room for the terminating 0, so "ab" gives a vector of 3 units.
    outChars.assign(theLength + 1, To{});
    // The state and source are set back so the second pass starts from the same shift state and
    // position as the measuring pass.
    theState = std::mbstate_t{};
    theSource = inText;
    // With room for theLength + 1 units the conversion stops after writing the terminator.
    inConvert(outChars.data(), &theSource, theLength + 1, &theState);
    outChars[theLength] = To{};
    return true;
}

template <typename From, typename To>
std::basic_string<To> convertOrThrow(const From* inText,
                                     std::size_t (*inConvert)(To*, const From**, std::size_t, std::mbstate_t*)) {
    // A null text gives an empty string rather than an exception.
    if (!inText) return {};
    std::vector<To> theChars;
    if (!convertText(inText, theChars, inConvert)) throw std::invalid_argument("Invalid character sequence.");
    // size() - 1 leaves the terminator out of the string: {a, b, 0} becomes the 2-character "ab".
    return std::basic_string<To>(theChars.data(), theChars.size() - 1);
}

template <typename From, typename To>
long convertToBuffer(const From* inText, To*& outText,
                     std::size_t (*inConvert)(To*, const From**, std::size_t, std::mbstate_t*)) {
    // A null input is converted as an empty text, so the caller still gets a one-unit buffer
    // holding 0, and 1 is returned.
    const From kEmpty[1] = {From{}};
    std::vector<To> theChars;
    if (!convertText(inText ? inText : kEmpty, theChars, inConvert)) return -1;
    // The array comes from new[] and belongs to the caller; on failure outText is left untouched
    // and -1 is returned.
    outText = new To[theChars.size()];
    std::copy(theChars.begin(), theChars.end(), outText);
    // The count includes the terminating 0.
    return static_cast<long>(theChars.size());
}

}  // namespace

void oxStringUtils::appendHex(std::string& outText, const std::uint8_t* inData, unsigned inLength,
                              const std::string& inPrefix, bool inUpperCase) {
    const char* theDigits = inUpperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    // Sized once and written in place: a digest's hex is on every answer's way.
    const std::size_t theStart = outText.size();
    // Each byte takes the prefix plus two digits, counted in size_t: 3 bytes with prefix "0x" grow
    // the text by 12.
    outText.resize(theStart + std::size_t{inLength} * (inPrefix.size() + 2));
    char* theOut = outText.data() + theStart;
    for (unsigned i = 0; i < inLength; ++i) {
        // std::copy returns the position after the prefix, where the two digits go.
        theOut = std::copy(inPrefix.begin(), inPrefix.end(), theOut);
        *theOut++ = theDigits[inData[i] >> 4];
        *theOut++ = theDigits[inData[i] & 0x0F];
    }
}

bool oxStringUtils::hexDecode(std::uint8_t* outBytes, std::uint32_t& outCount, const std::string& inText,
                              bool inSkipWhiteSpace) {
    // Reset first, so after a failure outCount still counts the bytes already written.
    outCount = 0;
    std::size_t thePos = 0;
    // Moves past white space when asked; true when the text has ended.
    auto theAtEnd = [&] {
        // The cast keeps bytes above 0x7F out of isspace's undefined negative range.
        while (inSkipWhiteSpace && thePos < inText.size() && std::isspace(static_cast<unsigned char>(inText[thePos]))) {
            ++thePos;
        }
        return thePos >= inText.size();
    };
    while (!theAtEnd()) {
        std::uint8_t theHigh = 0;
        // A character that hexDigitValue rejects fails the whole decode; the bytes written so far
        // stay in outBytes.
        if (!hexDigitValue(inText[thePos], theHigh)) return false;
        ++thePos;
        // The high nibble is stored at once, so an odd digit count ends with a byte whose low
        // nibble is 0: "123" gives 0x12, 0x30 and a count of 2; outBytes needs room for (digits +
        // 1) / 2 bytes.
        outBytes[outCount++] = static_cast<std::uint8_t>(theHigh << 4);
        // White space is skipped between the two digits of one byte too, so "1 2" with skipping
        // gives 0x12.
        if (theAtEnd()) return true;
        std::uint8_t theLow = 0;
        if (!hexDigitValue(inText[thePos], theLow)) return false;
        ++thePos;
        outBytes[outCount - 1] |= theLow;
    }
    return true;
}

std::string oxStringUtils::hexEncode(const std::string& inText, bool inUpperCase) {
    std::string theHex;
    // Bytes above 0x7F are written as their unsigned value (two digits).
    for (char theChar : inText) theHex += toHexString(static_cast<int>(static_cast<unsigned char>(theChar)));
    // Lower case is made by lowering the whole hex text afterwards.
    return inUpperCase ? theHex : toLower(theHex);
}

bool oxStringUtils::hexToPrintable(const std::string& inHex, std::string& outText) {
    if (inHex.empty()) {
        outText.clear();
        return true;
    }
    // A string holding a NUL is longer than its C length, and isHexDigits would stop at that NUL,
    // so such text is refused here.
    if (!isHexDigits(inHex.c_str()) || inHex.size() != std::char_traits<char>::length(inHex.c_str())) return false;
    // Half the digits rounded up, plus one byte for the terminator written below.
    oxAlloc theBytes((inHex.size() + 1) / 2 + 1, true);
    std::uint32_t theCount = 0;
    hexDecode(theBytes.getData(), theCount, toUpper(inHex), false);
    // makePrintable reads the bytes as C text, so a decoded 0 byte ends it: "410042" gives just
    // "A".
    theBytes.getData()[theCount] = 0;
    outText = makePrintable(reinterpret_cast<const char*>(theBytes.getData()));
    return true;
}

// Converts with the current C locale; an unconvertible sequence throws std::invalid_argument.
std::wstring oxStringUtils::toWide(const char* inText) { return convertOrThrow(inText, &std::mbsrtowcs); }

// Going through c_str(), an embedded NUL ends the text there.
std::wstring oxStringUtils::toWide(const std::string& inText) { return toWide(inText.c_str()); }

std::string oxStringUtils::toMultiByte(const wchar_t* inText) { return convertOrThrow(inText, &std::wcsrtombs); }

std::string oxStringUtils::toMultiByte(const std::wstring& inText) { return toMultiByte(inText.c_str()); }

// Returns the unit count with terminator, or -1 on an unconvertible sequence.
long oxStringUtils::toWideBuffer(const char* inText, wchar_t*& outText) {
    return convertToBuffer(inText, outText, &std::mbsrtowcs);
}

long oxStringUtils::toMultiByteBuffer(const wchar_t* inText, char*& outText) {
    return convertToBuffer(inText, outText, &std::wcsrtombs);
}
