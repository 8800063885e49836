// Installer arguments split into words like a shell, without any expansion.

#include <gtest/gtest.h>

#include "uaArgumentWords.h"

namespace {

// Each case is split and compared whole: an empty or blank text gives no words, a pair of quotes
// gives one empty word, and shell signs stay literal words.
TEST(ArgumentWords, SplitsLikeAShellWithoutExpansion) {
    const struct {
        std::string text;
        std::vector<std::string> words;
    } theCases[] = {
        {"", {}},
        {"   ", {}},
        {"-a  -b\tc", {"-a", "-b", "c"}},
        {"'a b' \"c d\"", {"a b", "c d"}},
        {"x'y z'w", {"xy zw"}},
        {"a\\ b", {"a b"}},
        {"\"a\\\"b\\\\c\\d\"", {"a\"b\\c\\d"}},
        {"'a\\b'", {"a\\b"}},
        {"''", {""}},
        {"$HOME `id` $(id) ; rm -rf / | x > y *",
         {"$HOME", "`id`", "$(id)", ";", "rm", "-rf", "/", "|", "x", ">", "y", "*"}},
        {"--name=\"two words\"", {"--name=two words"}},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.text);
        // Starting from a non-empty list shows that a successful split replaces its contents
        // rather than appending to them.
        std::vector<std::string> theWords = {"old"};
        ASSERT_TRUE(uaSplitArgumentWords(theCase.text, theWords));
        EXPECT_EQ(theWords, theCase.words);
    }
}

TEST(ArgumentWords, RefusesUnfinishedQuotesAndEscapes) {
    // Each text ends inside an open quote or after a lone backslash; in the fourth, the backslash
    // escapes what would close the quote.
    for (const std::string theText : {"'a", "\"a", "a\\", "\"a\\\"", "ok 'then"}) {
        SCOPED_TRACE(theText);
        std::vector<std::string> theWords = {"old"};
        EXPECT_FALSE(uaSplitArgumentWords(theText, theWords));
        // A refused split leaves the caller's list exactly as it was.
        EXPECT_EQ(theWords, std::vector<std::string>{"old"});
    }
}

}  // namespace
