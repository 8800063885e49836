// Request paths and methods to commands and path values.

#include <gtest/gtest.h>

#include "oxAssertCapture.h"
#include "oxTestThread.h"
#include "rest/restCommands.h"

#include <latch>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Parameters = restCommands::ParameterMap;

constexpr httpMethod kGet = httpGet;
constexpr httpMethod kPost = httpPost;
constexpr httpMethod kPut = httpPut;
constexpr httpMethod kDelete = httpDelete;
constexpr httpMethod kHead = httpHead;

struct RouteCase {
    httpMethod method;
    const char* path;
    // Null: no command.
    const char* command;
    Parameters parameters;
};

// Every route vector in one table: the paths of the API's documentation, the aliases,
// typed and untyped values, literal segments that lose to arguments, and paths that
// lead nowhere.
const RouteCase kRoutes[] = {
    {kGet, "dnsZones", "GetDNSZones", {}},
    {kGet, "dnsZones/", "GetDNSZones", {}},
    {kPost, "DNSZONES", "AddDNSZone", {}},
    {kGet, "dnsZones/17", "GetDNSZone", {{"dnsZoneRef", "{#4-#17}"}}},
    {kGet, "dnsZones/example.com.", "GetDNSZone", {{"dnsZoneRef", "{#4-example.com.}"}}},
    {kGet, "dnsZones/~17", "GetDNSZone", {{"dnsZoneRef", "{#4-17}"}}},
    {kPut, "dnsZones/17", "SetProperties", {{"ref", "{#4-#17}"}}},
    {kGet, "dnsZones/17/dnsRecords", "GetDNSRecords", {{"dnsZoneRef", "{#4-#17}"}}},
    {kPost,
     "dnsZones/17/dnsRecords",
     "AddDNSRecord",
     {{"dnsRecord:dnsZoneRef", "{#4-#17}"}, {"dnsRecord:enabled", "1"}, {"dnsRecord:ttl", ""}}},
    // A collection name before the value names its type and is not part of it.
    {kGet, "dnsZones/dnsZones/17/dnsRecords", "GetDNSRecords", {{"dnsZoneRef", "{#4-#17}"}}},
    // The name of another collection is no type: it is the value, and here no route follows.
    {kGet, "dnsServers/dnsZones/17", nullptr, {}},
    {kDelete, "dnsZones/users/5", nullptr, {}},
    {kGet, "ranges/10.0.0.0/24", "GetRange", {{"rangeRef", "{#6-10.0.0.0/24}"}}},
    {kGet, "ranges/10.0.0.0/24/ipamRecords", "GetIPAMRecords", {{"rangeRef", "{#6-10.0.0.0/24}"}}},
    {kGet, "ranges/fd00::/64", "GetRange", {{"rangeRef", "{#6-fd00::/64}"}}},
    {kGet, "dhcpScopes/10.1.0.0/16/leases", "GetDHCPLeases", {{"dhcpScopeRef", "{#7-10.1.0.0/16}"}}},
    {kPost, "ipamRecords/10.0.0.5/ping", "Ping", {{"addrRef", "{#8-10.0.0.5}"}}},
    {kGet, "users/DOM//jsmith", "GetUser", {{"userRef", "{#14-DOM\\jsmith}"}}},
    {kGet, "users/DOM//jsmith/roles", "GetRoles", {{"userRef", "{#14-DOM\\jsmith}"}}},
    {kGet, "users/jsmith", "GetUser", {{"userRef", "{#14-jsmith}"}}},
    {kGet, "addressSpaces/anything/propertyDefinitions", "GetPropertyDefinitions", {{"objType", "AddressSpace"}}},
    {kPost, "ipamRecords/x/propertyDefinitions", "AddPropertyDefinition", {{"objType", "IPAddress"}}},
    {kDelete,
     "addressSpaces/x/propertyDefinitions/color",
     "RemovePropertyDefinition",
     {{"property", "color"}, {"objType", "AddressSpace"}}},
    // The alias rows: "optionsdefinitions" stands for "optionDefinitions" on all five.
    {kGet, "dhcpScopes/5/optionsdefinitions", "GetDHCPOptionDefinitions", {{"ref", "{#7-#5}"}}},
    {kGet, "dhcpScopes/5/OPTIONDEFINITIONS", "GetDHCPOptionDefinitions", {{"ref", "{#7-#5}"}}},
    {kGet, "dhcpServers/3/OptionsDefinitions", "GetDHCPOptionDefinitions", {{"ref", "{#3-#3}"}}},
    {kPut, "dhcpAddressPools/9/optionsdefinitions", "ModifyDHCPOptionDefinition", {{"dhcpServerRef", "{#10-#9}"}}},
    {kPost, "dhcpGroups/8/optionsdefinitions", "AddDHCPOptionDefinition", {{"dhcpServerRef", "{#11-#8}"}}},
    {kDelete, "dhcpReservations/4/optionsdefinitions", "RemoveDHCPOptionDefinition", {{"dhcpServerRef", "{#9-#4}"}}},
    {kGet, "dhcpScopes/5/optionsdefinition", nullptr, {}},
    // "~" arguments pass their value unchanged; a cell's list converts it like any other.
    {kGet, "dnsZones/generateDirectives/7", "GetDNSGenerateDirective", {{"dnsGenerateDirectiveRef", "7"}}},
    // A generate directive is no DNS zone: its value, in the number or the reference form,
    // goes to the directive's command as it is, and no command removes one.
    {kGet,
     "dnsZones/generateDirectives/generateDirectives/7",
     "GetDNSGenerateDirective",
     {{"dnsGenerateDirectiveRef", "7"}}},
    {kGet, "dnsZones/generateDirectives/dnsZones/7", nullptr, {}},
    {kDelete, "dnsZones/generateDirectives/7", nullptr, {}},
    {kDelete, "dnsZones/generateDirectives/generateDirectives/7", nullptr, {}},
    // The path is split at "/" before its segments are decoded: an encoded "/" is data of
    // its segment, and an encoded letter is the letter.
    {kGet, "reportSources/Zone%20report", "GetReportSource", {{"name", "Zone report"}}},
    {kPut, "dnsZones/1%2Faccess", "SetProperties", {{"ref", "{#4-1/access}"}}},
    {kPut, "dnsZones/1%2faccess", "SetProperties", {{"ref", "{#4-1/access}"}}},
    {kPut, "dnsZones/1/access", "SetObjectAccess", {{"objRefs:ref", "{#4-#1}"}}},
    {kGet, "ranges/10.0.0.0%2F24", "GetRange", {{"rangeRef", "{#6-10.0.0.0/24}"}}},
    {kGet, "dnsZones%2F1", nullptr, {}},
    {kGet, "dns%5Aones/1", "GetDNSZone", {{"dnsZoneRef", "{#4-#1}"}}},
    {kGet, "dnsZones/%252F", "GetDNSZone", {{"dnsZoneRef", "{#4-%2F}"}}},
    {kGet, "comm%61nd/GetDNSZones", "GetDNSZones", {}},
    {kGet, "command%2FGetDNSZones", nullptr, {}},
    {kGet, "command/Get%44NSZones", "GetDNSZones", {}},
    {kPut, "dhcpServers/3/policies/night", "ModifyDHCPPolicy", {{"ownerRef", "{#3-#3}"}, {"dhcpPolicyName", "night"}}},
    // A literal child that offers nothing falls back to the argument child.
    {kGet, "dnsZones/generateDirectives", "GetDNSZone", {{"dnsZoneRef", "{#4-generateDirectives}"}}},
    {kDelete, "cloudNetworks/3/ranges/9", "RemoveFromCloudNetwork", {{"rangeRefs:ref", "{#6-#9}"}}},
    {kDelete, "cloudNetworks/3/ranges/ranges/9", "RemoveFromCloudNetwork", {{"rangeRefs:ref", "{#6-#9}"}}},
    {kPut, "dhcpScopes/5/folders/22", "PlaceInFolder", {{"objRefs:ref", "{#7-#5}"}, {"folderRef", "{#22-#22}"}}},
    {kGet, "dnsServers/2/scopes", "GetDNSScopes", {{"ref", "{#2-#2}"}}},
    {kGet, "tavelin", "ox_GetSystemInfo", {}},
    {kPost, "tavelin/systemSettings", "SetSystemSettings", {}},
    // A value that names another collection than the argument's is a name like any other.
    {kGet, "folders/ranges/objects", "GetObjectsInFolder", {{"folderRef", "{#22-ranges}"}}},
    {kGet, "folders/~ranges/objects", "GetObjectsInFolder", {{"folderRef", "{#22-ranges}"}}},
    // A segment "{}" is a value, not the key of the argument child.
    {kPut, "groups/5/users/{}", "AddUserToGroup", {{"groupRef", "{#16-#5}"}, {"userRef", "{#14-{}}"}}},
    {kGet, "dnsZones/{}", "GetDNSZone", {{"dnsZoneRef", "{#4-{}}"}}},
    // Commands by name.
    {kGet, "command/GetDNSZones", "GetDNSZones", {}},
    {kPut, "command/GetDNSZones", "GetDNSZones", {}},
    {kPost, "COMMAND/GetDNSZones/", "GetDNSZones", {}},
    {kDelete, "command/GetDNSZones", nullptr, {}},
    {kGet, "command/", nullptr, {}},
    {kGet, "command//", nullptr, {}},
    {kGet, "command/a/b", nullptr, {}},
    // Nothing offered.
    {kGet, "dhcpGroups", nullptr, {}},
    {kGet, "dnsRecords", nullptr, {}},
    {kPost, "dnsZones/17", nullptr, {}},
    {kHead, "dnsZones", nullptr, {}},
    {kGet, "", nullptr, {}},
    {kGet, "/", nullptr, {}},
    {kGet, "nothing", nullptr, {}},
    {kGet, "dnsZones/17/nothing", nullptr, {}},
    {kGet, "dnsZones/17/dnsRecords/5", nullptr, {}},
    {kGet, "/dnsZones", nullptr, {}},
};

}  // namespace

TEST(restRouteMatch, pathsAndMethodsGiveCommandsAndValues) {
    for (const RouteCase& theCase : kRoutes) {
        std::string theCommand;
        Parameters theParameters;
        const bool theFound = restCommands::getCommand(theCase.path, theCase.method, theCommand, theParameters);
        const std::string theLabel = std::to_string(theCase.method) + " " + theCase.path;
        ASSERT_EQ(theFound, theCase.command != nullptr) << theLabel;
        if (!theFound) continue;
        EXPECT_EQ(theCommand, theCase.command) << theLabel;
        EXPECT_EQ(theParameters, theCase.parameters) << theLabel;
    }
}

// The values that the path gives are final; the defaults a route adds are not.
TEST(restRouteMatch, theValuesThatThePathGivesAreTold) {
    struct Case {
        httpMethod method;
        const char* path;
        std::set<std::string, oxParameterName::QueryLess> pathValues;
    };
    const Case theCases[] = {
        {kDelete, "dnsZones/x/propertyDefinitions/owner", {"objType", "property"}},
        {kGet, "addressSpaces/a/propertyDefinitions", {"objType"}},
        {kPost, "dnsZones/17/dnsRecords", {"dnsRecord:dnsZoneRef"}},
        {kPut, "dnsZones/1/access", {"objRefs:ref"}},
        {kDelete, "cloudNetworks/3/ranges/9", {"rangeRefs:ref"}},
        {kGet, "command/GetDNSZones", {}},
        {kGet, "dnsZones", {}},
    };
    for (const Case& theCase : theCases) {
        std::string theCommand;
        Parameters theParameters;
        restCommands::MatchInfo theMatch;
        ASSERT_TRUE(restCommands::getCommand(theCase.path, theCase.method, theCommand, theParameters, &theMatch))
            << theCase.path;
        EXPECT_EQ(theMatch.pathValues, theCase.pathValues) << theCase.path;
    }
}

TEST(restRouteMatch, pathValuesReplaceEntriesOfAnyLetterCase) {
    Parameters theParameters = {{"DNSZONEREF", "{#4-#1}"}, {"filter", "name=a*"}};
    std::string theCommand;
    ASSERT_TRUE(restCommands::getCommand("dnsZones/17/dnsRecords", kGet, theCommand, theParameters));
    EXPECT_EQ(theParameters, (Parameters{{"dnsZoneRef", "{#4-#17}"}, {"filter", "name=a*"}}));
    // The key is now spelled as the route spells it.
    EXPECT_EQ(theParameters.begin()->first, "dnsZoneRef");

    // A direct command leaves the map alone.
    ASSERT_TRUE(restCommands::getCommand("command/GetDNSZone", kGet, theCommand, theParameters));
    EXPECT_EQ(theCommand, "GetDNSZone");
    EXPECT_EQ(theParameters.size(), 2u);
}

using restRouteMatchReports = oxtest::AssertCaptureTest;

TEST_F(restRouteMatchReports, anAddressRangeOutsideRangesAndScopesIsReported) {
    std::string theCommand;
    Parameters theParameters;
    ASSERT_TRUE(restCommands::getCommand("dnsZones/10.0.0.0/24", kGet, theCommand, theParameters));
    EXPECT_EQ(theParameters.at("dnsZoneRef"), "{#4-10.0.0.0/24}");
    ASSERT_EQ(itsReports.size(), 1u);
    EXPECT_NE(itsReports[0].find("(theObjType == obj_range) || (theObjType == obj_scope)"), std::string::npos);

    // The table's own paths report nothing.
    itsReports.clear();
    for (const RouteCase& theCase : kRoutes) {
        Parameters theIgnored;
        restCommands::getCommand(theCase.path, theCase.method, theCommand, theIgnored);
    }
    EXPECT_TRUE(itsReports.empty()) << itsReports.front();
}

TEST(restRouteMatch, matchPathWalksAnyTree) {
    // A tree of its own: the names pair with the argument segments from left to right.
    const restRoute kRows[] = {
        {"a/{x}/b/{~y}/c/{z}", "Deep", nullptr, nullptr, nullptr},
    };
    restNode theRoot;
    theRoot.addRoute(kRows[0]);
    std::vector<std::string> theNames;
    std::string theCommand;
    Parameters theParameters;
    ASSERT_TRUE(restCommands::matchPath(theRoot, kGet, {"a", "1", "b", "two", "c", "3"}, 0, theNames, theCommand,
                                        theParameters));
    EXPECT_EQ(theCommand, "Deep");
    EXPECT_TRUE(theNames.empty());
    EXPECT_EQ(theParameters, (Parameters{{"x", "{-#1}"}, {"y", "two"}, {"z", "{-#3}"}}));

    // Nothing is stored when the match fails at the end.
    theParameters.clear();
    EXPECT_FALSE(restCommands::matchPath(theRoot, kGet, {"a", "1", "b", "two", "d", "3"}, 0, theNames, theCommand,
                                         theParameters));
    EXPECT_TRUE(theParameters.empty());
}

TEST(restRouteMatch, makeObjRef) {
    struct RefCase {
        std::uint32_t type;
        const char* value;
        const char* reference;
    };
    const RefCase kCases[] = {
        {4, "17", "{#4-#17}"},
        {4, "example.com.", "{#4-example.com.}"},
        {4, "~17", "{#4-17}"},
        {0, "17", "{-#17}"},
        {0, "", "{-}"},
        {42, "~", "{#42-}"},
        {6, "10.0.0.0/24", "{#6-10.0.0.0/24}"},
        {14, "DOM\\jsmith", "{#14-DOM\\jsmith}"},
    };
    for (const RefCase& theCase : kCases) {
        EXPECT_EQ(restCommands::makeObjRef(theCase.type, theCase.value), theCase.reference) << theCase.value;
    }
}

// Run as its own process (as CTest runs every test), this is the tree's first use: many
// threads ask for it at once, one builds it and every one must see it whole.
TEST(restRouteMatch, firstUseFromManyThreads) {
    constexpr int kThreads = 8;
    std::latch theStart(kThreads);
    std::vector<std::string> theResults(kThreads);
    std::vector<std::unique_ptr<oxTestThread>> theThreads;
    for (int i = 0; i < kThreads; ++i) {
        theThreads.push_back(std::make_unique<oxTestThread>([&, i] {
            theStart.arrive_and_wait();
            const RouteCase& theCase = kRoutes[static_cast<std::size_t>(i) % std::size(kRoutes)];
            std::string theCommand;
            Parameters theParameters;
            if (restCommands::getCommand(theCase.path, theCase.method, theCommand, theParameters) &&
                theParameters == theCase.parameters) {
                theResults[static_cast<std::size_t>(i)] = theCommand;
            }
        }));
    }
    for (auto& theThread : theThreads) theThread->start();
    theThreads.clear();  // joins every thread
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(theResults[static_cast<std::size_t>(i)], kRoutes[static_cast<std::size_t>(i)].command) << i;
    }
}
