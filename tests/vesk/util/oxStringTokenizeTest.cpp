/*
 * Checks oxStringUtils::tokenize, which appends whitespace-separated tokens to the vector and
 * returns the vector's new size. A quoted run stays one token with its quotes, a backslash escape
 * is applied, and an embedded NUL ends the input. Lexer errors propagate as oxException, and the
 * tokens found before the error stay in the vector.
 */
#include "util/oxStringUtils.h"

#include "messages/oxException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

TEST(StringTokenize, WordsQuotesAndEscapesInOrder) {
    struct Case {
        std::string text;
        Texts tokens;
    };
    // A backslash followed by three digits gives the character of that decimal code, so "\065BC"
    // becomes "ABC". A backslash before a blank keeps the blank inside the token.
    const Case kCases[] = {
        {"a  b\tc", {"a", "b", "c"}},
        {"service is \"not running\" now", {"service", "is", "\"not running\"", "now"}},
        {"one\r\ntwo\n\nthree\n", {"one", "two", "three"}},
        {"\\065BC a\\ b", {"ABC", "a b"}},
        {"x\"y z\"", {"x\"y z\""}},
        {"", {}},
        {" \t ", {}},
        {std::string("cut\0here", 8), {"cut"}},
    };
    for (const Case& theCase : kCases) {
        Texts theTokens;
        EXPECT_EQ(oxStringUtils::tokenize(theCase.text, theTokens), theCase.tokens.size()) << theCase.text;
        EXPECT_EQ(theTokens, theCase.tokens) << theCase.text;
    }
}

TEST(StringTokenize, AppendsToWhatIsThere) {
    Texts theTokens{"kept"};
    // The count of 3 includes the "kept" token that was there before the call.
    EXPECT_EQ(oxStringUtils::tokenize("b c", theTokens), 3u);
    EXPECT_EQ(theTokens, (Texts{"kept", "b", "c"}));
}

TEST(StringTokenize, LexerErrorsPassThrough) {
    Texts theTokens;
    try {
        oxStringUtils::tokenize("a \"open\nstill", theTokens);
        FAIL() << "no error";
    } catch (const oxException& inError) {
        EXPECT_EQ(inError.errorMessage.getErrorValue(), oxErr_unexpectedToken);
    }
    // The unterminated quote throws, but "a" was already appended and remains.
    EXPECT_EQ(theTokens, (Texts{"a"}));
    try {
        // A backslash at the very end has nothing to escape and is reported as a format error.
        oxStringUtils::tokenize("ends with\\", theTokens);
        FAIL() << "no error";
    } catch (const oxException& inError) {
        EXPECT_EQ(inError.errorMessage.getErrorValue(), oxErr_incorrectFormat);
    }
}

}  // namespace
