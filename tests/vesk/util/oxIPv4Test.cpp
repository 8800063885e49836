/*
 * Checks oxIPv4, an address value held as a network-order word. The checks cover its parser for
 * dotted quads and in-addr.arpa names, its text writers, its masks and prefix lengths, and its
 * range helpers, with the C library's inet_addr, inet_pton and inet_ntop as the reference wherever
 * they read or write the same text. Each test builds its own values, and the ip helper lets any
 * test start from parsed text.
 */
#include "util/oxIPv4.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <utility>

namespace {

// Parses the text and records a non-fatal failure naming it, so a bad fixture shows up in the test
// that used it; the address is returned either way.
oxIPv4 ip(const char* inText) {
    oxIPv4 theAddress;
    EXPECT_TRUE(theAddress.fromString(inText)) << inText;
    return theAddress;
}

TEST(IPv4, ValueIsInNetworkOrder) {
    const oxIPv4 theAddress(10, 20, 30, 40);
    EXPECT_EQ(theAddress.getAddress(), inet_addr("10.20.30.40"));
    // 10, 20, 30 and 40 are 0x0a, 0x14, 0x1e and 0x28, so host order puts the first octet in the
    // high byte.
    EXPECT_EQ(theAddress.toHostOrder(), 0x0a141e28u);
    EXPECT_EQ(oxIPv4(inet_addr("1.2.3.4")).toString(), "1.2.3.4");
    // The third octet decides this order, so comparison must run octet by octet from the first,
    // not over the network-order word as a little-endian host would read it.
    EXPECT_LT(ip("10.0.0.1"), ip("10.0.1.0"));
}

TEST(IPv4, ParserAcceptsDottedQuadsAndReverseNames) {
    struct Case {
        const char* text;
        const char* address;  // null: refused
    };
    // Accepted texts are four decimal octets from 0 to 255 without leading zeros, or exactly four
    // reversed labels followed by the in-addr.arpa suffix, its trailing dot required and its case
    // ignored. Missing or extra labels, empty labels, spaces, a missing final dot and trailing
    // text are all refused.
    const Case kCases[] = {
        {"10.20.30.40", "10.20.30.40"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"199.26.250.100", "199.26.250.100"},
        {"4.3.2.1.IN-ADDR.ARPA.", "1.2.3.4"},
        {"4.3.2.1.in-addr.arpa.", "1.2.3.4"},
        {"01.2.3.4", nullptr},
        {"0.0.0.00", nullptr},
        {"256.1.1.1", nullptr},
        {"1.2.3.260", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1.2.3.4.", nullptr},
        {".1.2.3", nullptr},
        {"1..2.3", nullptr},
        {"1.2.3.4 ", nullptr},
        {"", nullptr},
        {"4.3.2.1.in-addr.arpa", nullptr},
        {"3.2.1.in-addr.arpa.", nullptr},
        {"5.4.3.2.1.in-addr.arpa.", nullptr},
        {"1.2.3.4.in-addr.arpa.x", nullptr},
        {"1.2.3.4.in-addr.arpa.5", nullptr},
        {"in-addr.arpa.", nullptr},
    };
    for (const Case& theCase : kCases) {
        oxIPv4 theAddress(9, 9, 9, 9);
        const bool theResult = theAddress.fromString(theCase.text);
        EXPECT_EQ(theResult, theCase.address != nullptr) << "'" << theCase.text << "'";
        EXPECT_EQ(theAddress.toString(), theCase.address ? theCase.address : "0.0.0.0") << theCase.text;
        // The C library reads the same four bytes from a plain dotted quad.
        in_addr theSystem{};
        // Only plain dotted quads go to inet_pton; reverse names hold an 'i' or 'I', and the C
        // library does not read those.
        if (theResult && std::string(theCase.text).find('i') == std::string::npos &&
            std::string(theCase.text).find('I') == std::string::npos) {
            ASSERT_EQ(inet_pton(AF_INET, theCase.text, &theSystem), 1) << theCase.text;
            EXPECT_EQ(theAddress.getAddress(), theSystem.s_addr) << theCase.text;
        }
    }
    // After the parses above, the static tables are expected to have been built.
    EXPECT_TRUE(oxIPv4::tablesBuilt());
    // The cast picks the const char* overload; a null text is refused.
    EXPECT_FALSE(oxIPv4().fromString(static_cast<const char*>(nullptr)));
    EXPECT_EQ(oxIPv4(std::string("7.8.9.10")).toString(), "7.8.9.10");
}

TEST(IPv4, TextWriters) {
    const oxIPv4 theAddress(192, 168, 1, 20);
    // kArpaTextSize fits the longest text any of the writers produces.
    char theBuffer[oxIPv4::kArpaTextSize];
    EXPECT_STREQ(theAddress.toString(theBuffer), "192.168.1.20");
    EXPECT_STREQ(theAddress.arpaFormat(theBuffer), "20.1.168.192.in-addr.arpa.");
    EXPECT_EQ(theAddress.arpaFormat(), "20.1.168.192.in-addr.arpa.");
    EXPECT_EQ(theAddress.zoneArpaFormat(), "1.168.192.in-addr.arpa.");
    EXPECT_STREQ(theAddress.zoneArpaFormat(theBuffer), "1.168.192.in-addr.arpa.");
    EXPECT_EQ(oxIPv4(255, 255, 255, 255).arpaFormat().size(), oxIPv4::kArpaTextSize - 1);
    // A short buffer gets a cut, terminated text.
    char theShort[6];
    // A six-byte span holds five characters plus the terminator.
    EXPECT_STREQ(theAddress.toString(std::span(theShort)), "192.1");
    // The quoted hex is the 16-byte mapped IPv6 form: ten zero bytes, ffff, then c0a80114, which
    // is 192.168.1.20.
    EXPECT_EQ(theAddress.toQuotedHex(), "'00000000000000000000ffffc0a80114'");
    std::ostringstream theStream;
    theAddress.toQuotedHex(theStream);
    EXPECT_EQ(theStream.str(), theAddress.toQuotedHex());
}

// Every octet value in every position, as the C library writes it; the reverse names are
// the reversed address's text with their suffix, and a mapped address reads the same.
TEST(IPv4, TextFormsOfEveryOctetValue) {
    // Each position runs through all 256 values while the others stay fixed, so one-, two- and
    // three-digit octets are written in every place.
    for (unsigned thePosition = 0; thePosition < 4; ++thePosition) {
        for (unsigned theValue = 0; theValue < 256; ++theValue) {
            uint8_t theOctets[4] = {1, 20, 255, 9};
            theOctets[thePosition] = static_cast<uint8_t>(theValue);
            const oxIPv4 theAddress(theOctets[0], theOctets[1], theOctets[2], theOctets[3]);
            char theExpected[INET_ADDRSTRLEN];
            const uint32_t theWord = theAddress.getAddress();
            ASSERT_NE(inet_ntop(AF_INET, &theWord, theExpected, sizeof theExpected), nullptr);
            const oxIPv4 theReversed(theOctets[3], theOctets[2], theOctets[1], theOctets[0]);
            const std::string theReversedText = theReversed.toString();
            const std::string theZone = theReversedText.substr(theReversedText.find('.') + 1);

            EXPECT_EQ(theAddress.toString(), theExpected);
            char theBuffer[oxIPv4::kArpaTextSize];
            EXPECT_STREQ(theAddress.toString(theBuffer), theExpected);
            EXPECT_EQ(theAddress.arpaFormat(), theReversedText + ".in-addr.arpa.");
            EXPECT_STREQ(theAddress.arpaFormat(theBuffer), (theReversedText + ".in-addr.arpa.").c_str());
            EXPECT_EQ(theAddress.zoneArpaFormat(), theZone + ".in-addr.arpa.");
            // Reading inet_ntop's text back through the const char* constructor must give the same
            // address.
            EXPECT_EQ(oxIPv4(theExpected), theAddress);
        }
    }
}

// A buffer of any size holds the text's first size - 1 characters and its end, and nothing
// after them is touched.
TEST(IPv4, TextFormsAreCutToEveryBufferSize) {
    const oxIPv4 theAddress(255, 100, 10, 199);
    using Writer = const char* (oxIPv4::*)(std::span<char>) const;
    const std::pair<Writer, std::string> kForms[] = {
        {&oxIPv4::toString, "255.100.10.199"},
        {&oxIPv4::arpaFormat, "199.10.100.255.in-addr.arpa."},
        {&oxIPv4::zoneArpaFormat, "10.100.255.in-addr.arpa."},
    };
    for (const auto& [theWriter, theText] : kForms) {
        // Sizes run from 0 up to length + 1, the first size that holds the whole text.
        for (size_t theSize = 0; theSize <= theText.size() + 1; ++theSize) {
            // One byte more than any span used, so checking the byte just past the span stays
            // inside the array; the 'x' fill marks every byte that was not written.
            char theBuffer[oxIPv4::kArpaTextSize + 1];
            std::fill(std::begin(theBuffer), std::end(theBuffer), 'x');
            (theAddress.*theWriter)(std::span<char>(theBuffer, theSize));
            // A zero-size span gets nothing written, not even a terminator, so only the sentinel
            // is checked.
            if (theSize > 0) {
                EXPECT_EQ(std::string(theBuffer), theText.substr(0, theSize - 1)) << theText;
            }
            EXPECT_EQ(theBuffer[theSize], 'x') << theText << " in " << theSize;
        }
    }
}

TEST(IPv4, OctetsAndMasks) {
    oxIPv4 theAddress(1, 2, 3, 4);
    // Index 5 wraps to the first octet and index 4 to the last, which gives 9.2.3.7.
    theAddress.setOctet(5, 9);  // n - 1 modulo 4: octet a
    theAddress.setOctet(4, 7);
    EXPECT_EQ(theAddress.toString(), "9.2.3.7");
    EXPECT_EQ(oxIPv4::getMask(0).toString(), "0.0.0.0");
    EXPECT_EQ(oxIPv4::getMask(24).toString(), "255.255.255.0");
    // A prefix above 32 gives all ones.
    EXPECT_EQ(oxIPv4::getMask(33).toString(), "255.255.255.255");
    EXPECT_EQ(ip("0.0.0.1").getPrefixLength(), 32);
    EXPECT_EQ(ip("128.0.0.0").getPrefixLength(), 1);
    EXPECT_EQ(ip("255.255.0.255").getPrefixLength(), 32);
    EXPECT_EQ(ip("255.255.255.254").getPrefixLength(), 31);
    EXPECT_EQ(ip("0.0.0.0").getPrefixLength(), 0);
    const oxIPv4 theHost = ip("10.20.30.40");
    EXPECT_EQ(theHost.getNetworkAddress(31).toString(), "10.20.30.40");
    EXPECT_EQ(theHost.getLastAddress(31).toString(), "10.20.30.41");
    EXPECT_EQ(theHost.getNetworkAddress(33), theHost);
    EXPECT_EQ(theHost.getLastAddress(33), theHost);
    EXPECT_EQ(theHost.getNetworkAddress(0).toString(), "0.0.0.0");
    EXPECT_EQ(theHost.getLastAddress(0).toString(), "255.255.255.255");
    // The second octet 20 is 0001 0100; keeping its top four bits gives 16, and the last address
    // sets the low four to give 31.
    EXPECT_EQ(theHost.getNetworkAddress(12).toString(), "10.16.0.0");
    EXPECT_EQ(theHost.getLastAddress(12).toString(), "10.31.255.255");
}

TEST(IPv4, PrefixLengthOfRanges) {
    // Returns the prefix only when first and last span exactly one aligned block, otherwise 33.
    // Here 512 addresses is 2^9, which gives 23. An incomplete block, an unaligned one or reversed
    // ends give 33.
    EXPECT_EQ(oxIPv4::getPrefixLength(ip("10.0.0.0"), ip("10.0.1.255")), 23);
    EXPECT_EQ(oxIPv4::getPrefixLength(ip("0.0.0.0"), ip("255.255.255.255")), 0);
    EXPECT_EQ(oxIPv4::getPrefixLength(ip("10.0.0.0"), ip("10.0.0.254")), 33);
    EXPECT_EQ(oxIPv4::getPrefixLength(ip("10.0.0.5"), ip("10.0.0.5")), 32);
    EXPECT_EQ(oxIPv4::getPrefixLength(ip("10.0.0.4"), ip("10.0.0.5")), 31);
    EXPECT_EQ(oxIPv4::getPrefixLength(ip("10.0.0.2"), ip("10.0.0.5")), 33);  // not aligned
    EXPECT_EQ(oxIPv4::getPrefixLength(ip("10.0.0.255"), ip("10.0.0.0")), 33);
}

TEST(IPv4, RangeTests) {
    EXPECT_TRUE(oxIPv4::rangeContains(ip("10.0.0.0"), ip("10.0.0.255"), ip("10.0.0.5"), ip("10.0.0.1")));
    EXPECT_FALSE(oxIPv4::rangeContains(ip("10.0.0.0"), ip("10.0.0.255"), ip("9.0.0.5"), ip("10.0.0.1")));
    // Range ends are inclusive, so sharing .9 overlaps and nesting overlaps, while .9 followed by
    // .10 does not.
    EXPECT_TRUE(oxIPv4::rangesOverlap(ip("10.0.0.0"), ip("10.0.0.9"), ip("10.0.0.9"), ip("10.0.0.20")));
    EXPECT_TRUE(oxIPv4::rangesOverlap(ip("10.0.0.2"), ip("10.0.0.3"), ip("10.0.0.0"), ip("10.0.0.20")));
    EXPECT_FALSE(oxIPv4::rangesOverlap(ip("10.0.0.0"), ip("10.0.0.9"), ip("10.0.0.10"), ip("10.0.0.20")));
}

TEST(IPv4, ParseRange) {
    struct Case {
        const char* text;
        bool allowRange;
        const char* first;  // null: refused
        const char* last;
    };
    // A dash range needs allowRange, takes spaces around the dash, and needs last >= first. A
    // slash clears the host bits, accepts fewer leading octets and spaces, and refuses a prefix
    // over 32. A plain address gives a one-address range, while a bare number is refused.
    const Case kCases[] = {
        {"10.0.0.0-10.0.0.255", false, nullptr, nullptr},
        {"10.0.0.0-10.0.0.255", true, "10.0.0.0", "10.0.0.255"},
        {"10.0.0.5 - 10.0.0.5", true, "10.0.0.5", "10.0.0.5"},
        {"10.0.0.5 - 10.0.0.1", true, nullptr, nullptr},
        {"0.0.0.0-10.0.0.1", true, "0.0.0.0", "10.0.0.1"},
        {"x-10.0.0.1", true, nullptr, nullptr},
        {"10.0.0.0-", true, nullptr, nullptr},
        {"10.0.0.5/24", false, "10.0.0.0", "10.0.0.255"},
        {"10/8", false, "10.0.0.0", "10.255.255.255"},
        {"10.1.2/24", false, "10.1.2.0", "10.1.2.255"},
        {"10.0.0.0/ 24", false, "10.0.0.0", "10.0.0.255"},
        {" 10.0.0.0/24", false, "10.0.0.0", "10.0.0.255"},
        {"0/0", false, "0.0.0.0", "255.255.255.255"},
        {"10.0.0.0/33", false, nullptr, nullptr},
        {"10.0.0.0/24/8", false, nullptr, nullptr},
        {"10.1.2.3.4/8", false, nullptr, nullptr},
        {"10.*", false, nullptr, nullptr},
        {"10.0.0.0", false, "10.0.0.0", "10.0.0.0"},
        {" 0.0.0.0 ", false, "0.0.0.0", "0.0.0.0"},
        {"10", false, nullptr, nullptr},
    };
    for (const Case& theCase : kCases) {
        // The sentinel 7 shows that a refused text leaves both outputs untouched.
        uint32_t theFirst = 7;
        uint32_t theLast = 7;
        const bool theResult = oxIPv4::parseRange(theCase.text, theFirst, theLast, theCase.allowRange);
        ASSERT_EQ(theResult, theCase.first != nullptr) << "'" << theCase.text << "'";
        if (theResult) {
            // The outputs are network-order words, as the uint32_t constructor reads them.
            EXPECT_EQ(oxIPv4(theFirst).toString(), theCase.first) << theCase.text;
            EXPECT_EQ(oxIPv4(theLast).toString(), theCase.last) << theCase.text;
        } else {
            EXPECT_EQ(theFirst, 7u);
            EXPECT_EQ(theLast, 7u);
        }
    }
}

}  // namespace
