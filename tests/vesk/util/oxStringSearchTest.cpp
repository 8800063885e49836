/*
 * Checks the comparison, search, character-class, case-conversion and trimming helpers of
 * oxStringUtils. Many helpers have both C-string and std::string overloads, and the table tests
 * call both with each case so they agree. A trailing true makes a comparison case-sensitive;
 * otherwise only ASCII letters fold. The trimView cases also confirm that the returned view points
 * into the caller's own string.
 */
#include "util/oxStringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using S = oxStringUtils;

TEST(oxStringSearch, EqualityPrefixSuffixAndContainmentFoldOnlyAsciiLetters) {
    struct Case {
        const char* text;
        const char* other;
        bool equal, starts, ends, contains;          // ignoring case
        bool equalCs, startsCs, endsCs, containsCs;  // case counted
    };
    // Bytes above 0x7F are compared as they are, so 0xE4 matches only itself and never 0xC4. An
    // empty other text is a prefix, a suffix and a part of anything, including an empty text.
    const Case kCases[] = {
        {"", "", true, true, true, true, true, true, true, true},
        {"abc", "", false, true, true, true, false, true, true, true},
        {"", "x", false, false, false, false, false, false, false, false},
        {"Host", "HOST", true, true, true, true, false, false, false, false},
        {"abc", "abcd", false, false, false, false, false, false, false, false},
        {"tns:Type", "TNS:", false, true, false, true, false, false, false, false},
        {"a.Example", "EXAMPLE", false, false, true, true, false, false, false, false},
        {"x\xe4y", "X\xc4", false, false, false, false, false, false, false, false},  // no folding above 0x7F
        {"x\xe4y", "X\xe4", false, true, false, true, false, false, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.other);
        const std::string theText(c.text), theOther(c.other);
        // Every check except the case-sensitive ones runs once with C strings and once with
        // std::string, so the overloads must agree.
        EXPECT_EQ(c.equal, S::equalString(c.text, c.other));
        EXPECT_EQ(c.equal, S::equalString(theText, theOther));
        EXPECT_EQ(c.starts, S::startsWith(c.text, c.other));
        EXPECT_EQ(c.starts, S::startsWith(theText, theOther));
        EXPECT_EQ(c.ends, S::endsWith(c.text, c.other));
        EXPECT_EQ(c.ends, S::endsWith(theText, theOther));
        EXPECT_EQ(c.contains, S::contains(c.text, c.other));
        EXPECT_EQ(c.contains, S::contains(theText, theOther));
        EXPECT_EQ(c.equalCs, S::equalString(theText, theOther, true));
        EXPECT_EQ(c.startsCs, S::startsWith(c.text, c.other, true));
        EXPECT_EQ(c.endsCs, S::endsWith(theText, theOther, true));
        EXPECT_EQ(c.containsCs, S::contains(c.text, c.other, true));
    }
}

TEST(oxStringSearch, FindReturnsFirstPositionFromStartOrMinusOne) {
    // The result is an index into the whole text; starting at 3 skips the first 'c'. With false
    // the search ignores case and finds 'C' at 2, while with true it misses.
    EXPECT_EQ(5, S::find("abcabc", "c", 3, false));
    EXPECT_EQ(2, S::find(std::string("abcabc"), std::string("C"), 0, false));
    EXPECT_EQ(-1, S::find(std::string("abcabc"), std::string("C"), 0, true));
    // A start at or past the end, an empty or null search text, a null text and a search text
    // longer than the text each give -1.
    EXPECT_EQ(-1, S::find("abc", "c", 3, false));
    EXPECT_EQ(-1, S::find("abc", "", 0, false));
    EXPECT_EQ(-1, S::find(nullptr, "a", 0, false));
    EXPECT_EQ(-1, S::find("abc", nullptr, 0, false));
    EXPECT_EQ(-1, S::find("abc", "abcd", 0, false));
    EXPECT_EQ(-1, S::find("abc", "c", 10, false));
    // This form takes explicit lengths: within 5 bytes, "ab" matches "Ab" at 1.
    EXPECT_EQ(1, S::find("xAbAb", 5, "ab", 2, 0, false));
    EXPECT_EQ(-1, S::find("xAbAb", 2, "ab", 2, 0, false));  // the length bounds the search
}

TEST(oxStringSearch, MatchTypesAlwaysIgnoreCase) {
    // The third argument picks the match: 0 anything, 1 prefix, 2 suffix, 3 a part, 4 the whole
    // text. Other values such as 5 or -1 never match, even for identical texts.
    EXPECT_TRUE(S::matches("anything", "zzz", 0));
    EXPECT_TRUE(S::matches("Foo.example", "FOO", 1));
    EXPECT_TRUE(S::matches("Foo.example", "EXAMPLE", 2));
    EXPECT_TRUE(S::matches("Foo.example", "O.E", 3));
    EXPECT_TRUE(S::matches("Foo", "fOO", 4));
    EXPECT_FALSE(S::matches("Foo", "fo", 4));
    EXPECT_FALSE(S::matches("Foo", "Foo", 5));
    EXPECT_FALSE(S::matches("Foo", "Foo", -1));
}

TEST(oxStringSearch, CharacterClasses) {
    // Empty and null texts fail the digit checks. The unreserved set is letters, digits and - . _
    // ~, and an empty text fails it too.
    EXPECT_FALSE(S::isDigits(""));
    EXPECT_FALSE(S::isDigits(nullptr));
    EXPECT_TRUE(S::isDigits("0123456789"));
    EXPECT_FALSE(S::isDigits("12a"));
    EXPECT_TRUE(S::isHexDigits("0aF9"));
    EXPECT_FALSE(S::isHexDigits("0aG9"));
    EXPECT_FALSE(S::isHexDigits(nullptr));
    EXPECT_FALSE(S::isAlpha(std::string()));
    EXPECT_TRUE(S::isAlpha(std::string("aZ")));
    EXPECT_FALSE(S::isAlpha('\xe4'));
    EXPECT_TRUE(S::isAlphaNumeric(std::string("a1")));
    EXPECT_FALSE(S::isAlphaNumeric(std::string("a-1")));
    EXPECT_TRUE(S::isUnreserved("a-b.c_d~9"));
    EXPECT_FALSE(S::isUnreserved("a b"));
    EXPECT_FALSE(S::isUnreserved("a/b"));
    EXPECT_FALSE(S::isUnreserved(""));
    // High bytes go to the C library's classes as unsigned values.
    EXPECT_TRUE(S::isPrintable(""));
    EXPECT_TRUE(S::isPrintable("a b~"));
    EXPECT_FALSE(S::isPrintable("a\tb"));
    EXPECT_FALSE(S::isPrintable("\xff"));
    // 0xA0 counts as neither white space nor a control, 0xFF is no control, and DEL 0x7F is a
    // control.
    EXPECT_TRUE(S::hasNoWhiteSpace("a\xa0z"));
    EXPECT_FALSE(S::hasNoWhiteSpace("a\nb"));
    EXPECT_TRUE(S::hasNoControlChars("a\xff"));
    EXPECT_FALSE(S::hasNoControlChars("a\x7f"));
}

TEST(oxStringSearch, CaseConversionTouchesAsciiLettersOnly) {
    // Only a-z and A-Z change; the high bytes 0xE4 and 0xC4 pass through unchanged.
    EXPECT_EQ("ABC\xe4[1]", S::toUpper(std::string("aBc\xe4[1]")));
    EXPECT_EQ("abc\xc4[1]", S::toLower(std::string("aBC\xc4[1]")));
    EXPECT_EQ('\xe4', S::toUpper('\xe4'));
    EXPECT_EQ('\xc4', S::toLower('\xc4'));
    EXPECT_EQ('A', S::toUpper('a'));
    EXPECT_EQ('_', S::toLower('_'));
    // The first character is upper-cased and the rest lower-cased; a high first byte stays as it
    // is.
    EXPECT_EQ("Hello world", S::capitalize("hELLO wORLD"));
    EXPECT_EQ("", S::capitalize(""));
    EXPECT_EQ("\xe4x", S::capitalize("\xe4X"));
}

TEST(oxStringSearch, TrimmingCharactersAndWhiteSpace) {
    std::string theText = "xxaxx";
    // The forms that take a character modify the string in place and return it; a text made only
    // of that character becomes empty.
    EXPECT_EQ("a", S::trim(theText, 'x'));
    EXPECT_EQ("a", theText);
    theText = "xxx";
    EXPECT_EQ("", S::trim(theText, 'x'));
    theText = "xxaxx";
    EXPECT_EQ("axx", S::trimLeft(theText, 'x'));
    theText = "xxaxx";
    EXPECT_EQ("xxa", S::trimRight(theText, 'x'));
    const std::string theSpaced = " \ta b \n";
    // Without a character, trimming removes white space such as TAB and LF.
    EXPECT_EQ("a b", S::trim(theSpaced));
    EXPECT_EQ("a b \n", S::trimLeft(theSpaced));
    EXPECT_EQ(" \ta b", S::trimRight(theSpaced));
    EXPECT_EQ("", S::trim(std::string(" \r\n")));
    EXPECT_EQ("\xa0x", S::trim(std::string("\xa0x ")));  // a high byte is no white space
}

// Each caller names its blanks: HTTP lists blanks and TABs, settings all white space,
// address ranges blanks alone.
TEST(oxStringSearch, TrimmingAViewOfTheBlanksACallerNames) {
    struct Case {
        std::string text;
        std::string_view blanks;
        std::string trimmed;
    };
    // Each case pairs a text with its blank set; an empty set trims nothing.
    const Case kCases[] = {
        {" \t a b\t ", S::kBlanks, "a b"},
        {" \ta\n", S::kBlanks, "a\n"},  // a line end is no optional white space
        {"\t\n x y\r\v\f ", S::kWhiteSpace, "x y"},
        {" a\t ", " ", "a\t"},  // blanks alone: a TAB stays
        {"\ta ", " ", "\ta"},
        {"\xa0x ", S::kWhiteSpace, "\xa0x"},  // a high byte is no white space
        {" \t ", S::kBlanks, ""},
        {"", S::kBlanks, ""},
        {"a", S::kBlanks, "a"},
        {" a ", "", " a "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        // The view points into c.text, so c.text must outlive it; the checks below confirm the
        // view lies within the string's storage.
        const std::string_view theView = S::trimView(c.text, c.blanks);
        EXPECT_EQ(c.trimmed, theView);
        // Empty views are skipped, because an empty view's data pointer says nothing about its
        // position.
        if (!theView.empty()) {
            EXPECT_GE(theView.data(), c.text.data());
            EXPECT_LE(theView.data() + theView.size(), c.text.data() + c.text.size());
        }
    }
    // The named sets are what trim() and HTTP's optional white space mean.
    for (int theChar = 0; theChar < 256; ++theChar) {
        const std::string theText(1, static_cast<char>(theChar));
        EXPECT_EQ(S::trim(theText).empty(), S::trimView(theText, S::kWhiteSpace).empty()) << theChar;
        EXPECT_EQ(theChar == ' ' || theChar == '\t', S::trimView(theText, S::kBlanks).empty()) << theChar;
    }
}

TEST(oxStringSearch, QuotesBracesAndPrintableCopies) {
    // A text counts as quoted only when it has at least two characters and starts and ends with
    // the same quote, single or double.
    EXPECT_FALSE(S::isQuoted("\""));
    EXPECT_FALSE(S::isQuoted("'a\""));
    EXPECT_TRUE(S::isQuoted("\"\""));
    EXPECT_TRUE(S::isQuoted("'a'"));
    // Quotes are removed only when they match. quote() leaves an already quoted text alone and
    // otherwise adds double quotes.
    EXPECT_EQ("a", S::removeQuotes("'a'"));
    EXPECT_EQ("'a\"", S::removeQuotes("'a\""));
    EXPECT_EQ("'a'", S::quote("'a'"));
    EXPECT_EQ("\"a\"", S::quote("a"));
    EXPECT_EQ("\"\"", S::quote(""));
    // Braces are removed only as a pair; a lone "{" is not braced.
    EXPECT_EQ("x", S::removeBraces("{x}"));
    EXPECT_EQ("{x", S::removeBraces("{x"));
    EXPECT_FALSE(S::isBraced("{"));
    // The default form turns TAB, other controls and any high byte into '.'. The log-line form
    // keeps the well-formed UTF-8 pair C3 A9.
    EXPECT_EQ("a.b..", S::makePrintable("a\tb\x01\xff"));
    // The explicit length 9 keeps the embedded NUL, which is replaced like any other control.
    EXPECT_EQ("a.b...\xc3\xa9.", S::makePrintable(std::string_view("a\tb\r\n\0\xc3\xa9\x7f", 9), S::kLogLine));
    EXPECT_TRUE(S::hasControlBytes("a\x1b"));
    EXPECT_FALSE(S::hasControlBytes("plain \xc3\xa9"));
}

}  // namespace
