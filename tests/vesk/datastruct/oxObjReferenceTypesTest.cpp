/*
 * Tests the 43-row kObjectType table, whose columns are type name, REST name and display name, and
 * oxObjReference's lookups over it. Types 0, 15 and anything beyond the table read "Unknown". The
 * per-column maps ignore case, match only whole names and leave out row 15. Also covered are
 * conversions between columns, the sorted name lists, makeReferences, and eight threads making the
 * first use of the maps at the same moment in a fresh process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "datastruct/oxObjReference.h"
#include "datastruct/oxResourceRecord.h"

namespace {

TEST(oxObjectTypes, TableRowsAndEnumerators) {
    // obj_range and obj_scope are checked by value so that the enumerators stay in line with the
    // rows they index.
    EXPECT_EQ(std::size(kObjectType), 43u);
    EXPECT_EQ(obj_range, 6u);
    EXPECT_EQ(obj_scope, 7u);
    EXPECT_STREQ(kObjectType[obj_range][0], "Range");
    EXPECT_STREQ(kObjectType[obj_scope][1], "dhcpScopes");
    EXPECT_STREQ(kObjectType[32][2], "Ryvo Zone Group");
    EXPECT_STREQ(kObjectType[42][1], "clientClasses");
}

TEST(oxObjectTypes, NamesByType) {
    EXPECT_STREQ(oxObjReference::getTypeName(4u), "DNSZone");
    EXPECT_STREQ(oxObjReference::getTypeName(oxObjReference(38, 1)), "Policy");
    EXPECT_STREQ(oxObjReference::getTypeRESTName(8), "ipamRecords");
    // Row 15 reads exactly like type 0 in every column.
    for (const std::uint32_t theType : {0u, 15u}) {
        EXPECT_STREQ(oxObjReference::getTypeName(theType), "Unknown");
        EXPECT_STREQ(oxObjReference::getTypeRESTName(theType), "unknown");
        EXPECT_EQ(oxObjReference::getTypeDisplayName(theType, false), "Unknown");
        EXPECT_EQ(oxObjReference::getTypeDisplayName(theType, true), "Unknown");
    }
    // Beyond the table, including values that read as negative when signed.
    for (const std::uint32_t theType : {43u, 1000u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_STREQ(oxObjReference::getTypeName(theType), "Unknown");
        EXPECT_STREQ(oxObjReference::getTypeRESTName(theType), "unknown");
        EXPECT_EQ(oxObjReference::getTypeDisplayName(theType, true), "Unknown");
    }
}

TEST(oxObjectTypes, DisplayNamesAndPlurals) {
    struct Case {
        std::uint32_t type;
        const char* single;
        const char* plural;
    };
    // Plurals are checked through the overload that takes a reference, here with id 3.
    const Case kCases[] = {
        {8, "IP Address", "IP Addresses"},
        {1, "Tavelin", "Tavelin"},
        {4, "DNS Zone", "DNS Zones"},
        {38, "Policy", "Policys"},  // the rule appends "s" whatever the word ends in
        {41, "Ryvo profile", "Ryvo profiles"},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(oxObjReference::getTypeDisplayName(theCase.type, false), theCase.single);
        EXPECT_EQ(oxObjReference::getTypeDisplayName(oxObjReference(theCase.type, 3), true), theCase.plural);
    }
}

TEST(oxObjectTypes, NameLookupsIgnoreCaseAndMatchWholeNames) {
    std::uint32_t theType = 99;
    EXPECT_TRUE(oxObjReference::RESTNameToType("dnsZones", theType));
    EXPECT_EQ(theType, 4u);
    theType = 99;
    EXPECT_TRUE(oxObjReference::RESTNameToType("DNSZONES", theType));
    EXPECT_EQ(theType, 4u);
    theType = 99;
    EXPECT_TRUE(oxObjReference::RESTNameToType("dnszones", theType));
    EXPECT_EQ(theType, 4u);

    theType = 99;
    // The REST column holds "dnsZones", so the singular fails there and leaves theType as it was,
    // but it matches in the type-name column.
    EXPECT_FALSE(oxObjReference::RESTNameToType("dnsZone", theType));
    EXPECT_EQ(theType, 99u);  // untouched
    EXPECT_TRUE(oxObjReference::typeNameToType("dnsZone", theType));
    EXPECT_EQ(theType, 4u);
    EXPECT_TRUE(oxObjReference::displayNameToType("ip address", theType));
    EXPECT_EQ(theType, 8u);

    // The placeholder row 15 is in no map: "Unknown" is always type 0.
    for (int theColumn = 0; theColumn < 3; ++theColumn) {
        const auto& theMap = oxObjReference::getNameMap(theColumn);
        // 43 rows minus row 15 give 42 entries, and "Unknown" is found in any case.
        EXPECT_EQ(theMap.size(), 42u);
        EXPECT_EQ(theMap.at(theColumn == 1 ? "unknown" : "Unknown"), 0u);
        EXPECT_EQ(theMap.at("UNKNOWN"), 0u);
    }

    EXPECT_EQ(oxObjReference::typeNameToType("Unknown"), 0u);
    // The one-argument form also returns 0 for a name it does not know, so 0 cannot tell "Unknown"
    // from a miss.
    EXPECT_EQ(oxObjReference::typeNameToType("NoSuchType"), 0u);
    EXPECT_EQ(oxObjReference::typeNameToType("dhcpscope"), 7u);
}

TEST(oxObjectTypes, ConversionsBetweenColumns) {
    std::string theText = "untouched";
    // Input in any case converts. A name from the wrong column ("policies" as a type name,
    // "Policy" as a REST name) fails and leaves the output untouched.
    EXPECT_TRUE(oxObjReference::typeNameToRESTName("ipaddress", theText));
    EXPECT_EQ(theText, "ipamRecords");
    EXPECT_TRUE(oxObjReference::RESTNameToTypeName("POLICIES", theText));
    EXPECT_EQ(theText, "Policy");
    theText = "untouched";
    EXPECT_FALSE(oxObjReference::typeNameToRESTName("policies", theText));
    EXPECT_FALSE(oxObjReference::RESTNameToTypeName("Policy", theText));
    EXPECT_EQ(theText, "untouched");
}

TEST(oxObjectTypes, AllNamesComeInMapOrder) {
    const std::vector<std::string> theREST = oxObjReference::getAllRESTNames();
    ASSERT_EQ(theREST.size(), 42u);
    EXPECT_NE(std::find(theREST.begin(), theREST.end(), "unknown"), theREST.end());
    EXPECT_EQ(theREST.front(), "addressSpaces");
    for (std::size_t i = 1; i < theREST.size(); ++i) {
        // Each name compares strictly below the next without regard to case, which shows that the
        // list follows the map's order and holds no duplicates.
        EXPECT_LT(oxStringUtils::compare(theREST[i - 1], theREST[i], false), 0) << theREST[i];
    }
    EXPECT_EQ(oxObjReference::getAllTypeNames().size(), 42u);
    const std::vector<std::string> theDisplay = oxObjReference::getAllDisplayNames();
    ASSERT_EQ(theDisplay.size(), 42u);
    EXPECT_EQ(theDisplay.front(), "AD Forest");
}

TEST(oxObjectTypes, MakeReferences) {
    // Starts with one element, so the result shows that makeReferences replaces the contents
    // rather than appending.
    std::vector<oxObjReference> theRefs{oxObjReference(1, 1)};
    EXPECT_EQ(oxObjReference::makeReferences(4, {}, theRefs), 0u);
    EXPECT_TRUE(theRefs.empty());
    // The ids keep their order and duplicates stay, and the return value is the count.
    EXPECT_EQ(oxObjReference::makeReferences(13, {5, 2, 5}, theRefs), 3u);
    EXPECT_EQ(theRefs, (std::vector<oxObjReference>{{13, 5}, {13, 2}, {13, 5}}));
}

// Every name map and the record type maps, first used by eight threads at the same moment.
// Runs in a fresh process, where no lookup has built a map yet.
TEST(oxObjectTypesDeathTest, MapsFirstUsedByEightThreadsAtOnce) {
    // The threadsafe style runs the test again in a freshly started child, so the child has built
    // no map before the race.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto theRace = [] {
        constexpr int kThreads = 8;
        // Every thread waits at the latch until all eight have arrived, so their first lookups
        // start together.
        std::latch theStart(kThreads);
        std::atomic<int> theFailures{0};
        std::vector<std::thread> theThreads;
        for (int t = 0; t < kThreads; ++t) {
            theThreads.emplace_back([&theStart, &theFailures, t] {
                theStart.arrive_and_wait();
                std::uint32_t theType = 0;
                // t % 3 spreads the three columns over the threads, so each map is first built by
                // several callers at once.
                const int theColumn = t % 3;
                for (std::uint32_t theRow = 0; theRow < 43; ++theRow) {
                    if (theRow == 15) continue;
                    // Each row's own name must be in its column's map, and its REST name must give
                    // back the row number.
                    if (!oxObjReference::getNameMap(theColumn).count(kObjectType[theRow][theColumn]) ||
                        !oxObjReference::RESTNameToType(kObjectType[theRow][1], theType) || theType != theRow) {
                        ++theFailures;
                    }
                }
                // The resource-record type maps are raced in the same way, by lowercase name and
                // by code.
                if (oxResourceRecord::getTypeCode("mx") != 15 ||
                    std::string(oxResourceRecord::getTypeName(105)) != "CAA") {
                    ++theFailures;
                }
            });
        }
        for (std::thread& theThread : theThreads) theThread.join();
        // _Exit ends the child without destructors or gtest teardown, with code 0 only when no
        // thread counted a failure.
        std::_Exit(theFailures.load() == 0 ? 0 : 1);
    };
    // The empty pattern accepts any output on stderr, so only the exit code decides.
    EXPECT_EXIT(theRace(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
