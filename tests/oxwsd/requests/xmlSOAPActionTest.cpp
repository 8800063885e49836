// The SOAP actions a request's head names (the SOAPAction field, the "action" parameter of
// its Content-Type), judged by the operation they name: the last segment of an action
// (after its last '#', '/' or ':'), percent-decoded. Another operation of the service, in
// any ASCII letter case, or a character outside ASCII there is refused; the words before it
// are never judged, and the forms the clients of the service send for the command itself go
// on without a model of the service.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "requests/xmlSOAPAction.h"
#include "util/oxStringUtils.h"

namespace {

const std::string kService = "http://www.kestrane.com/webservices/";

using Fields = std::vector<std::pair<const char*, std::string>>;

// A service of a few operations, that counts how often it was asked.
struct Service {
    std::set<std::string, oxStringUtils::NoCaseLess> operations{"GetDNSZones", "GetDNSZone", "RemoveObject",
                                                                "Login",       "Logout",     "AddDNSZone"};
    std::vector<std::string> asked;

    struct Verdict {
        std::string refusal;  // the refusal's text; empty when the action stands
        std::string operation;
    };

    Verdict judge(const Fields& inFields, const char* inCommand) {
        oxHTTPHeaderMap theHeaders;
        // The HTTP reader keeps every SOAPAction line as one list.
        for (const auto& [theName, theValue] : inFields) theHeaders.append(theName, theValue);
        Verdict theVerdict;
        const char* const theRefusal = xmlSOAPAction::refusal(
            xmlSOAPAction::ofHead(theHeaders), inCommand,
            [this](const std::string& inName) {
                asked.push_back(inName);
                return operations.count(inName) != 0;
            },
            theVerdict.operation);
        if (theRefusal) theVerdict.refusal = theRefusal;
        return theVerdict;
    }
};

Fields soapAction(const std::string& inAction) {
    return {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", inAction}};
}

Fields soap12Action(const std::string& inParameters) {
    return {{"Content-Type", "application/soap+xml; charset=utf-8; " + inParameters}};
}

// Beside a RemoveObject Body: what each action names, as the rule reads it.
TEST(xmlSOAPAction, anActionIsJudgedByItsLastSegmentAlone) {
    const char* const kOther = xmlSOAPAction::kOtherOperationText;
    const char* const kNotASCII = xmlSOAPAction::kNotASCIIText;
    struct Case {
        Fields head;
        const char* refusal;    // null: the action stands
        std::string operation;  // that the refusal names
    };
    const Case theCases[] = {
        // Another operation as its last segment, in any letter case, decoded, trimmed.
        {soapAction("\"" + kService + "GetDNSZones\""), kOther, "GetDNSZones"},
        {soapAction("\"urn:login-gateway#GetDNSZones\""), kOther, "GetDNSZones"},
        {soapAction("GetDNSZones"), kOther, "GetDNSZones"},
        {soapAction("\"urn:GETDNSZONES\""), kOther, "GETDNSZONES"},
        {soapAction("\"urn:x/y#Get%44NSZones\""), kOther, "GetDNSZones"},
        {soapAction("\"urn:x# GetDNSZones\t\""), kOther, "GetDNSZones"},
        {soapAction("'GetDNSZones'"), kOther, "GetDNSZones"},
        {soapAction("<" + kService + "GetDNSZones>"), kOther, "GetDNSZones"},
        {soapAction("\"Get\\DNSZones\""), kOther, "GetDNSZones"},
        // Decoded to a separator, as a reader that decodes before it splits reads it.
        {soapAction("\"urn:x#Get%2FRemoveObject%23Login\""), kOther, "Login"},
        // Every line and every member of a list, quoted or split at every comma.
        {soapAction("\"\", \"urn:x#GetDNSZones\""), kOther, "GetDNSZones"},
        {soapAction("\"urn:x,GetDNSZones\""), kOther, "GetDNSZones"},
        {{{"SOAPAction", "\"urn:x#RemoveObject\""}, {"SOAPAction", "Login"}}, kOther, "Login"},
        // SOAP 1.2's action parameter, in every form a reader may take it.
        {soap12Action("action=\"" + kService + "GetDNSZones\""), kOther, "GetDNSZones"},
        {soap12Action("ACTION = urn:x#GetDNSZones"), kOther, "GetDNSZones"},
        {soap12Action("action*=UTF-8''urn%3Ax%23Get%44NSZones"), kOther, "GetDNSZones"},
        {soap12Action("action*0=\"urn:x#GetDNS\"; action*1=\"Zones\""), kOther, "GetDNSZones"},
        {soap12Action("action*1=\"Zones\";action*0*=UTF-8''urn%3AGetDNS"), kOther, "GetDNSZones"},
        {soap12Action("action=\"urn:x#RemoveObject\"; action=\"urn:x#Login\""), kOther, "Login"},
        {soap12Action("charset=\"x;action=GetDNSZones\""), kOther, "GetDNSZones"},
        // A character outside ASCII there: long s folds into S for other readers.
        {soapAction("\"urn:x#GetDN\xC5\xBFZones\""), kNotASCII, "GetDN\xC5\xBFZones"},
        {soapAction("\"urn:x#GetDN%C5%BFZones\""), kNotASCII, "GetDN\xC5\xBFZones"},
        {soap12Action("action=\"urn:x#GetDN%c5%bfZones\""), kNotASCII, "GetDN\xC5\xBFZones"},
        {soapAction("\"urn:x#RemoveObject\xC2\xA0\""), kNotASCII, "RemoveObject\xC2\xA0"},
        {soapAction("\"urn:x#Caf%E9\""), kNotASCII, "Caf\xE9"},
        // The words before it are never judged, whatever they name or hold.
        {soapAction("\"urn:login-gateway#RemoveObject\""), nullptr, ""},
        {soapAction("\"http://example.org/logout-tool/RemoveObject\""), nullptr, ""},
        {soapAction("\"urn:GetDNSZones:Login%C5%BF/x#RemoveObject\""), nullptr, ""},
        {soap12Action("action=\"urn:Login#RemoveObject\""), nullptr, ""},
        // The command itself, in any ASCII letter case; empty actions and segments; names
        // of no operation.
        {soapAction("\"" + kService + "RemoveObject\""), nullptr, ""},
        {soapAction("removeobject"), nullptr, ""},
        {soapAction("\"\""), nullptr, ""},
        {soapAction(""), nullptr, ""},
        {soapAction("\"urn:x#\""), nullptr, ""},
        {soapAction("\"urn:x#NoSuchOperation\""), nullptr, ""},
        {soapAction("\"urn:x#GetDNSZonesRequest\""), nullptr, ""},
        {{{"Content-Type", "application/soap+xml"}}, nullptr, ""},
        {{}, nullptr, ""},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.head.empty() ? std::string("none") : theCase.head.back().second);
        Service theService;
        const Service::Verdict theVerdict = theService.judge(theCase.head, "RemoveObject");
        EXPECT_EQ(theVerdict.refusal, theCase.refusal ? theCase.refusal : "");
        EXPECT_EQ(theVerdict.operation, theCase.operation);
    }
}

// What zeep (the soapAction of the service description), PHP's SoapClient ("<uri>#<name>",
// whatever its uri says) and .NET send for each operation, an empty action and no action go
// on, and ask no model of the service.
TEST(xmlSOAPAction, theClientsFormsOfTheCommandGoOnWithoutAModel) {
    Service theService;
    for (const std::string& theOperation : theService.operations) {
        SCOPED_TRACE(theOperation);
        const Fields theHeads[] = {
            soapAction("\"" + kService + theOperation + "\""),
            soap12Action("action=\"" + kService + theOperation + "\""),
            soapAction("\"urn:login-gateway#" + theOperation + "\""),
            soapAction("\"http://example.org/logout-tool#" + theOperation + "\""),
            soap12Action("action=\"urn:logout#" + theOperation + "\""),
            soapAction(oxStringUtils::toLower(theOperation)),
            soapAction("\"\""),
            {},
        };
        for (const Fields& theHead : theHeads) {
            EXPECT_EQ(theService.judge(theHead, theOperation.c_str()).refusal, "");
        }
    }
    EXPECT_EQ(theService.asked, std::vector<std::string>());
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
        {"every action parameter, inside quotes and outside",
         {{"Content-Type", "application/soap+xml; charset=\"a;action=b\"; ACTION=\"urn:x;y\""}},
         {"\"urn:x;y\"", "b\"", "\"urn:x"}},
        {"an extended one without its character set",
         {{"Content-Type", "application/soap+xml; action*=UTF-8'en'urn%3Ax"}},
         {"urn%3Ax"}},
        {"continued parameters joined by their numbers, quoted and not",
         {{"Content-Type", "application/soap+xml; action*1=\"b;c\"; action*0*=UTF-8''a; action*2=\"d\""}},
         {"ab;cd", "abd"}},
        {"both", {{"SOAPAction", "A"}, {"Content-Type", "application/soap+xml; action=B"}}, {"A", "B"}},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        oxHTTPHeaderMap theHeaders;
        for (const auto& [theName, theValue] : theCase.fields) theHeaders.set(theName, theValue);
        EXPECT_EQ(xmlSOAPAction::ofHead(theHeaders), theCase.texts);
    }
}

}  // namespace
