/*
 * Checks the splitting, joining and list helpers of oxStringUtils against tables of inputs and
 * expected results. Most cases seed the output container with a "stale" entry first, so each check
 * also shows whether a call replaces or appends to what the caller passes in. Splitting is covered
 * by character, by text, by size, in two at the Nth separator, into numbers and into words.
 * Joining is covered by character and by text over several container types. The last test finds,
 * deduplicates and removes entries case-sensitively or not.
 */
#include "util/oxStringUtils.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using S = oxStringUtils;
using Texts = std::vector<std::string>;

// split returns the number of fields and writes them into the vector it is given. With escapes on,
// a backslash before the separator keeps that separator inside the field, and the backslash stays
// in the field text.
TEST(oxStringSplit, FieldsAtASeparatorCharacter) {
    struct Case {
        std::string text;
        bool escapes;
        // -1 splits at every separator. N stops after N splits and leaves the rest, separators
        // included, in the last field: "user:pass:word" with 1 gives "user" and "pass:word". 0
        // returns the whole text as one field.
        int maxSplits;
        Texts fields;
    };
    // The first two rows differ only in maxSplits. An empty text gives no fields at -1 but one
    // empty field at 0, since a limit of zero hands back the text as it is.
    const Case kCases[] = {
        {"", false, -1, {}},
        {"", false, 0, {""}},
        {"a:b:c", false, 0, {"a:b:c"}},
        {"a:b", false, -1, {"a", "b"}},
        {"a::b", false, -1, {"a", "", "b"}},
        {":a", false, -1, {"", "a"}},
        {"a:", false, -1, {"a", ""}},
        {":", false, -1, {"", ""}},
        {"abc", false, -1, {"abc"}},
        {"user:pass:word", false, 1, {"user", "pass:word"}},
        {"user", false, 1, {"user"}},
        {"a:", false, 1, {"a", ""}},
        {"a:b:c", false, 2, {"a", "b", "c"}},
        {"a:b:c", false, 1, {"a", "b:c"}},
        {"a\\:b:c", true, -1, {"a\\:b", "c"}},
        {"a\\:b:c", false, -1, {"a\\", "b", "c"}},
        {":a\\:", true, -1, {"", "a\\:"}},    // a ':' at position 0 always splits
        {"\\:a:b", true, -1, {"\\:a", "b"}},  // a backslash at position 0 escapes
        {"a:b\\", true, -1, {"a", "b\\"}},    // the end is never escaped
        {"a\\::b", true, 1, {"a\\:", "b"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text + " max " + std::to_string(c.maxSplits));
        // The stale entry must be gone after the call, which shows that split replaces the
        // vector's contents rather than appending to them.
        Texts theFields{"stale"};
        EXPECT_EQ(c.fields.size(), S::split(c.text, theFields, ':', c.escapes, c.maxSplits));
        EXPECT_EQ(c.fields, theFields);
    }
    // The overload without an output vector returns the fields. It behaves like the -1 rows: no
    // fields for an empty text, and the empty middle field of "a,,b" is kept.
    EXPECT_EQ(0u, S::split("", ',').size());
    EXPECT_EQ((Texts{"a", "", "b"}), S::split("a,,b", ','));
}

// listItems trims the given blank characters from both ends of each item and drops items left
// empty. Blanks inside an item stay, and a separator other than the one passed is ordinary text.
TEST(oxStringSplit, ListItemsTrimmedWithoutEmptyOnes) {
    using Items = std::vector<std::string_view>;
    struct Case {
        std::string list;
        char sep;
        // The two "a\n,\rb" rows show the difference: S::kBlanks leaves '\n' and '\r' in the
        // items, while S::kWhiteSpace trims them.
        std::string_view blanks;
        Items items;
    };
    const Case kCases[] = {
        {"gzip, identity", ',', S::kBlanks, {"gzip", "identity"}},
        {"a,,b ,\tc\t", ',', S::kBlanks, {"a", "b", "c"}},
        {" , ,\t,", ',', S::kBlanks, {}},
        {"", ',', S::kBlanks, {}},
        {",a,", ',', S::kBlanks, {"a"}},
        {"1.2.3.4 , [2001:db8::7]:5000", ',', S::kBlanks, {"1.2.3.4", "[2001:db8::7]:5000"}},
        {"a b , c", ',', S::kBlanks, {"a b", "c"}},    // blanks inside an item stay
        {"a\n,\rb", ',', S::kBlanks, {"a\n", "\rb"}},  // only the blanks the caller names
        {"a\n,\rb", ',', S::kWhiteSpace, {"a", "b"}},
        {" \n, https://a.example ,*", ',', S::kWhiteSpace, {"https://a.example", "*"}},
        {"a;b, c", ';', S::kBlanks, {"a", "b, c"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("\"" + c.list + "\"");
        EXPECT_EQ(c.items, S::listItems(c.list, c.sep, c.blanks));
    }
}

// splitToList keeps the fields in order, duplicates included. splitToSet keeps each value once, in
// sorted order. Both clear the stale entry first.
TEST(oxStringSplit, ListSetTextAndSizeSplits) {
    std::list<std::string> theList{"stale"};
    S::splitToList("b:a:b", theList, ':');
    EXPECT_EQ((std::list<std::string>{"b", "a", "b"}), theList);
    S::splitToList("", theList, ':');
    EXPECT_TRUE(theList.empty());
    std::set<std::string> theSet{"stale"};
    S::splitToSet("b:a:b", theSet, ':');
    EXPECT_EQ((std::set<std::string>{"a", "b"}), theSet);

    Texts theFields{"stale"};
    // splitByText differs from split at -1 in two ways. A trailing separator gives a trailing
    // empty field, and an empty text gives one empty field rather than none.
    EXPECT_EQ(3u, S::splitByText("a--b--", theFields, "--"));
    EXPECT_EQ((Texts{"a", "b", ""}), theFields);
    EXPECT_EQ(1u, S::splitByText("", theFields, "--"));
    EXPECT_EQ((Texts{""}), theFields);
    // "---" holds three separators, so it splits into four empty fields.
    EXPECT_EQ(4u, S::splitByText("---", theFields, "-"));
    EXPECT_EQ(1u, S::splitByText("a-b", theFields, ""));  // no separator: one field
    EXPECT_EQ((Texts{"a-b"}), theFields);

    // 600 characters in pieces of 255 gives 255 + 255 + 90; only the last piece is short.
    const Texts thePieces = S::splitBySize(std::string(600, 'x'), 255);
    ASSERT_EQ(3u, thePieces.size());
    EXPECT_EQ(255u, thePieces[0].size());
    EXPECT_EQ(255u, thePieces[1].size());
    EXPECT_EQ(90u, thePieces[2].size());
    // An empty text still yields one empty piece, and a piece size of 0 returns the text whole.
    EXPECT_EQ((Texts{""}), S::splitBySize("", 4));
    EXPECT_EQ((Texts{"abcd"}), S::splitBySize("abcd", 4));
    EXPECT_EQ((Texts{"abc"}), S::splitBySize("abc", 0));  // no piece size: one piece
}

// occurrence counts separators from zero. With requireBoth set, the call fails when either side is
// empty, yet it still writes both sides, as the "k=" and "=v" rows show.
TEST(oxStringSplit, SplitInTwoAtTheNthSeparator) {
    struct Case {
        const char* text;
        bool requireBoth;
        int occurrence;
        bool ok;
        const char* left;
        const char* right;
    };
    const Case kCases[] = {
        {"k=v", false, 0, true, "k", "v"}, {"k=v=w", false, 1, true, "k=v", "w"}, {"k=", true, 0, false, "k", ""},
        {"k=", false, 0, true, "k", ""},   {"=v", true, 0, false, "", "v"},       {"k", false, 0, true, "k", ""},
        {"k", true, 0, false, "L", "R"},   {"k", false, 1, false, "L", "R"},      {"k=v", false, 1, true, "k=v", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.occurrence));
        // The seeds "L" and "R" reveal which calls leave the outputs alone. Only the failures on
        // "k", which has no separator, do so. "k" at occurrence 0 without requireBoth succeeds
        // with the whole text on the left, and so does "k=v" at occurrence 1.
        std::string theLeft = "L", theRight = "R";
        EXPECT_EQ(c.ok, S::splitInTwo(c.text, theLeft, theRight, '=', c.requireBoth, c.occurrence));
        EXPECT_EQ(c.left, theLeft);
        EXPECT_EQ(c.right, theRight);
    }
}

TEST(oxStringSplit, FieldsAndTheRestAfterACharacter) {
    // getField counts fields from zero. A field past the end and an empty field both give "", so
    // the result cannot tell them apart.
    EXPECT_EQ("a", S::getField("a:b:c", 0, ':'));
    EXPECT_EQ("b", S::getField("a:b:c", 1, ':'));
    EXPECT_EQ("c", S::getField("a:b:c", 2, ':'));
    EXPECT_EQ("", S::getField("a:b:c", 3, ':'));
    EXPECT_EQ("", S::getField("a:b", 2, ':'));
    EXPECT_EQ("", S::getField("a::b", 1, ':'));
    // afterFirst returns everything after the first separator. It gives "" both when there is no
    // separator and when the separator ends the text.
    EXPECT_EQ("Type", S::afterFirst("tns:Type", ':'));
    EXPECT_EQ("b:c", S::afterFirst("a:b:c", ':'));
    EXPECT_EQ("x", S::afterFirst(":x", ':'));
    EXPECT_EQ("", S::afterFirst(":", ':'));
    EXPECT_EQ("", S::afterFirst("abc", ':'));
    EXPECT_EQ("", S::afterFirst("ab:", ':'));
}

TEST(oxStringSplit, NumberLists) {
    std::vector<unsigned> theValues{99};
    // Blanks and tabs around each number are skipped. The seed 99 is gone afterwards, because the
    // vector is cleared before parsing.
    EXPECT_TRUE(S::splitToUIntVector("1, 2 ,\t3", theValues, ','));
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3}), theValues);
    // An empty text succeeds with no values, but an empty or all-blank field, as in "1,,2" or "1,
    // ", fails.
    EXPECT_TRUE(S::splitToUIntVector("", theValues, ','));
    EXPECT_TRUE(theValues.empty());
    EXPECT_FALSE(S::splitToUIntVector("1,,2", theValues, ','));
    EXPECT_EQ((std::vector<unsigned>{1}), theValues);  // values before the bad field stay
    EXPECT_FALSE(S::splitToUIntVector("1,-2", theValues, ','));
    // Only values up to 4294967295 are accepted, so one more is refused.
    EXPECT_FALSE(S::splitToUIntVector("4294967296", theValues, ','));
    EXPECT_TRUE(S::splitToUIntVector("4294967295", theValues, ','));
    EXPECT_FALSE(S::splitToUIntVector("1, ", theValues, ','));
    EXPECT_FALSE(S::splitToUIntVector("1,\n2", theValues, ','));  // only blanks and tabs are skipped
    EXPECT_FALSE(S::splitToUIntVector("1 2", theValues, ','));

    std::set<unsigned> theSet{99};
    EXPECT_TRUE(S::splitToUIntSet("3:1:3", theSet, ':'));
    EXPECT_EQ((std::set<unsigned>{1, 3}), theSet);

    std::vector<int> theInts{99};
    EXPECT_TRUE(S::splitToIntVector("-1,2", theInts, ','));
    EXPECT_EQ((std::vector<int>{-1, 2}), theInts);
    // Signed values are accepted from -2147483648 to 2147483647; one past the top fails.
    EXPECT_FALSE(S::splitToIntVector("2147483648", theInts, ','));
    EXPECT_TRUE(S::splitToIntVector("-2147483648", theInts, ','));
}

TEST(oxStringSplit, Words) {
    // Runs of blanks, tabs and newlines count as one break, and leading or trailing ones yield no
    // empty words.
    EXPECT_EQ((Texts{"a", "bc", "d"}), S::splitWords("  a\tbc\n d  "));
    EXPECT_TRUE(S::splitWords(" \t\n").empty());
}

TEST(oxStringJoin, SeparatorsStandOnlyBetweenElements) {
    // An empty container joins to "", and an empty element leaves two separators side by side. A
    // set joins in its sorted order and a list in insertion order.
    EXPECT_EQ("", S::join(Texts{}, ','));
    EXPECT_EQ("a", S::join(Texts{"a"}, ','));
    EXPECT_EQ("a,,b", S::join(Texts{"a", "", "b"}, ','));
    EXPECT_EQ("a, b", S::join(Texts{"a", "b"}, std::string(", ")));
    EXPECT_EQ("", S::join(Texts{}, std::string(", ")));
    EXPECT_EQ("a;b", S::join(std::set<std::string>{"b", "a"}, ';'));
    EXPECT_EQ("a--b", S::join(std::set<std::string>{"b", "a"}, std::string("--")));
    EXPECT_EQ("b:a", S::join(std::list<std::string>{"b", "a"}, ':'));
    EXPECT_EQ("1,2,3", S::join(std::set<unsigned>{3, 1, 2}, ','));
    EXPECT_EQ("3,4294967295", S::join(std::vector<unsigned>{3, 4294967295u}, ','));
    EXPECT_EQ("-1 0 2147483647", S::join(std::vector<int>{-1, 0, 2147483647}, ' '));

    const std::map<unsigned, std::string> theNames{{1, "one"}, {3, "three"}, {5, "five"}};
    // Numbers missing from the map, such as 2 and 7, are left out. The names come in ascending
    // order of their numbers, so {3, 2, 1} gives "one,three".
    EXPECT_EQ("one,three", S::joinNames({3, 2, 1}, theNames));
    EXPECT_EQ("", S::joinNames({7}, theNames));

    // The nullptr ends the array, while the empty string before it is still copied as an element.
    const char* const kArray[] = {"x", "", "y", nullptr};
    EXPECT_EQ((Texts{"x", "", "y"}), S::toVector(kArray));
}

TEST(oxStringLists, FindDeduplicateAndRemove) {
    const Texts theList{"Alpha", "beta", "ALPHA"};
    // A third argument of true compares case-sensitively, so "ALPHA" finds index 2. With false,
    // "alpha" matches "Alpha" at index 0. The range overload starts at beginning + 1 and so skips
    // "Alpha".
    EXPECT_EQ(theList.begin(), S::findInList("alpha", theList, false));
    EXPECT_EQ(theList.begin() + 2, S::findInList("ALPHA", theList, true));
    EXPECT_EQ(theList.end(), S::findInList("gamma", theList, false));
    EXPECT_EQ(theList.begin() + 2, S::findInList("alpha", theList.begin() + 1, theList.end(), false));

    Texts theDuplicates{"A", "b", "a", "B"};
    // removeDuplicates keeps the first of each group and returns whether anything was removed.
    // Without case, "a" and "B" go; with case, the same list has no duplicates and returns false.
    EXPECT_TRUE(S::removeDuplicates(theDuplicates, false));
    EXPECT_EQ((Texts{"A", "b"}), theDuplicates);
    Texts theDistinct{"A", "b", "a", "B"};
    EXPECT_FALSE(S::removeDuplicates(theDistinct, true));
    Texts theRepeated{"x", "x", "y", "x", "y"};
    EXPECT_TRUE(S::removeDuplicates(theRepeated, true));
    EXPECT_EQ((Texts{"x", "y"}), theRepeated);

    Texts theErased{"a", "b", "a", "A"};
    // With true, matching entries are erased, and "A" stays because the match is exact. With
    // false, the matches are replaced by empty strings and the list keeps its length.
    S::removeFromList(theErased, "a", true);
    EXPECT_EQ((Texts{"b", "A"}), theErased);
    Texts theEmptied{"a", "b", "a"};
    S::removeFromList(theEmptied, "a", false);
    EXPECT_EQ((Texts{"", "b", ""}), theEmptied);
}

}  // namespace
