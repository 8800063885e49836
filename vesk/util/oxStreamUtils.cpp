/*
 * Reads simple line- and keyword-shaped text from a std::istream, one character or word at a time.
 * findLine leaves the stream just after a keyword at the start of a line. skipToValue then moves
 * past the separator, and readKeywordString or the header's readKeywordNumber extract the value,
 * so these steps must run in that order. readLine accepts CR, LF and mixed pairs as line ends, and
 * readToken reads blank-separated tokens that may be quoted.
 */
#include "util/oxStreamUtils.h"

#include "util/oxStringUtils.h"

namespace {

bool isLineEnd(int inChar) { return inChar == '\r' || inChar == '\n'; }

}  // namespace

namespace oxStreamUtils {

bool readLine(std::istream& ioStream, std::string& outLine, int inMaxChars) {
    outLine.clear();
    // A get at the end of the stream fails good(), so nothing is returned when no character is
    // left.
    int theChar = ioStream.get();
    if (!ioStream.good()) return false;
    if (inMaxChars != 0 && !isLineEnd(theChar)) {
        for (;;) {
            outLine.push_back(static_cast<char>(theChar));
            // When the limit is reached, the line end is not read; the rest of the line comes back
            // on the next call. For "ab\r\n" with no limit: 'a' and 'b' are stored, '\r' breaks,
            // and the peeked '\n' differs from it, so it is consumed too.
            if (inMaxChars > 0 && outLine.size() >= static_cast<std::size_t>(inMaxChars)) return true;
            theChar = ioStream.get();
            if (!ioStream.good()) return false;
            if (isLineEnd(theChar)) break;
        }
    }
    if (isLineEnd(theChar)) {
        // CR LF and LF CR end one line; CR CR and LF LF end two.
        const int theNext = ioStream.peek();
        if (isLineEnd(theNext) && theNext != theChar) ioStream.get();
    }
    return true;
}

bool matchWord(std::istream& ioStream, const char* inWord, bool inCaseSensitive) {
    for (const char* theWord = inWord; *theWord != '\0'; ++theWord) {
        const int theNext = ioStream.peek();
        if (theNext == std::char_traits<char>::eof()) return false;
        char theExpected = *theWord;
        char theFound = static_cast<char>(theNext);
        if (!inCaseSensitive) {
            theExpected = oxStringUtils::toUpper(theExpected);
            theFound = oxStringUtils::toUpper(theFound);
        }
        if (theFound != theExpected) return false;
        // Matched characters are consumed even when a later one fails: "WORX" against "WORD"
        // consumes W, O and R and leaves X.
        ioStream.get();
    }
    return ioStream.good();
}

bool findLine(std::istream& ioStream, const char* inKeyword) {
    for (;;) {
        // Skipping white space also skips blank lines and the indentation before the keyword.
        ioStream >> std::ws;
        if (!ioStream.good()) return false;
        if (matchWord(ioStream, inKeyword, false)) return true;
        if (!ioStream.good()) return false;
        // At most kSkipLimit characters are dropped, so a longer line is searched again from the
        // middle.
        ioStream.ignore(kSkipLimit, '\n');
        if (!ioStream.good()) return false;
    }
}

void skipToValue(std::istream& ioStream, char inSeparator) {
    // to_int_type keeps a separator with its high bit set from being sign-extended into a value
    // that could be taken for EOF.
    ioStream.ignore(kSkipLimit, std::char_traits<char>::to_int_type(inSeparator));
    ioStream >> std::ws;
}

bool readKeywordString(std::istream& ioStream, const char* inKeyword, char inSeparator, std::string& outValue) {
    if (!findLine(ioStream, inKeyword)) return false;
    skipToValue(ioStream, inSeparator);
    ioStream >> outValue;
    return ioStream.good();
}

bool readToken(std::istream& ioStream, std::string& outToken) {
    outToken.clear();
    ioStream >> std::ws;
    bool theQuoted = false;
    for (;;) {
        const int theChar = ioStream.get();
        // The end outside quotes is success, even with an empty token.
        if (theChar == std::char_traits<char>::eof()) return !theQuoted;
        // Only blank and tab end a token, so after "x\ny" the token is "x\ny". For "a b" c (with
        // its quotes), the blank inside the quotes is kept and the token stops before c.
        if (!theQuoted && (theChar == ' ' || theChar == '\t')) return true;
        if (theChar == '"') theQuoted = !theQuoted;
        outToken.push_back(static_cast<char>(theChar));
    }
}

std::ios_base& setDecimal(std::ios_base& ioStream) {
    ioStream.setf(std::ios_base::dec, std::ios_base::basefield);
    return ioStream;
}

std::ios_base& setHexadecimal(std::ios_base& ioStream) {
    ioStream.setf(std::ios_base::hex, std::ios_base::basefield);
    return ioStream;
}

}  // namespace oxStreamUtils
