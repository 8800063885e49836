/*
 * Tests oxStringUtils::compare in its C-string and std::string forms, and NoCaseLess as a map
 * ordering. The expected values are exact differences of signed characters after optional folding
 * to upper case, not just signs. The std::string form also keeps embedded NUL characters in the
 * comparison.
 */
#include "util/oxStringUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct CompareCase {
    const char* a;
    const char* b;
    bool caseSensitive;
    int expected;
};

// Worked cases: "a" against "_" folded gives 'A' (65) minus '_' (95), which is -30; with case
// counted it is 97 - 95, which is +2. "\x80" as a signed char is -128, set against the end of "a".
TEST(oxStringCompare, OrdersBySignedBytesAfterFoldingToUpper) {
    const CompareCase kCases[] = {
        {"", "", false, 0},
        {"abc", "ABC", false, 0},
        {"abc", "ABC", true, 'a' - 'A'},
        {"ab", "abc", false, -'c'},  // the end against an unfolded character
        {"abc", "ab", true, 'c'},
        {"a", "_", false, 'A' - '_'},  // -30: a key "a" orders before "_"
        {"a", "_", true, 'a' - '_'},   // +2 with case counted
        {"B", "b", true, 'B' - 'b'},
        {"abc", "ABD", false, 'C' - 'D'},
        {"a\x80", "a", false, -128},  // high bytes are negative
        {"\xff", "\x01", true, -1 - 1},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(std::string(theCase.a) + " vs " + theCase.b);
        EXPECT_EQ(theCase.expected, oxStringUtils::compare(theCase.a, theCase.b, theCase.caseSensitive));
        EXPECT_EQ(theCase.expected,
                  oxStringUtils::compare(std::string(theCase.a), std::string(theCase.b), theCase.caseSensitive));
    }
}

TEST(oxStringCompare, StringFormKeepsEmbeddedNulKeysApart) {
    const std::string theShort("a");
    // Equal up to the NUL, so the longer string orders after the shorter.
    const std::string theLong("a\0b", 3);
    EXPECT_LT(oxStringUtils::compare(theShort, theLong), 0);
    EXPECT_GT(oxStringUtils::compare(theLong, theShort), 0);
}

TEST(oxStringCompare, NoCaseMapFoldsKeysAndFindsByCString) {
    std::map<std::string, int, oxStringUtils::NoCaseLess> theMap;
    theMap["Host"] = 1;
    // The folded keys are equal, so "HOST" overwrites "Host" and the map holds 3 entries.
    theMap["HOST"] = 2;
    theMap["_x"] = 3;
    theMap["ax"] = 4;
    ASSERT_EQ(3u, theMap.size());
    EXPECT_EQ(2, theMap.find("host")->second);
    // After folding, 'A' (65) sorts before '_' (95), so "ax" comes first.
    EXPECT_EQ("ax", theMap.begin()->first);  // 'A' < '_' after folding
}

}  // namespace
