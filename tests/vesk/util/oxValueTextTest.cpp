#include "util/oxValueText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passes the data with an explicit length, the form the checker takes, so "" arrives as length 0.
bool hex(const std::string& inText) { return oxValueText::isHexString(inText.data(), inText.size()); }

TEST(ValueText, HexStrings) {
    // Accepted texts are groups of one or two hex digits in either case, joined by single colons.
    for (const char* theText : {"0a:1:ff", "0A:b", "f", "00"}) EXPECT_TRUE(hex(theText)) << theText;
    // "abc" fails because its group has three digits. An empty text fails, as do a leading,
    // doubled or trailing colon and any other separator such as "-".
    for (const char* theText : {"", "abc", ":0a", "0a::1", "0a:", "0a-1b", "0A:"})
        EXPECT_FALSE(hex(theText)) << theText;
}

TEST(ValueText, Durations) {
    struct Case {
        const char* text;
        int32_t seconds;  // -1: refused
    };
    // Worked sums: "1d2h3m4s" is 86400 + 7200 + 180 + 4 = 93784, and "5M" is 300, so unit letters
    // are read in either case. A repeated unit adds up. The int32_t top is exact: 24855 days is
    // 2147472000 and fits, while 24856 days (2147558400), 3551 weeks (2147644800), 596524 hours
    // (2147486400) and 35791395 minutes (2147483700) are refused. So is "2147483647s1s", whose
    // parts fit alone but not summed. A bare number is taken only as the whole text, and any space
    // is refused.
    const Case kCases[] = {
        {"300", 300},
        {"1h30m", 5400},
        {"1H30M", 5400},
        {"1d2h3m4s", 86400 + 7200 + 180 + 4},
        {"5M", 300},
        {"0", 0},
        {"24855d", 24855 * 86400},
        {"3550w", 3550 * 604800},
        {"2147483647", 2147483647},
        {"1w1w", 2 * 604800},
        {"1d1d", 2 * 86400},
        {"h", -1},
        {"1x", -1},
        {" 1h", -1},
        {"1h ", -1},
        {"10s20", -1},
        {"1h30", -1},
        {"1hh", -1},
        {"24856d", -1},
        {"2147483648", -1},
        {"3551w", -1},
        {"596524h", -1},
        {"35791395m", -1},
        {"2147483647s1s", -1},
        {"99999999999999999999s", -1},
    };
    for (const Case& theCase : kCases) {
        // Accepted rows expect their seconds and refused rows expect -1, so this sentinel shows
        // that every row writes its output.
        int32_t theSeconds = 12345;
        const std::string theText = theCase.text;
        EXPECT_EQ(oxValueText::parseDuration(theText.data(), theText.size(), theSeconds), theCase.seconds >= 0)
            << theCase.text;
        // For refused rows this checks that the parser stored -1; it does not check that the
        // output was left alone.
        EXPECT_EQ(theSeconds, theCase.seconds) << theCase.text;
        // isDuration must agree with parseDuration on every row.
        EXPECT_EQ(oxValueText::isDuration(theText.data(), theText.size()), theCase.seconds >= 0);
    }
    int32_t theSeconds = 12345;
    // Unlike a refused non-empty text, which writes -1, an empty text is refused with the output
    // untouched, so 12345 stays.
    EXPECT_FALSE(oxValueText::parseDuration("", 0, theSeconds));
    EXPECT_EQ(theSeconds, 12345);
}

TEST(ValueText, Sizes) {
    // Accepted: a decimal count up to 4294967295, the uint32_t maximum, with an optional single K,
    // M or G in either case. Zero is included.
    for (const char* theText : {"10K", "10k", "4294967295", "7g", "0M"}) EXPECT_TRUE(oxValueText::isSize(theText));
    // Refused: a two-letter suffix, a suffix alone, one past the uint32_t maximum, an empty text,
    // a sign, and a space before the suffix.
    for (const char* theText : {"10KB", "K", "4294967296", "", "-1", "1 K"}) {
        EXPECT_FALSE(oxValueText::isSize(theText)) << theText;
    }
}

TEST(ValueText, MACTexts) {
    // Five spellings of one address: bare digits, dash pairs, space pairs with blanks around them,
    // three dotted groups of four, and a leading tab before colon pairs. Each must give the same
    // two writings.
    for (const char* theText :
         {"001a2b3c4d5e", "00-1A-2B-3C-4D-5E", " 00 1a 2b 3c 4d 5e ", "001A.2B3C.4D5E", "\t00:1a:2b:3c:4d:5e"}) {
        // Pre-filled so the check shows the writer replaces the text rather than adding to it.
        std::string theOut = "x";
        EXPECT_TRUE(oxValueText::formatMACColon(theText, theOut)) << theText;
        EXPECT_EQ(theOut, "00:1A:2B:3C:4D:5E");
        // theOut is reused from the colon form and must be fully replaced again. The dotted form
        // groups the twelve uppercase digits as two, four, four and two.
        EXPECT_TRUE(oxValueText::formatMACDotted(theText, theOut));
        EXPECT_EQ(theOut, "00.1A2B.3C4D.5E");
        EXPECT_EQ(oxValueText::normalizeMAC(theText), "00:1A:2B:3C:4D:5E");
    }
    // Five or seven octets, a non-hex digit and an empty text are refused. In those cases the
    // writer keeps its output and normalizeMAC returns the input as it came.
    for (const char* theText : {"00:1a:2b:3c:4d", "00:1g:2b:3c:4d:5e", "", "00:1a:2b:3c:4d:5e:6f"}) {
        std::string theOut = "untouched";
        EXPECT_FALSE(oxValueText::formatMACColon(theText, theOut)) << theText;
        EXPECT_EQ(theOut, "untouched");
        EXPECT_EQ(oxValueText::normalizeMAC(theText), theText);
    }
    // Dash, colon, dot, space and tab separators are all dropped, and the digits come out
    // lowercase.
    EXPECT_EQ(oxValueText::stripMAC("00-1A:2b.3C 4d\t5E"), "001a2b3c4d5e");
    // Every colon-separated group must be exactly two hex digits, so "0:1a:2b" fails; a text of
    // separators only fails too.
    EXPECT_TRUE(oxValueText::isHexPairs("00:1a:2b:3c:4d"));
    EXPECT_FALSE(oxValueText::isHexPairs("0:1a:2b"));
    EXPECT_FALSE(oxValueText::isHexPairs(":-"));
    // Bare digit pairs in either case pass, but any separator fails.
    EXPECT_TRUE(oxValueText::isHexPairsUnstripped("001a2B"));
    EXPECT_FALSE(oxValueText::isHexPairsUnstripped("00:1a"));
    // Both sides are compared with separators and case dropped, in either argument order. A
    // trailing colon, a leading dash or a trailing space does not matter. A missing or different
    // digit does, and a null side gives false.
    EXPECT_TRUE(oxValueText::equalMAC("001a2b", "00:1A:2B:"));
    EXPECT_TRUE(oxValueText::equalMAC("00:1A:2B:", "001a2b"));
    EXPECT_TRUE(oxValueText::equalMAC("-00-1a-2b", "001A2B "));
    EXPECT_FALSE(oxValueText::equalMAC("001a2b", "001a2"));
    EXPECT_FALSE(oxValueText::equalMAC("001a2b", "001a2c"));
    EXPECT_FALSE(oxValueText::equalMAC(nullptr, "001a2c"));
}

TEST(ValueText, DomainNames) {
    // Both checks run on the same texts; the rows below show where they part.
    auto strict = [](const std::string& inText) { return oxValueText::isDomainName(inText.data(), inText.size()); };
    auto lenient = [](const std::string& inText) {
        return oxValueText::isDomainNameLenient(inText.data(), inText.size());
    };
    // Both accept a trailing root dot, "_" and "/" inside a label, "*" as a whole label at the
    // start or in the middle, and an all-digit name.
    for (const char* theText : {"example.com.", "a_b", "a/b", "*.a", "a.*.b", "123"}) {
        EXPECT_TRUE(strict(theText)) << theText;
        EXPECT_TRUE(lenient(theText)) << theText;
    }
    // The strict check refuses a hyphen at either end of a label, an empty label, a leading dot,
    // "*" joined to other characters, a leading "_" and an empty text.
    for (const char* theText : {"-a.b", "a-.b", "a..b", ".a", "a*", "_a", ""}) EXPECT_FALSE(strict(theText)) << theText;
    // The lenient check lets hyphens at label edges and a leading "_" through.
    for (const char* theText : {"-a.b", "_a", "a.-b"}) EXPECT_TRUE(lenient(theText)) << theText;
    // The lenient check still refuses empty labels, a partial wildcard and an empty text.
    for (const char* theText : {"a..b", "a*", ""}) EXPECT_FALSE(lenient(theText)) << theText;
}

TEST(ValueText, IPv4Texts) {
    auto text = [](const std::string& inText) { return oxValueText::isIPv4Text(inText.data(), inText.size()); };
    auto wildcard = [](const std::string& inText) { return oxValueText::isIPv4Wildcard(inText.data(), inText.size()); };
    // Leading zeros are accepted, as in "004".
    for (const char* theText : {"01.02.03.004", "0.0.0.0", "1.2.3.4"}) EXPECT_TRUE(text(theText)) << theText;
    // Refused: a letter, an octet over 255, three octets, a trailing space (the given length
    // counts), a reverse-zone name and a wildcard.
    for (const char* theText : {"1.2.3.i", "256.1.1.1", "1.2.3", "1.2.3.4 ", "1.2.3.4.in-addr.arpa.", "10.*"}) {
        EXPECT_FALSE(text(theText)) << theText;
    }
    // A wildcard is zero to three leading octets followed by a final "*"; a full address passes
    // too.
    for (const char* theText : {"10.*", "10.1.2.*", "*", "1.2.3.4"}) EXPECT_TRUE(wildcard(theText)) << theText;
    // "*" is refused after four octets, before another octet, or between octets.
    for (const char* theText : {"1.2.3.4.*", "*.1", "10.*.1"}) EXPECT_FALSE(wildcard(theText)) << theText;
}

TEST(ValueText, IPv4CIDRTexts) {
    struct Case {
        const char* text;
        const char* address;  // the address part split off
        uint32_t prefix;
        const char* normalized;  // null: refused
    };
    const Case kCases[] = {
        {"10/8", "10", 8, "10.0.0.0/8"},
        {"10.1/16", "10.1", 16, "10.1.0.0/16"},
        {"10.1/24", "10.1", 24, "10.1.255.0/24"},
        {"10.1.2/24", "10.1.2", 24, "10.1.2.0/24"},
        {"10.1.2.3/24", "10.1.2.3", 24, "10.1.2.0/24"},
        {"10.1.2.3", "10.1.2.3", 32, "10.1.2.3"},
        {"10.0.0.0/0", "10.0.0.0", 0, "0.0.0.0/0"},
        {"10.1.2.3/32", "10.1.2.3", 32, "10.1.2.3"},
    };
    for (const Case& theCase : kCases) {
        std::string theAddress;
        // No row expects 99, so each row shows that the split wrote its prefix.
        uint32_t thePrefix = 99;
        EXPECT_TRUE(oxValueText::splitIPv4CIDR(theCase.text, theAddress, thePrefix)) << theCase.text;
        EXPECT_EQ(theAddress, theCase.address);
        EXPECT_EQ(thePrefix, theCase.prefix);
        EXPECT_TRUE(oxValueText::isIPv4CIDR(theCase.text));
        std::string theOut;
        EXPECT_TRUE(oxValueText::normalizeIPv4CIDR(theCase.text, theOut)) << theCase.text;
        EXPECT_EQ(theOut, theCase.normalized) << theCase.text;
    }
    // Refused: five octets, prefix 33, an empty prefix, an empty address and a non-digit address.
    for (const char* theText : {"10.1.2.3.4/8", "10.0.0.0/33", "10.0.0.0/", "/8", "10.1.2.3.4", "x/8"}) {
        // Neither the checker nor the writer may accept these, and the writer must leave its
        // output alone.
        std::string theOut = "untouched";
        EXPECT_FALSE(oxValueText::isIPv4CIDR(theText)) << theText;
        EXPECT_FALSE(oxValueText::normalizeIPv4CIDR(theText, theOut)) << theText;
        EXPECT_EQ(theOut, "untouched");
    }
    // The checker lets leading zeros through, but no address is read from them.
    std::string theOut = "untouched";
    EXPECT_TRUE(oxValueText::isIPv4CIDR("010.1.2.3/24"));
    EXPECT_FALSE(oxValueText::normalizeIPv4CIDR("010.1.2.3/24", theOut));
    EXPECT_EQ(theOut, "untouched");
}

TEST(ValueText, RangeWriters) {
    const oxIPv4 theFirst(10, 0, 0, 0);
    std::string theOut;
    EXPECT_TRUE(oxValueText::formatIPv4Range(theFirst, oxIPv4(10, 0, 0, 255), theOut));
    EXPECT_EQ(theOut, "10.0.0.0/24");
    // A single address is written as a /32 block.
    EXPECT_TRUE(oxValueText::formatIPv4Range(oxIPv4(10, 0, 0, 5), oxIPv4(10, 0, 0, 5), theOut));
    EXPECT_EQ(theOut, "10.0.0.5/32");
    EXPECT_FALSE(oxValueText::formatIPv4Range(oxIPv4(10, 0, 0, 1), oxIPv4(10, 0, 0, 255), theOut));
    EXPECT_EQ(theOut, "10.0.0.1-10.0.0.255");
    // The overload that returns the text writes a reversed pair, first above last, as a dash range
    // as it stands.
    EXPECT_EQ(oxValueText::formatIPv4Range(oxIPv4(10, 0, 0, 255), theFirst), "10.0.0.255-10.0.0.0");

    // IPv6 text comes out compressed, and a default oxIPv6 prints as "::".
    EXPECT_EQ(oxValueText::toCIDRText(oxIPv6("2001:db8::"), 32), "2001:db8::/32");
    EXPECT_EQ(oxValueText::toCIDRText(oxIPv6(), 0), "::/0");
    // An oxIPv6 built from four octets prints in dotted IPv4 form, and the prefix is written as
    // given.
    EXPECT_EQ(oxValueText::toCIDRText(oxIPv6(10, 0, 0, 0), 24), "10.0.0.0/24");

    struct Case {
        const char* first;
        const char* last;
        const char* text;
        bool block;
    };
    // Worked: 2001:db8:: to 2001:db8::ffff spans 2^16 addresses from an aligned start, giving 128
    // − 16 = /112. A one-address range is /128. IPv4 pairs get IPv4 prefixes. Unaligned ranges
    // give a dash text and false.
    const Case kCases[] = {
        {"2001:db8::", "2001:db8::ffff", "2001:db8::/112", true},
        {"2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "2001:db8::/32", true},
        {"::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "::/0", true},
        {"2001:db8::5", "2001:db8::5", "2001:db8::5/128", true},
        {"2001:db8::1", "2001:db8::5", "2001:db8::1-2001:db8::5", false},
        {"10.0.0.0", "10.0.0.255", "10.0.0.0/24", true},
        {"10.0.0.1", "10.0.0.255", "10.0.0.1-10.0.0.255", false},
    };
    for (const Case& theCase : kCases) {
        const oxIPv6 theStart(theCase.first);
        const oxIPv6 theEnd(theCase.last);
        EXPECT_EQ(oxValueText::formatAddressRange(theStart, theEnd, theOut), theCase.block) << theCase.text;
        EXPECT_EQ(theOut, theCase.text);
        // The pair overload must return the same text as the out-parameter form.
        EXPECT_EQ(oxValueText::formatAddressRange(std::make_pair(theStart, theEnd)), theCase.text);
    }
}

TEST(ValueText, ParseAddressRange) {
    struct Case {
        const char* text;
        const char* first;  // null: refused
        const char* last;
        // Counted over 128 bits.
        uint16_t prefix;
    };
    const Case kCases[] = {
        {"2001:db8::5/64", "2001:db8::0", "2001:db8::ffff:ffff:ffff:ffff", 64},
        {"10.0.0.5/8", "10.0.0.0", "10.255.255.255", 104},
        {"10.0.0.0/255.255.255.0", "10.0.0.0", "10.0.0.255", 120},
        {"10.0.0.0/255.255.0.255", "10.0.0.0", "10.0.0.0", 128},
        {"2001:db8::1 - 2001:db8::5", "2001:db8::1", "2001:db8::5", 129},
        {"0::0-::1", "::0", "::1", 129},
        {"0.0.0.0-10.0.0.1", "0.0.0.0", "10.0.0.1", 129},
        {"10.0.0.0-2001:db8::1", "10.0.0.0", "2001:db8::1", 129},
        {"10/8", "10.0.0.0", "10.255.255.255", 104},
        {"10.1", "10.1.0.0", "10.1.0.0", 128},
        {"::/0", "::0", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 0},
        {" 10.0.0.0 / 24 ", "10.0.0.0", "10.0.0.255", 120},
        {"2001:db8::5", "2001:db8::5", "2001:db8::5", 128},
        {"10.0.0.0/33", nullptr, nullptr, 0},
        {"10.0.0.0/0.0.0.0", nullptr, nullptr, 0},
        {"2001:db8::/129", nullptr, nullptr, 0},
        {"2001:db8::/abc", nullptr, nullptr, 0},
        {"2001:db8::/", nullptr, nullptr, 0},
        {"::-::1", nullptr, nullptr, 0},
        {"2001:db8::5-2001:db8::1", nullptr, nullptr, 0},
        {"10.0.0.5 - 10.0.0.1", nullptr, nullptr, 0},
        {"x.ip6.arpa.", nullptr, nullptr, 0},
        {"10.0.0.0/x", nullptr, nullptr, 0},
        {"", nullptr, nullptr, 0},
    };
    for (const Case& theCase : kCases) {
        oxIPv6 theFirst(9, 9, 9, 9);
        oxIPv6 theLast(9, 9, 9, 9);
        uint16_t thePrefix = 0;
        const bool theResult = oxValueText::parseAddressRange(theCase.text, theFirst, theLast, thePrefix);
        // ASSERT, so a wrong verdict ends the test before comparing outputs that would mean
        // nothing.
        ASSERT_EQ(theResult, theCase.first != nullptr) << "'" << theCase.text << "'";
        if (theResult) {
            EXPECT_EQ(theFirst.toString(), theCase.first) << theCase.text;
            EXPECT_EQ(theLast.toString(), theCase.last) << theCase.text;
            EXPECT_EQ(thePrefix, theCase.prefix) << theCase.text;
        } else {
            EXPECT_EQ(theFirst, oxIPv6(9, 9, 9, 9));
            EXPECT_EQ(theLast, oxIPv6(9, 9, 9, 9));
        }
    }
}

TEST(ValueText, CanonicalCIDR) {
    // Canonical texts have host bits clear and the address written in full with its prefix; hex
    // case does not matter.
    for (const char* theText : {"10.0.0.0/8", "2001:db8::0/32", "2001:DB8::0/32", "10.0.0.5/32"}) {
        EXPECT_TRUE(oxValueText::isCanonicalCIDR(theText)) << theText;
    }
    // Refused: host bits set, a shortened address, a space before the slash, no prefix, and in
    // these rows an IPv6 address ending in "::" before the slash.
    for (const char* theText : {"10.0.0.1/8", "10/8", "10.0.0.0 /8", "2001:db8::/32", "10.0.0.0", "::/0"}) {
        EXPECT_FALSE(oxValueText::isCanonicalCIDR(theText)) << theText;
    }
}

TEST(ValueText, LOCFields) {
    struct Case {
        int field;
        const char* text;
        bool accepted;
    };
    // Field 0 is degrees, then optional minutes and seconds, then a spaced N or S, with degrees up
    // to 90. Seconds may be fractional, even ".5", and minutes or seconds of 60 fail. Field 1
    // takes E or W, up to 180. Field 2 is a signed number with an optional attached "m" or "M",
    // from -100000 to 42849672.95. Fields 3 to 5 take a non-negative number up to 90000000 with no
    // leading space. Indexes outside 0 to 5 fail.
    const Case kCases[] = {
        {0, "52 22 23.000 N", true},
        {0, "52 n", true},
        {0, "90 0 0 S", true},
        {0, "0 59 59.999 s", true},
        {0, "52 22 .5 N", true},
        {0, " 52 N ", true},
        {0, "52N", false},
        {0, "91 N", false},
        {0, "52 60 N", false},
        {0, "52 22 60 N", false},
        {0, "52 22 23 E", false},
        {0, "52 22 23 N x", false},
        {0, "52 22 N2", false},
        {0, "52", false},
        {1, "4 53 32 E", true},
        {1, "180 w", true},
        {1, "181 E", false},
        {1, "4 53 32 N", false},
        {2, "-24m", true},
        {2, "30", true},
        {2, "42849672.95M", true},
        {2, "-100000", true},
        {2, "10 m", false},
        {2, "-100001", false},
        {2, "42849673", false},
        {2, "10mm", false},
        {3, "10m", true},
        {3, ".5", true},
        {4, "90000000", true},
        {5, "0", true},
        {3, "-1", false},
        {3, "90000001", false},
        {3, " 1", false},
        {4, "", true},
        {6, "1", false},
        {-1, "1", false},
    };
    for (const Case& theCase : kCases) {
        const std::string theText = theCase.text;
        EXPECT_EQ(oxValueText::isLOCField(theCase.field, theText.data(), theText.size(), false), theCase.accepted)
            << theCase.field << " '" << theCase.text << "'";
    }
    // The last argument lets an empty field 0 through. Without it, empty fields 0 and 2 are
    // refused, while the table shows an empty field 4 accepted regardless.
    EXPECT_TRUE(oxValueText::isLOCField(0, "", 0, true));
    EXPECT_FALSE(oxValueText::isLOCField(0, "", 0, false));
    EXPECT_FALSE(oxValueText::isLOCField(2, "", 0, false));
}

}  // namespace
