// The SOAP actions a request's head names (the SOAPAction field, the "action" parameter of
// its Content-Type) and the operation name each gives, as the clients of the service write
// them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "requests/xmlSOAPAction.h"

namespace {

TEST(xmlSOAPAction, theHeadNamesEveryActionItCarries) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> fields;
        std::vector<std::string> actions;
    };
    const Case theCases[] = {
        {"none", {{"Content-Type", "text/xml; charset=utf-8"}}, {}},
        {"SOAPAction quoted",
         {{"SOAPAction", "\"http://www.kestrane.com/webservices/GetDNSZones\""}},
         {"http://www.kestrane.com/webservices/GetDNSZones"}},
        {"SOAPAction bare", {{"soapaction", " GetDNSZones "}}, {"GetDNSZones"}},
        {"SOAPAction empty and quoted empty", {{"SOAPAction", "\"\""}}, {""}},
        // Two lines of the field are joined into one list: each item is an action.
        {"SOAPAction twice", {{"SOAPAction", "\"a,b\", GetDNSZones"}}, {"a,b", "GetDNSZones"}},
        {"the action of SOAP 1.2's media type",
         {{"Content-Type", "application/soap+xml; charset=utf-8; action=\"urn:x;y\""}},
         {"urn:x;y"}},
        {"an action without quotes, any letter case",
         {{"Content-Type", "application/soap+xml;ACTION=GetDNSZones;charset=utf-8"}},
         {"GetDNSZones"}},
        {"a quoted pair", {{"Content-Type", "application/soap+xml; action=\"a\\\"b\""}}, {"a\"b"}},
        {"both",
         {{"SOAPAction", "\"A\""}, {"Content-Type", "application/soap+xml; action=B; action=\"C\""}},
         {"A", "B", "C"}},
        {"an action-like name that is no parameter", {{"Content-Type", "application/soap+xml; xaction=B"}}, {}},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        oxHTTPHeaderMap theHeaders;
        for (const auto& [theName, theValue] : theCase.fields) theHeaders.set(theName, theValue);
        EXPECT_EQ(xmlSOAPAction::ofHead(theHeaders), theCase.actions);
    }
}

TEST(xmlSOAPAction, anActionGivesTheOperationAfterTheServicesNamespace) {
    const std::pair<const char*, const char*> theCases[] = {
        // As the service description writes it (zeep), as rpc clients write it (PHP).
        {"http://www.kestrane.com/webservices/GetDNSZones", "GetDNSZones"},
        {"http://www.kestrane.com/webservices/#GetDNSZones", "GetDNSZones"},
        {"http://www.kestrane.com/webservices#GetDNSZones", "GetDNSZones"},
        {"GetDNSZones", "GetDNSZones"},
        {"http://www.kestrane.com/webservices/", ""},
        {"", ""},
        // Anything else is taken whole, and names an operation only if one has that name.
        {"urn:tavelin#Login", "urn:tavelin#Login"},
        {"http://www.kestrane.com/webservicesGetDNSZones", "http://www.kestrane.com/webservicesGetDNSZones"},
        {"http://other.example/GetDNSZones", "http://other.example/GetDNSZones"},
    };
    for (const auto& [theAction, theOperation] : theCases) {
        EXPECT_EQ(xmlSOAPAction::operationOf(theAction), theOperation) << theAction;
    }
}

}  // namespace
