// Who a request comes from: "X-Forwarded-For" chains walked from the right past the
// trusted proxies, and the items of such a chain (or a client address text) read alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admission/xmlClientAddress.h"
#include "protocols/oxHTTPHeaderMap.h"

namespace {

struct Peer {
    const char* address;  // empty: the local socket
    const char* text;     // as the handler logs it
};
const Peer kLoopback = {"127.0.0.1", "127.0.0.1:40000"};
const Peer kLoopback6 = {"::1", "[::1]:40000"};
const Peer kLocalSocket = {"", "[::0]:0"};
const Peer kStranger = {"192.0.2.50", "192.0.2.50:40000"};

constexpr const char* kDefault = xmlTrustedProxies::kDefault;
constexpr const char* kTwoTiers = "127.0.0.1, 10.0.0.0/8, 2001:db8:ffff::/48, ::1";

TEST(xmlClientAddress, chainsAreWalkedFromTheRightPastTrustedProxies) {
    const struct {
        const char* trusted;
        Peer peer;
        std::vector<const char*> lines;  // the field's lines; none: no such field
        const char* client;              // its text
        const char* address;             // the address it is counted by
    } kRows[] = {
        // No field, or a peer that is no trusted proxy: the peer.
        {kDefault, kLoopback, {}, "127.0.0.1:40000", "127.0.0.1"},
        {kDefault, kStranger, {"198.51.100.7"}, "192.0.2.50:40000", "192.0.2.50"},
        {kTwoTiers, kLocalSocket, {"198.51.100.7"}, "[::0]:0", "::"},
        // One proxy, one item: the item, port and all.
        {kDefault, kLoopback, {"192.0.2.7:4711"}, "192.0.2.7:4711", "192.0.2.7"},
        {kDefault, kLocalSocket, {"192.0.2.7"}, "192.0.2.7", "192.0.2.7"},
        // The client writes the left end; the proxy appends the hop it saw.
        {kDefault, kLoopback, {"198.51.100.7, 203.0.113.9"}, "203.0.113.9", "203.0.113.9"},
        {kDefault, kLoopback, {"192.0.2.7:4711, 10.0.0.1"}, "10.0.0.1", "10.0.0.1"},
        // Past every trusted proxy on the right, to the first hop that is none.
        {kTwoTiers, kLoopback, {"198.51.100.7, 203.0.113.9, 10.1.2.3:8080, 10.0.0.1"}, "203.0.113.9", "203.0.113.9"},
        // Nothing but trusted proxies: the farthest of them.
        {kTwoTiers, kLoopback, {"10.9.9.9, 10.1.2.3"}, "10.9.9.9", "10.9.9.9"},
        // An item that names no address ends the walk at the hop to its right.
        {kDefault, kLoopback, {"198.51.100.7, unknown"}, "127.0.0.1:40000", "127.0.0.1"},
        {kTwoTiers, kLoopback, {"198.51.100.7, unknown, 10.1.2.3"}, "10.1.2.3", "10.1.2.3"},
        {kTwoTiers, kLoopback, {"198.51.100.7, client.example, 10.1.2.3"}, "10.1.2.3", "10.1.2.3"},
        {kTwoTiers, kLoopback, {"198.51.100.7, _hidden, 10.1.2.3"}, "10.1.2.3", "10.1.2.3"},
        {kDefault, kLoopback, {"198.51.100.7, 0.0.0.0"}, "127.0.0.1:40000", "127.0.0.1"},
        {kDefault, kLoopback, {"198.51.100.7, 9.113.0.203.in-addr.arpa."}, "127.0.0.1:40000", "127.0.0.1"},
        {kDefault, kLoopback, {"198.51.100.7, \"[2001:db8::7]:443\""}, "127.0.0.1:40000", "127.0.0.1"},
        {kDefault, kLoopback, {"198.51.100.7, [2001:db8::7"}, "127.0.0.1:40000", "127.0.0.1"},
        // Several lines are one list; empty items are no items.
        {kTwoTiers, kLoopback, {"203.0.113.9", "10.1.2.3"}, "203.0.113.9", "203.0.113.9"},
        {kDefault, kLoopback, {"198.51.100.7", "203.0.113.9"}, "203.0.113.9", "203.0.113.9"},
        {kDefault, kLoopback, {"198.51.100.7, 203.0.113.9", ""}, "203.0.113.9", "203.0.113.9"},
        {kDefault, kLoopback, {" 198.51.100.7 ,, \t203.0.113.9\t, "}, "203.0.113.9", "203.0.113.9"},
        {kDefault, kLoopback, {""}, "127.0.0.1:40000", "127.0.0.1"},
        // IPv6, in brackets with and without a port, and bare.
        {kDefault, kLoopback6, {"198.51.100.7, [2001:DB8::7]:443"}, "[2001:db8::7]:443", "2001:db8::7"},
        {kDefault, kLoopback6, {"[2001:db8::7]"}, "2001:db8::7", "2001:db8::7"},
        {kTwoTiers, kLoopback6, {"2001:db8:0:0:0:0:0:7, 2001:db8:ffff::5"}, "2001:db8::7", "2001:db8::7"},
        {kDefault, kLoopback, {"::ffff:203.0.113.9"}, "203.0.113.9", "203.0.113.9"},
        // A port that is no port is left off; the address stands.
        {kDefault, kLoopback, {"192.0.2.7:0"}, "192.0.2.7", "192.0.2.7"},
        {kDefault, kLoopback, {"192.0.2.7:65536"}, "192.0.2.7", "192.0.2.7"},
        {kDefault, kLoopback, {"[2001:db8::7]:99999"}, "2001:db8::7", "2001:db8::7"},
        // Everyone trusted: every hop is a proxy, and the farthest one that parses is the client.
        {"*", kStranger, {"198.51.100.7, 203.0.113.9"}, "198.51.100.7", "198.51.100.7"},
        {"*", kStranger, {"unknown, 203.0.113.9"}, "203.0.113.9", "203.0.113.9"},
    };
    for (const auto& theRow : kRows) {
        std::string theTrace = std::string(theRow.trusted) + " | " + theRow.peer.text + " |";
        oxHTTPHeaderMap theHeaders;
        for (const char* theLine : theRow.lines) {
            theHeaders.append("X-Forwarded-For", theLine);
            theTrace += std::string(" X-Forwarded-For: ") + theLine + " |";
        }
        SCOPED_TRACE(theTrace);
        xmlTrustedProxies theTrusted;
        std::vector<std::string> theRefused;
        theTrusted.parse(theRow.trusted, theRefused);
        ASSERT_TRUE(theRefused.empty());
        std::string theField;
        const bool theHasField = theHeaders.get("x-forwarded-for", theField);
        const xmlClientAddress theClient = xmlClientAddress::find(theTrusted, oxIPv6(theRow.peer.address),
                                                                  theRow.peer.text, theHasField ? &theField : nullptr);
        EXPECT_EQ(theClient.toText(), theRow.client);
        EXPECT_EQ(theClient.address(), oxIPv6(theRow.address));
    }
}

TEST(xmlClientAddress, aClientAddressTextReadsBackAsItsAddress) {
    const struct {
        const char* text;
        const char* address;  // null: none
    } kRows[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"192.0.2.7:5000", "192.0.2.7"},
        {"[2001:db8::7]:5000", "2001:db8::7"},
        {"[2001:db8::7]", "2001:db8::7"},
        {"2001:db8::7", "2001:db8::7"},
        {"", nullptr},
        {"[::0]:0", nullptr},
        {"0.0.0.0:0", nullptr},
        {"[2001:db8::7", nullptr},
        {"[2001:db8::7]x", nullptr},
        {"host.example:80", nullptr},
        {"unknown", nullptr},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.text);
        xmlClientAddress theClient;
        EXPECT_EQ(xmlClientAddress::parse(theRow.text, theClient), theRow.address != nullptr);
        if (theRow.address) {
            EXPECT_EQ(theClient.address(), oxIPv6(theRow.address));
        }
    }
}

}  // namespace
