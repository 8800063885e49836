// The route table as data, and the route tree built from it.

#include <gtest/gtest.h>

#include "oxAssertCapture.h"
#include "rest/restCommands.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// A cell as text: "-" where the method is not offered, "405" where it is refused.
std::string cell(const char* inCell) {
    // Maps a cell to text so that EXPECT_EQ compares contents, not pointers, and so that a null
    // cell never reaches a std::string constructor. A null cell means the method is not offered
    // and becomes "-"; an empty string means the method is refused and becomes "405"; any other
    // cell stays as written, so "SetProperties(ref)" compares as itself.
    if (inCell == nullptr) return "-";
    return *inCell == '\0' ? "405" : inCell;
}

// Searches restCommands::kRoutes in order and returns the first row whose pattern equals inPattern
// exactly, letter case and argument names included, so "dnsServers/{ref}/Scopes" and
// "dnsServers/{ref}/scopes" are different lookups. Returns null when no row matches.
const restRoute* findRow(const std::string& inPattern) {
    for (const restRoute& theRow : restCommands::kRoutes) {
        if (inPattern == theRow.pattern) return &theRow;
    }
    return nullptr;
}

// The node that a pattern ends at, following its segments with argument segments as "{}".
const restNode* nodeOfPattern(const std::string& inPattern) {
    // Starts at the shared tree that restRouteTree() returns, not at a private root, so the nodes
    // reached are the ones that request matching uses.
    const restNode* theNode = &restCommands::restRouteTree();
    for (const std::string& theSegment : oxStringUtils::split(inPattern, '/')) {
        // Any segment wrapped in braces, such as "{dnsZoneRef}", "{~property}" or "{}", becomes
        // the one argument key. The name inside the braces never picks the node, so
        // "dnsServers/{dnsServerRef}" and "dnsServers/{ref}" reach the same node.
        const bool theArgument = theSegment.front() == '{' && theSegment.back() == '}';
        theNode = theNode->findChild(theArgument ? restNode::kArgumentKey : theSegment);
        // Stops at the first segment that has no child, so a pattern the tree lacks gives null
        // rather than a node part of the way down.
        if (theNode == nullptr) return nullptr;
    }
    return theNode;
}

// Turns a braced list of literals into the vector type of argumentNames so that the two compare
// with EXPECT_EQ.
std::vector<std::string> names(std::initializer_list<const char*> inNames) {
    return std::vector<std::string>(inNames.begin(), inNames.end());
}

}  // namespace

// Checks the listed rows against the table as fixed data, and then the table's size, its
// uniqueness and its count of collection rows.
TEST(restRouteTable, holdsEveryRowOnceWithItsCells) {
    // Rows of every kind: collection rows (with and without commands), the five rows of
    // the item block, the shared blocks, rows named by the GET rule and single rows.
    const restRoute kRows[] = {
        {"addressSpaces", "GetAddressSpaces", nullptr, "AddAddressSpace", nullptr},
        {"appliances", "ox_GetAppliances", nullptr, "ox_AddAppliance", nullptr},
        {"dhcpAddressPools", nullptr, nullptr, nullptr, nullptr},
        {"dhcpReservations", nullptr, nullptr, nullptr, nullptr},
        {"dnsRecords", nullptr, nullptr, "AddDNSRecords", nullptr},
        {"dnsViews", "GetDNSViews", nullptr, nullptr, nullptr},
        {"tavelin", "ox_GetSystemInfo", nullptr, nullptr, nullptr},
        {"reportSources", "GetReportSources", nullptr, nullptr, nullptr},
        {"adForests/{adForestRef}", "GetADForest", "SetProperties(ref)", nullptr, "RemoveObject(ref)"},
        {"cloudServiceAccounts/{cloudRef}", "GetCloudServiceAccount", "SetProperties(ref)", nullptr,
         "RemoveObject(ref)"},
        {"ipamRecords/{addrRef}", "GetIPAMRecord", "SetProperties(ref)", nullptr, "RemoveObject(ref)"},
        {"users/{ref}/access", "GetObjectAccess", "SetObjectAccess(objRefs:ref)", nullptr, nullptr},
        {"reports/{objRef}/history", "GetHistory", nullptr, nullptr, nullptr},
        {"devices/{}/propertyDefinitions", "GetPropertyDefinitions", nullptr, "AddPropertyDefinition", nullptr},
        {"roles/{}/propertyDefinitions/{~property}", "GetPropertyDefinition", "ModifyPropertyDefinition", nullptr,
         "RemovePropertyDefinition"},
        {"dhcpGroups/{dhcpServerRef}/optionDefinitions", "GetDHCPOptionDefinitions(ref)", "ModifyDHCPOptionDefinition",
         "AddDHCPOptionDefinition", "RemoveDHCPOptionDefinition"},
        {"dhcpReservations/{ref}/inheritedOptions", "GetInheritedDHCPOptions", nullptr, nullptr, nullptr},
        {"ranges/{ref}/folders/{folderRef}", nullptr, "PlaceInFolder(objRefs:ref,folderRef)", nullptr,
         "RemoveFromFolder(objRefs:ref,folderRef)"},
        {"dhcpServers/{ownerRef}/policies/{~dhcpPolicyName}", nullptr, "ModifyDHCPPolicy", nullptr, "RemoveDHCPPolicy"},
        {"dhcpScopes/{ownerRef}/dhcpGroups", "GetDHCPGroups", nullptr, "AddDHCPGroup(dhcpGroup:ownerRef)", nullptr},
        {"dhcpGroups/{ownerRef}/dhcpReservations", "GetDHCPReservations", nullptr,
         "AddDHCPReservation(dhcpReservation:ownerRef)", nullptr},
        {"adSites/{adSiteRef}/ranges", "GetRanges", nullptr, "PlaceInADSite", "RemoveFromADSite"},
        {"cloudNetworks/{cloudNetworkRef}/ranges/{rangeRef}", nullptr, nullptr, nullptr,
         "RemoveFromCloudNetwork(,rangeRefs:ref)"},
        {"dhcpServers/{dhcpServerRef}/failoverRelationships/{~dhcpFailoverRelationshipName}",
         "GetDHCPFailoverRelationship", nullptr, nullptr, "RemoveDHCPFailoverRelationships"},
        {"dnsServers/{ref}/Scopes", "GetDNSScopes", nullptr, nullptr, nullptr},
        {"dnsZones/generateDirectives/{~dnsGenerateDirectiveRef}", "GetDNSGenerateDirective", nullptr, nullptr,
         restRoute::kRefused},
        {"dnsRecords/{dnsRecordRef}/relatedDnsRecords", "GetRelatedDNSRecords", nullptr, nullptr, restRoute::kRefused},
        {"tavelin/systemSettings", "GetSystemSettings", nullptr, "SetSystemSettings", nullptr},
        {"ranges/{rangeRef}/dhcpReservations", "GetDHCPReservations", nullptr,
         "AddDHCPReservation(dhcpReservation:ownerRef)", nullptr},
        {"reportSources/{~name}", "GetReportSource", nullptr, nullptr, nullptr},
        {"users/{userRef}/roles/{roleRef}", nullptr, "AddRoleToUser", nullptr, "RemoveRoleFromUser"},
        // Named by the GET rule: "Get" and the last literal segment, with dns, dhcp, ipam
        // and ad before a capital written in capitals.
        {"dhcpScopes/{objRef}/nextFreeReservationAddress", "GetNextFreeReservationAddress", nullptr, nullptr, nullptr},
        {"dnsServers/{dnsServerRef}/dnsZones", "GetDNSZones", nullptr, nullptr, nullptr},
        {"dnsServers/{dnsServerRef}/dnsViews", "GetDNSViews", nullptr, nullptr, nullptr},
        {"dnsServers/{dnsServerRef}/adPartitions", "GetADPartitions", nullptr, nullptr, nullptr},
        {"dnsViews/{dnsViewRef}/dnsZones", "GetDNSZones", nullptr, nullptr, nullptr},
        {"dnsZones/{dnsZoneRef}/keyStorageProviders", "GetKeyStorageProviders", nullptr, nullptr, nullptr},
        {"groups/{groupRef}/roles", "GetRoles", nullptr, nullptr, nullptr},
        {"groups/{groupRef}/users", "GetUsers", nullptr, nullptr, nullptr},
        {"ranges/{rangeRef}/addressBlocks", "GetAddressBlocks", nullptr, nullptr, nullptr},
        {"ranges/{rangeRef}/availableAddressBlocks", "GetAvailableAddressBlocks", nullptr, nullptr, nullptr},
        {"ranges/{rangeRef}/inheritAccess", "GetInheritAccess", nullptr, nullptr, nullptr},
        {"ranges/{rangeRef}/nextFreeAddress", "GetNextFreeAddress", nullptr, nullptr, nullptr},
        {"ranges/{parentRef}/subranges", "GetSubranges", nullptr, nullptr, nullptr},
        {"ranges/{rangeRef}/ipamRecords", "GetIPAMRecords", nullptr, nullptr, nullptr},
        {"roles/{roleRef}/groups", "GetGroups", nullptr, nullptr, nullptr},
        {"roles/{roleRef}/users", "GetUsers", nullptr, nullptr, nullptr},
        {"users/{userRef}/roles", "GetRoles", nullptr, nullptr, nullptr},
        {"users/{userRef}/groups", "GetGroups", nullptr, nullptr, nullptr},
    };
    // Each expected row is found by its exact pattern and compared cell by cell in get, put, post,
    // del order. A missing cell set against a refused one shows up as "-" against "405".
    for (const restRoute& theCase : kRows) {
        const restRoute* theRow = findRow(theCase.pattern);
        ASSERT_NE(theRow, nullptr) << theCase.pattern;
        EXPECT_EQ(cell(theRow->get), cell(theCase.get)) << theCase.pattern;
        EXPECT_EQ(cell(theRow->put), cell(theCase.put)) << theCase.pattern;
        EXPECT_EQ(cell(theRow->post), cell(theCase.post)) << theCase.pattern;
        EXPECT_EQ(cell(theRow->del), cell(theCase.del)) << theCase.pattern;
    }

    // 248 rows, no pattern twice; 29 collection rows (none for ipamRecords).
    ASSERT_EQ(restCommands::kRoutes.size(), 248u);
    // A repeated pattern makes insert() return false in .second, and that fails the check that
    // names the row.
    std::set<std::string> thePatterns;
    std::size_t theCollectionRows = 0;
    for (const restRoute& theRow : restCommands::kRoutes) {
        // The pattern must be non-null before strchr and the set insert use it.
        ASSERT_NE(theRow.pattern, nullptr);
        EXPECT_TRUE(thePatterns.insert(theRow.pattern).second) << theRow.pattern;
        // A collection row is a pattern without any "/": "dnsZones" counts, while
        // "tavelin/systemSettings" does not.
        if (std::strchr(theRow.pattern, '/') == nullptr) ++theCollectionRows;
    }
    EXPECT_EQ(theCollectionRows, 29u);
    // ipamRecords has item rows (it is in the standard list below) but no collection row of its
    // own.
    EXPECT_EQ(findRow("ipamRecords"), nullptr);
}

TEST(restRouteTable, itemBlocksBelongToTheirCollections) {
    // 26 collections carry the five item rows; "reports" only the history row.
    const std::vector<std::string> kStandard = {"addressSpaces",
                                                "adForests",
                                                "adSiteLinks",
                                                "adSites",
                                                "appliances",
                                                "changeRequests",
                                                "cloudNetworks",
                                                "cloudServiceAccounts",
                                                "devices",
                                                "dhcpAddressPools",
                                                "dhcpExclusions",
                                                "dhcpGroups",
                                                "dhcpReservations",
                                                "dhcpScopes",
                                                "dhcpServers",
                                                "dnsRecords",
                                                "dnsServers",
                                                "dnsZones",
                                                "folders",
                                                "groups",
                                                "interfaces",
                                                "ipamRecords",
                                                "ranges",
                                                "reportDefinitions",
                                                "roles",
                                                "users"};
    // Counts the rows that end in the last item-block tail. The count must equal the 26 listed
    // collections, so, together with the loop below, no collection outside the list carries that
    // tail.
    std::size_t theBlocks = 0;
    for (const restRoute& theRow : restCommands::kRoutes) {
        const std::string thePattern = theRow.pattern;
        if (oxStringUtils::endsWith(thePattern, "/{}/propertyDefinitions/{~property}", true)) ++theBlocks;
    }
    EXPECT_EQ(theBlocks, kStandard.size());
    // Each standard collection must have all four tails, spelled with these exact argument names
    // ({ref}, {objRef}, {}), because findRow compares whole patterns.
    for (const std::string& theCollection : kStandard) {
        for (const char* theTail :
             {"/{ref}/access", "/{objRef}/history", "/{}/propertyDefinitions", "/{}/propertyDefinitions/{~property}"}) {
            EXPECT_NE(findRow(theCollection + theTail), nullptr) << theCollection << theTail;
        }
    }
    // "reports" has the history row but not the property-definition rows, and "dnsViews" has no
    // access row: both sit outside the item block.
    EXPECT_NE(findRow("reports/{objRef}/history"), nullptr);
    EXPECT_EQ(findRow("reports/{}/propertyDefinitions"), nullptr);
    EXPECT_EQ(findRow("dnsViews/{ref}/access"), nullptr);

    // The shared blocks: DHCP options on five collections, folders on four.
    for (const char* theCollection :
         {"dhcpAddressPools", "dhcpGroups", "dhcpReservations", "dhcpScopes", "dhcpServers"}) {
        const std::string theBase = theCollection;
        EXPECT_NE(findRow(theBase + "/{ref}/options"), nullptr) << theBase;
        EXPECT_NE(findRow(theBase + "/{ref}/inheritedOptions"), nullptr) << theBase;
        EXPECT_NE(findRow(theBase + "/{dhcpServerRef}/optionDefinitions"), nullptr) << theBase;
    }
    for (const char* theCollection : {"dhcpScopes", "dnsZones", "folders", "ranges"}) {
        const std::string theBase = theCollection;
        EXPECT_NE(findRow(theBase + "/{ref}/folders"), nullptr) << theBase;
        EXPECT_NE(findRow(theBase + "/{ref}/folders/{folderRef}"), nullptr) << theBase;
    }
    // dhcpServers carries the DHCP option block but not the folder block.
    EXPECT_EQ(findRow("dhcpServers/{ref}/folders"), nullptr);
}

// The rows whose cells acted on another object than their path names, as requests: each
// gives the command of what the path names, or refuses the method (405), and the forms
// of a value that named another object match no route.
TEST(restRouteTable, cellsActOnWhatTheirPathNames) {
    // command: getCommand finds a command. refused: no command, but MatchInfo.refused is set.
    // noRoute: neither.
    enum Outcome { command, refused, noRoute };
    struct Case {
        httpMethod method;
        const char* path;
        Outcome outcome;
        const char* command;
        restCommands::ParameterMap parameters;
    };
    const Case kCases[] = {
        // "dnsRecords/{dnsRecordRef}/relatedDnsRecords": DELETE was RemoveObject(ref) of
        // the record itself; no command removes the related records.
        {httpDelete, "dnsRecords/10/relatedDnsRecords", refused, nullptr, {}},
        {httpGet, "dnsRecords/10/relatedDnsRecords", command, "GetRelatedDNSRecords", {{"dnsRecordRef", "{#13-#10}"}}},
        {httpDelete, "dnsRecords/10", command, "RemoveObject", {{"ref", "{#13-#10}"}}},
        // "dnsZones/generateDirectives/{~dnsGenerateDirectiveRef}": DELETE was
        // RemoveObject(ref) of the DNS zone with the directive's number; a directive has no
        // object type, so no command removes one by it. Both forms of the value reach the
        // directive.
        {httpDelete, "dnsZones/generateDirectives/7", refused, nullptr, {}},
        {httpDelete, "dnsZones/generateDirectives/generateDirectives/7", refused, nullptr, {}},
        {httpGet,
         "dnsZones/generateDirectives/7",
         command,
         "GetDNSGenerateDirective",
         {{"dnsGenerateDirectiveRef", "7"}}},
        {httpGet,
         "dnsZones/generateDirectives/generateDirectives/7",
         command,
         "GetDNSGenerateDirective",
         {{"dnsGenerateDirectiveRef", "7"}}},
        {httpGet, "dnsZones/generateDirectives/dnsZones/7", noRoute, nullptr, {}},
        {httpDelete, "dnsZones/7", command, "RemoveObject", {{"ref", "{#4-#7}"}}},
        // A value led by another collection than the argument's named that collection's
        // object: on an item, a DELETE removed a user through a zone's path.
        {httpDelete, "dnsZones/users/5", noRoute, nullptr, {}},
        {httpPut, "dnsZones/users/5", noRoute, nullptr, {}},
        {httpDelete, "dnsZones/dnsZones/5", command, "RemoveObject", {{"ref", "{#4-#5}"}}},
        {httpPut, "groups/5/users/roles/2", noRoute, nullptr, {}},
        {httpPut,
         "groups/5/users/users/2",
         command,
         "AddUserToGroup",
         {{"groupRef", "{#16-#5}"}, {"userRef", "{#14-#2}"}}},
        {httpDelete, "cloudNetworks/3/ranges/dnsZones/9", noRoute, nullptr, {}},
        {httpGet, "dhcpScopes/dhcpServers/3/optionDefinitions", noRoute, nullptr, {}},
    };
    for (const Case& theCase : kCases) {
        const std::string theLabel = std::to_string(theCase.method) + " " + theCase.path;
        std::string theCommand;
        restCommands::ParameterMap theParameters;
        restCommands::MatchInfo theMatch;
        // MatchInfo is passed so that the refused flag can be read even when getCommand returns
        // false.
        const bool theFound =
            restCommands::getCommand(theCase.path, theCase.method, theCommand, theParameters, &theMatch);
        EXPECT_EQ(theFound, theCase.outcome == command) << theLabel;
        EXPECT_EQ(theMatch.refused, theCase.outcome == refused) << theLabel;
        if (theCase.outcome == refused) {
            // Both refused rows offer only GET, so the Allow list leaves out the refused method
            // and names GET alone.
            EXPECT_EQ(restCommands::allowedMethods(theCase.path), "GET") << theLabel;
        }
        // The command and parameters are compared only when a command was found; otherwise the
        // outputs are left unchecked.
        if (theCase.outcome != command) continue;
        EXPECT_EQ(theCommand, theCase.command) << theLabel;
        EXPECT_EQ(theParameters, theCase.parameters) << theLabel;
    }

    // Removing and changing an object by reference happens on its item path alone, where
    // the reference is the path's only one: "C/{X}".
    std::size_t theRefused = 0;
    // Checked over the whole table: the put and delete cells of every row.
    for (const restRoute& theRow : restCommands::kRoutes) {
        const std::vector<std::string> theSegments = oxStringUtils::split(theRow.pattern, '/');
        for (const char* theCell : {theRow.put, theRow.del}) {
            if (theCell == nullptr) continue;
            // An empty cell is a refused one. The table must hold exactly two, the
            // relatedDnsRecords and generateDirectives DELETE cells.
            if (*theCell == '\0') ++theRefused;
            const std::string theText = theCell;
            // A cell that removes or changes its object through "ref" must sit on a two-segment
            // pattern whose last segment is an argument, such as "adForests/{adForestRef}".
            // rfind("{", 0) == 0 is a starts-with test.
            if (theText == "RemoveObject(ref)" || theText == "SetProperties(ref)") {
                EXPECT_EQ(theSegments.size(), 2u) << theRow.pattern;
                EXPECT_EQ(theSegments.back().rfind("{", 0), 0u) << theRow.pattern;
                // A "{~name}" argument passes its value unchanged rather than as an object
                // reference (matchPathWalksAnyTree gives "two" for {~y} but "{-#1}" for {x}), so
                // it cannot carry the reference these cells act on.
                EXPECT_NE(theSegments.back().substr(0, 2), "{~") << theRow.pattern;
            }
        }
    }
    EXPECT_EQ(theRefused, 2u);
}

// There is exactly one alias. Lookup ignores letter case ("OptionsDefinitions" finds it), misses
// near spellings such as the singular, and does not treat the target spelling "optionDefinitions"
// as an alias of itself.
TEST(restRouteTable, pathSegmentAliases) {
    ASSERT_EQ(std::size(restCommands::kPathSegmentAliases), 1u);
    EXPECT_STREQ(restCommands::kPathSegmentAliases[0].segment, "optionsdefinitions");
    EXPECT_STREQ(restCommands::kPathSegmentAliases[0].alias, "optionDefinitions");
    EXPECT_STREQ(restCommands::findPathSegmentAlias("OptionsDefinitions"), "optionDefinitions");
    EXPECT_EQ(restCommands::findPathSegmentAlias("optionsdefinition"), nullptr);
    EXPECT_EQ(restCommands::findPathSegmentAlias("optionDefinitions"), nullptr);
}

// For every row, the node its pattern reaches must point back to that very row by address, and no
// two rows may end at one node.
TEST(restRouteTree, everyRowEndsAtItsOwnNode) {
    std::set<const restNode*> theNodes;
    for (const restRoute& theRow : restCommands::kRoutes) {
        const restNode* theNode = nodeOfPattern(theRow.pattern);
        ASSERT_NE(theNode, nullptr) << theRow.pattern;
        EXPECT_EQ(theNode->itsRoute, &theRow) << theRow.pattern;
        EXPECT_TRUE(theNodes.insert(theNode).second) << theRow.pattern;
        // One command per cell that is offered.
        const std::size_t theCells =
            (theRow.get != nullptr) + (theRow.put != nullptr) + (theRow.post != nullptr) + (theRow.del != nullptr);
        EXPECT_EQ(theNode->itsCommands.size(), theCells) << theRow.pattern;
    }
}

// The shared root has an empty path and no route. ipamRecords gets a root child through its item
// rows even though it has no collection row.
TEST(restRouteTree, nodesShareArgumentChildrenAndKeepLiteralOnes) {
    const restNode& theRoot = restCommands::restRouteTree();
    EXPECT_EQ(theRoot.itsPath, "");
    EXPECT_EQ(theRoot.itsRoute, nullptr);
    EXPECT_EQ(theRoot.itsChildren.size(), 30u);

    // "dnsServers/{dnsServerRef}/dnsZones" and "dnsServers/{ref}/Scopes" pass one node.
    const restNode* theServer = nodeOfPattern("dnsServers/{dnsServerRef}");
    ASSERT_NE(theServer, nullptr);
    // itsPath starts with "/" and writes every argument as "{}", whatever name the pattern gave
    // it.
    EXPECT_EQ(theServer->itsPath, "/dnsServers/{}");
    EXPECT_EQ(theServer->findChild("dnsZones"), nodeOfPattern("dnsServers/{dnsServerRef}/dnsZones"));
    // findChild ignores letter case ("scopes" finds the node built from "Scopes"), while itsPath
    // keeps the row's own spelling.
    EXPECT_EQ(theServer->findChild("scopes"), nodeOfPattern("dnsServers/{ref}/Scopes"));
    EXPECT_EQ(theServer->findChild("Scopes")->itsPath, "/dnsServers/{}/Scopes");

    const restNode* theZones = theRoot.findChild("dnsZones");
    ASSERT_NE(theZones, nullptr);
    // Under dnsZones there is one argument child and one literal child, "generateDirectives";
    // looking up "{}" reaches the argument child.
    ASSERT_EQ(theZones->itsChildren.size(), 2u);
    EXPECT_NE(theZones->findChild("{}"), nullptr);
    EXPECT_NE(theZones->findChild("generateDirectives"), nullptr);

    EXPECT_EQ(nodeOfPattern("addressSpaces/{}/propertyDefinitions")->itsPath, "/addressSpaces/{}/propertyDefinitions");

    // Argument names: from the pattern, or from the cell's list, which may drop one.
    struct CommandCase {
        const char* pattern;
        httpMethod method;
        const char* command;
        std::vector<std::string> arguments;
    };
    // Argument names come from the pattern unless the cell lists its own. An empty name marks an
    // argument the cell drops, "~" stays part of the name, and a refused cell gives an empty
    // command name but keeps the pattern's names.
    const CommandCase kCommands[] = {
        {"dnsZones", httpGet, "GetDNSZones", {}},
        {"dnsZones/{dnsZoneRef}", httpGet, "GetDNSZone", names({"dnsZoneRef"})},
        {"dnsZones/{dnsZoneRef}", httpPut, "SetProperties", names({"ref"})},
        {"folders/{ref}/folders/{folderRef}", httpPut, "PlaceInFolder", names({"objRefs:ref", "folderRef"})},
        {"cloudNetworks/{cloudNetworkRef}/ranges/{rangeRef}", httpDelete, "RemoveFromCloudNetwork",
         names({"", "rangeRefs:ref"})},
        {"addressSpaces/{}/propertyDefinitions/{~property}", httpGet, "GetPropertyDefinition",
         names({"", "~property"})},
        {"dnsZones/generateDirectives/{~dnsGenerateDirectiveRef}", httpDelete, "", names({"~dnsGenerateDirectiveRef"})},
        {"dnsZones/{dnsZoneRef}/dnsRecords", httpPost, "AddDNSRecord", names({"dnsRecord:dnsZoneRef"})},
    };
    for (const CommandCase& theCase : kCommands) {
        const restNode* theNode = nodeOfPattern(theCase.pattern);
        ASSERT_NE(theNode, nullptr) << theCase.pattern;
        // Commands are found by method, and the assertion stops a missing one before it is
        // dereferenced.
        const restCommand* theCommand = theNode->findCommand(theCase.method);
        ASSERT_NE(theCommand, nullptr) << theCase.pattern;
        EXPECT_EQ(theCommand->command, theCase.command) << theCase.pattern;
        EXPECT_EQ(theCommand->argumentNames, theCase.arguments) << theCase.pattern;
    }

    // Collection rows without commands register none; their item rows do.
    for (const char* theCollection : {"dhcpAddressPools", "dhcpExclusions", "dhcpGroups", "dhcpReservations"}) {
        // These collection rows have only null cells, so their nodes hold no commands, yet the
        // "{}" child below each one answers GET from its item row.
        EXPECT_TRUE(theRoot.findChild(theCollection)->itsCommands.empty()) << theCollection;
        EXPECT_NE(theRoot.findChild(theCollection)->findChild("{}")->findCommand(httpGet), nullptr);
    }
    // Commands are kept by ascending method code: GET, POST, PUT, DELETE.
    std::vector<httpMethod> theMethods;
    // "{x}" is only an argument segment here; the name does not matter to nodeOfPattern. Iteration
    // over itsCommands yields methods in ascending code order.
    for (const auto& theEntry : nodeOfPattern("dhcpScopes/{x}/optionDefinitions")->itsCommands) {
        theMethods.push_back(theEntry.first);
    }
    EXPECT_EQ(theMethods, (std::vector<httpMethod>{httpGet, httpPost, httpPut, httpDelete}));
}

using restNodeBuild = oxtest::AssertCaptureTest;

// Builds a private tree from faulty rows, so the shared tree is left alone; the fixture collects
// the failed-condition reports in itsReports.
TEST_F(restNodeBuild, firstCommandOfAMethodStaysAndFaultyCellsAreReported) {
    // The second row ends at the node of the first; the third has an empty pattern; the fourth
    // renames and drops arguments and gives POST too few names.
    const restRoute kRows[] = {
        {"things/{thingRef}", "GetThing", nullptr, nullptr, nullptr},
        {"things/{otherRef}", "GetOther", "SetThing()", nullptr, "Drop(ref"},
        {"", "Never", nullptr, nullptr, nullptr},
        {"things/{a}/parts/{b}", "GetPart(x,y)", "SetPart(,y)", "AddPart(x)", nullptr},
    };
    restNode theRoot;
    for (const restRoute& theRow : kRows) theRoot.addRoute(theRow);

    // The empty pattern adds nothing; "things" is the only child.
    ASSERT_EQ(theRoot.itsChildren.size(), 1u);
    // "THINGS" still finds "things", and {thingRef} and {otherRef} lead to the same "{}" child.
    const restNode* theThing = theRoot.findChild("THINGS")->findChild("{}");
    ASSERT_NE(theThing, nullptr);
    // The second row ends at the same node: it takes the route, but GET stays the first.
    EXPECT_EQ(theThing->itsRoute, &kRows[1]);
    EXPECT_EQ(theThing->findCommand(httpGet)->command, "GetThing");
    EXPECT_EQ(theThing->findCommand(httpGet)->argumentNames, names({"thingRef"}));
    // "SetThing()" has no names although the pattern has one argument.
    EXPECT_EQ(theThing->findCommand(httpPut)->command, "SetThing");
    // An empty list "()" gives no names at all, not the pattern's one name, and the count mismatch
    // is reported.
    EXPECT_TRUE(theThing->findCommand(httpPut)->argumentNames.empty());
    // "Drop(ref" still yields the command "Drop"; the missing closing parenthesis is reported.
    EXPECT_EQ(theThing->findCommand(httpDelete)->command, "Drop");

    const restNode* thePart = theThing->findChild("parts")->findChild("{}");
    EXPECT_EQ(thePart->itsPath, "/things/{}/parts/{}");
    // The cell's list "(x,y)" replaces the pattern's names a and b; in "(,y)" the empty first
    // entry stays as "".
    EXPECT_EQ(thePart->findCommand(httpGet)->argumentNames, names({"x", "y"}));
    EXPECT_EQ(thePart->findCommand(httpPut)->argumentNames, names({"", "y"}));

    // In order: the second GET, "SetThing()" without names, "Drop(ref" without its
    // parenthesis, "AddPart(x)" with one name for two arguments.
    const std::vector<std::string> kExpected = {
        "itsCommands.find(inMethod) == itsCommands.end()",
        "overridenArguments.size() == inArguments.size()",
        "*(inName.rbegin()) == ')'",
        "overridenArguments.size() == inArguments.size()",
    };
    ASSERT_EQ(itsReports.size(), kExpected.size());
    for (std::size_t i = 0; i < kExpected.size(); ++i) {
        EXPECT_NE(itsReports[i].find("\"" + kExpected[i] + "\""), std::string::npos) << itsReports[i];
    }
}
