/*
 * Checks oxIPv6, a 16-byte address that also carries IPv4 in the ::ffff:a.b.c.d mapped form and
 * then prints and computes like IPv4. The tests cover classification, the colon-hex writer with
 * zero-run compression, sized buffers, reverse names, parsers checked against inet_pton, wrapping
 * arithmetic, prefix masks, range sizes and listings, and conversion to and from IPv4 lists.
 * AssertCapture collects the library's assertion reports while it lives, so a test can count the
 * misuses it triggers on purpose. The ip, system6 and groups helpers build addresses from text,
 * from the C library and from group values.
 */
#include "util/oxIPv6.h"
#include "util/oxStringUtils.h"

#include "oxAssertCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Same helper as for IPv4: a parse failure is recorded against the text, and the address is
// returned either way.
oxIPv6 ip(const char* inText) {
    oxIPv6 theAddress;
    EXPECT_TRUE(theAddress.fromString(inText)) << inText;
    return theAddress;
}

// The address the C library reads from a colon-hex text.
oxIPv6 system6(const char* inText) {
    // Zero-initialised, so a text inet_pton refuses yields the all-zero address as well as a
    // recorded failure.
    in6_addr theAddress{};
    EXPECT_EQ(inet_pton(AF_INET6, inText, &theAddress), 1) << inText;
    return oxIPv6(theAddress.s6_addr);
}

// Each group is stored high byte first, as colon-hex text reads; groups that are not given stay
// zero.
oxIPv6 groups(std::initializer_list<uint16_t> inGroups) {
    oxIPv6::Bytes theBytes{};
    size_t i = 0;
    for (const uint16_t theGroup : inGroups) {
        theBytes[i++] = static_cast<uint8_t>(theGroup >> 8);
        theBytes[i++] = static_cast<uint8_t>(theGroup);
    }
    return oxIPv6(theBytes);
}

TEST(IPv6, ClassesOfValues) {
    EXPECT_TRUE(oxIPv6().isZero());
    EXPECT_FALSE(oxIPv6().isLegal());
    EXPECT_FALSE(oxIPv6(0, 0, 0, 0).isLegal());
    EXPECT_TRUE(oxIPv6(0, 0, 0, 0).isIPv4());
    EXPECT_TRUE(ip("::1").isLegal());
    EXPECT_TRUE(ip("::ffff:0:1").isLegal());
    EXPECT_TRUE(ip("::ffff:0:1").isIPv4());
    EXPECT_TRUE(ip("::1").isLoopback());
    EXPECT_TRUE(ip("127.0.0.1").isLoopback());
    EXPECT_FALSE(ip("127.0.0.2").isLoopback());
    EXPECT_FALSE(ip("::2").isLoopback());
    const oxIPv6 theMapped(oxIPv4(10, 1, 2, 3));
    EXPECT_EQ(theMapped, oxIPv6(10, 1, 2, 3));
    EXPECT_EQ(theMapped.toIPv4().toString(), "10.1.2.3");
    const uint8_t theBytes[4] = {1, 2, 3, 4};
    oxIPv6 theSet;
    EXPECT_TRUE(theSet.setIPv4(theBytes));
    EXPECT_EQ(theSet.toString(), "1.2.3.4");
    EXPECT_LT(ip("::1"), ip("::2"));
    // Order is by the 128-bit value, so mapped addresses, which begin with ten zero bytes, sort
    // before 2001:db8::.
    EXPECT_LT(ip("::ffff:1.2.3.4"), ip("2001:db8::"));
}

TEST(IPv6, ToIPv4OfANativeAddressIsReported) {
    oxtest::AssertCapture theReports;
    EXPECT_EQ(ip("2001:db8::102:304").toIPv4().toString(), "1.2.3.4");
    ASSERT_EQ(theReports.lines().size(), 1u);
    EXPECT_NE(theReports.lines()[0].find("File: util/oxIPv6"), std::string::npos);
    EXPECT_NE(theReports.lines()[0].find("isIPv4() || isZero(itsAddress, 16)"), std::string::npos);
}

TEST(IPv6, HexWriterCompressesTheRightMostZeroRunAndKeepsTheLastGroup) {
    struct Case {
        oxIPv6 address;
        const char* text;
    };
    // Among zero runs of equal length the right-most is folded into "::", and the last group is
    // never folded, so an all-zero tail prints ::0. For 0:0:1:0:0:1:0:0 the final pair shrinks to
    // one foldable group, leaving groups four and five as the right-most run of two. A single zero
    // group is never folded.
    const Case kCases[] = {
        {oxIPv6(), "::0"},
        {groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0}), "2001:db8::0"},
        {groups({1, 0, 0, 0, 1, 0, 0, 0}), "1:0:0:0:1::0"},
        {groups({0, 0, 1, 0, 0, 1, 0, 0}), "0:0:1::1:0:0"},
        {groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 0}), "2001:db8:0:0:1::0"},
        {groups({0, 0, 0, 0, 0, 0, 1, 0}), "::1:0"},
        {groups({1, 0, 0, 0, 0, 0, 0, 1}), "1::1"},
        {groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1"},
        {groups({1, 0, 1, 0, 1, 0, 1, 0}), "1:0:1:0:1:0:1:0"},
        {groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {groups({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}),
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(theCase.address.toString(true), theCase.text);
        // What we write reads back, also through the C library.
        EXPECT_EQ(ip(theCase.text), theCase.address) << theCase.text;
        // Every written text must also read back through inet_pton to the same bytes.
        EXPECT_EQ(system6(theCase.text), theCase.address) << theCase.text;
    }
    EXPECT_EQ(oxIPv6().toString(false), "0:0:0:0:0:0:0:0");
    // The second flag drops leading zeros; with it false, each group is padded to four digits.
    EXPECT_EQ(groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 0}).toHexString(true, false), "2001:0db8:0000:0000:0001::0000");
    // A mapped address prints as a dotted quad whatever the compress flag, while its hex form
    // shows the ffff prefix.
    EXPECT_EQ(ip("::ffff:1.2.3.4").toString(), "1.2.3.4");
    EXPECT_EQ(ip("::ffff:1.2.3.4").toString(false), "1.2.3.4");
    EXPECT_EQ(ip("::ffff:1.2.3.4").toHexString(true, true), "::ffff:102:304");
    EXPECT_EQ(ip("::ffff:1.2.3.4").toHexString(true, false), "::ffff:0102:0304");
    EXPECT_EQ(oxIPv6(0, 0, 0, 0).toString(), "0.0.0.0");
    // With a port: brackets only around hex groups.
    EXPECT_EQ(ip("::ffff:1.2.3.4").toStringWithPort(80), "1.2.3.4:80");
    EXPECT_EQ(ip("2001:db8:0:0:0:0:0:7").toStringWithPort(65535), "[2001:db8::7]:65535");
}

// An endpoint's name: a mapped address as its dotted quad, any other in brackets, and the
// port's digits without leading zeros, at every digit-count edge.
TEST(IPv6, TextWithPortAtItsEdges) {
    struct Case {
        oxIPv6 address;
        uint16_t port;
        const char* text;
    };
    // Ports of one to five digits and both address kinds; only a hex address goes in brackets.
    const Case kCases[] = {
        {oxIPv6(0, 0, 0, 0), 0, "0.0.0.0:0"},
        {oxIPv6(255, 255, 255, 255), 65535, "255.255.255.255:65535"},
        {oxIPv6(10, 0, 100, 9), 9, "10.0.100.9:9"},
        {oxIPv6(127, 0, 0, 1), 10, "127.0.0.1:10"},
        {oxIPv6(192, 168, 200, 99), 1000, "192.168.200.99:1000"},
        {oxIPv6(1, 2, 3, 4), 10000, "1.2.3.4:10000"},
        {oxIPv6(), 1, "[::0]:1"},
        {groups({0, 0, 0, 0, 0, 0, 0, 1}), 99, "[::1]:99"},
        {groups({0xfe80, 0, 0, 0, 0, 0, 0, 0x10}), 100, "[fe80::10]:100"},
        {groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 0}), 8080, "[2001:db8:0:0:1::0]:8080"},
        {groups({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}), 65535,
         "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535"},
        {ip("::ffff:0:1"), 443, "0.0.0.1:443"},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(theCase.address.toStringWithPort(theCase.port), theCase.text);
    }
}

TEST(IPv6, BufferFormsRespectTheirSize) {
    // Eight four-digit groups make the longest hex text, 39 characters, which fills kTextSize - 1.
    const oxIPv6 theAddress = groups({0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888});
    const oxIPv6 theSparse = groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1});
    char theBuffer[oxIPv6::kTextSize];
    EXPECT_STREQ(theAddress.toString(std::span(theBuffer)), "1111:2222:3333:4444:5555:6666:7777:8888");
    EXPECT_EQ(std::strlen(theBuffer), oxIPv6::kTextSize - 1);
    // The documented form: a buffer of kTextSize and the compress flag.
    EXPECT_STREQ(theSparse.toString(theBuffer, true), "2001:db8::1");
    EXPECT_STREQ(theSparse.toString(theBuffer, false), "2001:db8:0:0:0:0:0:1");
    char theShort[8];
    std::memset(theShort, 'x', sizeof theShort);
    // A span of 5 holds four characters and the terminator; the byte after it keeps its 'x'.
    EXPECT_STREQ(theAddress.toString(std::span(theShort, 5)), "1111");
    EXPECT_EQ(theShort[5], 'x');
    char theArpa[oxIPv6::kArpaTextSize];
    // 32 nibble labels of two characters plus "ip6.arpa." come to 73, exactly kArpaTextSize - 1.
    EXPECT_EQ(std::strlen(theAddress.arpaFormat(theArpa)), oxIPv6::kArpaTextSize - 1);
    // The reverse name starts from the last nibble, so 8888 gives "8.8" in four bytes.
    EXPECT_STREQ(theAddress.arpaFormat(std::span(theArpa, 4)), "8.8");
    // A mapped address is cut the same way.
    const oxIPv6 theMapped(255, 100, 10, 199);
    EXPECT_STREQ(theMapped.toString(std::span(theShort, 5)), "255.");
    EXPECT_EQ(theShort[5], 'x');
    // A mapped address uses the in-addr.arpa name, 199.10.100.255.in-addr.arpa., cut here to eight
    // characters.
    EXPECT_STREQ(theMapped.arpaFormat(std::span(theArpa, 9)), "199.10.1");
    EXPECT_STREQ(theSparse.toHexString(std::span(theBuffer), true, false), "2001:0db8::0001");
}

// A size where the compress flag belongs does not compile: the sized forms take a span.
template <typename Address, typename Second>
concept BufferAndSecond = requires(const Address& a, char* b, Second s) {
    a.toString(b, s);
};
// Only a bool is accepted after a char pointer; a length passed as size_t or int does not compile,
// so a size cannot be read as the compress flag.
static_assert(BufferAndSecond<oxIPv6, bool>);
static_assert(!BufferAndSecond<oxIPv6, size_t>);
static_assert(!BufferAndSecond<oxIPv6, int>);

TEST(IPv6, ReverseZoneNames) {
    // One lower-case nibble per label, from the last nibble to the first.
    EXPECT_EQ(ip("2001:db8::1").arpaFormat(),
              "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa.");
    std::string theZero;
    for (int i = 0; i < 32; ++i) theZero += "0.";
    EXPECT_EQ(oxIPv6().arpaFormat(), theZero + "ip6.arpa.");
    EXPECT_EQ(oxIPv6().arpaFormat().size(), 73u);
    EXPECT_EQ(ip("::ffff:1.2.3.4").arpaFormat(), "4.3.2.1.in-addr.arpa.");
}

TEST(IPv6, ParserReadsReverseNames) {
    // Upper-case nibbles and suffix are read too.
    EXPECT_EQ(ip("1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.B.D.0.1.0.0.2.IP6.ARPA."), ip("2001:db8::1"));
    EXPECT_EQ(ip("4.3.2.1.in-addr.arpa."), oxIPv6(1, 2, 3, 4));
    oxIPv6 theAddress;
    // Too few nibble labels are refused, and a refused name leaves the address all zero.
    EXPECT_FALSE(theAddress.fromString("1.0.ip6.arpa."));
    EXPECT_TRUE(theAddress.isZero());
    std::string theBad = ip("2001:db8::1").arpaFormat();
    // Even positions hold nibbles, so position 10 is the sixth nibble; 'x' is not hex.
    theBad[10] = 'x';
    EXPECT_FALSE(theAddress.fromString(theBad));
    EXPECT_TRUE(theAddress.isZero());
    EXPECT_FALSE(theAddress.fromString("4.3.2.1.in-addr.arpa"));
    EXPECT_FALSE(theAddress.fromString("01.2.3.4"));
    // A mapped address written as ip6.arpa parses; the name is not its own, which is reported.
    oxtest::AssertCapture theReports;
    const std::string theMappedName = "4.0.3.0.2.0.1.0.f.f.f.f.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa.";
    EXPECT_EQ(ip(theMappedName.c_str()), oxIPv6(1, 2, 3, 4));
    ASSERT_EQ(theReports.lines().size(), 1u);
    EXPECT_NE(theReports.lines()[0].find("oxStringUtils::equalString(inAddress, arpaFormat())"), std::string::npos);
}

TEST(IPv6, ParserNullAndEmptyTexts) {
    oxIPv6 theAddress(1, 2, 3, 4);
    // A null text succeeds and gives zero, unlike oxIPv4, which refuses it; an empty text is
    // refused and also gives zero.
    EXPECT_TRUE(theAddress.fromString(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(theAddress.isZero());
    theAddress = oxIPv6(1, 2, 3, 4);
    EXPECT_FALSE(theAddress.fromString(""));
    EXPECT_TRUE(theAddress.isZero());
    EXPECT_TRUE(theAddress.fromString("0.0.0.0"));
    EXPECT_EQ(theAddress, oxIPv6(0, 0, 0, 0));
}

TEST(IPv6, ColonHexReaderAgreesWithTheCLibrary) {
    // These cover "::" at the start, middle and end, mixed-case hex, and a dotted quad after any
    // count of groups; each must match inet_pton byte for byte.
    for (const char* theText :
         {"2001:db8::1", "::", "::1", "1::", "abcd::ABCD", "1:2:3:4:5:6:7::", "::1:2:3:4:5:6:7", "::ffff:1.2.3.4",
          "::1.2.3.4", "1:2:3:4:5:6:1.2.3.4", "::0", "0:0:1::1:0:0", "1:0:0:0:1::0", "fe80::0:1", "1:2:3:4:5:6:7:8"}) {
        oxIPv6 theAddress;
        EXPECT_TRUE(theAddress.fromString(theText)) << theText;
        EXPECT_EQ(theAddress, system6(theText)) << theText;
    }
    EXPECT_TRUE(ip("::ffff:1.2.3.4").isIPv4());
    EXPECT_FALSE(ip("::1.2.3.4").isIPv4());
    EXPECT_EQ(ip("::1.2.3.4").toString(), "::102:304");
    // Extra leading zeros are read for their value, while 12345 is refused because it exceeds 16
    // bits.
    EXPECT_EQ(ip("00001::"), ip("1::"));  // only the value of a group counts
}

TEST(IPv6, ColonHexReaderRefusals) {
    for (const char* theText : {"1:2:3:4:5:6:7:8:9",
                                "1::2::3",
                                ":1::2",
                                "12345::",
                                "1:2:3:4:5:6:7:8::",
                                "1:2:3:4:5:1.2.3.4",
                                "::1.2.3.256",
                                "::ffff:1.2.3.04",
                                "::ffff:1.2.3",
                                ":::",
                                "1:::2",
                                "::1:",
                                "1:",
                                ":",
                                "fe80::1%eth0",
                                " ::1",
                                "::1 ",
                                ":: 1",
                                "1:2:3:4:5:6:7",
                                "::ffff:1.2.3.4.5",
                                "::ffff:.1.2.3",
                                "::ffff:a1.2.3.4",
                                "1.2.3.4::",
                                "g::1",
                                "::1.2.3.4:1"}) {
        // A non-zero start shows that each refusal also zeroes the address.
        oxIPv6 theAddress(9, 9, 9, 9);
        EXPECT_FALSE(theAddress.fromString(theText)) << "'" << theText << "'";
        EXPECT_TRUE(theAddress.isZero()) << theText;
    }
}

TEST(IPv6, ConvertToIPv6ThrowsForAddressesThatAreNotLegal) {
    EXPECT_EQ(oxStringUtils::convertToIPv6("2001:db8::1"), ip("2001:db8::1"));
    EXPECT_EQ(oxStringUtils::convertToIPv6("10.0.0.1"), oxIPv6(10, 0, 0, 1));
    // The zero forms and unreadable text throw invalid_argument, and the message ends with the
    // text given.
    for (const char* theText : {"0.0.0.0", "::", "x", ""}) {
        try {
            oxStringUtils::convertToIPv6(theText);
            // Reaching this line means no exception was thrown.
            ADD_FAILURE() << theText;
        } catch (const std::invalid_argument& theError) {
            EXPECT_EQ(std::string(theError.what()), std::string("Trying to convert string to oxIPv6: ") + theText);
        }
    }
}

TEST(IPv6, QuotedHex) {
    // All 16 bytes as 32 hex digits in single quotes, with no compression.
    EXPECT_EQ(ip("2001:db8::1").toQuotedHex(), "'20010db8000000000000000000000001'");
    std::ostringstream theStream;
    ip("::ffff:1.2.3.4").toQuotedHex(theStream);
    EXPECT_EQ(theStream.str(), "'00000000000000000000ffff01020304'");
    EXPECT_EQ(oxIPv4(1, 2, 3, 4).toQuotedHex(), theStream.str());
}

TEST(IPv6, Arithmetic) {
    struct Case {
        const char* start;
        int32_t add;  // applied with +=
        const char* result;
    };
    // A mapped address wraps within its 32 bits, while a native one carries over the full 128.
    // ::fffe:ffff:ffff + 1 carries into ::ffff:0:0, the mapped 0.0.0.0. INT32_MIN subtracts 2^31:
    // 0x1_0000_0000 - 0x8000_0000 leaves 8000:0, and ::1 wraps below zero to ffff...:8000:1.
    const Case kCases[] = {
        {"::1", 2147483647, "::8000:0"},
        {"1.2.3.255", 1, "1.2.4.0"},
        {"255.0.0.0", -16777216, "254.0.0.0"},
        {"255.255.255.255", 1, "0.0.0.0"},  // mapped addresses wrap inside the IPv4 part
        {"0.0.0.0", -1, "255.255.255.255"},
        {"::fffe:ffff:ffff", 1, "0.0.0.0"},  // leaves the native space into the mapped one
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 1, "::0"},
        {"::", -1, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"::1:0:0:0", -1, "255.255.255.255"},
        {"2001:db8::ffff:ffff", 1, "2001:db8::1:0:0"},
        {"2001:db8::1:0:0", INT32_MIN, "2001:db8::8000:0"},
        {"::1", INT32_MIN, "ffff:ffff:ffff:ffff:ffff:ffff:8000:1"},
    };
    for (const Case& theCase : kCases) {
        oxIPv6 theAddress = ip(theCase.start);
        theAddress += theCase.add;
        EXPECT_EQ(theAddress.toString(), theCase.result) << theCase.start << " + " << theCase.add;
    }
    oxIPv6 theAddress = ip("2001:db8::7f00");
    theAddress -= 256;
    EXPECT_EQ(theAddress.toString(), "2001:db8::7e00");
    // Subtracting INT32_MIN adds 2^31: 7e00 gains 8000 in the group above it, and the mapped
    // 0x0a000000 becomes 0x8a000000, which is 138.0.0.0.
    theAddress -= INT32_MIN;
    EXPECT_EQ(theAddress.toString(), "2001:db8::8000:7e00");
    oxIPv6 theMapped = ip("10.0.0.0");
    theMapped -= INT32_MIN;
    EXPECT_EQ(theMapped.toString(), "138.0.0.0");
}

TEST(IPv6, NetworkAndLastAddress) {
    const oxIPv6 theAddress = ip("2001:db8:1234:5678::1");
    EXPECT_EQ(theAddress.getNetworkAddress(64).toString(), "2001:db8:1234:5678::0");
    EXPECT_EQ(theAddress.getLastAddress(64).toString(), "2001:db8:1234:5678:ffff:ffff:ffff:ffff");
    EXPECT_EQ(theAddress.getNetworkAddress(0).toString(), "::0");
    EXPECT_EQ(theAddress.getLastAddress(0).toString(), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ(theAddress.getNetworkAddress(128), theAddress);
    EXPECT_EQ(theAddress.getLastAddress(200), theAddress);
    // At /35 the third group 0x1234 keeps only its top three bits, 000, so the network ends at
    // 2001:db8::, and the last address sets the remaining bits to 1fff.
    EXPECT_EQ(theAddress.getNetworkAddress(35).toString(), "2001:db8::0");
    EXPECT_EQ(theAddress.getLastAddress(35).toString(), "2001:db8:1fff:ffff:ffff:ffff:ffff:ffff");
    // A mapped address counts its prefix over 128 bits, so 120 acts like an IPv4 /24.
    const oxIPv6 theMapped = ip("10.20.30.40");
    EXPECT_EQ(theMapped.getNetworkAddress(120).toString(), "10.20.30.0");
    EXPECT_EQ(theMapped.getLastAddress(120).toString(), "10.20.30.255");
    oxtest::AssertCapture theReports;
    // A prefix below 96 on a mapped address is reported and acts like that prefix plus 96: 24 like
    // 120, 0 like /96, and 40 leaves the address whole.
    EXPECT_EQ(theMapped.getNetworkAddress(24).toString(), "10.20.30.0");
    EXPECT_EQ(theMapped.getLastAddress(24).toString(), "10.20.30.255");
    EXPECT_EQ(theMapped.getNetworkAddress(0).toString(), "0.0.0.0");
    EXPECT_EQ(theMapped.getLastAddress(0).toString(), "255.255.255.255");
    EXPECT_EQ(theMapped.getNetworkAddress(40), theMapped);
    // One report for each of the five short-prefix calls above.
    EXPECT_EQ(theReports.lines().size(), 5u);
}

TEST(IPv6, CountedAddress) {
    struct Case {
        const char* address;
        uint32_t prefix;
        const char* counted;
    };
    // A native address is masked to the prefix, capped at 128, while a mapped one always comes
    // back whole; neither is reported.
    const Case kCases[] = {
        {"2001:db8:1234:5678:9abc::1", 64, "2001:db8:1234:5678::0"},
        {"2001:db8:1234:5678:9abc::1", 48, "2001:db8:1234::0"},
        {"2001:db8:1234:5678:9abc::1", 128, "2001:db8:1234:5678:9abc::1"},
        {"2001:db8:1234:5678:9abc::1", 200, "2001:db8:1234:5678:9abc::1"},
        {"2001:db8:1234:5678:9abc::1", 1, "::0"},
        // An IPv4 client counts alone, whatever the IPv6 prefix: one host, one address.
        {"192.0.2.77", 64, "192.0.2.77"},
        {"192.0.2.77", 1, "192.0.2.77"},
    };
    oxtest::AssertCapture theReports;
    for (const Case& theCase : kCases) {
        EXPECT_EQ(ip(theCase.address).countedAddress(theCase.prefix).toString(), theCase.counted)
            << theCase.address << "/" << theCase.prefix;
    }
    EXPECT_TRUE(theReports.lines().empty());
}

TEST(IPv6, BroadcastAddress) {
    // The address is OR-ed with the inverted mask; a native address paired with an IPv4 mask is
    // reported once.
    EXPECT_EQ(oxIPv6::getBroadcastAddress(ip("10.1.2.3"), ip("255.255.0.0")).toString(), "10.1.255.255");
    oxtest::AssertCapture theReports;
    oxIPv6::getBroadcastAddress(ip("2001:db8::1"), ip("255.255.0.0"));
    EXPECT_EQ(theReports.lines().size(), 1u);
}

TEST(IPv6, PrefixLengthAndCIDRText) {
    // Returns the prefix when the pair is exactly one aligned block, otherwise 129; 7fff is 15
    // bits, giving 113.
    EXPECT_EQ(ip("2001:db8::").getPrefixLength(ip("2001:db8::ffff")), 112);
    EXPECT_EQ(ip("2001:db8::1").getPrefixLength(ip("2001:db8::ffff")), 129);
    EXPECT_EQ(ip("2001:db8::1").getPrefixLength(ip("2001:db8::1")), 128);
    EXPECT_EQ(ip("::").getPrefixLength(ip("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")), 0);
    EXPECT_EQ(ip("2001:db8::ffff").getPrefixLength(ip("2001:db8::")), 129);
    EXPECT_EQ(ip("2001:db8::").getPrefixLength(ip("2001:db8::7fff")), 113);
    EXPECT_EQ(ip("2001:db8::").getPrefixLength(ip("2001:db8::fffe")), 129);

    std::string theText = "untouched";
    // On success the text becomes first/prefix, and a mapped range gets its IPv4 prefix, /24
    // rather than /120. Every refusal leaves the text untouched.
    EXPECT_TRUE(ip("2001:db8::").toCIDRString(ip("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"), theText));
    EXPECT_EQ(theText, "2001:db8::0/32");
    EXPECT_TRUE(ip("10.0.0.0").toCIDRString(ip("10.0.0.255"), theText));
    EXPECT_EQ(theText, "10.0.0.0/24");
    EXPECT_TRUE(ip("10.0.0.5").toCIDRString(ip("10.0.0.5"), theText));
    EXPECT_EQ(theText, "10.0.0.5/32");
    theText = "untouched";
    EXPECT_FALSE(ip("10.0.0.1").toCIDRString(ip("10.0.0.255"), theText));
    EXPECT_FALSE(ip("::").toCIDRString(ip("::ffff"), theText));  // the zero address is not legal
    EXPECT_FALSE(ip("::5").toCIDRString(ip("::4"), theText));
    EXPECT_EQ(theText, "untouched");
}

TEST(IPv6, RangeSizes) {
    // Counts inclusively and gives 0 for a reversed pair. 2^64 addresses do not fit, so UINT64_MAX
    // is returned.
    EXPECT_EQ(oxIPv6::getRangeSize(ip("::1"), ip("::5")), 5u);
    EXPECT_EQ(oxIPv6::getRangeSize(ip("::5"), ip("::1")), 0u);
    EXPECT_EQ(oxIPv6::getRangeSize(ip("::"), ip("::ffff:ffff:ffff:ffff")), UINT64_MAX);
    EXPECT_EQ(oxIPv6::getRangeSize(ip("2::"), ip("1::ffff")), UINT64_MAX);
    // Counts /64 blocks: 2001:db8:: through 2001:db8:0:ff:: are blocks 0 to 0xff, 256 in all.
    EXPECT_EQ(oxIPv6::getRangeSize64(ip("2001:db8::"), ip("2001:db8:0:ff::")), 256u);
    EXPECT_EQ(oxIPv6::getRangeSize64(ip("2001:db8:0:1::"), ip("2001:db8::")), 0u);
    EXPECT_EQ(oxIPv6::getRangeSize64(ip("::"), ip("ffff:ffff:ffff:ffff::")), UINT64_MAX);
}

TEST(IPv6, RangesOverlap) {
    // Ends are inclusive, and a pair given high first, as ::4 and ::2, still overlaps.
    EXPECT_TRUE(oxIPv6::rangesOverlap(ip("::1"), ip("::2"), ip("::2"), ip("::3")));
    EXPECT_FALSE(oxIPv6::rangesOverlap(ip("::1"), ip("::2"), ip("::3"), ip("::4")));
    EXPECT_TRUE(oxIPv6::rangesOverlap(ip("::1"), ip("::5"), ip("::4"), ip("::2")));
    EXPECT_TRUE(oxIPv6::rangesOverlap(ip("::2"), ip("::3"), ip("::1"), ip("::5")));
}

TEST(IPv6, ListingRanges) {
    std::vector<oxIPv6> theList;
    // Inclusive: .254, .255, 1.0 and 1.1 are listed, appended to the vector.
    oxIPv6::listRange(ip("10.0.0.254"), ip("10.0.1.1"), theList);
    ASSERT_EQ(theList.size(), 4u);
    EXPECT_EQ(theList[3].toString(), "10.0.1.1");
    theList.clear();
    oxIPv6::listRange(ip("::5"), ip("::1"), theList);
    EXPECT_TRUE(theList.empty());
    // The highest address of a space ends the listing instead of wrapping around.
    oxIPv6::listRange(ip("ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe"), ip("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                      theList);
    EXPECT_EQ(theList.size(), 2u);
    theList.clear();
    oxIPv6::listRange(ip("255.255.255.254"), ip("255.255.255.255"), theList);
    EXPECT_EQ(theList.size(), 2u);
    theList.clear();
    // A mapped first address cannot reach a native last one: the IPv4 space ends the list.
    oxIPv6::listRange(ip("255.255.255.254"), ip("::1:0:0:0"), theList);
    EXPECT_EQ(theList.size(), 2u);
    theList.clear();
    // A count of 0 appends nothing; from ::ffff, three addresses run ::ffff, ::1:0, ::1:1.
    oxIPv6::listCount(ip("::"), 0, theList);
    EXPECT_TRUE(theList.empty());
    oxIPv6::listCount(ip("::ffff"), 3, theList);
    ASSERT_EQ(theList.size(), 3u);
    EXPECT_EQ(theList[2].toString(), "::1:1");
}

TEST(IPv6, IPv4Lists) {
    std::vector<oxIPv4> theIPv4;
    {
        oxtest::AssertCapture theReports;
        // A native entry is skipped with one report, and mapped entries are converted in order.
        oxIPv6::toIPv4List({ip("1.2.3.4"), ip("2001:db8::1"), ip("5.6.7.8")}, theIPv4);
        EXPECT_EQ(theReports.lines().size(), 1u);
    }
    ASSERT_EQ(theIPv4.size(), 2u);
    EXPECT_EQ(theIPv4[1].toString(), "5.6.7.8");
    std::vector<oxIPv6> theIPv6;
    // Each IPv4 address becomes its mapped IPv6 form.
    oxIPv6::fromIPv4List(theIPv4, theIPv6);
    ASSERT_EQ(theIPv6.size(), 2u);
    EXPECT_EQ(theIPv6[0], ip("::ffff:1.2.3.4"));
}

}  // namespace
