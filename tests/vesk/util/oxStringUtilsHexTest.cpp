/*
 * Checks the hex helpers and the wide/multibyte conversions of oxStringUtils. appendHex writes
 * bytes as text, hexDecode reads digit pairs into a caller's buffer, hexToPrintable decodes into
 * readable text, and hexEncode writes each character's value without leading zeros. The
 * conversions follow the current thread's locale: they are tested in the C locale and then in
 * C.UTF-8, which is installed with uselocale and restored at the end.
 */
#include "util/oxStringUtils.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <clocale>
#include <stdexcept>
#include <vector>

namespace {

TEST(oxStringUtilsHex, AppendHexWithPrefixAndCase) {
    const std::uint8_t kBytes[] = {0x00, 0xAB, 0x7F};
    std::string theText = "x";
    // Each byte becomes two digits with the prefix before it, and true selects uppercase. The
    // output is appended after the existing "x".
    oxStringUtils::appendHex(theText, kBytes, 3, "0x", true);
    EXPECT_EQ(theText, "x0x000xAB0x7F");
    theText.clear();
    oxStringUtils::appendHex(theText, kBytes, 3, "", false);
    EXPECT_EQ(theText, "00ab7f");
    // A count of 0 appends nothing, not even the prefix.
    oxStringUtils::appendHex(theText, kBytes, 0, "0x", false);
    EXPECT_EQ(theText, "00ab7f");
}

// An odd number of digits fills the last byte's high half: "abc" gives 0xAB, 0xC0. With skipping
// on, whitespace is ignored even inside a pair. On a bad character, the call fails but counts a
// half-read byte with its low half zero: "a b" without skipping gives 0xA0.
TEST(oxStringUtilsHex, DecodesPairsOfDigits) {
    struct Case {
        const char* itsText;
        bool itsSkip;
        bool itsResult;
        std::vector<std::uint8_t> itsBytes;
    };
    const Case kCases[] = {
        {"0aFf", false, true, {0x0A, 0xFF}},
        {"abc", false, true, {0xAB, 0xC0}},
        {"a b", true, true, {0xAB}},
        {" 0a\tff \n", true, true, {0x0A, 0xFF}},
        {"a b", false, false, {0xA0}},
        {"0g", false, false, {0x00}},
        {"g0", false, false, {}},
        {"", false, true, {}},
        {"   ", true, true, {}},
    };
    for (const Case& theCase : kCases) {
        std::uint8_t theBytes[8] = {};
        // The count starts at 99 so every row proves hexDecode writes it, even for "g0" and empty
        // input, where it becomes 0.
        std::uint32_t theCount = 99;
        EXPECT_EQ(oxStringUtils::hexDecode(theBytes, theCount, theCase.itsText, theCase.itsSkip), theCase.itsResult)
            << theCase.itsText;
        ASSERT_EQ(theCount, theCase.itsBytes.size()) << theCase.itsText;
        EXPECT_EQ(std::vector<std::uint8_t>(theBytes, theBytes + theCount), theCase.itsBytes) << theCase.itsText;
    }
}

TEST(oxStringUtilsHex, PrintableFormOfHex) {
    std::string theText = "untouched";
    // Bytes outside printable ASCII come out as '.', so 0x0A shows as '.'. Decoding stops at a
    // zero byte: "410042" gives only "A". An odd digit count pads the last half byte, as "4a6" to
    // 0x4A, 0x60 shows.
    EXPECT_TRUE(oxStringUtils::hexToPrintable("48690A", theText));
    EXPECT_EQ(theText, "Hi.");
    EXPECT_TRUE(oxStringUtils::hexToPrintable("410042", theText));
    EXPECT_EQ(theText, "A");
    EXPECT_TRUE(oxStringUtils::hexToPrintable("4a6", theText));
    EXPECT_EQ(theText, "J`");
    theText = "untouched";
    EXPECT_FALSE(oxStringUtils::hexToPrintable("4G", theText));
    // The five-character input holds a NUL character in the text itself. Like the bad digit 'G',
    // this fails and leaves the output as it was.
    EXPECT_FALSE(oxStringUtils::hexToPrintable(std::string("41\0"
                                                           "42",
                                                           5),
                                               theText));
    EXPECT_EQ(theText, "untouched");
    EXPECT_TRUE(oxStringUtils::hexToPrintable("", theText));
    EXPECT_EQ(theText, "");
}

TEST(oxStringUtilsHex, EncodesCharacterValuesWithoutLeadingZeros) {
    // '\n' encodes as "A" rather than "0A", since no character is padded. "\xE9" gives "E9", so
    // the byte is read as unsigned.
    EXPECT_EQ(oxStringUtils::hexEncode("A\n", true), "41A");
    EXPECT_EQ(oxStringUtils::hexEncode("A\n", false), "41a");
    EXPECT_EQ(oxStringUtils::hexEncode("\xE9", true), "E9");
    EXPECT_EQ(oxStringUtils::hexEncode("", true), "");
}

TEST(oxStringUtilsHex, WideConversionsInTheCLocale) {
    // A null pointer in gives an empty result rather than an error.
    EXPECT_EQ(oxStringUtils::toWide(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(oxStringUtils::toMultiByte(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(oxStringUtils::toWide("plain text"), L"plain text");
    EXPECT_EQ(oxStringUtils::toMultiByte(std::wstring(L"plain text")), "plain text");
    EXPECT_EQ(oxStringUtils::toWide(std::string()), L"");

    wchar_t* theWide = nullptr;
    // The Buffer variants allocate with new[] for the caller to free with delete[]. They return
    // the count including the terminator, so "abc" gives 4.
    ASSERT_EQ(oxStringUtils::toWideBuffer("abc", theWide), 4);
    EXPECT_EQ(std::wstring(theWide), L"abc");
    delete[] theWide;
    char* theNarrow = nullptr;
    ASSERT_EQ(oxStringUtils::toMultiByteBuffer(L"abc", theNarrow), 4);
    EXPECT_STREQ(theNarrow, "abc");
    delete[] theNarrow;

    // The C locale has no form for these.
    try {
        // The C locale cannot represent é. toMultiByte throws invalid_argument, while
        // toMultiByteBuffer returns -1 and leaves the pointer null.
        oxStringUtils::toMultiByte(L"caf\u00e9");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& inError) {
        EXPECT_STREQ(inError.what(), "Invalid character sequence.");
    }
    theNarrow = nullptr;
    EXPECT_EQ(oxStringUtils::toMultiByteBuffer(L"caf\u00e9", theNarrow), -1);
    EXPECT_EQ(theNarrow, nullptr);
}

TEST(oxStringUtilsHex, WideConversionsInAUtf8Locale) {
    // The test is skipped where C.UTF-8 is missing. uselocale changes only this thread's locale,
    // and the previous one is put back before the new one is freed.
    const locale_t theUtf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (theUtf8 == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no C.UTF-8 locale";
    const locale_t thePrevious = ::uselocale(theUtf8);

    EXPECT_EQ(oxStringUtils::toWide("caf\xC3\xA9"), L"caf\u00e9");
    EXPECT_EQ(oxStringUtils::toMultiByte(L"caf\u00e9"), "caf\xC3\xA9");
    EXPECT_THROW(oxStringUtils::toWide("bad \xFF byte"), std::invalid_argument);
    wchar_t* theWide = nullptr;
    EXPECT_EQ(oxStringUtils::toWideBuffer("bad \xFF byte", theWide), -1);
    EXPECT_EQ(theWide, nullptr);
    // é is two bytes in UTF-8 but one wide character, so the wide buffer holds 1 + 1 = 2 and the
    // narrow buffer 2 + 1 = 3.
    ASSERT_EQ(oxStringUtils::toWideBuffer("\xC3\xA9", theWide), 2);
    EXPECT_EQ(theWide[0], L'\u00e9');
    delete[] theWide;
    char* theNarrow = nullptr;
    ASSERT_EQ(oxStringUtils::toMultiByteBuffer(L"\u00e9", theNarrow), 3);
    EXPECT_STREQ(theNarrow, "\xC3\xA9");
    delete[] theNarrow;

    ::uselocale(thePrevious);
    ::freelocale(theUtf8);
}

}  // namespace
