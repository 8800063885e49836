/*
 * Checks oxCustomParser's keyword search and how a derived parser forwards to its lexer.
 * findKeyword is run over a table sorted by compareKeywords: each row is looked up in three
 * casings, and prefixes, misses, a zero count and an empty name are tried. Rows in a different
 * order are shown to be missed. A small derived parser then opens text through an oxStreamLexer,
 * reads tokens and raises a formatted error. The last tests cover a parser with no lexer and the
 * helpers that map paths against the root and base directories.
 */
#include "parser/oxCustomParser.h"

#include "messages/oxException.h"
#include "parser/oxStreamLexer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

// A value-type table as the JSON mapping keeps it: sorted by upper-cased signed bytes.
constexpr oxKeyword kTypeNames[] = {
    {"array", 6},         {"boolean", 5}, {"int", 1},       {"null", 0},   {"number", 1},
    {"object", 7},        {"real", 3},    {"s:boolean", 5}, {"s:int", 1},  {"s:string", 4},
    {"s:unsignedInt", 2}, {"str", 4},     {"string", 4},    {"struct", 7}, {"uint", 2},
};
// Derived from the array, so a row added to the table is counted without a second edit.
constexpr int kTypeNameCount = static_cast<int>(std::size(kTypeNames));

// Returns a pointer into kTypeNames, so the tests can compare the match by address.
const oxKeyword* findType(const char* inKey) { return oxCustomParser::findKeyword(inKey, kTypeNames, kTypeNameCount); }

TEST(KeywordTable, TableIsInSearchOrder) {
    // Each row must compare below the one before it, not merely not above it, so a duplicate name
    // (compare 0) fails as well as a row out of order.
    for (int i = 1; i < kTypeNameCount; ++i) {
        EXPECT_LT(oxCustomParser::compareKeywords(kTypeNames[i - 1].name, kTypeNames[i].name), 0) << kTypeNames[i].name;
    }
}

TEST(KeywordTable, EveryRowIsFoundIgnoringCase) {
    for (const oxKeyword& theRow : kTypeNames) {
        std::string theUpper = theRow.name;
        std::string theMixed = theRow.name;
        for (std::size_t i = 0; i < theUpper.size(); ++i) {
            theUpper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(theUpper[i])));
            // Only even positions are upper-cased, so "string" becomes "StRiNg"; with the
            // all-upper form this checks that case is ignored letter by letter.
            if (i % 2 == 0) theMixed[i] = theUpper[i];
        }
        for (const std::string& theKey : {std::string(theRow.name), theUpper, theMixed}) {
            // Compared by address because several rows share a value ("int" and "number" both hold
            // 1), so only the pointer proves the right row was found.
            EXPECT_EQ(findType(theKey.c_str()), &theRow) << theKey;
        }
    }
}

TEST(KeywordTable, PrefixesAndMisses) {
    ASSERT_NE(findType("str"), nullptr);
    EXPECT_STREQ(findType("str")->name, "str");
    EXPECT_STREQ(findType("STRING")->name, "string");
    // Only whole names match: a key one letter short or one letter long misses, although "str" and
    // "string" sit next to it.
    EXPECT_EQ(findType("strin"), nullptr);
    EXPECT_EQ(findType("strings"), nullptr);
    EXPECT_EQ(findType(""), nullptr);
    // "s:" begins four rows but is not a row itself.
    EXPECT_EQ(findType("s:"), nullptr);
    // With a count of zero nothing is searched, whatever the key.
    EXPECT_EQ(oxCustomParser::findKeyword("int", kTypeNames, 0), nullptr);
    constexpr oxKeyword theEmptyName[] = {{"", 9}, {"a", 1}};
    // The empty name sorts before "a", so this table is in order, and the value 9 shows the empty
    // key found that row.
    ASSERT_NE(oxCustomParser::findKeyword("", theEmptyName, 2), nullptr);
    EXPECT_EQ(oxCustomParser::findKeyword("", theEmptyName, 2)->value, 9);
}

TEST(KeywordTable, OrderIsThatOfUpperCasedSignedBytes) {
    // "_" (95) lies above every upper-case letter, so "ab" sorts before "a_b" although
    // byte order puts "a_b" first; a byte from 128 up sorts before all of ASCII.
    EXPECT_LT(oxCustomParser::compareKeywords("ab", "a_b"), 0);
    EXPECT_GT(oxCustomParser::compareKeywords("a_b", "AB"), 0);
    // After upper-casing, ':' (58) lies below 'T' (84), so "s:int" comes before "string".
    EXPECT_LT(oxCustomParser::compareKeywords("s:int", "string"), 0);
    EXPECT_LT(oxCustomParser::compareKeywords("\xC3x", "a"), 0);
    EXPECT_EQ(oxCustomParser::compareKeywords("MiXeD", "mixed"), 0);
    // A name sorts before any longer name it begins, in either argument order.
    EXPECT_LT(oxCustomParser::compareKeywords("str", "string"), 0);
    EXPECT_GT(oxCustomParser::compareKeywords("string", "str"), 0);

    // Listed in compareKeywords order: the high byte first, then "ab" before "a_b" because '_'
    // (95) is above 'B' (66).
    constexpr oxKeyword theSearchOrder[] = {{"\xC3x", 4}, {"ab", 1}, {"a_b", 2}, {"b", 3}};
    for (const oxKeyword& theRow : theSearchOrder) {
        EXPECT_EQ(oxCustomParser::findKeyword(theRow.name, theSearchOrder, 4), &theRow) << theRow.name;
    }
    // The key's case does not matter here either: "A_B" finds the "a_b" row.
    EXPECT_EQ(oxCustomParser::findKeyword("A_B", theSearchOrder, 4)->value, 2);
    // The same rows in byte order: the search misses "ab".
    constexpr oxKeyword theByteOrder[] = {{"a_b", 2}, {"ab", 1}};
    EXPECT_EQ(oxCustomParser::findKeyword("ab", theByteOrder, 2), nullptr);
}

// A parser that reads through its own lexer, as derived parsers do.
class WordParser : public oxCustomParser {
public:
    explicit WordParser(oxCustomStreamLexer* inLexer) { itsLexerPtr = inLexer; }
    // Gives the parser a chained parser so the test can see open() drop it.
    void chain() { itsChain = std::make_unique<WordParser>(nullptr); }
    bool hasChain() const { return itsChain != nullptr; }
};

TEST(CustomParser, ForwardsToItsLexer) {
    std::istringstream theInput("first second\nthird");
    oxStreamLexer theLexer;
    WordParser theParser(&theLexer);
    theParser.chain();
    theParser.open(&theInput, "words.txt");
    // Opening a new input clears the chain set just before.
    EXPECT_FALSE(theParser.hasChain());
    EXPECT_EQ(theParser.nextToken(), oxCustomStreamLexer::tokenText);
    EXPECT_STREQ(theParser.currTokenText(), "first");
    // The column after "first" read from the line start equals its length, 5.
    EXPECT_EQ(theParser.column(), 5u);
    EXPECT_EQ(theParser.nextToken(), oxCustomStreamLexer::tokenText);
    EXPECT_EQ(theParser.nextToken(), oxCustomStreamLexer::tokenText);
    EXPECT_EQ(theParser.lineNumber(), 2u);
    EXPECT_EQ(theParser.fileName(), "words.txt");
    EXPECT_EQ(theParser.nextToken(), oxCustomStreamLexer::tokenEndOfFile);
    EXPECT_EQ(theParser.previousToken(), oxCustomStreamLexer::tokenText);
    try {
        // $f, $l, $e and $t take the file name, the line, the expected '{' and the current token's
        // text, which at end of input reads "<eof>".
        theParser.raiseError(oxErr_unexpectedToken, "Error in file \"$f\" line $l. Expected \"$e\" got \"$t\" .", '{');
        FAIL() << "no error";
    } catch (const oxException& inError) {
        EXPECT_STREQ(inError.what(), "Error in file \"words.txt\" line 2. Expected \"{\" got \"<eof>\" .");
    }
}

TEST(CustomParser, WithoutLexerNothingBreaks) {
    // With a null lexer every forwarding call still returns: end of file, empty text and name, and
    // a failed open. raiseError still throws.
    WordParser theParser(nullptr);
    EXPECT_EQ(theParser.nextToken(), oxCustomStreamLexer::tokenEndOfFile);
    EXPECT_STREQ(theParser.currTokenText(), "");
    EXPECT_EQ(theParser.fileName(), "");
    EXPECT_FALSE(theParser.openFile("/nonexistent"));
    EXPECT_THROW(theParser.raiseError(oxErr_parser, "Bad", "<nul>"), oxException);
}

TEST(CustomParser, PathHelpers) {
    WordParser theParser(nullptr);
    // The root's trailing slash is dropped, as rootDirectory shows.
    theParser.setRootDirectory("/srv/Root/");
    theParser.setBaseDirectory("/conf");
    EXPECT_EQ(theParser.rootDirectory(), "/srv/Root");
    // The root is matched ignoring case ("root" against "Root"), and the base "/conf" is also
    // taken off, leaving the bare name.
    EXPECT_EQ(theParser.relativePath("/srv/root/conf/zone.db"), "zone.db");
    // Below the root but not below the base, so only the root is taken off.
    EXPECT_EQ(theParser.relativePath("/srv/Root/other/zone.db"), "/other/zone.db");
    EXPECT_EQ(theParser.relativePath("/srv/Rooted/zone.db"), "/srv/Rooted/zone.db");  // not below the root
    EXPECT_EQ(theParser.relativePath("/conference/a"), "/conference/a");
    // A relative path is joined to the root and then the base.
    EXPECT_EQ(theParser.absolutePath("zone.db"), "/srv/Root/conf/zone.db");
    // A leading slash puts the path under the root, not under the base.
    EXPECT_EQ(theParser.absolutePath("/etc/x"), "/srv/Root/etc/x");
    // A path that already begins with the root, ignoring case, is left as it is.
    EXPECT_EQ(theParser.absolutePath("/SRV/root/etc/x"), "/SRV/root/etc/x");
    WordParser theUnrooted(nullptr);
    // With no root set, both helpers return the path unchanged.
    EXPECT_EQ(theUnrooted.absolutePath("a/b"), "a/b");
    EXPECT_EQ(theUnrooted.relativePath("/a/b"), "/a/b");
}

}  // namespace
