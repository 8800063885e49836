/*
 * Checks the text-to-number, number-to-text and value/name table helpers of oxStringUtils against
 * tables of inputs and expected outcomes. Most parsers come in two forms, which the loops call
 * side by side on every case so the forms cannot drift apart. One form writes an out parameter and
 * returns success; the other returns a caller's default on failure. The throwing convertTo forms
 * put the target kind and the raw input into the exception text. Further tests cover decimal and
 * hex output, hex digit values, table lookups and comparing number texts by value.
 */
#include "util/oxStringUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

namespace {

using S = oxStringUtils;

// Expects inCall to throw E with exactly inText.
template <typename E, typename Call>
void expectThrowText(const std::string& inText, Call inCall) {
    // If the call returns normally, ADD_FAILURE records a non-fatal failure and the helper
    // returns. An exception of a type other than E is not caught here and reaches the test
    // framework instead.
    try {
        inCall();
        ADD_FAILURE() << "no exception, expected: " << inText;
    } catch (const E& theError) {
        // what() is compared exactly, so any change in wording or spacing of the message fails the
        // case.
        EXPECT_EQ(inText, theError.what());
    }
}

TEST(oxStringNumbers, UnsignedTextsAreWholeDecimalNumbersInRange) {
    // value is only meaningful when ok is true; failing cases carry 0 as a filler.
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t value;
    };
    // Only decimal digits with at most one leading plus pass. A lone sign, any blank, a minus, a
    // 0x prefix or trailing text fail. Leading zeros are fine ("007" is 7), and the range ends at
    // 2^64-1: "18446744073709551616" fails instead of wrapping to 0.
    const Case kCases[] = {
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"+5", true, 5},
        {"-5", false, 0},
        {"007", true, 7},
        {"0x10", false, 0},
        {"12x", false, 0},
        {"18446744073709551615", true, std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", false, 0},
        {"+ 5", false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        std::uint64_t theValue = 0;
        EXPECT_EQ(c.ok, S::toUInt64(c.text, theValue));
        // The flag form's out value is only checked on success; the test makes no claim about what
        // it holds after a failure.
        if (c.ok) {
            EXPECT_EQ(c.value, theValue);
        }
        // The default form must return the parsed value when ok and exactly the default otherwise:
        // "+5" gives 5, "-5" gives 42.
        EXPECT_EQ(c.ok ? c.value : 42u, S::toUInt64(c.text, 42u));
    }
}

// With an explicit base, "0x10" parses as 16 under base 16 and under base 0. The whole text must
// still be consumed and fit 64 bits: "fg" fails on the g, and seventeen hex digits overflow.
TEST(oxStringNumbers, OtherBasesGoStraightToTheCLibrary) {
    std::uint64_t theValue = 0;
    EXPECT_TRUE(S::toUInt64("0x10", theValue, 16));
    EXPECT_EQ(16u, theValue);
    EXPECT_TRUE(S::toUInt64("ff", theValue, 16));
    EXPECT_EQ(255u, theValue);
    EXPECT_TRUE(S::toUInt64("0x10", theValue, 0));
    EXPECT_EQ(16u, theValue);
    EXPECT_FALSE(S::toUInt64("", theValue, 16));
    EXPECT_FALSE(S::toUInt64("fg", theValue, 16));
    // Under base 10 the x is trailing text, so the same "0x10" is refused.
    EXPECT_FALSE(S::toUInt64("0x10", theValue, 10));
    EXPECT_FALSE(S::toUInt64("1ffffffffffffffff", theValue, 16));
}

// Each width is probed at both edges of its range: the exact limit passes and one past it fails.
// For example, -2147483648 fits int32 but 2147483648 does not.
TEST(oxStringNumbers, NarrowFormsTestTheRangeOnTheWideValue) {
    std::int32_t theInt = 0;
    EXPECT_TRUE(S::toInt32("-2147483648", theInt));
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), theInt);
    EXPECT_FALSE(S::toInt32("2147483648", theInt));
    EXPECT_TRUE(S::toInt32("-5", theInt));
    EXPECT_EQ(-5, theInt);
    std::int64_t theWide = 0;
    EXPECT_TRUE(S::toInt64("-9223372036854775808", theWide));
    EXPECT_FALSE(S::toInt64("9223372036854775808", theWide));
    std::uint32_t theU32 = 0;
    EXPECT_TRUE(S::toUInt32("4294967295", theU32));
    EXPECT_FALSE(S::toUInt32("4294967296", theU32));
    std::uint16_t theU16 = 0;
    EXPECT_TRUE(S::toUInt16("65535", theU16));
    EXPECT_FALSE(S::toUInt16("65536", theU16));
    std::uint8_t theByte = 0;
    EXPECT_TRUE(S::toUInt8("255", theByte));
    EXPECT_EQ(255, theByte);
    EXPECT_FALSE(S::toUInt8("256", theByte));

    // The default comes back both for bad syntax ("x") and for a value out of range for the width
    // (65536 as uint16 gives 8111), but a valid maximum such as 65535 beats the default.
    EXPECT_EQ(7, S::toInt32("x", 7));
    EXPECT_EQ(8111u, S::toUInt16("65536", 8111));
    EXPECT_EQ(3u, S::toUInt32("4294967296", 3));
    EXPECT_EQ(65535u, S::toUInt16("65535", 1));
}

TEST(oxStringNumbers, PlainVariableSelectsTheFlagFormAndConstantsTheDefaultForm) {
    std::uint32_t theOut = 1;
    // A non-const variable binds to the out-parameter overload, so the call returns bool and
    // writes 77.
    const bool theOk = S::toUInt32("77", theOut);  // writes theOut
    EXPECT_TRUE(theOk);
    EXPECT_EQ(77u, theOut);
    // A const value cannot bind to the out parameter, so overload resolution picks the form that
    // returns the default 9 for "bad".
    const std::uint32_t kDefault = 9;
    EXPECT_EQ(9u, S::toUInt32("bad", kDefault));
}

TEST(oxStringNumbers, FloatingTexts) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const double kInf = std::numeric_limits<double>::infinity();
    // Exponents, a leading dot, signs and hex floats ("0x1p4" is 16) parse. Signed "-inf" is
    // accepted, while bare "inf" and the overflowing "1e999" are refused, as are blanks, a lone
    // sign and trailing text.
    const Case kCases[] = {
        {"1e3", true, 1000.0}, {".5", true, 0.5},   {"-inf", true, -kInf}, {"+2.5", true, 2.5},
        {"inf", false, 0},     {"1e999", false, 0}, {"1.5x", false, 0},    {"", false, 0},
        {" 1", false, 0},      {"1 ", false, 0},    {"-", false, 0},       {"0x1p4", true, 16.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        double theValue = 0;
        EXPECT_EQ(c.ok, S::toDouble(c.text, theValue));
        if (c.ok) {
            // Exact double equality is enough here: each expected value, infinity included, is
            // exactly representable.
            EXPECT_EQ(c.value, theValue);
        }
        EXPECT_EQ(c.ok ? c.value : -1.0, S::toDouble(c.text, -1.0));
    }
    // NaN is checked apart from the table because NaN never compares equal to itself, so EXPECT_EQ
    // could not pass.
    double theNan = 0;
    EXPECT_TRUE(S::toDouble("-nan", theNan));
    EXPECT_TRUE(std::isnan(theNan));
}

TEST(oxStringNumbers, BooleanTexts) {
    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    // Words are matched ignoring case: yes/true/t/y give true and no/false/f give false. Digits
    // are read as an unsigned number where 0 is false and anything else true ("2" is true). A
    // sign, trailing text, a leading blank, an empty text, "yess" and 4294967296 all fail.
    const Case kCases[] = {
        {"YES", true, true},    {"True", true, true},         {"t", true, true},    {"2", true, true},
        {"y", true, true},      {"f", true, false},           {"NO", true, false},  {"0", true, false},
        {"false", true, false}, {"-1", false, false},         {"+1", false, false}, {"1x", false, false},
        {" yes", false, false}, {"4294967296", false, false}, {"", false, false},   {"yess", false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // Starting from the opposite of the expected value proves that a successful call really
        // wrote the result.
        bool theValue = !c.value;
        EXPECT_EQ(c.ok, S::toBool(c.text, theValue));
        if (c.ok) {
            EXPECT_EQ(c.value, theValue);
        }
        // convertToBool is only called on ok cases, because it throws on text that fails to parse.
        if (c.ok) {
            EXPECT_EQ(c.value, S::convertToBool(c.text));
        }
    }
    // An unparseable text hands back whichever default is passed.
    EXPECT_TRUE(S::toBool("maybe", true));
    EXPECT_FALSE(S::toBool("maybe", false));
}

TEST(oxStringNumbers, ThrowingFormsCarryTheKindAndTheInput) {
    // Messages name the target kind (byte, integer, boolean, double) followed by the raw input. An
    // out-of-range value gets the same text as a syntax error, and an empty input leaves nothing
    // after the colon and space.
    expectThrowText<std::invalid_argument>("Trying to convert string to byte: 256", [] { S::convertToByte("256"); });
    expectThrowText<std::invalid_argument>("Trying to convert string to integer: 12x",
                                           [] { S::convertToInt32("12x"); });
    expectThrowText<std::invalid_argument>("Trying to convert string to integer: 2147483648",
                                           [] { S::convertToInt32("2147483648"); });
    expectThrowText<std::invalid_argument>("Trying to convert string to integer: -1", [] { S::convertToUInt32("-1"); });
    expectThrowText<std::invalid_argument>("Trying to convert string to integer: 65536",
                                           [] { S::convertToUInt16("65536"); });
    expectThrowText<std::invalid_argument>("Trying to convert string to integer: ", [] { S::convertToInt64(""); });
    expectThrowText<std::invalid_argument>("Trying to convert string to boolean: ja", [] { S::convertToBool("ja"); });
    expectThrowText<std::invalid_argument>("Trying to convert string to double: inf",
                                           [] { S::convertToDouble("inf"); });
    // The extremes that the throwing forms must accept without throwing.
    EXPECT_EQ(255, S::convertToByte("255"));
    EXPECT_EQ(-9223372036854775807LL - 1, S::convertToInt64("-9223372036854775808"));
    EXPECT_EQ(65535, S::convertToUInt16("65535"));
    EXPECT_EQ(4294967295u, S::convertToUInt32("4294967295"));
    EXPECT_EQ(-3, S::convertToInt32("-3"));
    EXPECT_EQ(0.25, S::convertToDouble("0.25"));
}

TEST(oxStringNumbers, DecimalAndHexTexts) {
    EXPECT_EQ("0", S::toString(std::uint32_t{0}));
    EXPECT_EQ("4294967295", S::toString(std::uint32_t{4294967295u}));
    EXPECT_EQ("-2147483648", S::toString(std::numeric_limits<std::int32_t>::min()));
    EXPECT_EQ("18446744073709551615", S::toString(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ("-1", S::toString(std::int64_t{-1}));
    // Hex output is uppercase with no prefix or padding. -1 gives eight F digits, so the value is
    // handled as 32 bits.
    EXPECT_EQ("FF", S::toHexString(255));
    EXPECT_EQ("0", S::toHexString(0));
    EXPECT_EQ("FFFFFFFF", S::toHexString(-1));
    char theBuffer[50];
    // The buffer form returns the number of digits written, 8 here, and terminates the text.
    EXPECT_EQ(8u, S::toHexString(-1, theBuffer));
    EXPECT_STREQ("FFFFFFFF", theBuffer);
    char theSmall[4];
    // Four chars hold three digits plus the terminator, so 0x12345 keeps only its leading "123",
    // and 3 is returned.
    EXPECT_EQ(3u, S::toHexString(0x12345, std::span(theSmall)));  // cut to the buffer
    EXPECT_STREQ("123", theSmall);
}

TEST(oxStringNumbers, HexDigitValues) {
    const struct {
        char digit;
        int value;
    } kDigits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}};
    for (const auto& d : kDigits) {
        std::uint8_t theValue = 99;
        EXPECT_TRUE(S::hexDigitValue(d.digit, theValue));
        EXPECT_EQ(d.value, theValue);
    }
    // Each neighbour of a digit range fails: '/' before '0', ':' after '9', '@' before 'A', and
    // 'g'/'G' after 'f'/'F', as does a high byte.
    for (const char theBad : {'g', 'G', '/', ':', '@', '\xff'}) {
        std::uint8_t theValue = 99;
        EXPECT_FALSE(S::hexDigitValue(theBad, theValue));
        // A failing lookup leaves the out value untouched, so 99 stays.
        EXPECT_EQ(99, theValue);
    }
}

TEST(oxStringNumbers, TablesOfValuesAndNames) {
    // Value 1 appears twice, so the lookups below show that the first entry wins by value ("One")
    // and that "Uno" still finds 1 by name.
    const S::ValueName kTable[] = {{1, "One"}, {2, "Two"}, {1, "Uno"}, {-1, "Minus"}, {0, nullptr}};
    EXPECT_STREQ("One", S::nameOfValue(1, kTable));
    EXPECT_STREQ("Minus", S::nameOfValue(-1, kTable, "x"));
    EXPECT_STREQ("x", S::nameOfValue(7, kTable, "x"));
    // Without a default, a value that is not in the table throws out_of_range.
    expectThrowText<std::out_of_range>("Value (7) not found in map", [&] { S::nameOfValue(7, kTable); });
    // -2 appears in the message as the unsigned 32-bit number 4294967294.
    expectThrowText<std::out_of_range>("Value (4294967294) not found in map", [&] { S::nameOfValue(-2, kTable); });
    // The third argument makes name lookup case-sensitive: "two" finds "Two" with false, but with
    // true it misses and the default 5 comes back.
    EXPECT_EQ(2, S::valueOfName("two", kTable, false));
    EXPECT_EQ(2, S::valueOfName(std::string("Two"), kTable, true));
    EXPECT_EQ(5, S::valueOfName("two", kTable, true, 5));
    EXPECT_EQ(1, S::valueOfName("uno", kTable, false, 5));
    expectThrowText<std::out_of_range>("Value for \"abc\" not found in map",
                                       [&] { S::valueOfName("abc", kTable, false); });
    // An input that already has single quotes is shown as it is; otherwise the name is wrapped in
    // double quotes.
    expectThrowText<std::out_of_range>("Value for 'abc' not found in map",
                                       [&] { S::valueOfName(std::string("'abc'"), kTable, false); });
}

TEST(oxStringNumbers, NumberTextsCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Texts compare as signed values of any length: a longer magnitude is larger, and a minus
    // reverses the order. Twenty-three nines against a 1 followed by twenty-three zeros still
    // compares right although both exceed 64 bits. "007" against "7" is positive, so leading zeros
    // affect the order, while "+7" equals "7".
    const Case kCases[] = {
        {"12", "9", 1},
        {"-5", "-12", 1},
        {"007", "7", 1},
        {"-1", "1", -1},
        {"+7", "7", 0},
        {"9", "12", -1},
        {"-12", "-5", -1},
        {"123", "124", -1},
        {"", "", 0},
        {"10", "1", 1},
        {"1", "10", -1},
        {"-10", "-1", -1},
        {"99999999999999999999999", "100000000000000000000000", -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int theResult = S::compareNumberTexts(c.a, c.b);
        // Only the sign of the result is compared, via (r > 0) - (r < 0), so any magnitude is
        // allowed.
        EXPECT_EQ(c.sign, (theResult > 0) - (theResult < 0));
    }
}

}  // namespace
