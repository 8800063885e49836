// The one cleaner of outside texts (oxStringUtils::makePrintable) in each form its callers
// use. The UTF-8 cases are written from the grammar of RFC 3629, section 4: which lead
// bytes exist, which ranges the second byte has after E0, ED, F0 and F4, how many
// continuation bytes follow.
#include <gtest/gtest.h>

#include <string>

#include "protocols/oxHTTP.h"
#include "util/oxStringUtils.h"

namespace {

using S = oxStringUtils;

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

// A log line: printable ASCII and well-formed UTF-8 stay, the rest becomes '.': one per
// character that is refused whole, one per byte that is no part of a well-formed sequence.
const Case kLogLineCases[] = {
    {"printable ASCII", " az~{}", " az~{}"},
    {"C0 controls and DEL", std::string("a\tb\r\n\0\x1b[2J\x7f", 11), "a.b....[2J."},
    {"two bytes, U+00E9", "caf\xc3\xa9", "caf\xc3\xa9"},
    {"three bytes, U+20AC", "\xe2\x82\xac 5", "\xe2\x82\xac 5"},
    {"four bytes, U+1F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"last code point U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"below the surrogates U+D7FF", "\xed\x9f\xbf", "\xed\x9f\xbf"},
    {"above the surrogates U+E000", "\xee\x80\x80", "\xee\x80\x80"},
    // C1 controls U+0080-U+009F: NEL ends a line for some readers, CSI steers a terminal.
    {"U+0080", "a\xc2\x80z", "a.z"},
    {"NEL U+0085",
     "a\xc2\x85"
     "FORGED",
     "a.FORGED"},
    {"CSI U+009B",
     "a\xc2\x9b"
     "2J",
     "a.2J"},
    {"U+009F", "a\xc2\x9fz", "a.z"},
    {"U+00A0 is no control", "a\xc2\xa0z", "a\xc2\xa0z"},
    {"LINE SEPARATOR U+2028", "a\xe2\x80\xa8z", "a.z"},
    {"PARAGRAPH SEPARATOR U+2029", "a\xe2\x80\xa9z", "a.z"},
    {"U+2027 and U+202A stay", "\xe2\x80\xa7\xe2\x80\xaa", "\xe2\x80\xa7\xe2\x80\xaa"},
    // Bytes outside well-formed UTF-8.
    {"stray NEL byte 0x85", "a\x85z", "a.z"},
    {"stray CSI byte 0x9B",
     "a\x9b"
     "2J",
     "a.2J"},
    {"stray continuation bytes", "\x80\xbf", ".."},
    {"Latin-1 text", "caf\xe9 au lait", "caf. au lait"},
    {"bytes that never occur", "\xc0\xc1\xf5\xff\xfe", "....."},
    {"overlong '/' in two bytes", "\xc0\xaf", ".."},
    {"overlong U+007F in two bytes", "\xc1\xbf", ".."},
    {"overlong NEL in three bytes", "\xe0\x82\x85", "..."},
    {"overlong U+07FF in three bytes", "\xe0\x9f\xbf", "..."},
    {"overlong U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", "...."},
    {"first surrogate U+D800", "\xed\xa0\x80", "..."},
    {"last surrogate U+DFFF", "\xed\xbf\xbf", "..."},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "...."},
    {"lead byte at the end", "ab\xc3", "ab."},
    {"truncated three bytes",
     "\xe2\x82"
     "x",
     "..x"},
    {"truncated four bytes",
     "\xf0\x9f\x98"
     "x",
     "...x"},
    {"lead byte before a lead byte", "\xc3\xc3\xa9", ".\xc3\xa9"},
    {"continuation replaced by a line end", "\xe2\x80\n", "..."},
};

TEST(oxStringPrintable, LogLinesKeepReadableUTF8Only) {
    for (const Case& theCase : kLogLineCases) {
        EXPECT_EQ(S::makePrintable(theCase.in, S::kLogLine), theCase.out) << theCase.name;
        // Whatever is kept up to the first replacement stays as it is.
        const std::size_t theKept = S::printableLength(theCase.in, S::kLogLine);
        EXPECT_EQ(theCase.in.substr(0, theKept), theCase.out.substr(0, theKept)) << theCase.name;
        EXPECT_EQ(theKept == theCase.in.size(), theCase.in == theCase.out) << theCase.name;
    }
}

TEST(oxStringPrintable, EachCallerGetsItsForm) {
    const std::string theMixed("a\tb\r\n\x01\x7f\xc3\xa9\xc2\x85\xe9");
    const struct {
        const char* name;
        oxPrintableForm form;
        std::string out;
    } theForms[] = {
        // Multi-line dumps keep LF, not CR.
        {"log lines", S::kLogLines, "a.b.\n..\xc3\xa9.."},
        // HTTP reason phrases keep TAB and every byte above 0x7F (obs-text), as ever.
        {"head text", oxHTTP::kHeadText, "a\tb????\xc3\xa9\xc2\x85\xe9"},
        // The default form: every byte that isprint rejects.
        {"default", {}, "a.b........."},
    };
    for (const auto& theForm : theForms) {
        EXPECT_EQ(S::makePrintable(theMixed, theForm.form), theForm.out) << theForm.name;
    }
    EXPECT_EQ(S::makePrintable("a\tb\x01\xff"), "a.b..");
    EXPECT_EQ(S::printableLength("abc\x85", S::kLogLine), 3U);
    EXPECT_EQ(S::printableLength("ab\tc", oxHTTP::kHeadText), 4U);
    EXPECT_TRUE(S::hasControlBytes("a\x1b"));
    EXPECT_FALSE(S::hasControlBytes("plain \xc3\xa9 \x85"));
}

// Every single byte in every form, after and before visible text: visible ASCII stays in
// each, TAB and LF where the form keeps them, a lone byte above 0x7F only where high bytes
// are kept (alone it is no UTF-8), every other control never.
TEST(oxStringPrintable, EveryByteIsKeptOrStopsTheTextByItsForm) {
    const struct {
        const char* name;
        oxPrintableForm form;
    } theForms[] = {
        {"log line", S::kLogLine},
        {"log lines", S::kLogLines},
        {"head text", oxHTTP::kHeadText},
        {"default", {}},
    };
    for (const auto& theForm : theForms) {
        for (int theValue = 0; theValue < 256; ++theValue) {
            const char theByte = static_cast<char>(theValue);
            const bool theKept = (theValue >= 0x20 && theValue < 0x7F) || (theValue == '\t' && theForm.form.keepTabs) ||
                                 (theValue == '\n' && theForm.form.keepLineBreaks) ||
                                 (theValue >= 0x80 && theForm.form.highBytes == oxPrintableForm::HighBytes::kept);
            const std::string theText = std::string("ab") + theByte + "cd";
            EXPECT_EQ(S::printableLength(theText, theForm.form), theKept ? 5U : 2U) << theForm.name << " " << theValue;
        }
    }
}

}  // namespace
