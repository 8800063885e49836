#pragma once
// Stateless text functions shared by the whole library.
//
// Texts are byte strings. Letters are the ASCII letters only; bytes 0x80-0xFF are never
// letters and never change case. Every comparing function takes `caseSensitive` as its
// last parameter (default false: ASCII letters are folded).

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/oxPrintableForm.h"

class oxIPv6;

class oxStringUtils {
public:
    oxStringUtils() = delete;

    // ---------------------------------------------------------------- comparison and search

    // Orders two texts: 0 when equal, else the difference of the first unequal characters
    // taken as signed 8-bit values (a text's end counts as 0). Ignoring case folds 'a'-'z'
    // to 'A'-'Z', so "a" orders before "_" (-30). Where one text ends, the other's
    // character counts unfolded: "ab" against "abc" gives -99 (0 minus 'c').
    static int compare(const char* inA, const char* inB, bool inCaseSensitive = false) noexcept {
        for (; *inA != 0 && *inB != 0; ++inA, ++inB) {
            if (*inA == *inB) continue;
            const int theA = foldCompareChar(*inA, inCaseSensitive);
            const int theB = foldCompareChar(*inB, inCaseSensitive);
            if (theA != theB) return theA - theB;
        }
        return static_cast<signed char>(*inA) - static_cast<signed char>(*inB);
    }
    // The same order for two std::string texts; a NUL inside a text is an ordinary character,
    // so distinct keys never compare equal.
    static int compare(std::string_view inA, std::string_view inB, bool inCaseSensitive = false) noexcept {
        const std::size_t theCommon = inA.size() < inB.size() ? inA.size() : inB.size();
        for (std::size_t i = 0; i < theCommon; ++i) {
            if (inA[i] == inB[i]) continue;  // the same byte folds the same: only a difference is folded
            const int theA = foldCompareChar(inA[i], inCaseSensitive);
            const int theB = foldCompareChar(inB[i], inCaseSensitive);
            if (theA != theB) return theA - theB;
        }
        if (inA.size() == inB.size()) return 0;
        const int theNext = inA.size() > inB.size() ? static_cast<signed char>(inA[theCommon])
                                                    : -static_cast<signed char>(inB[theCommon]);
        if (theNext != 0) return theNext;
        return inA.size() < inB.size() ? -1 : 1;
    }
    static int compare(const std::string& inA, const std::string& inB, bool inCaseSensitive = false) noexcept {
        return compare(std::string_view(inA), std::string_view(inB), inCaseSensitive);
    }

    // The ordering of every case-insensitive text-keyed map: folds ASCII inline, allocates
    // nothing. Transparent, so maps can be searched with a C string or a string_view.
    struct NoCaseLess {
        using is_transparent = void;
        bool operator()(std::string_view inA, std::string_view inB) const noexcept {
            return compare(inA, inB, false) < 0;
        }
    };

    static bool equalString(const char* inA, const char* inB, bool inCaseSensitive = false);
    static bool equalString(const std::string& inA, const std::string& inB, bool inCaseSensitive = false);

    // The empty prefix, suffix or part always matches; a longer one never does.
    static bool startsWith(const char* inText, const char* inPrefix, bool inCaseSensitive = false);
    static bool startsWith(const std::string& inText, const std::string& inPrefix, bool inCaseSensitive = false);
    static bool endsWith(const char* inText, const char* inSuffix, bool inCaseSensitive = false);
    static bool endsWith(const std::string& inText, const std::string& inSuffix, bool inCaseSensitive = false);
    static bool contains(const char* inText, const char* inPart, bool inCaseSensitive = false);
    static bool contains(std::string_view inText, std::string_view inPart, bool inCaseSensitive = false);

    // Position of the first occurrence of part at or after start, else -1 (also for an
    // empty part, a null pointer or too little text left). start must not be negative.
    static int find(const char* inText, const char* inPart, int inStart, bool inCaseSensitive = false);
    static int find(const std::string& inText, const std::string& inPart, int inStart, bool inCaseSensitive = false);
    static int find(const char* inText, std::size_t inTextLength, const char* inPart, std::size_t inPartLength,
                    int inStart, bool inCaseSensitive = false);

    // Always ignoring case: 0 any text, 1 startsWith, 2 endsWith, 3 contains, 4 equalString;
    // any other match type never matches.
    static bool matches(const std::string& inText, const std::string& inPattern, int inMatchType);

    // ---------------------------------------------------------------- character classes
    static bool isAlpha(char inChar);
    static bool isAlpha(const std::string& inText);  // not empty, all letters
    static bool isDigit(char inChar);
    static bool isDigits(const char* inText);  // not null, not empty, all digits
    static bool isAlphaNumeric(char inChar);
    static bool isAlphaNumeric(const std::string& inText);  // not empty, all letters or digits
    static bool isHexDigit(char inChar);
    static bool isHexDigits(const char* inText);          // not null, not empty, all hex digits
    static bool isUnreserved(const std::string& inText);  // RFC 3986 unreserved, not empty
    static bool isPrintable(const char* inText);          // every character isprint; "" passes
    static bool hasNoWhiteSpace(const char* inText);
    static bool hasNoControlChars(const char* inText);
    static bool isASCII(std::string_view inText);  // no byte above 0x7F; "" passes

    // ---------------------------------------------------------------- case conversion
    // ASCII letters only; inline, as the keyword tables and maps use them per character.
    static char toUpper(char inChar) {
        return (inChar >= 'a' && inChar <= 'z') ? static_cast<char>(inChar - ('a' - 'A')) : inChar;
    }
    static char toLower(char inChar) {
        return (inChar >= 'A' && inChar <= 'Z') ? static_cast<char>(inChar + ('a' - 'A')) : inChar;
    }
    static std::string toUpper(const std::string& inText);
    static std::string toLower(const std::string& inText);
    static std::string capitalize(const std::string& inText);  // lower case, first character upper

    // ---------------------------------------------------------------- trimming
    // With a character: every leading and/or trailing inChar removed in place; returns the
    // same text.
    static std::string& trim(std::string& ioText, char inChar);
    static std::string& trimLeft(std::string& ioText, char inChar);
    static std::string& trimRight(std::string& ioText, char inChar);
    // Without one: a copy without white space (isspace: kWhiteSpace) at both ends or at one
    // end.
    static std::string trim(const std::string& inText);
    static std::string trimLeft(const std::string& inText);
    static std::string trimRight(const std::string& inText);
    // A trim of other blanks says which: a view of inText without any of inBlanks at either
    // end, kBlanks (blanks and TABs, HTTP's optional white space), kWhiteSpace (what trim
    // removes) or blanks alone (" ").
    static std::string_view trimView(std::string_view inText, std::string_view inBlanks);
    static constexpr std::string_view kBlanks = " \t";
    static constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

    // ---------------------------------------------------------------- quotes, braces, printable copies
    static bool isQuoted(const std::string& inText);  // "x" or 'x', at least two characters
    static std::string removeQuotes(const std::string& inText);
    static std::string quote(const std::string& inText);  // unchanged when already quoted
    static bool isBraced(const std::string& inText);      // {x}
    static std::string removeBraces(const std::string& inText);
    // The one cleaner of texts from outside: a copy in which every character that the form
    // does not keep is replaced (see oxPrintableForm). The default form replaces every byte
    // that isprint rejects by '.'.
    static std::string makePrintable(std::string_view inText, const oxPrintableForm& inForm = {});
    // How many bytes at the start of the text makePrintable keeps as they are: the whole
    // length when the copy would equal the text.
    static std::size_t printableLength(std::string_view inText, const oxPrintableForm& inForm = {});
    // Log entries: one line each, whatever their bytes; readable UTF-8 stays.
    static constexpr oxPrintableForm kLogLine{.highBytes = oxPrintableForm::HighBytes::utf8};
    // Log entries whose line breaks are meant (multi-line dumps).
    static constexpr oxPrintableForm kLogLines{.highBytes = oxPrintableForm::HighBytes::utf8, .keepLineBreaks = true};
    // The length of the well-formed UTF-8 sequence (RFC 3629) that starts the text: 1 for
    // ASCII, 2 to 4 for a longer one, 0 when the text is empty or its first bytes form none.
    static std::size_t utf8SequenceLength(std::string_view inText);
    // Whether the text holds a C0 control (TAB, CR and LF among them) or DEL; bytes above
    // 0x7F are none here.
    static bool hasControlBytes(std::string_view inText);

    // ---------------------------------------------------------------- number and boolean texts
    // Strict: a text is a number only when the whole of it is one, in range, without blanks.
    // Unsigned rule: first character '+' or a digit. Signed rule: also '-'.
    // The flag forms return false on failure (the output is then meaningless).
    static bool toUInt64(const char* inText, std::uint64_t& outValue);
    static bool toUInt64(const char* inText, std::uint64_t& outValue, int inBase);
    static bool toInt64(const char* inText, std::int64_t& outValue);
    static bool toInt32(const char* inText, std::int32_t& outValue);
    static bool toUInt32(const char* inText, std::uint32_t& outValue);
    static bool toUInt16(const char* inText, std::uint16_t& outValue);
    static bool toUInt8(const char* inText, std::uint8_t& outValue);
    static bool toDouble(const char* inText, double& outValue);
    // Digits: a signed int32 text, true when not 0. Otherwise y, yes, t, true, n, no, f, false
    // ignoring case.
    static bool toBool(const char* inText, bool& outValue);
    // '0'-'9', 'A'-'F', 'a'-'f'; outValue is written only on success.
    static bool hexDigitValue(char inChar, std::uint8_t& outValue);

    // Default forms: the value, or inDefault when the text fails the same rule. They are
    // templates so that a plain variable of the result type as second argument selects the
    // flag form above (a non-template wins a tie); a literal, an expression or a const
    // value selects these.
    template <typename Default>
    requires std::is_arithmetic_v<Default>
    static std::uint64_t toUInt64(const char* inText, Default inDefault) {
        return uint64OrDefault(inText, static_cast<std::uint64_t>(inDefault));
    }
    template <typename Default>
    requires std::is_arithmetic_v<Default>
    static std::int32_t toInt32(const char* inText, Default inDefault) {
        return int32OrDefault(inText, static_cast<std::int32_t>(inDefault));
    }
    template <typename Default>
    requires std::is_arithmetic_v<Default>
    static std::uint32_t toUInt32(const char* inText, Default inDefault) {
        return uint32OrDefault(inText, static_cast<std::uint32_t>(inDefault));
    }
    template <typename Default>
    requires std::is_arithmetic_v<Default>
    static std::uint16_t toUInt16(const char* inText, Default inDefault) {
        return uint16OrDefault(inText, static_cast<std::uint16_t>(inDefault));
    }
    template <typename Default>
    requires std::is_arithmetic_v<Default>
    static double toDouble(const char* inText, Default inDefault) {
        return doubleOrDefault(inText, static_cast<double>(inDefault));
    }
    template <typename Default>
    requires std::is_arithmetic_v<Default>
    static bool toBool(const char* inText, Default inDefault) {
        return boolOrDefault(inText, static_cast<bool>(inDefault));
    }

    // Throwing forms: std::invalid_argument "Trying to convert string to <kind>: " + the text.
    static bool convertToBool(const char* inText);
    static std::int32_t convertToInt32(const char* inText);
    static std::int64_t convertToInt64(const char* inText);
    static std::uint32_t convertToUInt32(const char* inText);
    static std::uint16_t convertToUInt16(const char* inText);
    static std::uint8_t convertToByte(const std::string& inText);
    static double convertToDouble(const char* inText);
    // A legal address (oxIPv6::fromString), else "Trying to convert string to oxIPv6: " + the text.
    static oxIPv6 convertToIPv6(const std::string& inText);

    // Decimal texts without leading zeros.
    static std::string toString(std::uint32_t inValue);
    static std::string toString(std::int32_t inValue);
    static std::string toString(std::uint64_t inValue);
    static std::string toString(std::int64_t inValue);
    // Appends the decimal digits of the value, led by zeros up to inMinDigits digits (as
    // "%0Nu" writes it), without a format string to interpret.
    static void appendDecimal(std::string& ioText, std::uint64_t inValue, std::size_t inMinDigits = 1);

    // "%X" of the value: upper-case digits, no prefix; negative values as 32-bit two's
    // complement (-1 gives FFFFFFFF).
    static std::string toHexString(int inValue);
    // The same text written into a caller's buffer of at least 50 bytes, or cut to fit a
    // buffer of any size given as a std::span (NUL included); returns its length.
    static std::size_t toHexString(int inValue, char* outBuffer);
    static std::size_t toHexString(int inValue, std::span<char> outBuffer);

    // Tables pairing values with names; the last entry has a null name.
    struct ValueName {
        int value;
        const char* name;
    };
    static const char* nameOfValue(int inValue, const ValueName* inTable, const char* inDefault);
    // Throws std::out_of_range "Value (<unsigned value>) not found in map".
    static const char* nameOfValue(int inValue, const ValueName* inTable);
    // Throws std::out_of_range "Value for " + quote(name) + " not found in map".
    static int valueOfName(const char* inName, const ValueName* inTable, bool inCaseSensitive);
    static int valueOfName(const std::string& inName, const ValueName* inTable, bool inCaseSensitive);
    static int valueOfName(const char* inName, const ValueName* inTable, bool inCaseSensitive, int inDefault);

    // Compares two signed decimal integer texts by value (any length): <0, 0 or >0.
    static int compareNumberTexts(const char* inA, const char* inB);

    // ---------------------------------------------------------------- splitting
    // Fields between separators. The empty text gives no field; maxSplits 0 gives the whole
    // text as one field, a negative maxSplits splits everywhere. With backslash escapes a
    // separator right after a backslash does not split (the backslash stays).
    static std::size_t split(const std::string& inText, std::vector<std::string>& outFields, char inSep,
                             bool inBackslashEscapes = false, int inMaxSplits = -1);
    static std::vector<std::string> split(const std::string& inText, char inSep);
    // The items of a list (a header's comma-separated list, a setting's), each trimmed of
    // inBlanks (trimView); empty items are left out. Views into inList.
    static std::vector<std::string_view> listItems(std::string_view inList, char inSep, std::string_view inBlanks);
    static void splitToList(const std::string& inText, std::list<std::string>& outFields, char inSep);
    static void splitToSet(const std::string& inText, std::set<std::string>& outFields, char inSep);
    // Fields between occurrences of a separator text; the empty text gives one empty field.
    static std::size_t splitByText(const std::string& inText, std::vector<std::string>& outFields,
                                   const std::string& inSep);
    // Pieces of inSize characters, the last one shorter; the empty text gives one empty piece.
    static std::vector<std::string> splitBySize(const std::string& inText, std::size_t inSize);
    // Left and right of the separator number inOccurrence (from 0).
    static bool splitInTwo(const std::string& inText, std::string& outLeft, std::string& outRight, char inSep,
                           bool inRequireBoth, int inOccurrence);
    static std::string getField(const std::string& inText, int inIndex, char inSep);
    static std::string afterFirst(const std::string& inText, char inChar);
    // Number lists; blanks and tabs around each number are ignored. false at the first bad
    // field, keeping the values read before it.
    static bool splitToUIntSet(const std::string& inText, std::set<unsigned>& outValues, char inSep);
    static bool splitToUIntVector(const std::string& inText, std::vector<unsigned>& outValues, char inSep);
    static bool splitToIntVector(const std::string& inText, std::vector<int>& outValues, char inSep);
    // White-space separated words.
    static std::vector<std::string> splitWords(const std::string& inText);
    // Appends the text tokens of the stream lexer (default settings: blanks and tabs
    // separate, double quotes group, backslash escapes) up to the first other token;
    // returns outTokens' new size. Lexer errors (oxException) pass to the caller.
    static std::size_t tokenize(const std::string& inText, std::vector<std::string>& outTokens);

    // ---------------------------------------------------------------- joining
    static std::string join(const std::vector<std::string>& inTexts, char inSep);
    static std::string join(const std::set<std::string>& inTexts, char inSep);
    static std::string join(const std::list<std::string>& inTexts, char inSep);
    static std::string join(const std::vector<std::string>& inTexts, const std::string& inSep);
    static std::string join(const std::set<std::string>& inTexts, const std::string& inSep);
    static std::string join(const std::set<unsigned>& inValues, char inSep);
    static std::string join(const std::vector<unsigned>& inValues, char inSep);
    static std::string join(const std::vector<int>& inValues, char inSep);
    // Names of the ids the map holds, ascending by id, joined with ','.
    static std::string joinNames(const std::set<unsigned>& inIds, const std::map<unsigned, std::string>& inNames);
    // Copies of the C strings of an array that ends with a null pointer.
    static std::vector<std::string> toVector(const char* const* inArray);

    // ---------------------------------------------------------------- lists of texts
    using TextList = std::vector<std::string>;
    static TextList::const_iterator findInList(const std::string& inText, const TextList& inList,
                                               bool inCaseSensitive = false);
    static TextList::const_iterator findInList(const std::string& inText, TextList::const_iterator inFirst,
                                               TextList::const_iterator inLast, bool inCaseSensitive = false);
    // Erases every element equal to an earlier one; true when something was removed.
    static bool removeDuplicates(TextList& ioList, bool inCaseSensitive = false);
    // Every element exactly equal to inText is erased, or emptied when inErase is false.
    static void removeFromList(TextList& ioList, const std::string& inText, bool inErase);

    // ---------------------------------------------------------------- replacing
    // The first inCount occurrences from the left (negative: all); returns the same text.
    static std::string& replaceChar(std::string& ioText, char inFrom, char inTo, int inCount);
    // Exact match; a replacement is never searched again. An empty inFrom changes nothing.
    static std::string replace(const std::string& inText, const std::string& inFrom, const std::string& inTo,
                               bool inAll);
    // When matches(text, pattern, matchType): 1 replaces the prefix, 2 the suffix, 3 the
    // part (ignoring case; all occurrences with inAll), 0 and 4 the whole text.
    static std::string replaceMatch(const std::string& inText, const std::string& inPattern,
                                    const std::string& inReplacement, int inMatchType, bool inAll);
    // Every placeholder "$" + key replaced by the value, never re-replacing inserted text.
    // The in-place form returns nothing, so it cannot be mistaken for the copying form.
    static void replaceParameter(std::string& ioText, char inKey, const std::string& inValue);
    static std::string replaceParameter(const std::string& inText, char inKey, const std::string& inValue);
    // Replaces inside a buffer of room maxBlockSize (ASCII case ignored); characters that
    // would pass maxBlockSize are dropped. Returns the new length.
    static std::size_t replaceInBlock(char* ioBlock, std::size_t inBlockSize, std::size_t inMaxBlockSize,
                                      const char* inFind, std::size_t inFindLength, const char* inReplace,
                                      std::size_t inReplaceLength, bool inAll);
    // replaceInBlock on a NUL-terminated text in a buffer of inBufferSize bytes.
    static char* replaceInCString(char* ioText, const char* inFind, const char* inReplace, bool inAll,
                                  std::size_t inBufferSize);

    // ---------------------------------------------------------------- escaping
    static std::string escapeQuotes(const std::string& inText);
    static std::string unescapeQuotes(const std::string& inText);
    static std::string escapeChars(const std::string& inText, const std::string& inChars);
    static std::string unescapeOctal(const char* inText);
    // One word for a POSIX shell: the text between apostrophes, each apostrophe inside
    // written as '\''.
    static std::string shellQuote(const std::string& inText);

    // ---------------------------------------------------------------- line ends
    // Formats: 1 LF, 2 CR LF, 3 CR, 4 one blank. CR LF, a lone CR and a lone LF are each
    // one line end.
    static std::string convertLineEnds(const std::string& inText, int inFormat, bool inEnsureFinal);
    static void convertLineEnds(std::string& ioText, int inFormat, bool inEnsureFinal);

    // ---------------------------------------------------------------- names and shortening
    static std::string qualifyName(const std::string& inName, const std::string& inOrigin);
    static std::string removeTrailingDot(const std::string& inName);
    static std::string parentDomain(const std::string& inName);
    // Where the suffix starts inside [begin, end), or end when the text does not end with it.
    static const char* findDomainSuffix(const char* inBegin, const char* inEnd, const std::string& inSuffix,
                                        bool inAtLabelBoundary, bool inCaseSensitive = false);
    static std::string truncateWithSuffix(const std::string& inText, unsigned inMaxLength, const std::string& inSuffix);

    // ---------------------------------------------------------------- hex and wide characters
    // Appends, for every byte, the prefix and two hex digits (lower case unless inUpperCase).
    static void appendHex(std::string& outText, const std::uint8_t* inData, unsigned inLength,
                          const std::string& inPrefix = "", bool inUpperCase = false);
    // Reads pairs of hex digits into outBytes, which needs room for (text length + 1) / 2
    // bytes; a last lone digit gives its high nibble. outCount counts the bytes begun.
    // false at the first character that is no hex digit (white space too, unless skipped).
    static bool hexDecode(std::uint8_t* outBytes, std::uint32_t& outCount, const std::string& inText,
                          bool inSkipWhiteSpace = false);
    // Every character's byte value as "%X" (no leading zero), joined; lower case unless inUpperCase.
    static std::string hexEncode(const std::string& inText, bool inUpperCase = false);
    // The decoded bytes up to the first 0 byte as text, every unprintable one shown as '.';
    // false, outText unchanged, when a character is no hex digit.
    static bool hexToPrintable(const std::string& inHex, std::string& outText);

    // Conversions in the current locale. The text forms throw std::invalid_argument
    // "Invalid character sequence." for text the locale cannot convert; a null pointer is
    // the empty text.
    static std::wstring toWide(const char* inText);
    static std::wstring toWide(const std::string& inText);
    static std::string toMultiByte(const wchar_t* inText);
    static std::string toMultiByte(const std::wstring& inText);
    // A new[] array the caller deletes with delete[]; returns its length including the
    // terminating 0, or -1 (outText untouched) when the locale cannot convert the text.
    static long toWideBuffer(const char* inText, wchar_t*& outText);
    static long toMultiByteBuffer(const wchar_t* inText, char*& outText);

private:
    static std::uint64_t uint64OrDefault(const char* inText, std::uint64_t inDefault);
    static std::int32_t int32OrDefault(const char* inText, std::int32_t inDefault);
    static std::uint32_t uint32OrDefault(const char* inText, std::uint32_t inDefault);
    static std::uint16_t uint16OrDefault(const char* inText, std::uint16_t inDefault);
    static double doubleOrDefault(const char* inText, double inDefault);
    static bool boolOrDefault(const char* inText, bool inDefault);

    // The character as compare() sees it: a signed byte, 'a'-'z' folded to 'A'-'Z' when
    // case is ignored.
    static int foldCompareChar(char inChar, bool inCaseSensitive) noexcept {
        const int theChar = static_cast<signed char>(inChar);
        if (!inCaseSensitive && theChar >= 'a' && theChar <= 'z') return theChar - ('a' - 'A');
        return theChar;
    }
};

// The empty text, for defaults and references that need one.
static const std::string kEmptyString;
