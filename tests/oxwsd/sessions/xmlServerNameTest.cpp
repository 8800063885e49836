// A central server's name in its one form: every spelling that a connection reads as the
// same address, or the resolver as the same name, has one canonical form, which reads back
// as itself; the name a connection is made with reaches the server of that form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sessions/xmlServerName.h"

namespace {

struct Spelling {
    std::string name;
    std::string canonical;
    std::string forConnection;
};

TEST(xmlServerName, everySpellingOfOneServerHasOneForm) {
    const std::vector<Spelling> theCases = {
        // IPv4: the forms the resolver takes, as it reads them (leading zeros are octal).
        {"127.0.0.1", "127.0.0.1:1231", "127.0.0.1"},
        {"127.00.0.1", "127.0.0.1:1231", "127.0.0.1"},
        {"127.000.0.1", "127.0.0.1:1231", "127.0.0.1"},
        {"127.0000.0.1", "127.0.0.1:1231", "127.0.0.1"},
        {"127.0.0.01", "127.0.0.1:1231", "127.0.0.1"},
        {"127.010.0.1", "127.8.0.1:1231", "127.8.0.1"},
        {"0177.0.0.1", "127.0.0.1:1231", "127.0.0.1"},
        {"127.1", "127.0.0.1:1231", "127.0.0.1"},
        {"127.0.1", "127.0.0.1:1231", "127.0.0.1"},
        {"0x7f.1", "127.0.0.1:1231", "127.0.0.1"},
        {"0X7F.0.0.1", "127.0.0.1:1231", "127.0.0.1"},
        {"2130706433", "127.0.0.1:1231", "127.0.0.1"},
        {"017700000001", "127.0.0.1:1231", "127.0.0.1"},
        {"127.0.0.1.", "127.0.0.1:1231", "127.0.0.1"},
        {"127.0.0.1:1231", "127.0.0.1:1231", "127.0.0.1:1231"},
        {"127.00.0.1:01231", "127.0.0.1:1231", "127.0.0.1:1231"},
        {"[127.0.0.1]:4000", "127.0.0.1:4000", "127.0.0.1:4000"},
        {"1.0.0.127.in-addr.arpa.", "127.0.0.1:1231", "127.0.0.1"},
        // IPv6: mapped IPv4, compression, letter case, brackets.
        {"::ffff:127.0.0.1", "127.0.0.1:1231", "127.0.0.1"},
        {"::FFFF:7f00:1", "127.0.0.1:1231", "127.0.0.1"},
        {"[::ffff:127.0.0.1]:1231", "127.0.0.1:1231", "127.0.0.1:1231"},
        {"2001:DB8::7", "[2001:db8::7]:1231", "2001:db8::7"},
        {"2001:db8:0:0::7", "[2001:db8::7]:1231", "2001:db8::7"},
        {"2001:0db8:0000:0000:0000:0000:0000:0007", "[2001:db8::7]:1231", "2001:db8::7"},
        {"[2001:db8::7]", "[2001:db8::7]:1231", "2001:db8::7"},
        {"[2001:db8::7]:1232", "[2001:db8::7]:1232", "[2001:db8::7]:1232"},
        {"0:0::1", "[::1]:1231", "::1"},
        // A link-local address keeps its zone, the link it is reached on, by the interface's
        // name; one without a zone, or on another link, is another server.
        {"fe80::1%lo", "[fe80::1%lo]:1231", "fe80::1%lo"},
        {"FE80:0::1%1", "[fe80::1%lo]:1231", "fe80::1%lo"},
        {"[fe80::1%lo]:1232", "[fe80::1%lo]:1232", "[fe80::1%lo]:1232"},
        {"fe80::1%99999", "[fe80::1%99999]:1231", "fe80::1%99999"},
        {"fe80::1", "[fe80::1]:1231", "fe80::1"},
        // Names: lower case, without the root's dot; the port where named.
        {"Central.Example", "central.example:1231", "central.example"},
        {"central.example.", "central.example:1231", "central.example"},
        {"CENTRAL.EXAMPLE.:1231", "central.example:1231", "central.example:1231"},
        {"central.example:1232", "central.example:1232", "central.example:1232"},
        // Texts that are no host stay apart, in a form that reads back as itself.
        {"a/b", "a%2fb:1231", "a%2fb"},
        {"127.0.0.1:abc", "[127.0.0.1:abc]:1231", "127.0.0.1:abc"},
        {"127.0.0.256", "127.0.0.256:1231", "127.0.0.256"},
    };
    for (const Spelling& theCase : theCases) {
        const xmlServerName theName(theCase.name);
        EXPECT_EQ(theName.canonical(), theCase.canonical) << theCase.name;
        EXPECT_EQ(theName.forConnection(), theCase.forConnection) << theCase.name;
        // Both forms read back as the same server.
        EXPECT_EQ(xmlServerName(theName.canonical()).canonical(), theCase.canonical) << theCase.name;
        EXPECT_EQ(xmlServerName(theName.forConnection()).canonical(), theCase.canonical) << theCase.name;
    }
}

}  // namespace
