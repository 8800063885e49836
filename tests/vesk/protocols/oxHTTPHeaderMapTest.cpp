#include "protocols/oxHTTPHeaderMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A lookup finds the one field of a name in any letter case, and only that name; what it
// finds is the stored value, which a later set replaces.
TEST(HTTPHeaderMap, FindNamesAFieldIgnoringCaseOnly) {
    oxHTTPHeaderMap theHeaders;
    theHeaders.set("Content-Type", "application/json");
    theHeaders.set("X-Forwarded-For", "192.0.2.1");
    for (const char* theName : {"Content-Type", "content-type", "CONTENT-TYPE", "cOnTeNt-TyPe"}) {
        const std::string* theValue = theHeaders.find(theName);
        ASSERT_NE(theValue, nullptr) << theName;
        EXPECT_EQ(*theValue, "application/json");
    }
    for (const char* theName : {"Content-Typ", "Content-Type ", "Content-Types", "", "Content_Type"}) {
        EXPECT_EQ(theHeaders.find(theName), nullptr) << theName;
    }
    const std::string* theForwarded = theHeaders.find("x-forwarded-for");
    theHeaders.append("X-FORWARDED-FOR", "198.51.100.2");
    ASSERT_NE(theForwarded, nullptr);
    EXPECT_EQ(*theForwarded, "192.0.2.1, 198.51.100.2");
    std::string theCopy;
    EXPECT_TRUE(theHeaders.get("x-forwarded-for", theCopy));
    EXPECT_EQ(theCopy, *theForwarded);
    EXPECT_TRUE(theHeaders.erase("X-Forwarded-For"));
    EXPECT_EQ(theHeaders.find("X-Forwarded-For"), nullptr);
}

}  // namespace
