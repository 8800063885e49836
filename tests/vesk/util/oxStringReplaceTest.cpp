/*
 * Checks the replace, escape, line-end and domain-name helpers of oxStringUtils by comparing exact
 * results for literal inputs. A fixture built on oxtest::AssertCaptureTest collects the assertion
 * reports raised during a test in itsReports. This lets a test confirm that a bad argument was
 * reported, by the text of the failed check, while the call still returns a defined result. The
 * cases cover replacement counts, replacements that are never searched again, fixed-size buffers
 * and case folding.
 */
#include "util/oxStringUtils.h"

#include "oxAssertCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using S = oxStringUtils;

// Collects assertion reports for the duration of a test.
class oxStringReplaceChecks : public oxtest::AssertCaptureTest {
protected:
    // A report counts only if a line holds the check text in quotes after "Offending command: ",
    // so the argument must match the checked expression character for character.
    bool reported(const std::string& inCheck) const {
        for (const std::string& theLine : itsReports) {
            if (theLine.find("Offending command: \"" + inCheck + "\"") != std::string::npos) return true;
        }
        return false;
    }
};

TEST(oxStringReplace, CharactersFromTheLeft) {
    struct Case {
        int count;
        const char* result;
    };
    // count is how many matches from the left get replaced: 1 takes only the first dot, 0 none,
    // and a negative count or one larger than the number of matches takes all. The string is
    // changed in place and also returned.
    for (const Case& c : {Case{1, "a-b.c"}, Case{-1, "a-b-c"}, Case{0, "a.b.c"}, Case{5, "a-b-c"}}) {
        std::string theText = "a.b.c";
        EXPECT_EQ(c.result, S::replaceChar(theText, '.', '-', c.count));
        EXPECT_EQ(c.result, theText);
    }
}

TEST(oxStringReplace, ReplacementsAreNeverSearchedAgain) {
    // The scan resumes after each inserted replacement, so turning each "a" into "aa" gives six
    // a's rather than looping forever. With false, only the first match is replaced.
    EXPECT_EQ("aaaaaa", S::replace("aaa", "a", "aa", true));
    EXPECT_EQ("aaaa", S::replace("aaa", "a", "aa", false));
    EXPECT_EQ("xbxb", S::replace("abab", "a", "x", true));
    EXPECT_EQ("Ab", S::replace("Ab", "a", "x", true));  // exact match only
    EXPECT_EQ("", S::replace("", "a", "x", true));

    std::string theText = "Error: $n";
    // A placeholder is '$' followed by the named character. The inserted value is not scanned
    // again, so the "$n" inside "x$ny" survives.
    S::replaceParameter(theText, 'n', "x$ny");
    EXPECT_EQ("Error: x$ny", theText);
    // Every "$a" is replaced; the "$b" that the value brings in and the existing "$b" are both
    // left alone, since only 'a' is named.
    EXPECT_EQ("$b-$b and $b", S::replaceParameter(std::string("$a-$b and $a"), 'a', "$b"));
    EXPECT_EQ("$a$a", S::replaceParameter(std::string("$a$a"), 'a', "$a"));
    EXPECT_EQ("[$aa]", S::replaceParameter(std::string("[$a]"), 'a', "$aa"));
    EXPECT_EQ("no placeholder", S::replaceParameter(std::string("no placeholder"), 'n', "v"));
    EXPECT_EQ("", S::replaceParameter(std::string(), 'n', "v"));
    // A lone '$' at the end has no name character after it and stays.
    EXPECT_EQ("$", S::replaceParameter(std::string("$"), 'n', "v"));
}

TEST_F(oxStringReplaceChecks, EmptySearchTextChangesNothingAndIsReported) {
    // The call returns the input unchanged and records the failed non-empty check.
    EXPECT_EQ("abc", S::replace("abc", "", "x", true));
    EXPECT_TRUE(reported("!inFrom.empty()"));
}

TEST(oxStringReplace, MatchedPrefixSuffixOrPart) {
    // The fourth argument picks the kind of match, which ignores case: 1 prefix, 2 suffix, and 3 a
    // part anywhere, where the fifth argument replaces every match. With 0 the whole text is
    // replaced even without a match; with 4 the whole text is replaced only when it equals the
    // search text.
    EXPECT_EQ("bar.example", S::replaceMatch("Foo.example", "foo", "bar", 1, false));
    EXPECT_EQ("Foo.org", S::replaceMatch("Foo.example", "EXAMPLE", "org", 2, false));
    EXPECT_EQ("F00.example", S::replaceMatch("Foo.example", "o", "0", 3, true));
    // With false only the first 'o' changes, and 'O' still matches it.
    EXPECT_EQ("F0o.example", S::replaceMatch("Foo.example", "O", "0", 3, false));
    EXPECT_EQ("Foooo.example", S::replaceMatch("Foo.example", "o", "oo", 3, true));
    EXPECT_EQ("new", S::replaceMatch("Foo.example", "x", "new", 0, false));
    EXPECT_EQ("new", S::replaceMatch("Foo.example", "FOO.EXAMPLE", "new", 4, false));
    // With no match, an empty search text or an unknown kind such as 7, the text comes back
    // unchanged.
    EXPECT_EQ("Foo.example", S::replaceMatch("Foo.example", "bar", "x", 1, false));
    EXPECT_EQ("Foo.example", S::replaceMatch("Foo.example", "", "x", 3, true));
    EXPECT_EQ("Foo.example", S::replaceMatch("Foo.example", "Foo", "x", 7, true));
    EXPECT_EQ("/new/b", S::replaceMatch("/old/b", "/OLD", "/new", 1, false));
}

TEST(oxStringReplace, InsideABufferKeepsToItsRoom) {
    char theSmall[6] = "abc";
    // The last argument is the buffer size including the terminator. Six bytes hold five
    // characters, so "a1234c" is cut to "a1234".
    EXPECT_STREQ("a1234", S::replaceInCString(theSmall, "b", "1234", false, sizeof theSmall));
    char theLarge[8] = "abc";
    EXPECT_STREQ("a1234c", S::replaceInCString(theLarge, "b", "1234", false, sizeof theLarge));
    char theAll[16] = "xAyaz";
    // The case-insensitive search finds both 'A' and 'a'.
    EXPECT_STREQ("x--y--z", S::replaceInCString(theAll, "a", "--", true, sizeof theAll));
    char theShrunk[16] = "aXXbXXc";
    // "xx" matches "XX", and the text shrinks as each two-byte match becomes one byte.
    EXPECT_STREQ("a-b-c", S::replaceInCString(theShrunk, "xx", "-", true, sizeof theShrunk));
    char theNoRecursion[16] = "aa";
    EXPECT_STREQ("aaaa", S::replaceInCString(theNoRecursion, "a", "aa", true, sizeof theNoRecursion));
    char theFull[5] = "abab";  // room for 4: the tail is cut, the second b falls off
    EXPECT_STREQ("axxa", S::replaceInCString(theFull, "b", "xx", true, sizeof theFull));

    char theBlock[8] = {'a', 'b', 'c', 'b', '-', '-', '-', '-'};
    // replaceInBlock works on a length, not a terminator. Removing the first 'B' (matching 'b')
    // from the 4 bytes "abcb" leaves "acb" and returns the new length 3.
    EXPECT_EQ(4u, S::replaceInBlock(theBlock, 4, 8, "B", 1, "", 0, false) + 1);
    EXPECT_EQ(0, std::memcmp(theBlock, "acb", 3));
    // An empty search text changes nothing and returns the length as given.
    EXPECT_EQ(3u, S::replaceInBlock(theBlock, 3, 8, "", 0, "x", 1, true));
}

TEST_F(oxStringReplaceChecks, BlockChecksAreReportedAndNothingIsWrittenOutside) {
    char theBlock[4] = {'a', 'b', 'c', 'd'};
    // A size beyond the room is clamped to it.
    EXPECT_EQ(4u, S::replaceInBlock(theBlock, 9, 4, "d", 1, "xy", 2, true));
    EXPECT_TRUE(reported("blockSize <= maxBlockSize"));
    // Clamped to 4 bytes, 'd' is replaced by "xy", but only the 'x' fits in the room, so the block
    // ends as "abcx".
    EXPECT_EQ(0, std::memcmp(theBlock, "abcx", 4));
    // A null block returns the given size, 3, and records the pointer check.
    EXPECT_EQ(3u, S::replaceInBlock(nullptr, 3, 4, "a", 1, "b", 1, true));
    EXPECT_TRUE(reported("blockPtr && findPtr && replacePtr"));
}

TEST(oxStringEscape, QuotesAndCharacters) {
    // A backslash goes before each double quote that has none yet; the second quote in the input
    // already has its backslash and gets no second one.
    EXPECT_EQ("a\\\"b\\\"c", S::escapeQuotes("a\"b\\\"c"));
    EXPECT_EQ("\\\"", S::escapeQuotes("\""));
    // Only a backslash before a double quote is removed; other pairs such as \n and a trailing
    // backslash are copied unchanged.
    EXPECT_EQ("a\"b", S::unescapeQuotes("a\\\"b"));
    EXPECT_EQ("a\\nb", S::unescapeQuotes("a\\nb"));
    EXPECT_EQ("a\\", S::unescapeQuotes("a\\"));
    EXPECT_EQ("\\\\\"", S::unescapeQuotes("\\\\\""));
    // The third backslash follows a copied backslash, so it starts no pair.
    EXPECT_EQ("\\\\\\\"", S::unescapeQuotes("\\\\\\\""));
    // Each character from the set gets a backslash before it; an empty set changes nothing.
    EXPECT_EQ("a\\.b\\*", S::escapeChars("a.b*", ".*"));
    EXPECT_EQ("ab", S::escapeChars("ab", ""));
}

TEST_F(oxStringReplaceChecks, OctalEscapes) {
    // Up to three octal digits after a backslash make one byte (\101 is 'A'). A backslash before
    // any other character, or at the end, is kept, and a digit 8 ends the number.
    EXPECT_EQ("AAB", S::unescapeOctal("A\\101B"));
    EXPECT_EQ(std::string(1, '\7'), S::unescapeOctal("\\7"));
    EXPECT_EQ("\\q", S::unescapeOctal("\\q"));
    EXPECT_EQ("x\\", S::unescapeOctal("x\\"));
    EXPECT_EQ(std::string("\0"
                          "8",
                          2),
              S::unescapeOctal("\\08"));
    EXPECT_EQ(
        "\x0a"
        "1",
        S::unescapeOctal("\\0121"));  // at most three digits
    // Every escape so far fits in a byte, so no report has been raised before the out-of-range
    // \400 below.
    EXPECT_TRUE(itsReports.empty());
    EXPECT_EQ(std::string(1, '\0'), S::unescapeOctal("\\400"));  // low 8 bits of 256
    EXPECT_TRUE(reported("ch < 0xFF"));
}

TEST(oxStringEscape, ShellQuotingMakesOneLiteralWord) {
    // The text is wrapped in single quotes, and each single quote inside becomes ', backslash, ',
    // ' (close, escaped quote, reopen). Everything else, including $, backticks, double quotes and
    // backslashes, stays literal inside the quotes.
    EXPECT_EQ("''", S::shellQuote(""));
    EXPECT_EQ("'abc'", S::shellQuote("abc"));
    EXPECT_EQ("'it'\\''s'", S::shellQuote("it's"));
    EXPECT_EQ("''\\'''\\'''", S::shellQuote("''"));
    EXPECT_EQ("'$(rm -rf /); `x` \"y\" \\z'", S::shellQuote("$(rm -rf /); `x` \"y\" \\z"));
}

TEST(oxStringLineEnds, EveryLineEndBecomesTheFormatsOne) {
    const std::string theMixed = "a\r\nb\nc\r";
    // Format 1 ends lines with LF, 2 with CR LF, 3 with CR and 4 with a blank. CR LF, a lone LF
    // and a lone CR each count as one line end, so "\n\r" holds two ends.
    EXPECT_EQ("a\nb\nc\n", S::convertLineEnds(theMixed, 1, false));
    EXPECT_EQ("a\r\nb\r\nc\r\n", S::convertLineEnds(theMixed, 2, false));
    EXPECT_EQ("a\rb\rc\r", S::convertLineEnds(theMixed, 3, false));
    EXPECT_EQ("a b c ", S::convertLineEnds(theMixed, 4, false));
    EXPECT_EQ("\n\n", S::convertLineEnds(std::string("\n\r"), 1, false));
    // The last argument adds a final line end when the text has none.
    EXPECT_EQ("x ", S::convertLineEnds(std::string("x"), 4, true));
    EXPECT_EQ("x ", S::convertLineEnds(std::string("x "), 4, true));  // already ends with it
    EXPECT_EQ("x\r\n", S::convertLineEnds(std::string("x\n"), 2, true));

    std::string theText = "a\r\nb";
    // The in-place form rewrites the string itself, here turning CR LF into LF and adding the
    // final LF.
    S::convertLineEnds(theText, 1, true);
    EXPECT_EQ("a\nb\n", theText);
    theText = "x ";
    S::convertLineEnds(theText, 4, true);  // in place: only a CR or LF counts as a final end
    EXPECT_EQ("x  ", theText);
    theText = "x\r";
    S::convertLineEnds(theText, 2, true);
    EXPECT_EQ("x\r\n", theText);
}

TEST_F(oxStringReplaceChecks, UnknownLineEndFormatIsReported) {
    // The unknown format 9 records the range check, and the line ends are dropped: "a\nb" becomes
    // "ab".
    EXPECT_EQ("ab", S::convertLineEnds(std::string("a\nb"), 9, false));
    EXPECT_TRUE(reported("inFormat > 0 && inFormat < 5"));
}

TEST(oxStringNames, QualifyingAndShorteningNames) {
    // The zone is appended to a name without a trailing dot. "@" or an empty name stands for the
    // zone itself, and a name ending in a dot is kept as it is.
    EXPECT_EQ("a.b.c.", S::qualifyName("a", "b.c."));
    EXPECT_EQ("b.c.", S::qualifyName("@", "b.c."));
    EXPECT_EQ("b.c.", S::qualifyName("", "b.c."));
    EXPECT_EQ("a.", S::qualifyName("a.", "b.c."));
    // Only one trailing dot is removed.
    EXPECT_EQ("a.b", S::removeTrailingDot("a.b."));
    EXPECT_EQ("a.b.", S::removeTrailingDot("a.b.."));
    EXPECT_EQ("a.b", S::removeTrailingDot("a.b"));
    // The first label is dropped; a single label gives an empty text, and a trailing dot is kept.
    EXPECT_EQ("b.c", S::parentDomain("a.b.c"));
    EXPECT_EQ("", S::parentDomain("a"));
    EXPECT_EQ("b.", S::parentDomain("a.b."));
    // The result never exceeds the limit: with 8 it is five characters plus "...". A limit no
    // larger than the suffix gives an empty text, and a text within the limit is unchanged.
    EXPECT_EQ("Hello...", S::truncateWithSuffix("Hello world", 8, "..."));
    EXPECT_EQ("", S::truncateWithSuffix("Hello world", 3, "..."));
    EXPECT_EQ("Hello world", S::truncateWithSuffix("Hello world", 11, "..."));
    EXPECT_EQ("H", S::truncateWithSuffix("Hello world", 1, ""));
}

TEST(oxStringNames, DomainSuffixAtALabelBoundary) {
    // The lambda turns the returned pointer into an offset; an offset equal to the text length
    // means the suffix was not found.
    const auto theFind = [](const std::string& inText, const std::string& inSuffix, bool inBoundary,
                            bool inCaseSensitive) {
        const char* theResult =
            S::findDomainSuffix(inText.data(), inText.data() + inText.size(), inSuffix, inBoundary, inCaseSensitive);
        return static_cast<long>(theResult - inText.data());
    };
    // With the boundary flag, the suffix must start the text or follow a separator.
    // "hostzone.test" has none, so the end offset 13 comes back.
    EXPECT_EQ(4, theFind("host.zone.test", "zone.test", true, false));
    EXPECT_EQ(13, theFind("hostzone.test", "zone.test", true, false));  // end
    EXPECT_EQ(4, theFind("hostzone.test", "zone.test", false, false));
    // A TAB counts as a boundary, giving offset 5.
    EXPECT_EQ(5, theFind("host\tzone.test", "zone.test", true, false));
    EXPECT_EQ(0, theFind("zone.test", "zone.test", true, false));
    // Ignoring case, "ZONE.test" matches at 5; the case-sensitive search misses and returns the
    // end, 14.
    EXPECT_EQ(5, theFind("host.ZONE.test", "zone.test", false, false));
    EXPECT_EQ(14, theFind("host.ZONE.test", "zone.test", false, true));
    // A suffix that starts with a dot matches at the dot itself, offset 4.
    EXPECT_EQ(4, theFind("host.zone.test", ".zone.test", true, false));
    EXPECT_EQ(4, theFind("test", "zone.test", true, false));  // shorter than the suffix: end
}

}  // namespace
