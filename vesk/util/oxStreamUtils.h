#pragma once
// Small readers over a std::istream for the line- and keyword-shaped output of scripts
// and programs: lines with any of the usual line ends, keywords at the start of a line,
// numbers and words after them, and blank-separated tokens that may be quoted.

#include <cstdint>
#include <istream>
#include <string>

namespace oxStreamUtils {

// Characters skipped in search of a separator or the end of a line.
inline constexpr std::streamsize kSkipLimit = 1024;

// One line without its end (CR, LF, CR LF or LF CR) into out; at most inMaxChars
// characters (a negative maximum: no limit). False when the stream ends before a line
// end, so an unended last line is not returned.
bool readLine(std::istream& ioStream, std::string& outLine, int inMaxChars);

// Consumes the word's characters while they match the stream's (ASCII case folded
// unless inCaseSensitive); a mismatching character stays unread and gives false.
bool matchWord(std::istream& ioStream, const char* inWord, bool inCaseSensitive);

// Moves to the first line that starts (after white space) with the keyword, ignoring
// case, and consumes the keyword. False when the stream ends first.
bool findLine(std::istream& ioStream, const char* inKeyword);

// findLine, then the separator, then one word; true when the stream is still good.
bool readKeywordString(std::istream& ioStream, const char* inKeyword, char inSeparator, std::string& outValue);

// Moves past the next separator (at most kSkipLimit characters) and white space.
void skipToValue(std::istream& ioStream, char inSeparator);

// findLine, then the separator, then a decimal or hexadecimal integer.
template <typename Integer>
bool readKeywordNumber(std::istream& ioStream, const char* inKeyword, char inSeparator, Integer& outValue, bool inHex);

// One token: white space skipped, then characters up to a blank or tab outside double
// quotes (quotes stay in the token). False only when the stream ends inside quotes.
bool readToken(std::istream& ioStream, std::string& outToken);

// Manipulators: clear the base field and set decimal or hexadecimal.
std::ios_base& setDecimal(std::ios_base& ioStream);
std::ios_base& setHexadecimal(std::ios_base& ioStream);

template <typename Integer>
bool readKeywordNumber(std::istream& ioStream, const char* inKeyword, char inSeparator, Integer& outValue, bool inHex) {
    if (!findLine(ioStream, inKeyword)) return false;
    skipToValue(ioStream, inSeparator);
    if (inHex) {
        ioStream >> setHexadecimal;
    } else {
        ioStream >> setDecimal;
    }
    ioStream >> outValue;
    return ioStream.good();
}

}  // namespace oxStreamUtils
