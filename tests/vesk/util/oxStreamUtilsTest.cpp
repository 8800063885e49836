/*
 * Tests oxStreamUtils reading helpers on in-memory string streams: line reading with mixed line
 * ends and a length limit, word matching, keyword lookups, quoted tokens and base manipulators.
 * readAllLines calls readLine until it returns false, so each table row shows every line readLine
 * yields and where it stops.
 */
#include "util/oxStreamUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Passes inMaxChars straight to readLine; -1 is what tests pass when they set no maximum.
std::vector<std::string> readAllLines(const std::string& inText, int inMaxChars = -1) {
    std::istringstream theStream(inText);
    std::vector<std::string> theLines;
    std::string theLine;
    while (oxStreamUtils::readLine(theStream, theLine, inMaxChars)) theLines.push_back(theLine);
    return theLines;
}

using Lines = std::vector<std::string>;

TEST(StreamUtilsReadLine, LineEndsAndUnendedLastLine) {
    struct Case {
        const char* text;
        Lines expected;
    };
    // LF, CR LF, LF CR and CR each end one line, but a pair of the same character ends two.
    const Case kCases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\rb\n\r", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        // CR CR and LF LF end two lines, the second one empty.
        {"a\r\rb\n\nc\n", {"a", "", "b", "", "c"}},
        // The last line without an end is not returned.
        {"a\nlast", {"a"}},
        {"", {}},
        {"\n", {""}},
        {"x=1\r\ny=2", {"x=1"}},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(readAllLines(theCase.text), theCase.expected) << testing::PrintToString(theCase.text);
    }
}

TEST(StreamUtilsReadLine, MaximumSplitsLongLines) {
    // A maximum of 2 splits "abcde" into "ab", "cd" and "e".
    EXPECT_EQ(readAllLines("abcde\n", 2), (Lines{"ab", "cd", "e"}));
    // A maximum of 0 takes nothing but still consumes one character.
    std::istringstream theStream("\nab\n");
    std::string theLine = "old";
    EXPECT_TRUE(oxStreamUtils::readLine(theStream, theLine, 0));
    EXPECT_EQ(theLine, "");
}

// On a mismatch the stream stops at the first differing character: "KeyWord" against "KeyX" leaves
// 'W' unread.
TEST(StreamUtilsWords, MatchWordLeavesTheMismatchUnread) {
    std::istringstream theStream("KeyWord rest");
    EXPECT_FALSE(oxStreamUtils::matchWord(theStream, "KeyX", true));
    EXPECT_EQ(theStream.peek(), 'W');
    std::istringstream theOther("keyword rest");
    // A case-insensitive match consumes the word and leaves the following blank.
    EXPECT_TRUE(oxStreamUtils::matchWord(theOther, "KEYWORD", false));
    EXPECT_EQ(theOther.peek(), ' ');
    std::istringstream theCased("keyword");
    EXPECT_FALSE(oxStreamUtils::matchWord(theCased, "KEYWORD", true));
}

TEST(StreamUtilsWords, KeywordValuesFromLaterLines) {
    // Each lookup skips lines until one starts with the keyword, ignoring case and leading blanks,
    // and the next lookup continues from there.
    std::istringstream theStream("# header\n  Version: 2.5\nsize = 0x1F\nName: alpha beta\n");
    std::string theText;
    EXPECT_TRUE(oxStreamUtils::readKeywordString(theStream, "version", ':', theText));
    EXPECT_EQ(theText, "2.5");
    uint32_t theNumber = 0;
    // true reads the value as hexadecimal, so "0x1F" gives 31.
    EXPECT_TRUE(oxStreamUtils::readKeywordNumber(theStream, "SIZE", '=', theNumber, true));
    EXPECT_EQ(theNumber, 0x1Fu);
    EXPECT_TRUE(oxStreamUtils::readKeywordString(theStream, "name", ':', theText));
    // Only the first word of the value is taken.
    EXPECT_EQ(theText, "alpha");
    EXPECT_FALSE(oxStreamUtils::readKeywordString(theStream, "missing", ':', theText));

    std::istringstream theDecimal("count: 42 more\n");
    int theCount = 0;
    EXPECT_TRUE(oxStreamUtils::readKeywordNumber(theDecimal, "count", ':', theCount, false));
    EXPECT_EQ(theCount, 42);
}

TEST(StreamUtilsTokens, QuotesKeepBlanksAndLineEndsDoNotSplit) {
    // A quoted token keeps its quotes and inner blank, while a newline does not split
    // "four\nfive". The loop ends on the empty token at the end of input.
    std::istringstream theStream("  one \"two three\"\tfour\nfive");
    std::string theToken;
    std::vector<std::string> theTokens;
    while (oxStreamUtils::readToken(theStream, theToken) && !theToken.empty()) theTokens.push_back(theToken);
    EXPECT_EQ(theTokens, (Lines{"one", "\"two three\"", "four\nfive"}));

    std::istringstream theOpen("\"never closed");
    // An unclosed quote makes readToken fail.
    EXPECT_FALSE(oxStreamUtils::readToken(theOpen, theToken));
}

TEST(StreamUtilsTokens, BaseManipulators) {
    std::istringstream theStream("ff 10");
    int theHex = 0;
    int theDec = 0;
    // setHexadecimal reads "ff" as 255, and setDecimal switches back for "10".
    theStream >> oxStreamUtils::setHexadecimal >> theHex >> oxStreamUtils::setDecimal >> theDec;
    EXPECT_EQ(theHex, 255);
    EXPECT_EQ(theDec, 10);
}

}  // namespace
