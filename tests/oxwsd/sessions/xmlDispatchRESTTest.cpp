// Request dispatch of REST calls against the stand-in central server: the statuses of
// successes and failures, JSON and XML bodies and answers, parameters from the path, the
// query and the body, the commands reached through "command/" paths, and bodies nested
// too deeply.

#include <gtest/gtest.h>

#include <strings.h>

#include <string>

#include <tinyxml.h>

#include "sessions/xmlDispatchFixture.h"
#include "util/oxXMLUtil.h"

namespace {

using oxtest::DispatchFixture;

std::string restError(int inCode, const std::string& inMessage) {
    return "{\"error\":{\"code\":" + std::to_string(inCode) + ",\"message\":\"" + inMessage + "\"}}";
}

// The relayed command element's text at a path below it.
std::string sentText(const TiXmlDocument& inCommand, const std::string& inPath) {
    return oxXMLUtil::getTextAtPath(inCommand.RootElement(), inPath, "<missing>");
}

// How many elements lie at a path below the relayed command element, each step compared
// as the central server reads names: by local name, ignoring ASCII case; "*" takes any.
std::size_t countAsRead(const TiXmlElement* inParent, const std::string& inPath) {
    const std::size_t theSlash = inPath.find('/');
    const std::string theStep = inPath.substr(0, theSlash);
    std::size_t theCount = 0;
    for (const TiXmlElement* theChild = inParent->FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        const std::string theName = theChild->ValueStr().substr(theChild->ValueStr().rfind(':') + 1);
        if (theStep != "*" && strcasecmp(theName.c_str(), theStep.c_str()) != 0) continue;
        theCount += theSlash == std::string::npos ? 1 : countAsRead(theChild, inPath.substr(theSlash + 1));
    }
    return theCount;
}

class xmlDispatchREST : public DispatchFixture {
protected:
    xmlDispatchREST() { useBasic("demo", "demo"); }
};

TEST_F(xmlDispatchREST, statusesOfSuccessesAndFailures) {
    struct Case {
        int method;
        const char* path;
        std::string body;
        int status;
        bool answered;        // a body with "result"
        const char* command;  // relayed as, or null
    };
    const Case theCases[] = {
        {httpGet, "dnsZones", "", 200, true, "GetDNSZones"},
        {httpGet, "dnsZones/1", "", 200, true, "GetDNSZone"},
        {httpPost, "dnsZones", "{\"dnsZone\":{\"name\":\"new.example.\",\"type\":\"Master\"}}", 201, true,
         "AddDNSZone"},
        {httpPost, "command/SetProperties", "{\"ref\":\"{#4-#1}\"}", 204, false, "SetProperties"},
        {httpPost, "command/GetDNSZones", "", 200, true, "GetDNSZones"},
        {httpPut, "dnsZones/1", "{\"properties\":{\"owner\":\"ops\"}}", 204, false, "SetProperties"},
        {httpDelete, "dnsZones/1", "", 204, false, "RemoveObject"},
    };
    for (const Case& theCase : theCases) {
        const Answer theAnswer = call(theCase.body, {}, theCase.path, theCase.method);
        EXPECT_EQ(theAnswer.status, theCase.status) << theCase.path << ": " << theAnswer.body;
        EXPECT_EQ(theAnswer.body.rfind("{\"result\":", 0) == 0, theCase.answered)
            << theCase.path << ": " << theAnswer.body;
        if (!theCase.answered) {
            EXPECT_EQ(theAnswer.body, "") << theCase.path;
        }
        TiXmlDocument theSent;
        lastCommand("XMLCommand", theSent);
        ASSERT_NE(theSent.RootElement(), nullptr) << theCase.path;
        EXPECT_EQ(theSent.RootElement()->ValueStr(), theCase.command) << theCase.path;
        EXPECT_EQ(sentText(theSent, "session"), itsRecord.sessionId) << theCase.path;
    }
    EXPECT_EQ(itsRecord.clientType, clientREST);
    EXPECT_FALSE(itsRecord.sessionBorrowed);

    // The answer in its REST form: references as paths, properties as an object.
    EXPECT_EQ(call("", {}, "dnsZones/1", httpGet).body,
              "{\"result\":{\"dnsZone\":{\"ref\":\"dnsZones/1\",\"name\":\"example.com.\",\"type\":\"Master\","
              "\"dynamic\":false,\"dnsViewRef\":\"dnsViews/1\",\"authority\":\"ns1.example.com.\","
              "\"customProperties\":{\"owner\":\"ops\",\"site\":\"oslo\"}}}}");

    // A POST that creates an object answers 201 with the new reference in its REST form.
    const Answer theAdded =
        call("{\"dnsZone\":{\"name\":\"new.example.\",\"type\":\"Master\"}}", {}, "dnsZones", httpPost);
    EXPECT_EQ(theAdded.status, 201);
    EXPECT_EQ(theAdded.body.rfind("{\"result\":{\"ref\":\"", 0), 0u) << theAdded.body;
    EXPECT_EQ(theAdded.body.find("{#4-#3}"), std::string::npos) << theAdded.body;
    // An answer without content to a POST that creates is 201 with an empty body.
    itsStandin.control("answer AddDNSZone <AddDNSZoneResponse/>");
    const Answer theEmpty = call("{\"dnsZone\":{\"name\":\"x.\"}}", {}, "dnsZones", httpPost);
    EXPECT_EQ(theEmpty.status, 201);
    EXPECT_EQ(theEmpty.body, "");

    struct Failure {
        int method;
        const char* path;
        std::string body;
        int status;
        std::string answer;
    };
    const Failure theFailures[] = {
        {httpGet, "no/such/route", "", 400, restError(5001, "Invalid REST command.")},
        {httpDelete, "command/GetDNSZones", "", 400, restError(5001, "Invalid REST command.")},
        {httpPost, "dnsZones", "{\"dnsZone\":", 400, restError(32700, "Parse error, incorrect REST data.")},
        {httpPost, "dnsZones", "[1]", 400, ""},
        {httpPost, "dnsZones", "<dnsZone><name>x</dnsZone>", 400, ""},
        {httpPost, "dnsZones", "<!-- nothing -->", 400, ""},
        {httpGet, "dnsZones", "", 400, ""},  // the central server fails the command
    };
    itsStandin.control("fail 16430");
    for (const Failure& theFailure : theFailures) {
        if (theFailure.path == std::string("dnsZones") && theFailure.method == httpGet)
            itsStandin.control("fail 16430");
        const Answer theAnswer = call(theFailure.body, {}, theFailure.path, theFailure.method);
        EXPECT_EQ(theAnswer.status, theFailure.status) << theFailure.path << " " << theFailure.body;
        if (!theFailure.answer.empty()) {
            EXPECT_EQ(theAnswer.body, theFailure.answer) << theFailure.path;
        }
    }
}

TEST_F(xmlDispatchREST, credentialsDecideBetween401And403) {
    xmlConnection theAnonymous;
    const Answer theMissing = callWith(theAnonymous, "", {}, "dnsZones", httpGet);
    EXPECT_EQ(theMissing.status, 401);
    EXPECT_EQ(theMissing.body, restError(5002, "Missing Session ID."));

    useBasic("demo", "wrong");
    const Answer theRefused = call("", {}, "dnsZones", httpGet);
    EXPECT_EQ(theRefused.status, 401);
    EXPECT_EQ(theRefused.body, restError(16394, "Invalid user name or password."));

    xmlConnection theLocked;
    const Answer theForbidden =
        callWith(theLocked, "{\"loginName\":\"locked\",\"password\":\"locked\",\"unauthorizedAsForbidden\":true}", {},
                 "command/login", httpPost);
    EXPECT_EQ(theForbidden.status, 403);
    EXPECT_EQ(theForbidden.body, restError(16395, "The user account is locked."));
}

TEST_F(xmlDispatchREST, localCommandsThroughCommandPaths) {
    xmlConnection theClient;
    const Answer theLogin =
        callWith(theClient, "{\"loginName\":\"demo\",\"password\":\"demo\"}", {}, "command/Login", httpPost);
    EXPECT_EQ(theLogin.status, 200);
    const std::string theSession = sessionOf(theLogin.body);
    EXPECT_EQ(theLogin.body, "{\"result\":{\"session\":\"" + theSession + "\"}}");
    EXPECT_EQ(theClient.sessionId, theSession);

    const Answer theSessionAnswer = callWith(theClient, "", {}, "command/session", httpGet);
    EXPECT_EQ(theSessionAnswer.status, 200);
    EXPECT_EQ(theSessionAnswer.body, "{\"result\":{\"session\":\"" + theSession + "\"}}");
    const Answer theHello = callWith(theClient, "", {}, "command/hello", httpGet);
    EXPECT_EQ(theHello.status, 204);
    EXPECT_EQ(theHello.body, "");
    const Answer theLogout = callWith(theClient, "", {}, "command/logout", httpPost);
    EXPECT_EQ(theLogout.status, 204);
    EXPECT_EQ(theLogout.body, "");
    EXPECT_FALSE(itsManager.isValidSession(theSession));

    // The pre-login information needs no session and goes to the central server alone.
    xmlConnection theAnonymous;
    const Answer thePreLogin = callWith(theAnonymous, "", {}, "command/web_getPreLoginInfo", httpGet);
    EXPECT_EQ(thePreLogin.status, 200);
    EXPECT_NE(thePreLogin.body.find("\"centralServer\":\"127.0.0.1\""), std::string::npos) << thePreLogin.body;
    EXPECT_EQ(count("XMLCommandWithoutSession"), 1u);
}

TEST_F(xmlDispatchREST, parametersFromThePathTheQueryAndTheBody) {
    // The query may name the path's object again, in another form: the path's value goes
    // on. "pretty" only shapes the answer.
    const Answer theZone = call("", {{"DNSZONEREF", "dnsZones/1"}, {"pretty", "1"}}, "dnsZones/1", httpGet);
    EXPECT_EQ(theZone.status, 200);
    EXPECT_EQ(theZone.body.rfind("{\n  \"result\": {\n    \"", 0), 0u) << theZone.body;
    TiXmlDocument theSent;
    lastCommand("XMLCommand", theSent);
    EXPECT_EQ(sentText(theSent, "dnsZoneRef"), "{#4-#1}");
    EXPECT_EQ(oxXMLUtil::findElement(theSent.RootElement(), "DNSZONEREF"), nullptr);
    EXPECT_EQ(oxXMLUtil::findElement(theSent.RootElement(), "pretty"), nullptr);

    // A name with ":" nests; an element that the body gave keeps its content, and the query
    // may give it again only alike.
    call("{\"dnsRecord\":{\"name\":\"www\",\"ttl\":\"60\"}}",
         {{"dnsRecord:TTL", "60"}, {"dnsRecord:data", "192.0.2.1"}}, "dnsZones/1/dnsRecords", httpPost);
    lastCommand("XMLCommand", theSent);
    EXPECT_EQ(sentText(theSent, "dnsRecord/ttl"), "60");
    EXPECT_EQ(sentText(theSent, "dnsRecord/data"), "192.0.2.1");
    EXPECT_EQ(sentText(theSent, "dnsRecord/dnsZoneRef"), "{#4-#1}");

    // In a JSON call a query value that reads as JSON becomes structure; other text stays text.
    call("", {{"filter", "{\"name\":\"a\",\"list\":[1,2]}"}, {"comment", "{not json"}}, "command/GetDNSZones",
         httpPost);
    lastCommand("XMLCommand", theSent);
    EXPECT_EQ(sentText(theSent, "filter/name"), "a");
    EXPECT_EQ(sentText(theSent, "filter/list/item"), "1");
    EXPECT_EQ(sentText(theSent, "comment"), "{not json");

    // An empty parameter name has no parts.
    const Answer theNameless = call("", {{"", "x"}}, "dnsZones", httpGet);
    EXPECT_EQ(theNameless.status, 400);
    EXPECT_EQ(theNameless.body, restError(293, "Invalid Arguments."));
}

TEST_F(xmlDispatchREST, refusedMethodsAnswer405AndRelayNothing) {
    const std::size_t theSent = count("XMLCommand");
    for (const char* thePath : {"dnsRecords/10/relatedDnsRecords", "dnsZones/generateDirectives/7",
                                "dnsZones/generateDirectives/generateDirectives/7"}) {
        const Answer theAnswer = call("", {}, thePath, httpDelete);
        EXPECT_EQ(theAnswer.status, 405) << thePath;
        EXPECT_EQ(theAnswer.body, restError(5001, "The method is not allowed on this REST path.")) << thePath;
        std::string theAllowed;
        EXPECT_TRUE(theAnswer.headers.get("Allow", theAllowed)) << thePath;
        EXPECT_EQ(theAllowed, "GET") << thePath;
    }
    // A value of another collection than the path's names no route at all.
    const Answer theOther = call("", {}, "dnsZones/users/5", httpDelete);
    EXPECT_EQ(theOther.status, 400);
    EXPECT_EQ(theOther.body, restError(5001, "Invalid REST command."));
    EXPECT_FALSE(theOther.headers.has("Allow"));
    EXPECT_EQ(count("XMLCommand"), theSent);
}

TEST_F(xmlDispatchREST, aRequestNamesOnlyThePathsObjectAndEachParameterOnce) {
    // The refusals in the request's form, naming the parameter by its place in the command.
    const auto refusal = [](const std::string& inText, bool inXML) {
        if (inXML) {
            std::string theText = inText;
            for (std::size_t thePos = 0; (thePos = theText.find('"', thePos)) != std::string::npos;) {
                theText.replace(thePos, 1, "&quot;");
            }
            for (std::size_t thePos = 0; (thePos = theText.find('\'', thePos)) != std::string::npos;) {
                theText.replace(thePos, 1, "&apos;");
            }
            return "<soap:Body><error><code>293</code><message>" + theText + "</message></error></soap:Body>";
        }
        std::string theText = inText;
        for (std::size_t thePos = 0; (thePos = theText.find('"', thePos)) != std::string::npos; thePos += 2) {
            theText.insert(thePos, 1, '\\');
        }
        return restError(293, theText);
    };
    const auto other = [&](const std::string& inField, bool inXML = false) {
        return refusal("The request's \"" + inField + "\" names another object than the path.", inXML);
    };
    const auto query = [&](const std::string& inField) {
        return refusal("The query's \"" + inField + "\" names another object than the path.", false);
    };
    const auto differ = [&](const std::string& inField) {
        return refusal("The query and the body give \"" + inField + "\" different values.", false);
    };
    const auto queryTwice = [&](const std::string& inField) {
        return refusal("The query gives \"" + inField + "\" more than once.", false);
    };
    const auto twice = [&](const std::string& inField, bool inXML = false) {
        return refusal("The request gives \"" + inField + "\" more than once.", inXML);
    };
    struct Case {
        int method;
        const char* path;  // as sent, not decoded
        Query query;
        std::string body;
        int status;
        std::string refused;   // the whole answer of a refusal; nothing is relayed then
        const char* sentPath;  // what the command received there, when it was relayed
        const char* sent;
    };
    const Case theCases[] = {
        // The body names another object, in any form and letter case, at any depth.
        {httpPut,
         "dnsZones/1",
         {},
         R"({"ref":"dnsZones/2","properties":{"owner":"ops"}})",
         400,
         other("ref"),
         nullptr,
         nullptr},
        {httpPut,
         "dnsZones/1",
         {},
         R"({"ref":"{#4-#2}","properties":{"owner":"ops"}})",
         400,
         other("ref"),
         nullptr,
         nullptr},
        {httpPut,
         "dnsZones/1",
         {},
         R"({"ref":"users/1","properties":{"owner":"ops"}})",
         400,
         other("ref"),
         nullptr,
         nullptr},
        {httpPut,
         "dnsZones/1",
         {},
         R"({"ref":{"id":1},"properties":{"owner":"ops"}})",
         400,
         other("ref"),
         nullptr,
         nullptr},
        {httpPut,
         "dnsZones/1",
         {},
         R"({"Ref":"dnsZones/2","properties":{"owner":"ops"}})",
         400,
         other("ref"),
         nullptr,
         nullptr},
        {httpDelete, "dnsZones/1", {}, R"({"REF":"{#4-#2}"})", 400, other("ref"), nullptr, nullptr},
        {httpDelete, "dnsZones/1", {}, R"({"ref":"dnsZones/~1"})", 400, other("ref"), nullptr, nullptr},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {},
         R"({"dnsRecord":{"name":"www","dnsZoneRef":"dnsZones/2"}})",
         400,
         other("dnsRecord:dnsZoneRef"),
         nullptr,
         nullptr},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {},
         "<params><dnsRecord><name>www</name><dnsZoneRef>{#4-#2}</dnsZoneRef></dnsRecord></params>",
         400,
         other("dnsRecord:dnsZoneRef", true),
         nullptr,
         nullptr},
        // ... whatever prefix it carries: the central server reads the local name.
        {httpDelete, "dnsZones/1", {}, R"({"x:ref":"dnsZones/2"})", 400, other("ref"), nullptr, nullptr},
        {httpDelete,
         "dnsZones/1",
         {},
         R"(<params><x:ref xmlns:x="urn:x">dnsZones/2</x:ref></params>)",
         400,
         other("ref", true),
         nullptr,
         nullptr},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {},
         R"({"dnsRecord":{"name":"www","y:DnsZoneRef":"dnsZones/2"}})",
         400,
         other("dnsRecord:dnsZoneRef"),
         nullptr,
         nullptr},
        // Every item of an array that the path names is the path's object, whatever its
        // name (a JSON array's items take the schema's name only in the reshaping).
        {httpPut, "dnsZones/1/access", {}, R"({"objRefs":["{-#99}"]})", 400, other("objRefs:ref"), nullptr, nullptr},
        {httpPut,
         "dnsZones/1/access",
         {},
         R"({"objRefs":["dnsZones/1","{#4-#2}"]})",
         400,
         other("objRefs:ref"),
         nullptr,
         nullptr},
        {httpPut,
         "dnsZones/1/access",
         {},
         R"({"objRefs":{"anything":"{-#99}"}})",
         400,
         other("objRefs:ref"),
         nullptr,
         nullptr},
        {httpPut,
         "dnsZones/1/access",
         {{"objRefs", R"({"x":"{-#99}"})"}},
         "",
         400,
         other("objRefs:ref"),
         nullptr,
         nullptr},
        {httpPut, "dnsZones/1/access", {}, R"({"objRefs":"{-#99}"})", 400, other("objRefs:ref"), nullptr, nullptr},
        {httpPut,
         "dnsZones/1/access",
         {},
         R"({"objRefs":[{"ref":"{#4-#1}"}]})",
         400,
         other("objRefs:ref"),
         nullptr,
         nullptr},
        {httpPut,
         "dnsZones/1/access",
         {},
         "<params><objRefs><foo>{-#99}</foo></objRefs></params>",
         400,
         other("objRefs:ref", true),
         nullptr,
         nullptr},
        // The central server reads every text of an element as one: so does the check.
        {httpDelete,
         "dnsZones/1",
         {},
         R"({"ref":{"#text":"dnsZones/1","#cdata":"2"}})",
         400,
         other("ref"),
         nullptr,
         nullptr},
        {httpDelete,
         "dnsZones/1",
         {},
         "<params><ref>dnsZones/1<![CDATA[2]]></ref></params>",
         400,
         other("ref", true),
         nullptr,
         nullptr},
        {httpDelete,
         "dnsZones/1",
         {},
         "<params><ref>dnsZones/1<!-- -->2</ref></params>",
         400,
         other("ref", true),
         nullptr,
         nullptr},
        {httpPost,
         "command/RemoveObject",
         {{"ref", "{#4-#1}"}},
         R"({"ref":{"#text":"{#4-#1}","#cdata":"2"}})",
         400,
         differ("ref"),
         nullptr,
         nullptr},
        // A second root element would be read by nobody, or instead of the first.
        {httpDelete,
         "dnsZones/1",
         {},
         "<params><ref>{#4-#1}</ref></params><params><ref>{#4-#2}</ref></params>",
         400,
         "<soap:Body><error><code>6009</code><message>junk after document element at line 1, column 36.</message>"
         "</error></soap:Body>",
         nullptr,
         nullptr},
        // A value that the route adds from the path is final as well.
        {httpDelete,
         "dnsZones/x/propertyDefinitions/owner",
         {{"objType", "User"}},
         "",
         400,
         query("objType"),
         nullptr,
         nullptr},
        {httpDelete,
         "dnsZones/x/propertyDefinitions/owner",
         {},
         R"({"objType":"User"})",
         400,
         other("objType"),
         nullptr,
         nullptr},
        {httpDelete,
         "dnsZones/x/propertyDefinitions/owner",
         {},
         R"({"objType":"users"})",
         400,
         other("objType"),
         nullptr,
         nullptr},
        {httpDelete,
         "dnsZones/x/propertyDefinitions/owner",
         {},
         R"({"property":"site"})",
         400,
         other("property"),
         nullptr,
         nullptr},
        // An encoded "/" is data of its segment: the zone "1/access", not its access.
        {httpPut,
         "dnsZones/1%2Faccess",
         {},
         R"({"ref":"dnsZones/1","properties":{"owner":"ops"}})",
         400,
         other("ref"),
         nullptr,
         nullptr},
        // The query names another object than the path, whatever the body says.
        {httpDelete, "dnsZones/1", {{"ref", "dnsZones/2"}}, "", 400, query("ref"), nullptr, nullptr},
        {httpDelete, "dnsZones/1", {{"REF", "{#4-#2}"}}, "", 400, query("ref"), nullptr, nullptr},
        {httpGet, "dnsZones/1", {{"dnsZoneRef", "{#4-#2}"}}, "", 400, query("dnsZoneRef"), nullptr, nullptr},
        {httpPut,
         "dnsZones/1",
         {{"ref", "dnsZones/2"}},
         R"({"ref":"dnsZones/1"})",
         400,
         query("ref"),
         nullptr,
         nullptr},
        // The query agrees with the path: the body is still held to the path.
        {httpPut,
         "dnsZones/1",
         {{"ref", "dnsZones/1"}},
         R"({"ref":"dnsZones/2"})",
         400,
         other("ref"),
         nullptr,
         nullptr},
        // A parameter twice: in the query, in the query and the body with different values,
        // or in the body by any spelling and prefix, at the command or inside a structure.
        {httpDelete,
         "dnsZones/1",
         {{"ref", "dnsZones/1"}, {"Ref", "dnsZones/1"}},
         "",
         400,
         queryTwice("ref"),
         nullptr,
         nullptr},
        {httpGet, "dnsZones", {{"session", "a"}, {"SESSION", "b"}}, "", 400, queryTwice("session"), nullptr, nullptr},
        {httpPost,
         "command/RemoveObject",
         {{"ref", "{#4-#2}"}},
         R"({"ref":"{#4-#1}"})",
         400,
         differ("ref"),
         nullptr,
         nullptr},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {{"dnsRecord:ttl", "3600"}},
         R"({"dnsRecord":{"ttl":"60"}})",
         400,
         differ("dnsRecord:ttl"),
         nullptr,
         nullptr},
        {httpPut, "dnsZones/1", {}, R"({"ref":"dnsZones/1","Ref":"dnsZones/2"})", 400, twice("Ref"), nullptr, nullptr},
        {httpPut,
         "dnsZones/1",
         {},
         R"({"ref":"dnsZones/1","ref":"dnsZones/1","properties":{"owner":"ops"}})",
         400,
         twice("ref"),
         nullptr,
         nullptr},
        {httpPut,
         "dnsZones/1",
         {},
         R"({"properties":{"owner":"ops","owner":"x"}})",
         400,
         twice("owner"),
         nullptr,
         nullptr},
        {httpDelete,
         "dnsZones/1",
         {},
         "<params><ref>{#4-#1}</ref><ref>{#4-#2}</ref></params>",
         400,
         twice("ref", true),
         nullptr,
         nullptr},
        {httpDelete,
         "dnsZones/1",
         {},
         "<params><ref>{#4-#1}</ref><REF>dnsZones/1</REF></params>",
         400,
         twice("REF", true),
         nullptr,
         nullptr},
        {httpDelete,
         "dnsZones/1",
         {},
         R"(<params xmlns:x="urn:x"><x:ref>{#4-#1}</x:ref><ref>{#4-#1}</ref></params>)",
         400,
         twice("ref", true),
         nullptr,
         nullptr},
        {httpPost,
         "command/RemoveObject",
         {},
         R"({"ref":"{#4-#1}","Ref":"{#4-#2}"})",
         400,
         twice("Ref"),
         nullptr,
         nullptr},
        {httpPost,
         "command/RemoveObject",
         {},
         R"({"ref":"{#4-#1}","x:ref":"{#4-#2}"})",
         400,
         twice("x:ref"),
         nullptr,
         nullptr},
        {httpPost,
         "command/RemoveObject",
         {},
         "<params><ref>{#4-#1}</ref><Ref>{#4-#2}</Ref></params>",
         400,
         twice("Ref", true),
         nullptr,
         nullptr},
        {httpPost,
         "dnsZones",
         {},
         "<params><dnsZone><name>a.</name><Name>b.</Name></dnsZone></params>",
         400,
         twice("dnsZone:Name", true),
         nullptr,
         nullptr},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {},
         R"({"dnsRecord":{"name":"www"},"DNSRECORD":{"DnsZoneRef":"dnsZones/1"}})",
         400,
         twice("DNSRECORD"),
         nullptr,
         nullptr},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {{"dnsRecord:ttl", "60"}},
         R"({"dnsRecord":{"ttl":"60"},"DnsRecord":{"name":"www"}})",
         400,
         twice("DnsRecord"),
         nullptr,
         nullptr},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {},
         "<params><dnsRecord><name>www</name></dnsRecord><DNSRECORD><DnsZoneRef>{#4-#1}</DnsZoneRef></DNSRECORD>"
         "</params>",
         400,
         twice("dnsRecord", true),
         nullptr,
         nullptr},
        // An attribute beside the element the check reads, named as a parameter of the
        // command (given by the body or the path, or declared), whatever its case and prefix:
        // a second value of that parameter.
        {httpDelete,
         "dnsZones/1",
         {},
         R"({"ref":{"#text":"{#4-#1}"},"@ref":"{#4-#2}"})",
         400,
         twice("ref"),
         nullptr,
         nullptr},
        {httpDelete, "dnsZones/1", {}, R"({"@ref":"{#4-#2}"})", 400, twice("ref"), nullptr, nullptr},
        {httpDelete,
         "dnsZones/1",
         {},
         R"({"ref":{"#text":"dnsZones/1","@Ref":"{#4-#2}"}})",
         400,
         twice("Ref"),
         nullptr,
         nullptr},
        {httpDelete,
         "dnsZones/1",
         {},
         R"(<params ref="{#4-#2}"><ref>{#4-#1}</ref></params>)",
         400,
         twice("ref", true),
         nullptr,
         nullptr},
        {httpDelete,
         "dnsZones/1",
         {},
         R"(<params><ref x:REF="{#4-#2}" xmlns:x="urn:x">{#4-#1}</ref></params>)",
         400,
         twice("x:REF", true),
         nullptr,
         nullptr},
        {httpDelete, "dnsZones/1", {}, R"(<params objType="User"/>)", 400, twice("objType", true), nullptr, nullptr},
        {httpPut,
         "dnsZones/1",
         {},
         R"({"properties":{"owner":"ops","@properties":"x"}})",
         400,
         twice("properties"),
         nullptr,
         nullptr},
        // A namespace declaration is read by its prefix: alone, beside others, at any depth.
        {httpDelete, "dnsZones/1", {}, R"(<x xmlns:ref="{#4-#2}"/>)", 400, twice("xmlns:ref", true), nullptr, nullptr},
        {httpDelete, "dnsZones/1", {}, R"({"@xmlns:ref":"{#4-#2}"})", 400, twice("xmlns:ref"), nullptr, nullptr},
        {httpDelete,
         "dnsZones/1",
         {},
         R"({"@xmlns:x":"urn:x","@xmlns:Ref":"{#4-#2}"})",
         400,
         twice("xmlns:Ref"),
         nullptr,
         nullptr},
        {httpPut,
         "dnsZones/1",
         {},
         R"({"properties":{"owner":"ops","@xmlns:owner":"x"}})",
         400,
         twice("xmlns:owner"),
         nullptr,
         nullptr},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {},
         R"(<params><dnsRecord xmlns:dnsZoneRef="{#4-#2}"><name>www</name></dnsRecord></params>)",
         400,
         twice("xmlns:dnsZoneRef", true),
         nullptr,
         nullptr},

        // The same object in any of its forms, letter cases and prefixes: one element goes
        // on, the path's value in the path's spelling, in place of the body's and the query's.
        {httpPut, "dnsZones/1", {}, R"({"ref":"dnsZones/1","properties":{"owner":"ops"}})", 204, "", "ref", "{#4-#1}"},
        {httpPut, "dnsZones/1", {}, R"({"ref":"{#4-#1}","properties":{"owner":"ops"}})", 204, "", "ref", "{#4-#1}"},
        {httpPut, "dnsZones/1", {}, R"({"Ref":"dnsZones/1","properties":{"owner":"ops"}})", 204, "", "ref", "{#4-#1}"},
        {httpDelete, "dnsZones/1", {}, R"({"ref":1})", 204, "", "ref", "{#4-#1}"},
        {httpDelete, "dnsZones/1", {}, R"({"ref":{"#text":"dnsZones","#cdata":"/1"}})", 204, "", "ref", "{#4-#1}"},
        {httpDelete, "dnsZones/1", {}, "<params><ref>dnsZones<!-- -->/1</ref></params>", 204, "", "ref", "{#4-#1}"},
        {httpDelete, "dnsZones/1", {}, R"({"x:ref":"dnsZones/1"})", 204, "", "ref", "{#4-#1}"},
        {httpDelete,
         "dnsZones/1",
         {},
         R"(<params><x:REF xmlns:x="urn:x">{#4-#1}</x:REF></params>)",
         204,
         "",
         "ref",
         "{#4-#1}"},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {},
         R"({"dnsRecord":{"name":"www","dnsZoneRef":"DNSZONES/1"}})",
         201,
         "",
         "dnsRecord/dnsZoneRef",
         "{#4-#1}"},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {},
         R"({"DNSRECORD":{"name":"www","DnsZoneRef":"dnsZones/1"}})",
         201,
         "",
         "dnsRecord/dnsZoneRef",
         "{#4-#1}"},
        {httpPost, "dnsZones/1/dnsRecords", {}, R"({"DNSRECORD":{"name":"www"}})", 201, "", "dnsRecord/name", "www"},
        {httpGet,
         "dnsZones/example.com.",
         {},
         R"({"dnsZoneRef":"example.com."})",
         200,
         "",
         "dnsZoneRef",
         "{#4-example.com.}"},
        {httpDelete, "dnsZones/1", {{"Ref", "dnsZones/1"}}, "", 204, "", "ref", "{#4-#1}"},
        {httpDelete, "dnsZones/1", {{"ref", "1"}}, "", 204, "", "ref", "{#4-#1}"},
        {httpPut, "dnsZones/1", {{"ref", "{#4-#1}"}}, R"({"ref":"dnsZones/1"})", 204, "", "ref", "{#4-#1}"},
        {httpPost, "command/RemoveObject", {{"ref", "dnsZones/1"}}, R"({"ref":"{#4-#1}"})", 204, "", "ref", "{#4-#1}"},
        {httpPost,
         "dnsZones/1/dnsRecords",
         {{"dnsRecord:ttl", "60"}},
         R"({"dnsRecord":{"ttl":"60"}})",
         201,
         "",
         "dnsRecord/ttl",
         "60"},
        // The items of an array that the path names: the path's object, once.
        {httpPut, "dnsZones/1/access", {}, "", 204, "", "objRefs/ref", "{#4-#1}"},
        {httpPut, "dnsZones/1/access", {}, R"({"objRefs":["dnsZones/1"]})", 204, "", "objRefs/ref", "{#4-#1}"},
        {httpPut,
         "dnsZones/1/access",
         {},
         R"({"objRefs":["{#4-#1}","dnsZones/1","{-#1}"]})",
         204,
         "",
         "objRefs/ref",
         "{#4-#1}"},
        {httpPut,
         "dnsZones/1/access",
         {},
         "<params><objRefs><ref>dnsZones/1</ref><ref>{#4-#1}</ref></objRefs></params>",
         204,
         "",
         "objRefs/ref",
         "{#4-#1}"},
        {httpPut, "dnsZones/1/access", {}, R"({"objRefs":[],"roleRef":"roles/2"})", 204, "", "roleRef", "{#31-#2}"},
        // The route's value of the path: the object type, in any of its names.
        {httpDelete, "dnsZones/x/propertyDefinitions/owner", {}, "", 204, "", "objType", "DNSZone"},
        {httpDelete,
         "dnsZones/x/propertyDefinitions/owner",
         {{"OBJTYPE", "dnsZones"}},
         "",
         204,
         "",
         "objType",
         "DNSZone"},
        {httpDelete,
         "dnsZones/x/propertyDefinitions/owner",
         {},
         R"({"objType":"dnszone","property":"owner"})",
         204,
         "",
         "property",
         "owner"},
        // Attributes that name no parameter go on.
        {httpDelete,
         "dnsZones/1",
         {},
         R"({"ref":{"#text":"dnsZones/1","@note":"x"},"@lang":"en"})",
         204,
         "",
         "ref",
         "{#4-#1}"},
        {httpDelete,
         "dnsZones/1",
         {},
         R"(<params note="x" xmlns:x="urn:x"><ref lang="en">{#4-#1}</ref></params>)",
         204,
         "",
         "ref",
         "{#4-#1}"},
        {httpDelete,
         "dnsZones/1",
         {},
         R"(<params xmlns="urn:x" xmlns:ns0="urn:y"><ns0:ref>{#4-#1}</ns0:ref></params>)",
         204,
         "",
         "ref",
         "{#4-#1}"},
        {httpDelete, "dnsZones/1", {}, R"({"@xmlns:x":"urn:x","x:ref":"dnsZones/1"})", 204, "", "ref", "{#4-#1}"},
        // An encoded "/" stays in its value.
        {httpPut, "dnsZones/1%2Faccess", {}, R"({"properties":{"owner":"ops"}})", 204, "", "ref", "{#4-1/access}"},
        // A query value that the body gives in another letter case: the body's element alone.
        {httpPost,
         "dnsZones/1/dnsRecords",
         {{"DNSRECORD:TTL", "60"}},
         R"({"dnsRecord":{"ttl":"60"}})",
         201,
         "",
         "dnsRecord/ttl",
         "60"},
        {httpPost, "command/RemoveObject", {{"REF", "dnsZones/1"}}, R"({"ref":"{#4-#1}"})", 204, "", "ref", "{#4-#1}"},
        // Items of arrays and structures in arrays come many times.
        {httpPut,
         "dnsZones/1",
         {},
         "<params><properties><property><name>a</name><value>1</value></property><property><name>b</name>"
         "<value>2</value></property></properties></params>",
         204,
         "",
         "ref",
         "{#4-#1}"},
    };
    // The stand-in's model has no AddDNSRecord, so the command goes on unconverted.
    itsStandin.control("answer AddDNSRecord <AddDNSRecordResponse/>");
    for (const Case& theCase : theCases) {
        const std::string theLabel = std::string(theCase.path) + " " + theCase.body;
        const std::size_t theSent = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, theCase.query, theCase.path, theCase.method);
        EXPECT_EQ(theAnswer.status, theCase.status) << theLabel << ": " << theAnswer.body;
        if (!theCase.sentPath) {
            EXPECT_EQ(count("XMLCommand"), theSent) << theLabel;
            EXPECT_EQ(theAnswer.body, theCase.refused) << theLabel;
            continue;
        }
        TiXmlDocument theCommand;
        lastCommand("XMLCommand", theCommand);
        const std::string theText = oxXMLUtil::print(&theCommand, false, false, false);
        EXPECT_EQ(sentText(theCommand, theCase.sentPath), theCase.sent) << theLabel << theText;
        // Exactly one element of the name, and of each element it lies in, as a reader that
        // ignores case and prefixes would find them; an array of the path's object holds
        // it alone.
        for (std::string thePath = theCase.sentPath;;) {
            const std::size_t theSlash = thePath.rfind('/');
            EXPECT_EQ(countAsRead(theCommand.RootElement(), thePath), 1u) << theLabel << " " << thePath << theText;
            if (theSlash == std::string::npos) break;
            thePath.resize(theSlash);
        }
        if (std::string(theCase.sentPath) == "objRefs/ref") {
            EXPECT_EQ(countAsRead(theCommand.RootElement(), "objRefs/*"), 1u) << theLabel << theText;
        }
    }
}

// Text that the central server cannot take, in a REST body, the path or the query, is
// refused naming its field; what it can take arrives as one byte a character.
TEST_F(xmlDispatchREST, aTextTheCentralServerCannotTakeIsRefusedNamingItsField) {
    const auto refused = [](const std::string& inField) {
        return restError(293, "The request's \\\"" + inField +
                                  "\\\" holds a character that the central server cannot take (U+0000 or one above "
                                  "U+00FF).");
    };
    struct Case {
        int method;
        const char* path;  // as sent
        Query query;
        std::string body;
        std::string answer;  // of a refusal; empty when the command goes on
        std::string sent;    // a text of the command that goes on, as the central server reads it
    };
    const Case theCases[] = {
        {httpPost,
         "dnsZones",
         {},
         "{\"dnsZone\":{\"name\":\"\xE2\x82\xACuro-zone.example.\",\"type\":\"Master\"}}",
         refused("dnsZone:name"),
         ""},
        {httpPut,
         "dnsZones/1",
         {},
         "{\"properties\":{\"comment\":\"Dvo\xC5\x99\xC3\xA1k \xE2\x80\x93 zone for \xC5\x81\xC3\xB3\x64\xC5\xBA\"}}",
         refused("properties:comment"),
         ""},
        {httpDelete, "dnsZones/%E2%82%AC", {}, "", refused("ref"), ""},
        {httpGet, "dnsZones", {{"filter", "\xE2\x82\xAC"}}, "", refused("filter"), ""},
        {httpPost, "dnsZones", {{"dnsZone", R"({"name":"\u20ac.","type":"Master"})"}}, "", refused("dnsZone:name"), ""},
        {httpPost,
         "dnsZones",
         {},
         "{\"dnsZone\":{\"name\":\"caf\xC3\xA9.example.\",\"type\":\"Master\"}}",
         "",
         "caf\xE9.example."},
        {httpPost, "dnsZones", {{"dnsZone", R"({"name":"caf\u00e9.","type":"Master"})"}}, "", "", "caf\xE9."},
        {httpDelete, "dnsZones/caf%C3%A9.", {}, "", "", "{#4-caf\xE9.}"},
        {httpDelete, "dnsZones/caf%E9.", {}, "", "", "{#4-caf\xE9.}"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(std::string(theCase.path) + " " + theCase.body);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, theCase.query, theCase.path, theCase.method);
        if (theCase.answer.empty()) {
            EXPECT_LT(theAnswer.status, 300) << theAnswer.body;
            ASSERT_EQ(count("XMLCommand"), theRelayed + 1);
            EXPECT_NE(itsStandin.lastBody("XMLCommand").find(theCase.sent + '\0'), std::string::npos);
            continue;
        }
        EXPECT_EQ(theAnswer.status, 400);
        EXPECT_EQ(theAnswer.body, theCase.answer);
        EXPECT_EQ(count("XMLCommand"), theRelayed);
    }
}

TEST_F(xmlDispatchREST, downloadsCarryTheTypeOfTheFile) {
    // What a GET of the path answers, and its Content-Type, when the front end has set the
    // type of the request's form already.
    auto download = [this](const char* inPath, std::string& outType, int inStatus = 200) {
        Answer theAnswer;
        theAnswer.headers.set("Content-Type", "application/json; charset=utf-8");
        EXPECT_TRUE(itsManager.doRequest("", httpGet, inPath, {}, formatDefault, itsRecord, theAnswer.body,
                                         theAnswer.status, theAnswer.headers));
        EXPECT_EQ(theAnswer.status, inStatus) << inPath;
        EXPECT_TRUE(theAnswer.headers.get("Content-Type", outType)) << inPath;
        return theAnswer.body;
    };
    std::string theType;
    EXPECT_EQ(download("reports/1/file", theType), "name,type\nexample.com.,Master\n2.0.192.in-addr.arpa.,Slave\n");
    EXPECT_EQ(theType, "text/csv");
    // A file whose type the central server does not name is plain bytes.
    itsStandin.control(R"(file GetLogFile {"headers": [["Content-Type", " "]], "content": "started\n"})");
    EXPECT_EQ(download("command/DownloadLogFile", theType), "started\n");
    EXPECT_EQ(theType, "application/octet-stream");
    // A download that fails answers the error in the request's form, and of its type.
    itsStandin.control("fail 16430");
    EXPECT_NE(download("reports/1/file", theType, 400).find("\"code\":16430"), std::string::npos);
    EXPECT_EQ(theType, "application/json; charset=utf-8");
}

TEST_F(xmlDispatchREST, xmlBodiesAndAnswers) {
    const Answer theList = call("", {}, "dnsZones", httpGet, formatXML);
    EXPECT_EQ(theList.status, 200);
    TiXmlDocument theParsed;
    theParsed.Parse(theList.body.c_str(), nullptr, TIXML_ENCODING_UTF8);
    ASSERT_FALSE(theParsed.Error()) << theList.body;
    EXPECT_EQ(theParsed.RootElement()->ValueStr(), "response");
    EXPECT_EQ(oxXMLUtil::getTextAtPath(theParsed.RootElement(), "result/totalResults", ""), "2");
    EXPECT_EQ(theList.body.find(" type="), std::string::npos) << theList.body;

    const Answer theAdded = call("<params><dnsZone><name>x.example.</name><type>Master</type></dnsZone></params>", {},
                                 "dnsZones", httpPost);
    EXPECT_EQ(theAdded.status, 201);
    EXPECT_EQ(theAdded.body.rfind("<response><result><ref>", 0), 0u) << theAdded.body;
    TiXmlDocument theSent;
    lastCommand("XMLCommand", theSent);
    EXPECT_EQ(theSent.RootElement()->ValueStr(), "AddDNSZone");
    EXPECT_EQ(sentText(theSent, "dnsZone/name"), "x.example.");

    const Answer theError = call("", {}, "no/route", httpGet, formatXML);
    EXPECT_EQ(theError.status, 400);
    EXPECT_EQ(theError.body,
              "<soap:Body><error><code>5001</code><message>Invalid REST command.</message></error></soap:Body>");
}

TEST_F(xmlDispatchREST, bodiesNestedTooDeeplyAreParseErrors) {
    std::string theJSON = "{\"a\":";
    std::string theXML = "<params>";
    for (int i = 0; i < 600; ++i) {
        theJSON += "[";
        theXML += "<a>";
    }
    const Answer theDeepJSON = call(theJSON, {}, "dnsZones", httpPost);
    EXPECT_EQ(theDeepJSON.status, 400);
    EXPECT_EQ(theDeepJSON.body, restError(32700, "Parse error, incorrect REST data."));
    const Answer theDeepXML = call(theXML, {}, "dnsZones", httpPost);
    EXPECT_EQ(theDeepXML.status, 400);
    EXPECT_EQ(theDeepXML.body,
              "<soap:Body><error><code>6001</code><message>The request nests deeper than 512 "
              "levels.</message></error></soap:Body>");

    // Within the nesting limit, many nodes deep down take a walk up the tree a step per level
    // above each: refused unless the body is large enough for them, whatever the nodes are.
    // Comments make no node: any number of them is read.
    const auto deep = [](int inLevels, const std::string& inNode, int inNodes) {
        std::string theText = "<params>";
        for (int i = 0; i < inLevels; ++i) theText += "<a>";
        for (int i = 0; i < inNodes; ++i) theText += inNode;
        for (int i = 0; i < inLevels; ++i) theText += "</a>";
        return theText + "</params>";
    };
    const std::string theTooDeep =
        "<soap:Body><error><code>6001</code><message>The request nests too deeply for its size: more than 4 levels a "
        "byte on average.</message></error></soap:Body>";
    for (const std::string& theNode : {std::string("<e/>"), std::string("<![CDATA[]]>"), std::string("t<e/>")}) {
        SCOPED_TRACE(theNode);
        const Answer theWide = call(deep(500, theNode, 2000), {}, "dnsZones", httpPost);
        EXPECT_EQ(theWide.status, 400);
        EXPECT_EQ(theWide.body, theTooDeep);
        // As deep with few of them, or many of them near the top: read.
        EXPECT_EQ(call(deep(500, theNode, 100), {}, "dnsZones", httpPost).body.find("deep"), std::string::npos);
        EXPECT_EQ(call(deep(5, theNode, 2000), {}, "dnsZones", httpPost).body.find("deep"), std::string::npos);
    }
    EXPECT_EQ(call(deep(510, "", 0), {}, "dnsZones", httpPost).body.find("deep"), std::string::npos);
    EXPECT_EQ(call(deep(500, "t<!---->", 2000), {}, "dnsZones", httpPost).body.find("deep"), std::string::npos);
}

TEST_F(xmlDispatchREST, ElementsWithMoreAttributesThanTheCapAreParseErrors) {
    // Whoever calls the dispatch, TinyXML never sees them: it compares each new attribute
    // with every earlier one of its element.
    auto element = [](int inAttributes) {
        std::string theXML = "<params><a";
        for (int i = 0; i < inAttributes; ++i) theXML += " b" + std::to_string(i) + "=\"\"";
        return theXML + "/></params>";
    };
    const Answer theMany = call(element(65), {}, "dnsZones", httpPost);
    EXPECT_EQ(theMany.status, 400);
    EXPECT_EQ(theMany.body,
              "<soap:Body><error><code>6001</code><message>An element of the request has more than 64 "
              "attributes.</message></error></soap:Body>");
    EXPECT_EQ(call(element(64), {}, "dnsZones", httpPost).body.find("more than 64"), std::string::npos);
}

}  // namespace
