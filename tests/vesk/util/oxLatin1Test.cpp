// The central server's texts: UTF-8 folded to one byte per character, and what cannot be
// folded told apart, against bytes written from UTF-8's definition and against Python's
// strict UTF-8 decoder.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "oxTestSupport.h"
#include "threads/oxExec.h"
#include "util/oxLatin1.h"
#include "util/oxStringUtils.h"

namespace {

using Fold = oxLatin1::Fold;

// The bytes of a literal, NUL bytes inside it included.
template <std::size_t N>
std::string bytes(const char (&inText)[N]) {
    return std::string(inText, N - 1);
}

TEST(oxLatin1, foldsUTF8AndTellsWhatItCannotCarry) {
    struct Case {
        std::string text;
        Fold fold;
        std::string folded;  // when carried
    };
    const Case kCases[] = {
        {"plain", Fold::carried, "plain"},
        {"", Fold::carried, ""},
        {"caf\xC3\xA9", Fold::carried, "caf\xE9"},
        {"\xC2\x80\xC3\xBF", Fold::carried, "\x80\xFF"},
        {"\xC4\x80", Fold::notCarried, ""},          // U+0100
        {"\xE2\x82\xAC", Fold::notCarried, ""},      // the euro sign
        {"\xF0\x9F\x98\x80", Fold::notCarried, ""},  // above U+FFFF
        {bytes("a\0b"), Fold::notCarried, ""},       // a zero ends a text on the way
        {"\xC3", Fold::notUTF8, ""},                 // a lead byte without its character
        {"caf\xE9", Fold::notUTF8, ""},              // ISO 8859-1 sent as UTF-8
        {"\x80x", Fold::notUTF8, ""},                // a stray continuation byte
        {"\xC0\xA2", Fold::notUTF8, ""},             // an overlong '"'
        {"\xE0\x80\xA2", Fold::notUTF8, ""},
        {"\xED\xA0\x80", Fold::notUTF8, ""},      // a surrogate
        {"\xF4\x90\x80\x80", Fold::notUTF8, ""},  // above U+10FFFF
        {"\xE2\x82\xAC\xC3", Fold::notUTF8, ""},  // no UTF-8 wins over what it holds
        // Told after characters that were carried: the text stays as it was sent.
        {"caf\xC3\xA9 \xC2\xA0\xC4\x80", Fold::notCarried, ""},
        {bytes("\xC3\xBF\xC3\x80x\0"), Fold::notCarried, ""},
        {"\xC3\xA9t\xC3\xA9\xE9", Fold::notUTF8, ""},
        {"\xC3\xA9\xC4\x80\xC3\xA9\x80", Fold::notUTF8, ""},
        {"\xC2\xA9\xC3", Fold::notUTF8, ""},
    };
    for (const Case& theCase : kCases) {
        std::string theText = theCase.text;
        EXPECT_EQ(oxLatin1::check(theText), theCase.fold) << theCase.text;
        EXPECT_EQ(oxLatin1::fold(theText), theCase.fold) << theCase.text;
        EXPECT_EQ(theText, theCase.fold == Fold::carried ? theCase.folded : theCase.text) << theCase.text;
    }
}

TEST(oxLatin1, textsThatNameNoCharacterSetAreUTF8WhenTheyAreUTF8) {
    struct Case {
        std::string text;
        Fold fold;
        std::string folded;
    };
    const Case kCases[] = {
        {"caf\xC3\xA9", Fold::carried, "caf\xE9"},
        {"caf\xE9", Fold::carried, "caf\xE9"},            // not UTF-8: one byte a character
        {"\xC3\xA9\xE9", Fold::carried, "\xC3\xA9\xE9"},  // ... all of it
        {"d\xE2\x82\xACmo", Fold::notCarried, "d\xE2\x82\xACmo"},
        {bytes("a\0b"), Fold::notCarried, bytes("a\0b")},
        {bytes("\xE9\0"), Fold::notCarried, bytes("\xE9\0")},
    };
    for (const Case& theCase : kCases) {
        std::string theText = theCase.text;
        EXPECT_EQ(oxLatin1::foldUndeclared(theText), theCase.fold) << theCase.text;
        EXPECT_EQ(theText, theCase.folded) << theCase.text;
    }
}

TEST(oxLatin1, writesUTF8) {
    EXPECT_EQ(oxLatin1::toUTF8("caf\xE9\x7F\x80\xFF"), "caf\xC3\xA9\x7F\xC2\x80\xC3\xBF");
    std::string theText;
    for (const uint32_t theCharacter : {0x41u, 0x7FFu, 0x800u, 0x20ACu, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
        oxLatin1::appendUTF8(theCharacter, theText);
    }
    EXPECT_EQ(theText, "A\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
    // Every byte but zero comes back from its UTF-8.
    std::string theAll;
    for (int i = 1; i < 256; ++i) theAll.push_back(static_cast<char>(i));
    std::string theRoundTrip = oxLatin1::toUTF8(theAll);
    EXPECT_EQ(oxLatin1::fold(theRoundTrip), Fold::carried);
    EXPECT_EQ(theRoundTrip, theAll);
}

TEST(oxLatin1, showsWhatItCannotCarryAsQuestionMarks) {
    EXPECT_EQ(oxLatin1::shown("r\xE2\x82\xAC"
                              "f"),
              "r?f");
    EXPECT_EQ(oxLatin1::shown("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(oxLatin1::shown("\x80x\xC3"), "?x?");
}

TEST(oxLatin1, agreesWithPythonsStrictUTF8) {
    // Random texts of characters of every length class, stray bytes and zeros among them.
    std::mt19937 theRandom(20260601);
    std::vector<std::string> theSamples;
    std::string theInput;
    for (int theSample = 0; theSample < 400; ++theSample) {
        std::string theText;
        const int theLength = static_cast<int>(theRandom() % 6);
        for (int i = 0; i < theLength; ++i) {
            switch (theRandom() % 8) {
                case 0:
                    theText.push_back(static_cast<char>(theRandom() & 0xFF));  // any byte
                    break;
                case 1:
                    oxLatin1::appendUTF8(0x100 + theRandom() % 0x10FF00, theText);
                    break;
                case 2:
                    oxLatin1::appendUTF8(theRandom() % 0x800, theText);
                    break;
                default:
                    oxLatin1::appendUTF8(0x20 + theRandom() % 0xE0, theText);
                    break;
            }
        }
        theSamples.push_back(theText);
        std::string theHex;
        oxStringUtils::appendHex(theHex, reinterpret_cast<const uint8_t*>(theText.data()),
                                 static_cast<unsigned>(theText.size()));
        theInput += "x" + theHex + "\n";
    }
    // Per sample: "U" no UTF-8, "C" a character that cannot be carried, else the hex of
    // its ISO 8859-1 bytes; then the same for the text read as naming no character set.
    const std::string theScript =
        "import sys\n"
        "def fold(data):\n"
        "    try:\n"
        "        text = data.decode('utf-8')\n"
        "    except UnicodeDecodeError:\n"
        "        return 'U', ('C' if 0 in data else 'x' + data.hex())\n"
        "    if any(ord(c) == 0 or ord(c) > 255 for c in text):\n"
        "        return 'C', 'C'\n"
        "    folded = 'x' + text.encode('latin-1').hex()\n"
        "    return folded, folded\n"
        "for line in sys.stdin:\n"
        "    print(' '.join(fold(bytes.fromhex(line.strip()[1:]))))\n";
    oxExec theExec;
    std::ostringstream theOutput;
    ASSERT_TRUE(theExec.run({oxtest::peerPython(), "-c", theScript}, theInput, &theOutput, 60000, nullptr));
    const std::vector<std::string> theLines = oxtest::splitLines(theOutput.str());
    ASSERT_EQ(theLines.size(), theSamples.size());
    const auto mine = [](Fold inFold, const std::string& inText) {
        if (inFold == Fold::notUTF8) return std::string("U");
        if (inFold == Fold::notCarried) return std::string("C");
        std::string theHex = "x";
        oxStringUtils::appendHex(theHex, reinterpret_cast<const uint8_t*>(inText.data()),
                                 static_cast<unsigned>(inText.size()));
        return theHex;
    };
    for (std::size_t i = 0; i < theSamples.size(); ++i) {
        std::string theFolded = theSamples[i];
        std::string theUndeclared = theSamples[i];
        const std::string theFold = mine(oxLatin1::fold(theFolded), theFolded);
        const std::string theUndeclaredFold = mine(oxLatin1::foldUndeclared(theUndeclared), theUndeclared);
        EXPECT_EQ(theFold + " " + theUndeclaredFold, theLines[i]) << i;
    }
}

}  // namespace
