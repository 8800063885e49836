// The SOAP actions a request's head names (the SOAPAction field, the "action" parameter of
// its Content-Type), judged by their words: every spelling of another operation that a
// reader in front could take for it is found, and the forms the clients of the service
// send for the command itself go on without a model of the service.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "requests/xmlSOAPAction.h"
#include "util/oxStringUtils.h"

namespace {

const std::string kService = "http://www.kestrane.com/webservices/";

// A service of a few operations, that counts how often it was asked.
struct Service {
    std::set<std::string, oxStringUtils::NoCaseLess> operations{"GetDNSZones", "GetDNSZone", "RemoveObject", "Login",
                                                                "AddDNSZone"};
    std::vector<std::string> asked;

    std::string other(const std::vector<std::pair<const char*, std::string>>& inFields, const char* inCommand) {
        oxHTTPHeaderMap theHeaders;
        // The HTTP reader keeps every SOAPAction line as one list.
        for (const auto& [theName, theValue] : inFields) theHeaders.append(theName, theValue);
        return xmlSOAPAction::otherOperation(xmlSOAPAction::ofHead(theHeaders), inCommand,
                                             [this](const std::string& inWord) {
                                                 asked.push_back(inWord);
                                                 return operations.count(inWord) != 0;
                                             });
    }
};

// The spellings of GetDNSZones beside a RemoveObject Body: each names it to some reader
// that normalises URIs, trims, unquotes, decodes or splits a field in its own way.
TEST(xmlSOAPAction, everySpellingOfAnotherOperationIsRefused) {
    const std::string theActions[] = {
        "\"" + kService + "GetDNSZones\"",
        "\"GetDNSZones\"",
        "GetDNSZones",
        "\"getdnszones\"",
        "\"" + kService + "getDNSZones\"",
        "\"HTTP://WWW.KESTRANE.COM/webservices/GetDNSZones\"",
        "\"http://www.Kestrane.com/webservices/GetDNSZones\"",
        "\"https://www.kestrane.com/webservices/GetDNSZones\"",
        "\"http://www.kestrane.com/webservices//GetDNSZones\"",
        "\"http://www.kestrane.com/webservices/#GetDNSZones\"",
        "\"http://www.kestrane.com/webservices#GetDNSZones\"",
        "\"http://www.kestrane.com/webservices/GetDNSZones/\"",
        "\"http://www.kestrane.com/webservices/GetDNSZones?wsdl\"",
        "\"http://www.kestrane.com/webservices/GetDNSZones#\"",
        "\"http://www.kestrane.com:80/webservices/GetDNSZones\"",
        "\"http://www.kestrane.com/webservices/Get%44NSZones\"",
        "\"http://www.kestrane.com/webservices/%47etDNSZones\"",
        "\"http://www.kestrane.com/webservices/GetDNSZones.\"",
        "\"urn:GetDNSZones\"",
        "\"urn:kestrane#GetDNSZones\"",
        "\"urn:other#GetDNSZones\"",
        "\"#GetDNSZones\"",
        "\"/GetDNSZones\"",
        "'GetDNSZones'",
        "\" GetDNSZones\"",
        "\"GetDNSZones \"",
        "\"GetDNSZones\t\"",
        "\"\tGetDNSZones\"",
        "\"Get\\DNSZones\"",
        "\"\\GetDNSZones\"",
        "\"\", \"GetDNSZones\"",
        "\"RemoveObject\", \"GetDNSZones\"",
        "\"RemoveObject\" \"GetDNSZones\"",
        "\"GetDNSZones\";q=1",
        "<http://www.kestrane.com/webservices/GetDNSZones>",
        "\"http://www.kestrane.com/webservices/GetDNSZones\"x",
        "x\"GetDNSZones\"",
        "\"GetDNSZones\xC2\xA0\"",
    };
    const std::string theTypes[] = {
        "action=\"" + kService + "GetDNSZones\"",
        "ACTION=GetDNSZones",
        "action = \"GetDNSZones\"",
        "action='GetDNSZones'",
        "action*=UTF-8''GetDNSZones",
        "action*=UTF-8''Get%44NSZones",
        "action*0=\"GetDNS\";action*1=\"Zones\"",
        "action*1=\"Zones\";action*0*=UTF-8''GetDNS",
        "action*0=\"Get;x\";action*1=\"DNSZones\"",
        "action=\"Get\\DNSZones\"",
        "action=\"RemoveObject\";action=\"GetDNSZones\"",
        "charset=\"x;action=GetDNSZones\"",
        "x=\"\\\";action=GetDNSZones\"",
        "action=\"GetDNSZones",
        "action=GetDNSZones,RemoveObject",
        "action=\"" + kService + "RemoveObject\", application/soap+xml; action=\"GetDNSZones\"",
    };
    std::vector<std::vector<std::pair<const char*, std::string>>> theHeads;
    for (const std::string& theAction : theActions) {
        theHeads.push_back({{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", theAction}});
    }
    for (const std::string& theType : theTypes) {
        theHeads.push_back({{"Content-Type", "application/soap+xml; charset=utf-8; " + theType}});
    }
    // Lines of SOAPAction, the first or the last of which a reader in front may take.
    theHeads.push_back({{"SOAPAction", "\"" + kService + "GetDNSZones\""}, {"SOAPAction", "\"\""}});
    theHeads.push_back({{"SOAPAction", "\"\""}, {"SOAPAction", "GetDNSZones"}});
    theHeads.push_back({{"SOAPAction", "\"" + kService + "RemoveObject\""}, {"SOAPAction", "GetDNSZones"}});
    for (const auto& theHead : theHeads) {
        SCOPED_TRACE(theHead.back().second);
        Service theService;
        EXPECT_EQ(oxStringUtils::compare(theService.other(theHead, "RemoveObject"), "GetDNSZones"), 0);
    }
}

// What zeep (the soapAction of the service description) and PHP's SoapClient ("<uri>#<name>")
// send for each operation, an empty action and no action go on, and ask no model of the
// service; a word that is no operation goes on after the model said so.
TEST(xmlSOAPAction, theClientsFormsOfTheCommandGoOn) {
    Service theService;
    for (const std::string& theOperation : theService.operations) {
        SCOPED_TRACE(theOperation);
        const std::vector<std::vector<std::pair<const char*, std::string>>> theHeads = {
            {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"" + kService + theOperation + "\""}},
            {{"Content-Type", "application/soap+xml; charset=utf-8; action=\"" + kService + theOperation + "\""}},
            {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"" + kService + "#" + theOperation + "\""}},
            {{"Content-Type", "application/soap+xml; charset=utf-8; action=\"" + kService + "#" + theOperation + "\""}},
            {{"Content-Type", "text/xml; charset=ISO-8859-1"}, {"SOAPAction", oxStringUtils::toLower(theOperation)}},
            {{"Content-Type", "text/xml"}, {"SOAPAction", "\"\""}},
            {{"Content-Type", "text/xml"}, {"SOAPAction", ""}},
            {{"Content-Type", "application/soap+xml"}},
            {},
        };
        for (const auto& theHead : theHeads) {
            EXPECT_EQ(theService.other(theHead, theOperation.c_str()), "");
        }
    }
    EXPECT_EQ(theService.asked, std::vector<std::string>());

    // Words of no operation of the service: the model is asked, and says so.
    const std::pair<std::string, std::vector<std::string>> theOthers[] = {
        {"\"urn:tavelin#Login\"", {"urn", "tavelin"}},
        {"\"GetDNSZonesRequest\"", {"GetDNSZonesRequest"}},
        // No reader of HTTP decodes XML's character references.
        {"\"Get&#68;NSZones\"", {"Get", "NSZones"}},
        {"\"http://other.example/Zones.php\"", {"other.example", "other", "example", "Zones.php", "Zones", "php"}},
    };
    for (const auto& [theAction, theAsked] : theOthers) {
        theService.asked.clear();
        EXPECT_EQ(theService.other({{"SOAPAction", theAction}}, "Login"), "") << theAction;
        EXPECT_EQ(theService.asked, theAsked) << theAction;
    }
}

TEST(xmlSOAPAction, theHeadNamesEveryTextAnActionMayStandIn) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> fields;
        std::vector<std::string> texts;
    };
    const Case theCases[] = {
        {"none", {{"Content-Type", "text/xml; charset=utf-8"}}, {}},
        {"SOAPAction as sent", {{"soapaction", " \"GetDNSZones\", x "}}, {" \"GetDNSZones\", x "}},
        {"the Content-Type from its first action on",
         {{"Content-Type", "application/soap+xml; charset=utf-8; ACTION=\"urn:x;y\"; action=z"}},
         {"ACTION=\"urn:x;y\"; action=z"}},
        {"continued parameters joined by their numbers, quoted and not",
         {{"Content-Type", "application/soap+xml; action*1=\"b;c\"; action*0*=a; action*2=\"d\""}},
         {"action*1=\"b;c\"; action*0*=a; action*2=\"d\"", "ab;cd", "abd"}},
        {"both", {{"SOAPAction", "A"}, {"Content-Type", "application/soap+xml; action=B"}}, {"A", "action=B"}},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        oxHTTPHeaderMap theHeaders;
        for (const auto& [theName, theValue] : theCase.fields) theHeaders.set(theName, theValue);
        EXPECT_EQ(xmlSOAPAction::ofHead(theHeaders), theCase.texts);
    }
}

TEST(xmlSOAPAction, theWordsOfATextAreItsNamesAfterItsEscapes) {
    const std::pair<const char*, std::vector<std::string>> theCases[] = {
        {"", {}},
        {"\"\"", {}},
        {"http://www.kestrane.com/webservices/#Get_DNS-Zones",
         {"http", "www.kestrane.com", "www", "kestrane", "com", "webservices", "Get_DNS-Zones", "Get_DNS", "Zones"}},
        {"%47et%44NSZones%2", {"GetDNSZones", "2"}},
        {"a%5Cb", {"a", "b", "ab"}},
        {"Get\\DNSZones", {"Get", "DNSZones", "GetDNSZones"}},
        {"caf\xC3\xA9 x", {"caf\xC3\xA9", "caf", "x"}},
    };
    for (const auto& [theText, theWords] : theCases) {
        EXPECT_EQ(xmlSOAPAction::wordsOf(theText), theWords) << theText;
    }
}

}  // namespace
