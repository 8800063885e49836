/*
 * Gathers text helpers over std::string, C strings and string views: comparison with optional case
 * folding, character class tests, trimming, strict number and boolean parsing, splitting, joining,
 * replacing, escaping and line end conversion. The case-aware comparisons go through the
 * anonymous-namespace range helpers (sameChar, sameRange, findRange), so the public overloads
 * differ mainly in how they wrap their inputs as views. Number parsing refuses leading blanks and
 * trailing text by checking the first character and the end pointer returned by strtoull, strtoll
 * or strtod. The OrDefault and convertTo families each wrap one of those parsers, falling back to
 * a default or throwing std::invalid_argument. The only state touched across calls is errno, which
 * each parser clears before its library call.
 */
#include "util/oxStringUtils.h"

#include "debug/oxAssert.h"
#include "parser/oxStreamLexer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

// Reports a failed check under the name the library's assertion texts use for it.
#define OX_CHECK_NAMED(cond, shownText)                                      \
    do {                                                                     \
        if (!(cond)) oxAssert::fail(__FILE__, __LINE__, shownText, nullptr); \
    } while (0)

namespace {

// The C library's character classes are defined for unsigned char values only.
unsigned char asByte(char inChar) { return static_cast<unsigned char>(inChar); }

// With inCaseSensitive false, both characters are folded by oxStringUtils::toLower before
// comparing; with true, the bytes are compared as they are.
bool sameChar(char inA, char inB, bool inCaseSensitive) {
    return inCaseSensitive ? inA == inB : oxStringUtils::toLower(inA) == oxStringUtils::toLower(inB);
}

// Equality of two byte ranges of the same length.
bool sameRange(const char* inA, const char* inB, std::size_t inLength, bool inCaseSensitive) {
    // Reads exactly inLength bytes through each pointer, so both ranges must hold that many; a
    // length of zero yields true without touching either pointer.
    for (std::size_t i = 0; i < inLength; ++i) {
        if (!sameChar(inA[i], inB[i], inCaseSensitive)) return false;
    }
    return true;
}

bool equalRange(std::string_view inA, std::string_view inB, bool inCaseSensitive) {
    // Sizes are compared first, so sameRange never reads past the shorter view; two empty views
    // are equal.
    return inA.size() == inB.size() && sameRange(inA.data(), inB.data(), inA.size(), inCaseSensitive);
}

bool startsWithRange(std::string_view inText, std::string_view inPrefix, bool inCaseSensitive) {
    // An empty prefix always matches, since sameRange then compares zero bytes.
    return inText.size() >= inPrefix.size() &&
           sameRange(inText.data(), inPrefix.data(), inPrefix.size(), inCaseSensitive);
}

bool endsWithRange(std::string_view inText, std::string_view inSuffix, bool inCaseSensitive) {
    // The suffix is compared with the last inSuffix.size() bytes; for text "host.example" and
    // suffix ".example" the comparison starts at offset 4.
    return inText.size() >= inSuffix.size() && sameRange(inText.data() + inText.size() - inSuffix.size(),
                                                         inSuffix.data(), inSuffix.size(), inCaseSensitive);
}

// Position of the first occurrence at or after inStart, or npos.
std::size_t findRange(std::string_view inText, std::string_view inPart, std::size_t inStart, bool inCaseSensitive) {
    // Three early outs: an empty pattern finds nothing here (containsRange handles it separately),
    // a start past the end, and fewer bytes left than the pattern needs. The last test also keeps
    // theLast below from wrapping around.
    if (inPart.empty() || inStart > inText.size() || inText.size() - inStart < inPart.size()) {
        return std::string_view::npos;
    }
    // theLast is the final index where the whole pattern still fits; a 10-byte text and a 3-byte
    // pattern give 7.
    const std::size_t theLast = inText.size() - inPart.size();
    for (std::size_t i = inStart; i <= theLast; ++i) {
        // The first byte is tested alone as a cheap filter before the remaining inPart.size() - 1
        // bytes are compared.
        if (sameChar(inText[i], inPart[0], inCaseSensitive) &&
            sameRange(inText.data() + i + 1, inPart.data() + 1, inPart.size() - 1, inCaseSensitive)) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool containsRange(std::string_view inText, std::string_view inPart, bool inCaseSensitive) {
    // An empty part counts as contained, unlike findRange, which returns npos for it.
    return inPart.empty() || findRange(inText, inPart, 0, inCaseSensitive) != std::string_view::npos;
}

template <typename Predicate>
bool allChars(const char* inText, Predicate inPredicate) {
    // Walks to the terminating zero, so inText must not be null; an empty C string passes every
    // predicate and yields true.
    for (; *inText != 0; ++inText) {
        if (!inPredicate(asByte(*inText))) return false;
    }
    return true;
}

template <typename Predicate>
bool nonEmptyAllChars(std::string_view inText, Predicate inPredicate) {
    // Empty input yields false, the opposite of allChars, so isDigits("") is false while
    // isPrintable("") is true.
    return !inText.empty() && std::all_of(inText.begin(), inText.end(), inPredicate);
}

// Used by the copying trim functions; std::isspace follows the current C locale.
bool isSpaceChar(char inChar) { return std::isspace(asByte(inChar)) != 0; }

// ---- strict number rules

bool parseUnsigned(const char* inText, std::uint64_t& outValue) {
    // The first character must be '+' or a digit because strtoull would otherwise skip leading
    // whitespace and accept a '-' sign; " 5" and "-1" are both refused here.
    if (!(inText[0] == '+' || oxStringUtils::isDigit(inText[0]))) return false;
    char* theEnd = nullptr;
    // Cleared so that an ERANGE left over from an earlier call is not taken as overflow of this
    // one.
    errno = 0;
    const unsigned long long theValue = std::strtoull(inText, &theEnd, 10);
    // Overflow sets ERANGE, theEnd == inText catches a lone '+', and a non-zero *theEnd refuses
    // trailing text, so "12a" and "12 " both fail. outValue is written only on success.
    if (errno != 0 || theEnd == inText || *theEnd != 0) return false;
    outValue = theValue;
    return true;
}

bool parseSigned(const char* inText, std::int64_t& outValue) {
    // Same guard as parseUnsigned with '-' added, so leading whitespace is still refused.
    if (!(inText[0] == '+' || inText[0] == '-' || oxStringUtils::isDigit(inText[0]))) return false;
    char* theEnd = nullptr;
    errno = 0;
    const long long theValue = std::strtoll(inText, &theEnd, 10);
    if (errno != 0 || theEnd == inText || *theEnd != 0) return false;
    outValue = theValue;
    return true;
}

template <typename T>
bool parseUnsignedBelow(const char* inText, T& outValue) {
    std::uint64_t theValue = 0;
    // Range check against the maximum of T; for uint8_t "255" passes and "256" fails, leaving
    // outValue untouched.
    if (!parseUnsigned(inText, theValue) || theValue > std::numeric_limits<T>::max()) return false;
    outValue = static_cast<T>(theValue);
    return true;
}

template <typename T, typename Parser>
T valueOr(const char* inText, T inDefault, Parser inParser) {
    // The parser works on a value-initialised T; inDefault is returned whenever the parser reports
    // failure.
    T theValue{};
    return inParser(inText, theValue) ? theValue : inDefault;
}

template <typename T, typename Parser>
T valueOrThrow(const char* inText, const char* inKind, Parser inParser) {
    T theValue{};
    if (!inParser(inText, theValue)) {
        // The message names the target kind and the full input, for example "Trying to convert
        // string to integer: 12a".
        throw std::invalid_argument(std::string("Trying to convert string to ") + inKind + ": " + inText);
    }
    return theValue;
}

// toBool compares these with its input after toLower, so the entries must stay in lower case to
// ever match.
constexpr const char* kTrueWords[] = {"y", "yes", "t", "true"};
constexpr const char* kFalseWords[] = {"n", "no", "f", "false"};

// The first entry of a value-name table whose name equals inName, or null.
const oxStringUtils::ValueName* findName(const char* inName, const oxStringUtils::ValueName* inTable,
                                         bool inCaseSensitive) {
    // The table must end with an entry whose name is null; when several entries share a name, the
    // first one is returned.
    for (const oxStringUtils::ValueName* theEntry = inTable; theEntry->name != nullptr; ++theEntry) {
        if (oxStringUtils::equalString(theEntry->name, inName, inCaseSensitive)) return theEntry;
    }
    return nullptr;
}

// ---- splitting and joining

template <typename Container, typename Writer>
std::string joinWith(const Container& inItems, std::string_view inSep, Writer inWriter) {
    std::string theResult;
    // theFirst puts the separator only between items, so one item gives no separator and an empty
    // container gives an empty string.
    bool theFirst = true;
    for (const auto& theItem : inItems) {
        if (!theFirst) theResult.append(inSep);
        theFirst = false;
        // inWriter decides how each item becomes text: appendText for strings, appendNumber for
        // integers.
        inWriter(theResult, theItem);
    }
    return theResult;
}

void appendText(std::string& ioResult, const std::string& inText) { ioResult += inText; }

template <typename Number>
void appendNumber(std::string& ioResult, Number inValue) {
    // Number is the type the value is converted to before toString picks its overload, so unsigned
    // values go through the uint32 version.
    ioResult += oxStringUtils::toString(inValue);
}

// These overloads pick toUInt32 or toInt32 according to the Value type splitNumbers is
// instantiated with.
bool parseListNumber(const char* inText, std::uint32_t& outValue) { return oxStringUtils::toUInt32(inText, outValue); }
bool parseListNumber(const char* inText, std::int32_t& outValue) { return oxStringUtils::toInt32(inText, outValue); }

// Parses each field of a list, without blanks and tabs around it, by the rule of Value and
// hands the number to inStore; false at the first empty or bad field.
template <typename Value, typename Store>
bool splitNumbers(const std::string& inText, char inSep, Store inStore) {
    std::vector<std::string> theFields;
    oxStringUtils::split(inText, theFields, inSep);
    for (const std::string& theField : theFields) {
        // A field made only of blanks becomes empty after trimming; "1, 2" yields 1 and 2, while
        // "1,,2" and "1, ,2" are refused.
        const std::string_view theItem = oxStringUtils::trimView(theField, oxStringUtils::kBlanks);
        if (theItem.empty()) return false;
        Value theValue{};
        // trimView returns a view into theField that is not zero-terminated, so it is copied into
        // a std::string to hand the parser a C string.
        if (!parseListNumber(std::string(theItem).c_str(), theValue)) return false;
        // Values stored before a later field fails stay in the caller's container.
        inStore(theValue);
    }
    return true;
}

// ---- replacing

// Replaces occurrences found by inFinder, never searching inside inserted text.
template <typename Finder>
std::string replaceFound(const std::string& inText, std::size_t inFindLength, const std::string& inTo, bool inAll,
                         Finder inFinder) {
    std::string theResult = inText;
    // The search resumes after the inserted text: replacing "a" with "aa" in "aa" finds position
    // 0, then position 2, then nothing, and gives "aaaa".
    std::size_t thePos = inFinder(theResult, 0);
    while (thePos != std::string::npos) {
        // Exactly inFindLength bytes at thePos are replaced, so the finder must return positions
        // where that many bytes matched.
        theResult.replace(thePos, inFindLength, inTo);
        if (!inAll) break;
        thePos = inFinder(theResult, thePos + inTo.size());
    }
    return theResult;
}

// Maps line end formats 1 to 4 to their texts; any other number gives the empty text.
const char* lineEndOf(int inFormat) {
    switch (inFormat) {
        case 1:
            return "\n";
        case 2:
            return "\r\n";
        case 3:
            return "\r";
        case 4:
            return " ";
        default:
            return "";
    }
}

bool isOctalDigit(char inChar) { return inChar >= '0' && inChar <= '7'; }

}  // namespace

// ==================================================================== comparison and search

bool oxStringUtils::equalString(const char* inA, const char* inB, bool inCaseSensitive) {
    // The C strings become string_views, whose constructor measures them up to their terminator,
    // so both must point to zero-terminated text.
    return equalRange(inA, inB, inCaseSensitive);
}

bool oxStringUtils::equalString(const std::string& inA, const std::string& inB, bool inCaseSensitive) {
    // std::string arguments convert to views without copying and may hold embedded zero bytes,
    // which are compared like any other byte.
    return equalRange(inA, inB, inCaseSensitive);
}

bool oxStringUtils::startsWith(const char* inText, const char* inPrefix, bool inCaseSensitive) {
    return startsWithRange(inText, inPrefix, inCaseSensitive);
}

bool oxStringUtils::startsWith(const std::string& inText, const std::string& inPrefix, bool inCaseSensitive) {
    return startsWithRange(inText, inPrefix, inCaseSensitive);
}

bool oxStringUtils::endsWith(const char* inText, const char* inSuffix, bool inCaseSensitive) {
    return endsWithRange(inText, inSuffix, inCaseSensitive);
}

bool oxStringUtils::endsWith(const std::string& inText, const std::string& inSuffix, bool inCaseSensitive) {
    return endsWithRange(inText, inSuffix, inCaseSensitive);
}

bool oxStringUtils::contains(const char* inText, const char* inPart, bool inCaseSensitive) {
    return containsRange(inText, inPart, inCaseSensitive);
}

bool oxStringUtils::contains(std::string_view inText, std::string_view inPart, bool inCaseSensitive) {
    return containsRange(inText, inPart, inCaseSensitive);
}

int oxStringUtils::find(const char* inText, const char* inPart, int inStart, bool inCaseSensitive) {
    // Null pointers give -1 here, while the other C string helpers pass their pointers straight
    // into string_view.
    if (inText == nullptr || inPart == nullptr) return -1;
    return find(inText, std::strlen(inText), inPart, std::strlen(inPart), inStart, inCaseSensitive);
}

int oxStringUtils::find(const std::string& inText, const std::string& inPart, int inStart, bool inCaseSensitive) {
    // Uses the string sizes, so embedded zeros take part in the search, unlike the C string form
    // measured by strlen.
    return find(inText.data(), inText.size(), inPart.data(), inPart.size(), inStart, inCaseSensitive);
}

int oxStringUtils::find(const char* inText, std::size_t inTextLength, const char* inPart, std::size_t inPartLength,
                        int inStart, bool inCaseSensitive) {
    // -1 means not found and is also the result for an empty inPart, since findRange returns npos
    // for it; find("abcabc", "c", 3) gives 5.
    if (inText == nullptr || inPart == nullptr || inStart < 0) return -1;
    const std::size_t thePos = findRange(std::string_view(inText, inTextLength), std::string_view(inPart, inPartLength),
                                         static_cast<std::size_t>(inStart), inCaseSensitive);
    return thePos == std::string_view::npos ? -1 : static_cast<int>(thePos);
}

bool oxStringUtils::matches(const std::string& inText, const std::string& inPattern, int inMatchType) {
    // inMatchType selects the test: 0 accepts anything, 1 tests a prefix, 2 a suffix, 3 a
    // substring and 4 whole-text equality; any other number never matches.
    switch (inMatchType) {
        case 0:
            return true;
        case 1:
            return startsWith(inText, inPattern);
        case 2:
            return endsWith(inText, inPattern);
        case 3:
            return contains(inText, inPattern);
        case 4:
            return equalString(inText, inPattern);
        default:
            return false;
    }
}

// ==================================================================== character classes

bool oxStringUtils::isAlpha(char inChar) {
    // Only the ASCII letter ranges count, whatever the C locale, unlike the std::isspace-based
    // trimming.
    return (inChar >= 'A' && inChar <= 'Z') || (inChar >= 'a' && inChar <= 'z');
}

bool oxStringUtils::isAlpha(const std::string& inText) {
    // Empty text is not alphabetic.
    return nonEmptyAllChars(inText, [](char c) { return isAlpha(c); });
}

bool oxStringUtils::isDigit(char inChar) { return inChar >= '0' && inChar <= '9'; }

bool oxStringUtils::isDigits(const char* inText) {
    // A null pointer gives false before a view is built, and "" gives false as well.
    return inText != nullptr && nonEmptyAllChars(inText, [](char c) { return isDigit(c); });
}

bool oxStringUtils::isAlphaNumeric(char inChar) { return isAlpha(inChar) || isDigit(inChar); }

bool oxStringUtils::isAlphaNumeric(const std::string& inText) {
    return nonEmptyAllChars(inText, [](char c) { return isAlphaNumeric(c); });
}

bool oxStringUtils::isHexDigit(char inChar) {
    return isDigit(inChar) || (inChar >= 'A' && inChar <= 'F') || (inChar >= 'a' && inChar <= 'f');
}

bool oxStringUtils::isHexDigits(const char* inText) {
    return inText != nullptr && nonEmptyAllChars(inText, [](char c) { return isHexDigit(c); });
}

bool oxStringUtils::isUnreserved(const std::string& inText) {
    // Accepts ASCII letters, digits and the four marks '-', '.', '_' and '~'; empty text fails.
    return nonEmptyAllChars(inText,
                            [](char c) { return isAlphaNumeric(c) || c == '-' || c == '.' || c == '_' || c == '~'; });
}

bool oxStringUtils::isPrintable(const char* inText) {
    // Each byte is classified as unsigned char by the C library; the text must not be null, and an
    // empty text gives true.
    return allChars(inText, [](unsigned char c) { return std::isprint(c) != 0; });
}

bool oxStringUtils::hasNoWhiteSpace(const char* inText) {
    return allChars(inText, [](unsigned char c) { return std::isspace(c) == 0; });
}

bool oxStringUtils::hasNoControlChars(const char* inText) {
    return allChars(inText, [](unsigned char c) { return std::iscntrl(c) == 0; });
}

bool oxStringUtils::isASCII(std::string_view inText) {
    // Tests the top bit of each byte, so any byte of 0x80 or above, including every byte of a
    // UTF-8 multi-byte sequence, makes the text non-ASCII; empty text counts as ASCII.
    return std::none_of(inText.begin(), inText.end(), [](char inChar) { return (inChar & 0x80) != 0; });
}

// ==================================================================== case conversion

std::string oxStringUtils::toUpper(const std::string& inText) {
    std::string theResult = inText;
    // Each char goes through the single-character toUpper overload; the length never changes.
    for (char& theChar : theResult) theChar = toUpper(theChar);
    return theResult;
}

std::string oxStringUtils::toLower(const std::string& inText) {
    std::string theResult = inText;
    for (char& theChar : theResult) theChar = toLower(theChar);
    return theResult;
}

std::string oxStringUtils::capitalize(const std::string& inText) {
    std::string theResult = toLower(inText);
    // The whole text is lowered first; then only the first byte is raised with std::toupper on its
    // unsigned value.
    if (!theResult.empty()) theResult[0] = static_cast<char>(std::toupper(asByte(theResult[0])));
    return theResult;
}

// ==================================================================== trimming

std::string& oxStringUtils::trim(std::string& ioText, char inChar) {
    // The right side goes first so trimLeft works on the already shortened string; a text made
    // only of inChar ends up empty.
    return trimLeft(trimRight(ioText, inChar), inChar);
}

std::string& oxStringUtils::trimLeft(std::string& ioText, char inChar) {
    const std::size_t theBegin = ioText.find_first_not_of(inChar);
    // npos means every character is inChar, so the whole text is erased.
    ioText.erase(0, theBegin == std::string::npos ? ioText.size() : theBegin);
    return ioText;
}

std::string& oxStringUtils::trimRight(std::string& ioText, char inChar) {
    const std::size_t theLast = ioText.find_last_not_of(inChar);
    // npos again means nothing but inChar and erase(0) empties the text; otherwise everything
    // after the last kept character goes, so "ab--" with '-' keeps "ab".
    ioText.erase(theLast == std::string::npos ? 0 : theLast + 1);
    return ioText;
}

// Returns a trimmed copy and leaves the input untouched, unlike the char overload, which edits in
// place.
std::string oxStringUtils::trim(const std::string& inText) { return trimLeft(trimRight(inText)); }

std::string oxStringUtils::trimLeft(const std::string& inText) {
    const auto theBegin = std::find_if_not(inText.begin(), inText.end(), isSpaceChar);
    return std::string(theBegin, inText.end());
}

std::string oxStringUtils::trimRight(const std::string& inText) {
    const auto theEnd = std::find_if_not(inText.rbegin(), inText.rend(), isSpaceChar);
    // theEnd.base() points one past the last non-space character, so the copy stops there;
    // all-space text yields an empty string.
    return std::string(inText.begin(), theEnd.base());
}

std::string_view oxStringUtils::trimView(std::string_view inText, std::string_view inBlanks) {
    const std::size_t theFirst = inText.find_first_not_of(inBlanks);
    // Empty or all-blank text gives an empty view; otherwise find_last_not_of is sure to find a
    // non-blank. "  ab " with blanks " " gives first 2, last 3 and the view "ab".
    if (theFirst == std::string_view::npos) return {};
    // The result refers to the storage behind inText, so it must not outlive it.
    return inText.substr(theFirst, inText.find_last_not_of(inBlanks) - theFirst + 1);
}

// ==================================================================== quotes, braces, printable copies

bool oxStringUtils::isQuoted(const std::string& inText) {
    // Both ends must hold the same quote mark, single or double; a text of one quote character is
    // too short, and a text opened with a double quote and closed with a single one is not quoted.
    return inText.size() >= 2 && inText.front() == inText.back() && (inText.front() == '"' || inText.front() == '\'');
}

std::string oxStringUtils::removeQuotes(const std::string& inText) {
    // Only the outer pair is stripped; inner quotes remain.
    return isQuoted(inText) ? inText.substr(1, inText.size() - 2) : inText;
}

// Texts already quoted with either mark come back as they are; inner quotes are not escaped.
std::string oxStringUtils::quote(const std::string& inText) { return isQuoted(inText) ? inText : '"' + inText + '"'; }

bool oxStringUtils::isBraced(const std::string& inText) {
    // Unlike isQuoted, the two ends must be the distinct characters '{' and '}'.
    return inText.size() >= 2 && inText.front() == '{' && inText.back() == '}';
}

std::string oxStringUtils::removeBraces(const std::string& inText) {
    return isBraced(inText) ? inText.substr(1, inText.size() - 2) : inText;
}

// ==================================================================== number and boolean texts

bool oxStringUtils::toUInt64(const char* inText, std::uint64_t& outValue) { return parseUnsigned(inText, outValue); }

bool oxStringUtils::toUInt64(const char* inText, std::uint64_t& outValue, int inBase) {
    // Base 10 takes the strict path; other bases refuse only the empty string, so strtoull may
    // still skip leading whitespace, take a sign, and for base 16 or 0 a 0x prefix.
    if (inBase == 10) return parseUnsigned(inText, outValue);
    if (inText[0] == 0) return false;
    char* theEnd = nullptr;
    errno = 0;
    const unsigned long long theValue = std::strtoull(inText, &theEnd, inBase);
    // The same errno and end checks as parseUnsigned: overflow or trailing text fails and outValue
    // is left unchanged.
    if (errno != 0 || theEnd == inText || *theEnd != 0) return false;
    outValue = theValue;
    return true;
}

bool oxStringUtils::toInt64(const char* inText, std::int64_t& outValue) { return parseSigned(inText, outValue); }

bool oxStringUtils::toInt32(const char* inText, std::int32_t& outValue) {
    // Parsed as 64 bits first so that out-of-range values fail instead of wrapping; "2147483648"
    // parses but exceeds the int32 maximum and is refused.
    std::int64_t theValue = 0;
    if (!parseSigned(inText, theValue) || theValue < std::numeric_limits<std::int32_t>::min() ||
        theValue > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    outValue = static_cast<std::int32_t>(theValue);
    return true;
}

bool oxStringUtils::toUInt32(const char* inText, std::uint32_t& outValue) {
    return parseUnsignedBelow(inText, outValue);
}

bool oxStringUtils::toUInt16(const char* inText, std::uint16_t& outValue) {
    return parseUnsignedBelow(inText, outValue);
}

bool oxStringUtils::toUInt8(const char* inText, std::uint8_t& outValue) { return parseUnsignedBelow(inText, outValue); }

bool oxStringUtils::toDouble(const char* inText, double& outValue) {
    const char theFirst = inText[0];
    // The first character may be a sign, a digit or '.', so ".5" is accepted while leading
    // whitespace and bare words such as "nan" are refused, although strtod itself would take them.
    if (!(theFirst == '+' || theFirst == '-' || theFirst == '.' || isDigit(theFirst))) return false;
    char* theEnd = nullptr;
    errno = 0;
    const double theValue = std::strtod(inText, &theEnd);
    // strtod sets ERANGE on overflow and may also set it on underflow, so extremely small values
    // can be refused.
    if (errno != 0 || theEnd == inText || *theEnd != 0) return false;
    outValue = theValue;
    return true;
}

bool oxStringUtils::toBool(const char* inText, bool& outValue) {
    // A leading digit selects the numeric form: any int32 other than zero is true, so "2" is true
    // and "0" false, and "12x" fails without being tried as a word. A leading sign sends the text
    // to the word lists, where "-1" matches nothing.
    if (isDigit(inText[0])) {
        std::int32_t theNumber = 0;
        if (!toInt32(inText, theNumber)) return false;
        outValue = theNumber != 0;
        return true;
    }
    // Otherwise the lowered text must equal a whole word of the lists: "yes" and "t" give true,
    // "n" gives false, and anything else, the empty string included, fails with outValue
    // unchanged.
    const std::string theWord = toLower(std::string(inText));
    for (const char* theTrue : kTrueWords) {
        if (theWord == theTrue) {
            outValue = true;
            return true;
        }
    }
    for (const char* theFalse : kFalseWords) {
        if (theWord == theFalse) {
            outValue = false;
            return true;
        }
    }
    return false;
}

bool oxStringUtils::hexDigitValue(char inChar, std::uint8_t& outValue) {
    // 'b' gives 11 and 'F' gives 15; other characters return false and leave outValue unchanged.
    if (isDigit(inChar)) {
        outValue = static_cast<std::uint8_t>(inChar - '0');
    } else if (inChar >= 'A' && inChar <= 'F') {
        outValue = static_cast<std::uint8_t>(inChar - 'A' + 10);
    } else if (inChar >= 'a' && inChar <= 'f') {
        outValue = static_cast<std::uint8_t>(inChar - 'a' + 10);
    } else {
        return false;
    }
    return true;
}

std::uint64_t oxStringUtils::uint64OrDefault(const char* inText, std::uint64_t inDefault) {
    // Each OrDefault function returns inDefault for any text its strict parser refuses, so a
    // malformed value and an out-of-range one both come back as the default.
    return valueOr<std::uint64_t>(inText, inDefault, [](const char* t, std::uint64_t& v) { return toUInt64(t, v); });
}

std::int32_t oxStringUtils::int32OrDefault(const char* inText, std::int32_t inDefault) {
    return valueOr<std::int32_t>(inText, inDefault, [](const char* t, std::int32_t& v) { return toInt32(t, v); });
}

std::uint32_t oxStringUtils::uint32OrDefault(const char* inText, std::uint32_t inDefault) {
    return valueOr<std::uint32_t>(inText, inDefault, [](const char* t, std::uint32_t& v) { return toUInt32(t, v); });
}

std::uint16_t oxStringUtils::uint16OrDefault(const char* inText, std::uint16_t inDefault) {
    return valueOr<std::uint16_t>(inText, inDefault, [](const char* t, std::uint16_t& v) { return toUInt16(t, v); });
}

double oxStringUtils::doubleOrDefault(const char* inText, double inDefault) {
    return valueOr<double>(inText, inDefault, [](const char* t, double& v) { return toDouble(t, v); });
}

bool oxStringUtils::boolOrDefault(const char* inText, bool inDefault) {
    return valueOr<bool>(inText, inDefault, [](const char* t, bool& v) { return toBool(t, v); });
}

bool oxStringUtils::convertToBool(const char* inText) {
    // The convertTo family throws std::invalid_argument naming the kind, instead of returning a
    // default.
    return valueOrThrow<bool>(inText, "boolean", [](const char* t, bool& v) { return toBool(t, v); });
}

std::int32_t oxStringUtils::convertToInt32(const char* inText) {
    return valueOrThrow<std::int32_t>(inText, "integer", [](const char* t, std::int32_t& v) { return toInt32(t, v); });
}

std::int64_t oxStringUtils::convertToInt64(const char* inText) {
    return valueOrThrow<std::int64_t>(inText, "integer", [](const char* t, std::int64_t& v) { return toInt64(t, v); });
}

std::uint32_t oxStringUtils::convertToUInt32(const char* inText) {
    return valueOrThrow<std::uint32_t>(inText, "integer",
                                       [](const char* t, std::uint32_t& v) { return toUInt32(t, v); });
}

std::uint16_t oxStringUtils::convertToUInt16(const char* inText) {
    return valueOrThrow<std::uint16_t>(inText, "integer",
                                       [](const char* t, std::uint16_t& v) { return toUInt16(t, v); });
}

std::uint8_t oxStringUtils::convertToByte(const std::string& inText) {
    // Only this converter takes a std::string; its c_str() pointer stays valid for the whole call.
    return valueOrThrow<std::uint8_t>(inText.c_str(), "byte",
                                      [](const char* t, std::uint8_t& v) { return toUInt8(t, v); });
}

double oxStringUtils::convertToDouble(const char* inText) {
    return valueOrThrow<double>(inText, "double", [](const char* t, double& v) { return toDouble(t, v); });
}

std::string oxStringUtils::toString(std::uint32_t inValue) { return std::to_string(inValue); }

std::string oxStringUtils::toString(std::int32_t inValue) { return std::to_string(inValue); }

std::string oxStringUtils::toString(std::uint64_t inValue) { return std::to_string(inValue); }

std::string oxStringUtils::toString(std::int64_t inValue) { return std::to_string(inValue); }

void oxStringUtils::appendDecimal(std::string& ioText, std::uint64_t inValue, std::size_t inMinDigits) {
    // Twenty chars hold any uint64_t in decimal, whose maximum 18446744073709551615 has 20 digits,
    // so to_chars always has room.
    char theDigits[20];
    const char* theEnd = std::to_chars(std::begin(theDigits), std::end(theDigits), inValue).ptr;
    const auto theLength = static_cast<std::size_t>(theEnd - theDigits);
    // Zero padding goes in front: value 42 with inMinDigits 5 appends "00042"; values already that
    // long get no padding.
    if (theLength < inMinDigits) ioText.append(inMinDigits - theLength, '0');
    ioText.append(theDigits, theLength);
}

std::string oxStringUtils::toHexString(int inValue) {
    // 16 bytes hold the 8 hex digits of a 32-bit unsigned plus the terminator.
    char theBuffer[16];
    const std::size_t theLength = toHexString(inValue, std::span<char>(theBuffer));
    return std::string(theBuffer, theLength);
}

std::size_t oxStringUtils::toHexString(int inValue, std::span<char> outBuffer) {
    if (outBuffer.data() == nullptr || outBuffer.empty()) return 0;
    // The int is printed as unsigned upper-case hex, so 255 gives "FF" and -1 gives "FFFFFFFF"
    // where unsigned has 32 bits.
    const int theLength = std::snprintf(outBuffer.data(), outBuffer.size(), "%X", static_cast<unsigned>(inValue));
    if (theLength < 0) {
        outBuffer[0] = 0;
        return 0;
    }
    // snprintf returns the length it wanted; when the buffer is too small the text is cut and the
    // count is clamped to the bytes written before the terminator. A 2-byte buffer and 255 give
    // "F" and 1.
    return std::min(static_cast<std::size_t>(theLength), outBuffer.size() - 1);
}

std::size_t oxStringUtils::toHexString(int inValue, char* outBuffer) {
    // A 50-byte span is formed over outBuffer; snprintf writes only the digits and a terminator,
    // at most 9 bytes for a 32-bit unsigned.
    return toHexString(inValue, std::span<char>(outBuffer, 50));
}

const char* oxStringUtils::nameOfValue(int inValue, const ValueName* inTable, const char* inDefault) {
    // Linear scan up to the entry with a null name; if several entries share a value, the first
    // one's name is returned, and inDefault may be null.
    for (const ValueName* theEntry = inTable; theEntry->name != nullptr; ++theEntry) {
        if (theEntry->value == inValue) return theEntry->name;
    }
    return inDefault;
}

const char* oxStringUtils::nameOfValue(int inValue, const ValueName* inTable) {
    const char* theName = nameOfValue(inValue, inTable, nullptr);
    if (theName == nullptr) {
        // The value is shown as unsigned, so -1 appears as 4294967295 when int has 32 bits.
        throw std::out_of_range("Value (" + toString(static_cast<std::uint32_t>(inValue)) + ") not found in map");
    }
    return theName;
}

int oxStringUtils::valueOfName(const char* inName, const ValueName* inTable, bool inCaseSensitive) {
    const ValueName* theEntry = findName(inName, inTable, inCaseSensitive);
    // The name lookup follows inCaseSensitive through equalString; an unknown name throws
    // std::out_of_range with the name shown in double quotes.
    if (theEntry == nullptr) throw std::out_of_range("Value for " + quote(inName) + " not found in map");
    return theEntry->value;
}

int oxStringUtils::valueOfName(const std::string& inName, const ValueName* inTable, bool inCaseSensitive) {
    return valueOfName(inName.c_str(), inTable, inCaseSensitive);
}

int oxStringUtils::valueOfName(const char* inName, const ValueName* inTable, bool inCaseSensitive, int inDefault) {
    const ValueName* theEntry = findName(inName, inTable, inCaseSensitive);
    // The non-throwing form: an unknown name gives inDefault.
    return theEntry != nullptr ? theEntry->value : inDefault;
}

int oxStringUtils::compareNumberTexts(const char* inA, const char* inB) {
    // Compares decimal integer texts by value without converting them, so any length works; only
    // the sign of the result matters. A leading '+' is ignored and a '-' marks a negative; the
    // texts are expected to hold plain digits without leading zeros, since length decides before
    // digit order.
    if (*inA == '+') ++inA;
    if (*inB == '+') ++inB;
    const bool theNegativeA = *inA == '-';
    const bool theNegativeB = *inB == '-';
    // Opposite signs decide at once: the negative text is the smaller.
    if (theNegativeA != theNegativeB) return theNegativeA ? -1 : 1;
    if (theNegativeA) {
        ++inA;
        ++inB;
    }
    // For two negatives every result is flipped, since the larger magnitude is the smaller number:
    // "-5" against "-10" finds '5' greater than '1', sees B is longer, and ends positive.
    const int theSign = theNegativeA ? -1 : 1;
    // Skips the common prefix; equal texts stop with both pointers on their terminators.
    while (*inA != 0 && *inA == *inB) {
        ++inA;
        ++inB;
    }
    // A ended first: the result is zero if B ended too, otherwise B is longer and larger in
    // magnitude, and its positive char value makes the result negative.
    if (*inA == 0) return theSign * -static_cast<signed char>(*inB);
    // The first differing digit decides only if both texts turn out to have the same length, so it
    // is kept while the lengths are compared.
    const int theFirstDifference = static_cast<signed char>(*inA) - static_cast<signed char>(*inB);
    if (*inB == 0) return theSign * theFirstDifference;
    // Same digits so far; the longer text is the larger number.
    for (;;) {
        ++inA;
        ++inB;
        // "123" against "45": the difference '1' - '4' is negative, but B ends one step before A,
        // so A's remaining digit '3' gives a positive result and 123 is the larger.
        if (*inA == 0 && *inB == 0) return theSign * theFirstDifference;
        if (*inA == 0) return theSign * -static_cast<signed char>(*inB);
        if (*inB == 0) return theSign * static_cast<signed char>(*inA);
    }
}

// ==================================================================== splitting

std::size_t oxStringUtils::split(const std::string& inText, std::vector<std::string>& outFields, char inSep,
                                 bool inBackslashEscapes, int inMaxSplits) {
    // outFields is cleared first, so earlier contents never survive.
    outFields.clear();
    // A limit of 0 means no splitting: the whole text is the only field, even when empty. A
    // negative limit never equals theSplits, so it allows any number of splits.
    if (inMaxSplits == 0) {
        outFields.push_back(inText);
        return 1;
    }
    // Empty text yields no fields at all, unlike splitByText, which yields one empty field.
    if (inText.empty()) return 0;
    int theSplits = 0;
    std::size_t theFieldStart = 0;
    std::size_t theSearch = 0;
    for (;;) {
        const std::size_t thePos = inText.find(inSep, theSearch);
        if (thePos == std::string::npos) break;
        // With escapes on, a separator right after a backslash stays in the field along with the
        // backslash: a\,b,c gives "a\,b" and "c".
        if (inBackslashEscapes && thePos > 0 && inText[thePos - 1] == '\\') {
            theSearch = thePos + 1;
            continue;
        }
        outFields.push_back(inText.substr(theFieldStart, thePos - theFieldStart));
        ++theSplits;
        // Once the limit is reached, the rest of the text becomes the last field, separators and
        // all; a separator at the very end adds one empty final field, so "a,b," gives "a", "b"
        // and "".
        if (theSplits == inMaxSplits || thePos + 1 == inText.size()) {
            outFields.push_back(inText.substr(thePos + 1));
            return outFields.size();
        }
        theFieldStart = theSearch = thePos + 1;
    }
    // No more separators: the text after the last one is the final field, so "abc" gives one
    // field.
    outFields.push_back(inText.substr(theFieldStart));
    return outFields.size();
}

std::vector<std::string> oxStringUtils::split(const std::string& inText, char inSep) {
    std::vector<std::string> theFields;
    split(inText, theFields, inSep);
    return theFields;
}

std::vector<std::string_view> oxStringUtils::listItems(std::string_view inList, char inSep, std::string_view inBlanks) {
    std::vector<std::string_view> theItems;
    // Each piece between separators is trimmed of inBlanks and dropped if that leaves it empty, so
    // " a, ,b " with ',' and blanks " " gives "a" and "b". The views point into the storage behind
    // inList.
    while (true) {
        const std::size_t theSep = inList.find(inSep);
        // substr with npos takes the rest of the list as the last item.
        const std::string_view theItem = trimView(inList.substr(0, theSep), inBlanks);
        if (!theItem.empty()) theItems.push_back(theItem);
        if (theSep == std::string_view::npos) return theItems;
        inList.remove_prefix(theSep + 1);
    }
}

void oxStringUtils::splitToList(const std::string& inText, std::list<std::string>& outFields, char inSep) {
    // The fields come from split, so an empty text gives an empty list.
    const std::vector<std::string> theFields = split(inText, inSep);
    outFields.assign(theFields.begin(), theFields.end());
}

void oxStringUtils::splitToSet(const std::string& inText, std::set<std::string>& outFields, char inSep) {
    // The set drops duplicate fields and sorts them, so "b,a,b" gives "a" and "b".
    const std::vector<std::string> theFields = split(inText, inSep);
    outFields.clear();
    outFields.insert(theFields.begin(), theFields.end());
}

std::size_t oxStringUtils::splitByText(const std::string& inText, std::vector<std::string>& outFields,
                                       const std::string& inSep) {
    outFields.clear();
    // An empty separator would be found at the same position forever, so after the assertion the
    // whole text is returned as one field.
    if (inSep.empty()) {
        OX_ASSERT(!inSep.empty());
        outFields.push_back(inText);
        return 1;
    }
    std::size_t theStart = 0;
    // Separators are matched without overlap, and adjacent ones give empty fields: "a::b" with ":"
    // gives "a", "" and "b".
    for (std::size_t thePos = inText.find(inSep); thePos != std::string::npos; thePos = inText.find(inSep, theStart)) {
        outFields.push_back(inText.substr(theStart, thePos - theStart));
        theStart = thePos + inSep.size();
    }
    // The remainder after the last separator is always added, so there is one field more than
    // there are separators; empty text gives one empty field.
    outFields.push_back(inText.substr(theStart));
    return outFields.size();
}

std::vector<std::string> oxStringUtils::splitBySize(const std::string& inText, std::size_t inSize) {
    if (inSize == 0) {
        OX_ASSERT(inSize > 0);
        return {inText};
    }
    std::vector<std::string> thePieces;
    std::size_t thePos = 0;
    // The do-while makes an empty text yield one empty piece; the last piece may be shorter, so
    // "abcde" in size 2 gives "ab", "cd" and "e".
    do {
        thePieces.push_back(inText.substr(thePos, inSize));
        thePos += inSize;
    } while (thePos < inText.size());
    return thePieces;
}

bool oxStringUtils::splitInTwo(const std::string& inText, std::string& outLeft, std::string& outRight, char inSep,
                               bool inRequireBoth, int inOccurrence) {
    // inOccurrence counts separators from 0: with 1, "a.b.c" splits at the second '.' into "a.b"
    // and "c".
    int theCount = 0;
    for (std::size_t i = 0; i < inText.size(); ++i) {
        if (inText[i] != inSep) continue;
        if (theCount == inOccurrence) {
            outLeft = inText.substr(0, i);
            outRight = inText.substr(i + 1);
            // With inRequireBoth, a separator at either end still fills both outputs but reports
            // false.
            return !inRequireBoth || (!outLeft.empty() && !outRight.empty());
        }
        ++theCount;
    }
    // When the text has exactly inOccurrence separators, the requested one would lie past the end:
    // the whole text goes left and right is cleared, unless both sides are required. In every
    // other failing case the outputs keep their old values.
    if (theCount == inOccurrence && !inRequireBoth) {
        outLeft = inText;
        outRight.clear();
        return true;
    }
    return false;
}

std::string oxStringUtils::getField(const std::string& inText, int inIndex, char inSep) {
    // Fields count from 0 and a negative index acts as 0; an index past the last field gives the
    // empty text, as does an empty field. Index 1 of "a,b,c" is "b".
    std::size_t theStart = 0;
    for (int i = 0; i < inIndex; ++i) {
        const std::size_t thePos = inText.find(inSep, theStart);
        if (thePos == std::string::npos) return std::string();
        theStart = thePos + 1;
    }
    const std::size_t theEnd = inText.find(inSep, theStart);
    return inText.substr(theStart, theEnd == std::string::npos ? std::string::npos : theEnd - theStart);
}

std::string oxStringUtils::afterFirst(const std::string& inText, char inChar) {
    // A c that ends the text leaves nothing after it: the empty text.
    const std::size_t thePos = inText.find(inChar);
    // A missing character also gives the empty text; '=' in "k=v=w" gives "v=w".
    return thePos == std::string::npos ? std::string() : inText.substr(thePos + 1);
}

bool oxStringUtils::splitToUIntSet(const std::string& inText, std::set<unsigned>& outValues, char inSep) {
    // outValues is cleared first; when a field fails, the values parsed before it stay in the set.
    outValues.clear();
    return splitNumbers<std::uint32_t>(inText, inSep,
                                       [&outValues](std::uint32_t inValue) { outValues.insert(inValue); });
}

bool oxStringUtils::splitToUIntVector(const std::string& inText, std::vector<unsigned>& outValues, char inSep) {
    outValues.clear();
    return splitNumbers<std::uint32_t>(inText, inSep,
                                       [&outValues](std::uint32_t inValue) { outValues.push_back(inValue); });
}

bool oxStringUtils::splitToIntVector(const std::string& inText, std::vector<int>& outValues, char inSep) {
    outValues.clear();
    return splitNumbers<std::int32_t>(inText, inSep,
                                      [&outValues](std::int32_t inValue) { outValues.push_back(inValue); });
}

std::vector<std::string> oxStringUtils::splitWords(const std::string& inText) {
    std::istringstream theStream(inText);
    std::vector<std::string> theWords;
    std::string theWord;
    while (theStream >> theWord) theWords.push_back(theWord);
    return theWords;
}

std::size_t oxStringUtils::tokenize(const std::string& inText, std::vector<std::string>& outTokens) {
    // Tokens are appended while the lexer reports tokenText; any other token kind ends the loop.
    // outTokens is not cleared, so the returned size includes earlier contents.
    oxStreamLexer theLexer(inText);
    while (theLexer.nextToken() == oxStreamLexer::tokenText) outTokens.emplace_back(theLexer.currTokenText());
    return outTokens.size();
}

// ==================================================================== joining

std::string oxStringUtils::join(const std::vector<std::string>& inTexts, char inSep) {
    // The char separator is wrapped as a one-byte view over the parameter, which lives for the
    // whole call.
    return joinWith(inTexts, std::string_view(&inSep, 1), appendText);
}

std::string oxStringUtils::join(const std::set<std::string>& inTexts, char inSep) {
    return joinWith(inTexts, std::string_view(&inSep, 1), appendText);
}

std::string oxStringUtils::join(const std::list<std::string>& inTexts, char inSep) {
    return joinWith(inTexts, std::string_view(&inSep, 1), appendText);
}

std::string oxStringUtils::join(const std::vector<std::string>& inTexts, const std::string& inSep) {
    return joinWith(inTexts, inSep, appendText);
}

std::string oxStringUtils::join(const std::set<std::string>& inTexts, const std::string& inSep) {
    return joinWith(inTexts, inSep, appendText);
}

// A set is walked in ascending order, so {3, 1, 2} with ',' gives "1,2,3".
std::string oxStringUtils::join(const std::set<unsigned>& inValues, char inSep) {
    return joinWith(inValues, std::string_view(&inSep, 1), appendNumber<std::uint32_t>);
}

std::string oxStringUtils::join(const std::vector<unsigned>& inValues, char inSep) {
    return joinWith(inValues, std::string_view(&inSep, 1), appendNumber<std::uint32_t>);
}

std::string oxStringUtils::join(const std::vector<int>& inValues, char inSep) {
    return joinWith(inValues, std::string_view(&inSep, 1), appendNumber<std::int32_t>);
}

std::string oxStringUtils::joinNames(const std::set<unsigned>& inIds, const std::map<unsigned, std::string>& inNames) {
    std::vector<std::string> theNames;
    // Ids without an entry in inNames are skipped; the names follow the ascending id order of the
    // set and are joined with ','.
    for (const unsigned theId : inIds) {
        const auto theName = inNames.find(theId);
        if (theName != inNames.end()) theNames.push_back(theName->second);
    }
    return join(theNames, ',');
}

std::vector<std::string> oxStringUtils::toVector(const char* const* inArray) {
    std::vector<std::string> theTexts;
    // Stops at the first null entry; a null array yields an empty vector.
    for (; inArray != nullptr && *inArray != nullptr; ++inArray) theTexts.emplace_back(*inArray);
    return theTexts;
}

// ==================================================================== lists of texts

oxStringUtils::TextList::const_iterator oxStringUtils::findInList(const std::string& inText, const TextList& inList,
                                                                  bool inCaseSensitive) {
    return findInList(inText, inList.begin(), inList.end(), inCaseSensitive);
}

oxStringUtils::TextList::const_iterator oxStringUtils::findInList(const std::string& inText,
                                                                  TextList::const_iterator inFirst,
                                                                  TextList::const_iterator inLast,
                                                                  bool inCaseSensitive) {
    // Returns inLast when nothing matches; the comparison follows inCaseSensitive through
    // equalString.
    return std::find_if(inFirst, inLast,
                        [&](const std::string& inElement) { return equalString(inElement, inText, inCaseSensitive); });
}

bool oxStringUtils::removeDuplicates(TextList& ioList, bool inCaseSensitive) {
    const std::size_t theOldSize = ioList.size();
    // For each kept element, later equal elements are moved out with remove_if and erased; only
    // elements after theKept are removed, so the first occurrence stays and the order is kept.
    // With case folding, "A" and "a" count as equal and the earlier spelling wins.
    for (auto theKept = ioList.begin(); theKept != ioList.end(); ++theKept) {
        const std::string& theText = *theKept;
        ioList.erase(
            std::remove_if(theKept + 1, ioList.end(),
                           [&](const std::string& inOther) { return equalString(inOther, theText, inCaseSensitive); }),
            ioList.end());
    }
    // Reports whether anything was removed.
    return ioList.size() != theOldSize;
}

void oxStringUtils::removeFromList(TextList& ioList, const std::string& inText, bool inErase) {
    // Matching is exact and case sensitive. Erase mode removes every copy; otherwise each copy
    // becomes an empty string and the list keeps its length and positions.
    if (inErase) {
        ioList.erase(std::remove(ioList.begin(), ioList.end(), inText), ioList.end());
        return;
    }
    std::replace(ioList.begin(), ioList.end(), inText, std::string());
}

// ==================================================================== replacing

std::string& oxStringUtils::replaceChar(std::string& ioText, char inFrom, char inTo, int inCount) {
    for (char& theChar : ioText) {
        // inCount limits the replacements: 0 changes nothing, a positive count stops after that
        // many, a negative one replaces all. 'a' to 'b' with count 2 turns "aaa" into "bba".
        if (inCount == 0) break;
        if (theChar != inFrom) continue;
        theChar = inTo;
        if (inCount > 0) --inCount;
    }
    return ioText;
}

std::string oxStringUtils::replace(const std::string& inText, const std::string& inFrom, const std::string& inTo,
                                   bool inAll) {
    // An empty inFrom would match everywhere; it fails the assertion and the text is returned
    // unchanged.
    if (inFrom.empty()) {
        OX_ASSERT(!inFrom.empty());
        return inText;
    }
    // Matching is exact and case sensitive; with inAll false only the first occurrence changes.
    return replaceFound(inText, inFrom.size(), inTo, inAll, [&inFrom](const std::string& inWhere, std::size_t inStart) {
        return inWhere.find(inFrom, inStart);
    });
}

std::string oxStringUtils::replaceMatch(const std::string& inText, const std::string& inPattern,
                                        const std::string& inReplacement, int inMatchType, bool inAll) {
    // Texts that fail the match test come back untouched. For prefix and suffix the match is known
    // to sit at the edge, so it is cut by length alone: "foo.txt" with suffix ".txt" and
    // replacement "" gives "foo".
    if (!matches(inText, inPattern, inMatchType)) return inText;
    switch (inMatchType) {
        case 1:
            return inReplacement + inText.substr(inPattern.size());
        case 2:
            return inText.substr(0, inText.size() - inPattern.size()) + inReplacement;
        case 3:
            // Substring mode searches through findRange with case folding, so occurrences spelled
            // in a different case from inPattern are replaced too.
            if (inText.empty() || inPattern.empty()) return inText;
            return replaceFound(inText, inPattern.size(), inReplacement, inAll,
                                [&inPattern](const std::string& inWhere, std::size_t inStart) {
                                    return findRange(inWhere, inPattern, inStart, false);
                                });
        default:
            // Only modes 0 and 4 reach here after the match test, and both replace the whole text.
            return inReplacement;
    }
}

void oxStringUtils::replaceParameter(std::string& ioText, char inKey, const std::string& inValue) {
    // The cast selects the copying overload, whose result then replaces ioText.
    ioText = replaceParameter(static_cast<const std::string&>(ioText), inKey, inValue);
}

std::string oxStringUtils::replaceParameter(const std::string& inText, char inKey, const std::string& inValue) {
    // The placeholder is '$' followed by inKey and every occurrence is replaced: key 'n' with
    // value "7" turns "a$nb" into "a7b". Inserted text is not searched again.
    const char thePlaceholder[] = {'$', inKey, 0};
    return replace(inText, std::string(thePlaceholder, 2), inValue, true);
}

std::size_t oxStringUtils::replaceInBlock(char* ioBlock, std::size_t inBlockSize, std::size_t inMaxBlockSize,
                                          const char* inFind, std::size_t inFindLength, const char* inReplace,
                                          std::size_t inReplaceLength, bool inAll) {
    // Works in place on a block of inBlockSize used bytes inside inMaxBlockSize bytes of room and
    // returns the new used size. Matching folds case and needs no terminator.
    OX_CHECK_NAMED(inBlockSize <= inMaxBlockSize, "blockSize <= maxBlockSize");
    OX_CHECK_NAMED(ioBlock && inFind && inReplace, "blockPtr && findPtr && replacePtr");
    // Refuse what would read or write outside the caller's buffer.
    if (ioBlock == nullptr || inFind == nullptr || inReplace == nullptr) return inBlockSize;
    // A used size above the room is clamped to the room once the assertion has fired.
    std::size_t theSize = std::min(inBlockSize, inMaxBlockSize);
    // An empty find text changes nothing.
    if (inFindLength == 0) return theSize;
    std::size_t i = 0;
    // Only positions where the whole find text still fits in the used part are scanned.
    while (i + inFindLength <= theSize) {
        if (!sameRange(ioBlock + i, inFind, inFindLength, false)) {
            ++i;
            continue;
        }
        // Move the tail so the replacement fits exactly; what would pass the room is dropped.
        const std::size_t theTail = i + inFindLength;
        const std::size_t theNewTail = i + inReplaceLength;
        // The tail after the match moves to just after where the replacement will end. With room
        // 10, used 8 and a 2-byte match at 3 replaced by 4 bytes, the tail at 5 moves to 7, min(3,
        // 3) = 3 bytes move, and the new size is 10.
        if (theNewTail < inMaxBlockSize && theTail < theSize) {
            const std::size_t theMoved = std::min(theSize - theTail, inMaxBlockSize - theNewTail);
            // memmove because source and destination overlap.
            std::memmove(ioBlock + theNewTail, ioBlock + theTail, theMoved);
        }
        // The replacement itself is also cut at the end of the room.
        const std::size_t theCopied = std::min(inReplaceLength, inMaxBlockSize - i);
        std::memcpy(ioBlock + i, inReplace, theCopied);
        theSize = std::min(theSize - inFindLength + inReplaceLength, inMaxBlockSize);
        if (!inAll) break;
        // The scan goes on after the inserted bytes, so the replacement is never searched again.
        i += inReplaceLength;
    }
    return theSize;
}

char* oxStringUtils::replaceInCString(char* ioText, const char* inFind, const char* inReplace, bool inAll,
                                      std::size_t inBufferSize) {
    if (ioText == nullptr || inFind == nullptr || inReplace == nullptr || inBufferSize == 0) {
        OX_ASSERT(ioText && inFind && inReplace && inBufferSize > 0);
        return ioText;
    }
    // One byte of the buffer is kept for the terminator; strnlen reads no further than that room
    // even when it holds no zero.
    const std::size_t theRoom = inBufferSize - 1;
    const std::size_t theLength = strnlen(ioText, theRoom);
    const std::size_t theNewLength = replaceInBlock(ioText, theLength, theRoom, inFind, std::strlen(inFind), inReplace,
                                                    std::strlen(inReplace), inAll);
    // replaceInBlock returns at most theRoom here, so the terminator lands inside the buffer;
    // replacements that do not fit are cut.
    ioText[theNewLength] = 0;
    return ioText;
}

// ==================================================================== escaping

std::string oxStringUtils::escapeQuotes(const std::string& inText) {
    std::string theResult;
    theResult.reserve(inText.size());
    for (std::size_t i = 0; i < inText.size(); ++i) {
        // A quote already preceded by a backslash is left alone, so running this twice adds no
        // further backslashes.
        if (inText[i] == '"' && (i == 0 || inText[i - 1] != '\\')) theResult += '\\';
        theResult += inText[i];
    }
    return theResult;
}

std::string oxStringUtils::unescapeQuotes(const std::string& inText) {
    std::string theResult;
    theResult.reserve(inText.size());
    // Set when the last byte written was a backslash, so that a backslash right after a doubled
    // one is copied on its own instead of opening a new pair.
    bool theCopiedBackslash = false;
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const char theChar = inText[i];
        if (theChar == '\\' && !theCopiedBackslash && i + 1 < inText.size()) {
            // A pair: the backslash is dropped before a double quote only.
            const char theNext = inText[++i];
            // Backslash then quote becomes a bare quote; before any other character the backslash
            // is kept. A doubled backslash stays as two, and a quote after it is then copied as
            // is. A final lone backslash is copied unchanged.
            if (theNext != '"') theResult += '\\';
            theResult += theNext;
            theCopiedBackslash = theNext == '\\';
            continue;
        }
        theResult += theChar;
        theCopiedBackslash = theChar == '\\';
    }
    return theResult;
}

std::string oxStringUtils::escapeChars(const std::string& inText, const std::string& inChars) {
    std::string theResult;
    theResult.reserve(inText.size());
    for (const char theChar : inText) {
        // Every character listed in inChars gets a backslash before it; backslashes themselves are
        // escaped only when inChars contains one.
        if (inChars.find(theChar) != std::string::npos) theResult += '\\';
        theResult += theChar;
    }
    return theResult;
}

std::string oxStringUtils::unescapeOctal(const char* inText) {
    std::string theResult;
    for (const char* p = inText; *p != 0; ++p) {
        if (*p != '\\' || !isOctalDigit(p[1])) {
            // Not an escape: the backslash and what follows are copied as they are.
            theResult += *p;
            continue;
        }
        unsigned theValue = 0;
        // Takes up to three octal digits after the backslash: \101 gives 65, and \12x gives 10
        // followed by x. p ends on the last digit so the outer loop steps past it.
        for (int theDigits = 0; theDigits < 3 && isOctalDigit(p[1]); ++theDigits) {
            theValue = theValue * 8 + static_cast<unsigned>(*++p - '0');
        }
        OX_CHECK_NAMED(theValue < 0xFF, "ch < 0xFF");
        // Only the low byte of the value is kept.
        theResult += static_cast<char>(theValue & 0xFF);
    }
    return theResult;
}

std::string oxStringUtils::shellQuote(const std::string& inText) {
    // Wraps the text in single quotes and turns each inner single quote into the sequence close
    // quote, backslash-quote, reopen quote, so a POSIX shell reads the whole text as one literal
    // word: it's becomes 'it'\''s'.
    return '\'' + replace(inText, "'", "'\\''", true) + '\'';
}

// ==================================================================== line ends

std::string oxStringUtils::convertLineEnds(const std::string& inText, int inFormat, bool inEnsureFinal) {
    OX_ASSERT(inFormat > 0 && inFormat < 5);
    const std::string theLineEnd = lineEndOf(inFormat);
    std::string theResult;
    theResult.reserve(inText.size() + theLineEnd.size());
    // Each \r, each \n and each \r\n pair counts as one line end and is replaced by the chosen
    // text, so "a\r\nb\rc" in format 1 gives "a\nb\nc".
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const char theChar = inText[i];
        if (theChar != '\r' && theChar != '\n') {
            theResult += theChar;
            continue;
        }
        // In a \r\n pair the \n is skipped so the pair gives one line end; \n\r counts as two.
        if (theChar == '\r' && i + 1 < inText.size() && inText[i + 1] == '\n') ++i;
        theResult += theLineEnd;
    }
    // With inEnsureFinal, the line end is added only when the converted text does not already end
    // with it; empty text gets one.
    if (inEnsureFinal && !endsWithRange(theResult, theLineEnd, true)) theResult += theLineEnd;
    return theResult;
}

void oxStringUtils::convertLineEnds(std::string& ioText, int inFormat, bool inEnsureFinal) {
    // Whether the original ended in \r or \n is checked before converting, so in format 4 a text
    // whose last character is an ordinary blank still gets a final line end.
    const bool theHadFinal = !ioText.empty() && (ioText.back() == '\r' || ioText.back() == '\n');
    ioText = convertLineEnds(static_cast<const std::string&>(ioText), inFormat, false);
    if (inEnsureFinal && !theHadFinal) ioText += lineEndOf(inFormat);
}

// ==================================================================== names and shortening

std::string oxStringUtils::qualifyName(const std::string& inName, const std::string& inOrigin) {
    if (inName.empty() || inName == "@") return inOrigin;
    if (inName.back() == '.') return inName;
    return inName + '.' + inOrigin;
}

std::string oxStringUtils::removeTrailingDot(const std::string& inName) {
    // At most one trailing dot is removed.
    if (!inName.empty() && inName.back() == '.') return inName.substr(0, inName.size() - 1);
    return inName;
}

std::string oxStringUtils::parentDomain(const std::string& inName) {
    // Drops the first label and joins the rest: "a.b.c" gives "b.c", while a single label or empty
    // text gives empty. A trailing dot survives, since split yields a final empty label for it.
    std::vector<std::string> theLabels = split(inName, '.');
    if (theLabels.empty()) return std::string();
    theLabels.erase(theLabels.begin());
    return join(theLabels, '.');
}

const char* oxStringUtils::findDomainSuffix(const char* inBegin, const char* inEnd, const std::string& inSuffix,
                                            bool inAtLabelBoundary, bool inCaseSensitive) {
    // Returns inEnd when inSuffix does not end the range; otherwise a pointer into the range where
    // the match starts.
    const std::size_t theLength = static_cast<std::size_t>(inEnd - inBegin);
    if (!endsWithRange(std::string_view(inBegin, theLength), inSuffix, inCaseSensitive)) return inEnd;
    const char* theStart = inEnd - inSuffix.size();
    // No boundary wanted, a suffix starting with its own dot, or a suffix covering the whole
    // range: the match start is the answer.
    if (!inAtLabelBoundary || (!inSuffix.empty() && inSuffix[0] == '.') || theLength == inSuffix.size()) {
        return theStart;
    }
    const char theBefore = theStart[-1];
    if (theBefore == '.') return theStart - 1;
    if (theBefore == '\t') return theStart;
    return inEnd;
}

std::string oxStringUtils::truncateWithSuffix(const std::string& inText, unsigned inMaxLength,
                                              const std::string& inSuffix) {
    // Texts within the limit come back unchanged; otherwise the result is exactly inMaxLength
    // long, so "abcdefgh" with 6 and "..." gives "abc...". When the suffix alone needs all the
    // room, the result is empty.
    if (inText.size() <= inMaxLength) return inText;
    if (inMaxLength <= inSuffix.size()) return std::string();
    return inText.substr(0, inMaxLength - inSuffix.size()) + inSuffix;
}
