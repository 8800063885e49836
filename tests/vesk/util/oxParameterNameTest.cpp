// When two names of a request name the same parameter.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxParameterName.h"

namespace {

// Each case is checked twice, through same and through key, so the direct comparison and the key a
// map would sort by must agree on every pair.
TEST(oxParameterName, elementNamesAreTheSameByLocalNameInAnyCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Only the part after the last colon counts, so "a:b:ref" matches "ref" and "x:" matches "" as
    // two empty local names; bytes outside ASCII are compared exactly.
    const Case theCases[] = {
        {"ref", "ref", true},
        {"ref", "REF", true},
        {"x:ref", "ref", true},
        {"x:Ref", "y:rEF", true},
        {"a:b:ref", "ref", true},
        {"ref", "refs", false},
        {"ref", "x:refs", false},
        {"x:", "", true},
        {"objRefs", "OBJREFS", true},
        {"r\xC3\xA9", "R\xC3\xA9", true},  // ASCII letters fold, other bytes stay
        {"r\xC3\xA9", "r\xC3\x89", false},
    };
    for (const Case& theCase : theCases) {
        EXPECT_EQ(oxParameterName::same(theCase.a, theCase.b), theCase.same) << theCase.a << " " << theCase.b;
        EXPECT_EQ(oxParameterName::key(theCase.a) == oxParameterName::key(theCase.b), theCase.same)
            << theCase.a << " " << theCase.b;
    }
    EXPECT_EQ(oxParameterName::localName("soap:Body"), "Body");
    EXPECT_EQ(oxParameterName::key("X:DnsZoneRef"), "dnszoneref");
}

TEST(oxParameterName, queryNamesNestAtColons) {
    EXPECT_EQ(oxParameterName::parts("dnsRecord:ttl"), (std::vector<std::string>{"dnsRecord", "ttl"}));
    EXPECT_EQ(oxParameterName::parts("ref"), (std::vector<std::string>{"ref"}));
    // An empty part between two colons is kept, so "a::b" gives three parts, not two.
    EXPECT_EQ(oxParameterName::parts("a::b"), (std::vector<std::string>{"a", "", "b"}));
    // Two query names are one parameter when their parts are, in any case; a part is no
    // prefix.
    std::map<std::string, int, oxParameterName::QueryLess> theNames{{"dnsRecord:ttl", 1}};
    // QueryLess compares part by part without case, so the upper-case name finds the entry, while
    // "ttl" alone does not, because it matches only the last part.
    EXPECT_EQ(theNames.count("DNSRECORD:TTL"), 1u);
    EXPECT_EQ(theNames.count("ttl"), 0u);
}

TEST(oxParameterName, aRepeatedNameIsRefusedWith293) {
    try {
        // refuseRepeated must throw, so reaching the next line fails the test.
        oxParameterName::refuseRepeated("Ref");
        ADD_FAILURE() << "not refused";
    } catch (const oxException& inError) {
        // The name is quoted in the message as given, with its case kept.
        EXPECT_EQ(inError.errorMessage.getErrorValue(), oxErr_invalidArgument);
        EXPECT_EQ(inError.errorMessage.getText(), "The request gives \"Ref\" more than once.");
    }
}

}  // namespace
