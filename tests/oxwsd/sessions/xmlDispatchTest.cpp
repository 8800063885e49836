// Request dispatch of SOAP and JSON-RPC requests against the stand-in central server:
// login, session, logout and hello answered here, commands relayed over the session,
// downloads, the pre-login information, credentials of the connection and the query,
// errors in the form of the request with their statuses, bodies nested too deeply, and
// a central server that keeps the connection alive but never answers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <expat.h>
#include <tinyxml.h>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxIPEndpoint.h"
#include "netobjects/oxNetObjectHandler.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"
#include "oxTimeScale.h"
#include "requests/xmlBodyCharset.h"
#include "requests/xmlRelayMarker.h"
#include "requests/xmlSOAPAction.h"
#include "sessions/xmlDispatchFixture.h"
#include "threads/oxThread.h"
#include "util/oxClock.h"
#include "util/oxParameterName.h"
#include "util/oxStringUtils.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"

namespace {

using oxtest::DispatchFixture;
using oxtest::jsonRPC;
using oxtest::soap;

const std::string kSOAP11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kSOAP12 = "http://www.w3.org/2003/05/soap-envelope";
const std::string kService = "http://www.kestrane.com/webservices/";

// A SOAP answer parsed back, with its Body's first element.
struct SOAPAnswer {
    explicit SOAPAnswer(const std::string& inText) {
        itsDocument.Parse(inText.c_str(), nullptr, TIXML_ENCODING_UTF8);
        EXPECT_FALSE(itsDocument.Error()) << itsDocument.ErrorDesc() << ": " << inText;
    }
    const TiXmlElement* envelope() const { return itsDocument.RootElement(); }
    const TiXmlElement* first(const std::string& inPrefix = "soap") const {
        const TiXmlElement* theBody =
            envelope() ? envelope()->FirstChildElement((inPrefix + ":Body").c_str()) : nullptr;
        return theBody ? theBody->FirstChildElement() : nullptr;
    }
    std::string text(const std::string& inPath, const std::string& inPrefix = "soap") const {
        return oxXMLUtil::getTextAtPath(first(inPrefix), inPath, "<missing>");
    }
    TiXmlDocument itsDocument;
};

// A SOAP fault of error 293 with the message, under the answer's envelope prefix (with SOAP
// 1.2's Detail when inSoap12).
void expectSOAPRefusal(const std::string& inAnswer, const std::string& inPrefix, bool inSoap12,
                       const std::string& inMessage) {
    const std::string theDetail = (inSoap12 ? inPrefix + ":Detail" : std::string("detail")) + "/oxfaultdetails/";
    const SOAPAnswer theFault(inAnswer);
    EXPECT_EQ(theFault.text(theDetail + "errorcode", inPrefix), "293") << inAnswer;
    EXPECT_EQ(theFault.text(theDetail + "message", inPrefix), inMessage);
}

std::string jsonError(int inCode, const std::string& inMessage, const std::string& inId) {
    return "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":" + std::to_string(inCode) + ",\"message\":\"" + inMessage +
           "\"},\"id\":" + inId + "}";
}

// A body nested this deep: JSON objects or XML elements inside the command.
std::string deepJSON(int inLevels) {
    std::string theText = "{\"jsonrpc\":\"2.0\",\"method\":\"GetDNSZones\",\"params\":";
    for (int i = 0; i < inLevels; ++i) theText += "{\"a\":";
    theText += "1";
    theText.append(static_cast<std::size_t>(inLevels), '}');
    return theText + ",\"id\":1}";
}

std::string deepXML(int inLevels) {
    std::string theChildren;
    for (int i = 0; i < inLevels; ++i) theChildren += "<a t=\"/>\">";
    for (int i = 0; i < inLevels; ++i) theChildren += "</a>";
    return oxtest::soap("GetDNSZones", theChildren);
}

// The bytes of a literal, NUL bytes inside it included.
template <std::size_t N>
std::string bytes(const char (&inText)[N]) {
    return std::string(inText, N - 1);
}

const std::string kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// A SOAP envelope whose body holds the given elements as they are.
std::string soapBody(const std::string& inElements) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" + inElements +
           "</soap:Body></soap:Envelope>";
}

// The same in SOAP 1.2.
std::string soap12Body(const std::string& inElements) {
    return "<env:Envelope xmlns:env=\"" + kSOAP12 + "\"><env:Body>" + inElements + "</env:Body></env:Envelope>";
}

class xmlDispatch : public DispatchFixture {};

// --- JSON-RPC --------------------------------------------------------------------------

TEST_F(xmlDispatch, jsonLoginAnswersTheSessionAndKeepsTheKindOfTheId) {
    struct Case {
        const char* id;        // as sent; null: no id member
        const char* answered;  // as answered
    };
    const Case theCases[] = {{"7", "7"},       {"\"abc\"", "\"abc\""}, {"\"\"", "\"\""},     {nullptr, "null"},
                             {"null", "null"}, {"1.5", "1.5"},         {"{\"a\":1}", "null"}};
    for (const Case& theCase : theCases) {
        std::string theBody =
            "{\"jsonrpc\":\"2.0\",\"method\":\"Login\",\"params\":{\"loginName\":\"demo\","
            "\"password\":\"demo\"}";
        if (theCase.id) theBody += std::string(",\"id\":") + theCase.id;
        const Answer theAnswer = call(theBody + "}");
        const std::string theSession = sessionOf(theAnswer.body);
        EXPECT_EQ(theAnswer.body, "{\"jsonrpc\":\"2.0\",\"result\":{\"session\":\"" + theSession +
                                      "\"},\"id\":" + theCase.answered + "}");
        EXPECT_EQ(theAnswer.status, 200);
        EXPECT_EQ(itsRecord.sessionId, theSession);
        EXPECT_TRUE(itsRecord.sessionBorrowed);
        EXPECT_EQ(itsRecord.clientType, clientJSONRPC);
        EXPECT_TRUE(itsManager.isValidSession(theSession));
    }
    // The login carried the client type and address to the central server.
    const std::string theLogin = itsStandin.lastBody("Login");
    EXPECT_EQ(theLogin.substr(0, 10), std::string("demo\0demo\0", 10));
    EXPECT_EQ(theLogin.substr(10, 4), std::string("\0\0\0\5", 4));
    EXPECT_EQ(theLogin.substr(theLogin.size() - 10), std::string("192.0.2.7\0", 10));
}

TEST_F(xmlDispatch, jsonCommandIsRelayedOverTheSession) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();  // named by the request alone
    const Answer theAnswer = call(jsonRPC("ox_GetSystemInfo", "\"session\":\"" + theSession + "\"", "\"x-1\""));
    EXPECT_EQ(theAnswer.status, 200);
    EXPECT_EQ(theAnswer.body,
              "{\"jsonrpc\":\"2.0\",\"result\":{\"version\":\"10.5.7\",\"build\":4711},\"id\":\"x-1\"}");
    EXPECT_EQ(itsRecord.sessionId, theSession);
    // JSON-RPC keeps reference texts and property lists; a derived record brings its own
    // members; the request's ObjRef went out as sent.
    const Answer theRecords = call(jsonRPC("GetDNSRecords", "\"dnsZoneRef\":\"{#4-#1}\""));
    EXPECT_EQ(theRecords.body,
              "{\"jsonrpc\":\"2.0\",\"result\":{\"dnsRecords\":[{\"ref\":\"{#13-#10}\",\"dnsZoneRef\":\"{#4-#1}\","
              "\"name\":\"www\",\"type\":\"A\",\"ttl\":\"3600\",\"data\":\"192.0.2.10\",\"enabled\":true},"
              "{\"ref\":\"{#13-#11}\",\"dnsZoneRef\":\"{#4-#1}\",\"name\":\"host7\",\"type\":\"A\",\"ttl\":\"\","
              "\"data\":\"192.0.2.7\",\"enabled\":true,\"aging\":168,\"lastRefresh\":\"2026-01-15 08:30:00\"}],"
              "\"totalResults\":2},\"id\":1}");
    TiXmlDocument theSent;
    lastCommand("XMLCommand", theSent);
    EXPECT_EQ(oxXMLUtil::getTextAtPath(theSent.RootElement(), "dnsZoneRef", ""), "{#4-#1}");
    // The command went out with the session and the API version after the XML.
    const std::string theCommand = itsStandin.lastBody("XMLCommand");
    EXPECT_NE(theCommand.find(theSession), std::string::npos);
    EXPECT_EQ(theCommand.substr(theCommand.size() - 3), std::string("\0\0\1", 3));
}

TEST_F(xmlDispatch, jsonErrorsAnswerErrorObjectsWithTheirStatus) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    struct Case {
        std::string body;
        int status;
        std::string answer;
    };
    const std::string theNamed = "\"session\":\"" + theSession + "\"";
    const Case theCases[] = {
        {"", 400, jsonError(32700, "Parse error.", "null")},
        {"{\"jsonrpc\":\"2.0\",", 400, jsonError(32700, "Parse error.", "null")},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{\"a\":\"unclosed}}", 400,
         jsonError(32700, "Parse error.", "null")},
        {"{\"jsonrpc\":\"1.0\",\"method\":\"GetDNSZones\",\"params\":{},\"id\":3}", 400,
         jsonError(32600, "Invalid Request.", "null")},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"GetDNSZones\",\"id\":3}", 400, jsonError(5001, "Invalid command.", "3")},
        {"{\"jsonrpc\":\"2.0\",\"params\":{},\"id\":3}", 400, jsonError(5001, "Invalid command.", "3")},
        {jsonRPC("GetDNSZones", ""), 401, jsonError(5002, "Missing Session ID.", "1")},
        {jsonRPC("GetDNSZones", "\"session\":\"nosuchsession\""), 400,
         jsonError(5003, "Invalid or expired session specified.", "1")},
        {jsonRPC("Login", "\"loginName\":\"demo\",\"password\":\"wrong\""), 401,
         jsonError(16394, "Invalid user name or password.", "1")},
        {jsonRPC("Login", "\"loginName\":\"locked\",\"password\":\"locked\",\"unauthorizedAsForbidden\":true"), 403,
         jsonError(16395, "The user account is locked.", "1")},
        {jsonRPC("Login", "\"loginName\":\"demo\",\"password\":\"demo\",\"singleSignon\":true"), 401,
         jsonError(5005, "Authentication needed.", "1")},
        {jsonRPC("NoSuchCommand", theNamed), 400, jsonError(261, "Unknown command \\\"NoSuchCommand\\\".", "1")},
        {deepJSON(600), 400, jsonError(32700, "Parse error.", "null")},
        // A batch is one request refused whole, whatever its calls are.
        {" [" + jsonRPC("Login", "\"loginName\":\"demo\",\"password\":\"demo\"") + "]", 400,
         jsonError(32600, "Invalid Request: batches are not supported.", "null")},
        {"[]", 400, jsonError(32600, "Invalid Request: batches are not supported.", "null")},
    };
    for (const Case& theCase : theCases) {
        itsRecord.sessionId.clear();
        const Answer theAnswer = call(theCase.body);
        EXPECT_EQ(theAnswer.status, theCase.status) << theCase.body.substr(0, 200);
        EXPECT_EQ(theAnswer.body, theCase.answer) << theCase.body.substr(0, 200);
    }
    // A refused login asked for 403 only for itself: the refusal of another login is 401.
    EXPECT_EQ(call(jsonRPC("Login", "\"loginName\":\"locked\",\"password\":\"locked\"")).status, 401);
    // A body well inside the limit is read.
    EXPECT_EQ(call(deepJSON(100)).status, 401);
}

// A command gives each parameter once, by the name the central server reads (its local
// name, ASCII case ignored), in JSON-RPC as in SOAP; the query may only agree with it.
TEST_F(xmlDispatch, aCommandGivesEachParameterOnceInEveryForm) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theNamed = "\"session\":\"" + theSession + "\",";
    const std::string theSOAPSession = "<session>" + theSession + "</session>";
    const auto twice = [](const std::string& inName) {
        return "The request gives \\\"" + inName + "\\\" more than once.";
    };
    const std::string theDiffer = "The query and the body give \\\"ref\\\" different values.";
    struct Case {
        std::string body;
        Query query;
        std::string message;  // of the 293 refusal; empty when the command goes on
        bool read = false;    // refused once the body was read: a JSON-RPC answer carries the id
    };
    const Case theCases[] = {
        // The same name twice in one object, at the envelope or at any depth of params.
        {R"({"jsonrpc":"2.0","method":"GetDNSZones","method":"RemoveObject","params":{)" + theNamed +
             R"("ref":"{#4-#1}"},"id":3})",
         {},
         twice("method")},
        {R"({"jsonrpc":"2.0","method":"RemoveObject","params":{)" + theNamed + R"("ref":"{#4-#1}"},"id":3,"id":4})",
         {},
         twice("id")},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}","ref":"{#4-#2}")"), {}, twice("ref")},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}","Ref":"{#4-#2}")"), {}, twice("Ref")},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}","Ref":"{#4-#1}")"), {}, twice("Ref")},
        {jsonRPC("RemoveObject", theNamed + R"("x:ref":"{#4-#1}","ref":"{#4-#2}")"), {}, twice("ref")},
        {jsonRPC("SetProperties", theNamed + R"("ref":"{#4-#1}","properties":{"owner":"a","OWNER":"b"})"),
         {},
         twice("OWNER")},
        {R"({"jsonrpc":"2.0","method":"RemoveObject","params":{)" + theNamed +
             R"("ref":"{#4-#1}"},"Params":{"ref":"{#4-#2}"},"id":3})",
         {},
         twice("Params")},
        // SOAP: two elements of the name, whatever their prefixes, or one the query
        // contradicts.
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-#1}</ref><ref>{#4-#2}</ref>"), {}, twice("ref")},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-#1}</ref><REF>{#4-#1}</REF>"), {}, twice("REF")},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-#1}</ref><x:ref xmlns:x=\"" + kService + "\">{#4-#2}</x:ref>"),
         {},
         twice("x:ref")},
        {soap("RemoveObject", theSOAPSession + "<x:ref xmlns:x=\"" + kService + "\">{#4-#2}</x:ref>"),
         {{"ref", "{#4-#1}"}},
         theDiffer},
        {jsonRPC("RemoveObject", theNamed + R"("x:REF":"{#4-#2}")"), {{"ref", "{#4-#1}"}}, theDiffer},
        // An attribute beside the element the check reads, on the command or on a parameter,
        // named as a parameter of the command (given or declared), whatever its case and
        // prefix: a second value of that parameter.
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}"},"@ref":"{#4-#2}")"), {}, twice("ref"), true},
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}","@REF":"{#4-#2}"})"), {}, twice("REF"), true},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}","@x:ref":"{#4-#2}")"), {}, twice("x:ref"), true},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}","@objType":"User")"), {}, twice("objType"), true},
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}","@session":"x"})"), {}, twice("session"), true},
        // A "ref" in SOAP, whatever its prefix, is a reference as SOAP stacks take one: on the
        // command or a parameter, refused as such.
        {soapBody("<RemoveObject ref=\"{#4-#2}\">" + theSOAPSession + "<ref>{#4-#1}</ref></RemoveObject>"),
         {},
         "The request's \\\"RemoveObject\\\" refers to \\\"{#4-#2}\\\": the Envelope, its Header, its Body and the "
         "command are no references."},
        {soap("RemoveObject", theSOAPSession + "<ref REF=\"{#4-#2}\">{#4-#1}</ref>"), {}, twice("REF")},
        {soap("RemoveObject", theSOAPSession + "<ref x:ref=\"{#4-#2}\" xmlns:x=\"urn:x\">{#4-#1}</ref>"),
         {},
         "The request's \\\"ref\\\" refers to \\\"{#4-#2}\\\" with a \\\"ref\\\" (the SOAP 1.2 encoding's reference), "
         "which is not resolved: give the value in its place."},
        {soapBody("<RemoveObject saveComment=\"x\">" + theSOAPSession + "<ref>{#4-#1}</ref></RemoveObject>"),
         {},
         twice("saveComment")},
        {soap12Body("<RemoveObject Ref=\"{#4-#2}\">" + theSOAPSession + "<ref>{#4-#1}</ref></RemoveObject>"),
         {},
         twice("Ref")},
        // A namespace declaration is read by its prefix like any other attribute.
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}","@xmlns:ref":"{#4-#2}")"), {}, twice("xmlns:ref"), true},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}","@xmlns:OBJTYPE":"urn:x")"),
         {},
         twice("xmlns:OBJTYPE"),
         true},
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}","@xmlns:session":"urn:x"})"),
         {},
         twice("xmlns:session"),
         true},
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}","@note":"a","@xmlns:note":"urn:x"})"),
         {},
         twice("xmlns:note"),
         true},
        {soapBody("<RemoveObject xmlns:ref=\"{#4-#2}\">" + theSOAPSession + "<ref>{#4-#1}</ref></RemoveObject>"),
         {},
         twice("xmlns:ref")},
        {soap("RemoveObject", theSOAPSession + "<ref xmlns:Session=\"urn:x\">{#4-#1}</ref>"),
         {},
         twice("xmlns:Session")},
        {soap12Body("<RemoveObject xmlns:saveComment=\"urn:x\">" + theSOAPSession +
                    "<ref>{#4-#1}</ref>"
                    "</RemoveObject>"),
         {},
         twice("xmlns:saveComment")},
        {soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties xmlns:owner=\"urn:x\">"
                                                "<item><name>owner</name><value>a</value></item></properties>"),
         {},
         twice("xmlns:owner")},
        // The same one level down: an attribute named like a member of the element that
        // carries it, or like one of its siblings.
        {jsonRPC("SetObjectAccess", theNamed + R"("objRefs":{"ref":"{#4-#1}","@ref":"{#4-#2}"})"),
         {},
         twice("ref"),
         true},
        {jsonRPC("SetProperties",
                 theNamed + R"("ref":"{#4-#1}","properties":[{"name":"owner","value":"X","@name":"admin"}])"),
         {},
         twice("name"),
         true},
        {soap("SetProperties", theSOAPSession +
                                   "<ref>{#4-#1}</ref><properties><property name=\"admin\"><name>owner</name>"
                                   "<value>X</value></property></properties>"),
         {},
         twice("name")},
        {soap("AddDNSZone", theSOAPSession + "<dnsZone x:type=\"Slave\" xmlns:x=\"urn:x\"><name>a.</name>"
                                             "<type>Master</type></dnsZone>"),
         {},
         twice("x:type")},
        // An attribute of the schema instance's namespace that is none of its own.
        {soap("AddDNSZone", theSOAPSession + "<dnsZone xsi:name=\"b.\" xmlns:xsi=\"" + kSchemaInstance +
                                "\"><name>a.</name><type>Master</type></dnsZone>"),
         {},
         twice("xsi:name")},
        // A member of a structure, or a property of a list, named twice in SOAP.
        {soap("AddDNSZone", theSOAPSession + "<dnsZone><name>a.</name><Name>b.</Name><type>Master</type></dnsZone>"),
         {},
         twice("dnsZone:Name")},
        {soap("AddDNSZone", theSOAPSession + "<dnsZone><name>a.</name><type>Master</type><TYPE>Slave</TYPE></dnsZone>"),
         {},
         twice("dnsZone:TYPE")},
        {soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties><item><name>owner</name><value>a</value>"
                                                "</item><item><name>Owner</name><value>b</value></item></properties>"),
         {},
         twice("Owner")},
        // JSON: the mapping writes each element's kind in "type"; the client's own would
        // stand beside it or in its place. A prefix needs its declaration.
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"@type":"{#4-#2}","#text":"{#4-#1}"})"), {}, twice("@type")},
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}","@x:TYPE":"{#4-#2}"})"), {}, twice("@x:TYPE")},
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}","@xsi:nil":"true"})"),
         {},
         "The request's attribute \\\"xsi:nil\\\" has a prefix that it does not declare.",
         true},
        // Once each: the command goes on.
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}","@xmlns:x":"urn:x","@x:note":"a"})"), {}, ""},
        {soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties><item><name>owner</name><value>a</value>"
                                                "</item><item><name>admin</name><value>b</value></item></properties>"),
         {},
         ""},
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}","@note":"x"},"@lang":"en")"), {}, ""},
        {soapBody("<RemoveObject xmlns=\"" + kService + "\" xmlns:x=\"urn:x\" note=\"x\">" + theSOAPSession +
                  "<ref lang=\"en\">{#4-#1}</ref></RemoveObject>"),
         {},
         ""},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}")"), {{"Ref", "{#4-#1}"}}, ""},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-#1}</ref>"), {{"REF", "{#4-#1}"}}, ""},
        {R"({"jsonrpc":"2.0","method":"RemoveObject","Params":{)" + theNamed + R"("ref":"{#4-#1}"},"id":3})", {}, ""},
    };
    for (const Case& theCase : theCases) {
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, theCase.query);
        const bool theSOAP = theCase.body.front() == '<';
        if (theCase.message.empty()) {
            EXPECT_EQ(theAnswer.status, 200) << theCase.body << theAnswer.body;
            EXPECT_EQ(count("XMLCommand"), theRelayed + 1) << theCase.body;
            TiXmlDocument theSent;
            lastCommand("XMLCommand", theSent);
            EXPECT_EQ(oxXMLUtil::getTextAtPath(theSent.RootElement(), "ref", ""), "{#4-#1}") << theCase.body;
            continue;
        }
        if (theSOAP) {
            EXPECT_EQ(theAnswer.status, 200) << theCase.body;
            const SOAPAnswer theFault(theAnswer.body);
            const bool theSoap12 = theCase.body.rfind("<env:", 0) == 0;
            const std::string thePrefix = theSoap12 ? "env" : "soap";
            const std::string theDetail = (theSoap12 ? "env:Detail" : "detail") + std::string("/oxfaultdetails/");
            EXPECT_EQ(theFault.text(theDetail + "errorcode", thePrefix), "293") << theAnswer.body;
            std::string theMessage = theCase.message;
            for (std::size_t thePos; (thePos = theMessage.find('\\')) != std::string::npos;)
                theMessage.erase(thePos, 1);
            EXPECT_EQ(theFault.text(theDetail + "message", thePrefix), theMessage) << theAnswer.body;
        } else {
            EXPECT_EQ(theAnswer.status, 400) << theCase.body;
            // A member that JSON gives twice is refused while the body is read, before its id.
            const std::string theId = theCase.message == theDiffer || theCase.read ? "1" : "null";
            EXPECT_EQ(theAnswer.body, jsonError(293, theCase.message, theId)) << theCase.body;
        }
        EXPECT_EQ(count("XMLCommand"), theRelayed) << theCase.body;
    }
}

// What no check of the other forms reads gives no second value either: a property list
// in XML holds nothing but pairs that name each property once, an attribute is no
// property beside the pairs, a JSON value of the query writes no kind of its own, and the
// query and the body name one session. The command is found as the central server finds
// it, in any letter case.
TEST_F(xmlDispatch, everyFormGivesOneValueWhereNoOtherCheckReads) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theSOAPSession = "<session>" + theSession + "</session>";
    const std::string theNamed = "\"session\":\"" + theSession + "\",";
    const std::string theOwnerPair = "<item><name>owner</name><value>a</value></item>";
    const std::string kNotAPair = "is not given as a name and a text value";
    const std::string kTwice = "more than once";
    struct Case {
        std::string body;
        Query query;
        std::string restPath;  // empty: SOAP or JSON-RPC
        int method;
        std::string refusal;  // a part of the refusal's text; empty: relayed
    };
    const Case theCases[] = {
        // A name that holds an element beside its text, in SOAP and REST XML.
        {oxtest::soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties>" + theOwnerPair +
                                           "<item><name><b/>owner</name><value>b</value></item></properties>"),
         {},
         "",
         httpPost,
         kNotAPair},
        {"<SetProperties><properties>" + theOwnerPair +
             "<item><name>OWNER</name><value><b/>b</value></item>"
             "</properties></SetProperties>",
         {{"session", theSession}},
         "dnsZones/1",
         httpPut,
         kNotAPair},
        // REST XML takes the object form that JSON takes, as the Swagger description gives
        // it; SOAP takes pairs alone, each named as an entry, with a name.
        {"<SetProperties><properties><owner>x</owner><owner>y</owner></properties></SetProperties>",
         {{"session", theSession}},
         "dnsZones/1",
         httpPut,
         kTwice},
        {"<SetProperties><properties><owner><name>site</name><value>y</value></owner></properties></SetProperties>",
         {{"session", theSession}},
         "dnsZones/1",
         httpPut,
         kNotAPair},
        {"<SetProperties><properties><x:owner xmlns:x=\"urn:x\">a</x:owner></properties></SetProperties>",
         {{"session", theSession}},
         "dnsZones/1",
         httpPut,
         "is named with a prefix"},
        {"<SetProperties><properties><owner nil=\"true\">a</owner></properties></SetProperties>",
         {{"session", theSession}},
         "dnsZones/1",
         httpPut,
         kNotAPair},
        {oxtest::soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties>" + theOwnerPair +
                                           "<owner>b</owner></properties>"),
         {},
         "",
         httpPost,
         kNotAPair},
        {oxtest::soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties>" + theOwnerPair +
                                           "<site><name>site</name><value>b</value></site></properties>"),
         {},
         "",
         httpPost,
         kNotAPair},
        {oxtest::soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties>" + theOwnerPair +
                                           "<item><value>b</value></item></properties>"),
         {},
         "",
         httpPost,
         kNotAPair},
        // A property named by an attribute of the list or of a pair.
        {oxtest::soap("SetProperties",
                      theSOAPSession + "<ref>{#4-#1}</ref><properties owner=\"b\">" + theOwnerPair + "</properties>"),
         {},
         "",
         httpPost,
         kTwice},
        {oxtest::soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties><item OWNER=\"b\">"
                                                        "<name>owner</name><value>a</value></item></properties>"),
         {},
         "",
         httpPost,
         kTwice},
        {jsonRPC("SetProperties", theNamed + R"("ref":"{#4-#1}","properties":{"owner":"a","@owner":"b"})"),
         {},
         "",
         httpPost,
         kTwice},
        // Two attributes that one name reads.
        {oxtest::soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties owner=\"a\" OWNER=\"b\">" +
                                           theOwnerPair + "</properties>"),
         {},
         "",
         httpPost,
         kTwice},
        {jsonRPC("RemoveObject",
                 theNamed + R"("ref":{"#text":"{#4-#1}","@note":"a","@x:NOTE":"b","@xmlns:x":"urn:x"})"),
         {},
         "",
         httpPost,
         kTwice},
        {oxtest::soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties id=\"a\" Id=\"b\">" +
                                           theOwnerPair + "</properties>"),
         {},
         "",
         httpPost,
         kTwice},
        // An "href" is a reference, whatever its value: one that holds a value of its own is
        // refused as such, not taken for a property beside the one the list names.
        {oxtest::soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties href=\"b\"><item>"
                                                        "<name>href</name><value>a</value></item></properties>"),
         {},
         "",
         httpPost,
         "refers to another element and holds a value of its own."},
        // A kind in a JSON value of the query.
        {"{}",
         {{"session", theSession}, {"saveComment", R"({"@type":"int","#text":"5"})"}},
         "dnsZones/1",
         httpPut,
         kTwice},
        {"", {{"session", theSession}, {"filter", R"({"@type":"null","#text":"x"})"}}, "dnsZones", httpGet, kTwice},
        // An empty declaration binds no prefix.
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}","@xmlns:x":"","@x:a":"1"})"),
         {},
         "",
         httpPost,
         "has a prefix that it does not declare"},
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"{#4-#1}","@xmlns:x":" ","@x:a":"1"})"),
         {},
         "",
         httpPost,
         "has a prefix that it does not declare"},
        // The query and the body name two sessions.
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}")"),
         {{"session", "another-session"}},
         "",
         httpPost,
         "different values"},
        {oxtest::soap("RemoveObject", theSOAPSession + "<ref>{#4-#1}</ref>"),
         {{"session", "another-session"}},
         "",
         httpPost,
         "different values"},
        // A session spelt otherwise than the daemon reads it, with or without the query's.
        {jsonRPC("RemoveObject", "\"Session\":\"" + theSession + R"(","ref":"{#4-#1}")"),
         {{"session", "another-session"}},
         "",
         httpPost,
         "is read"},
        {jsonRPC("RemoveObject", "\"SESSION\":\"" + theSession + R"(","ref":"{#4-#1}")"), {}, "", httpPost, "is read"},
        {oxtest::soap("RemoveObject", "<x:session xmlns:x=\"urn:x\">" + theSession + "</x:session><ref>{#4-#1}</ref>"),
         {{"session", "another-session"}},
         "",
         httpPost,
         "is read"},
        // The command in another letter case is checked as the model declares it.
        {oxtest::soap("adddnszone", theSOAPSession + "<dnsZone><name>a.</name><Name>b.</Name><type>Master</type>"
                                                     "</dnsZone>"),
         {},
         "",
         httpPost,
         kTwice},
        {R"({"jsonrpc":"2.0","method":"x:SetProperties","params":{)" + theNamed +
             R"("ref":"{#4-#1}","properties":{"owner":["X"]}},"id":1})",
         {},
         "",
         httpPost,
         kNotAPair},
        // Pairs as XML clients send them, and one session twice over.
        {oxtest::soap("SetProperties", theSOAPSession + "<ref>{#4-#1}</ref><properties>" + theOwnerPair +
                                           "<item><name>site</name><value>b</value></item></properties>"),
         {},
         "",
         httpPost,
         ""},
        {"<SetProperties><properties>" + theOwnerPair + "<item><name>site</name></item></properties></SetProperties>",
         {{"session", theSession}},
         "dnsZones/1",
         httpPut,
         ""},
        {"<SetProperties><properties><owner>x</owner><site>y</site></properties></SetProperties>",
         {{"session", theSession}},
         "dnsZones/1",
         httpPut,
         ""},
        {"<SetProperties><properties><item>x</item></properties></SetProperties>",
         {{"session", theSession}},
         "dnsZones/1",
         httpPut,
         ""},
        {jsonRPC("RemoveObject", R"("session":{"v":"x"},"ref":"{#4-#1}")"),
         {{"session", theSession}},
         "",
         httpPost,
         "is not a text"},
        {"<SetProperties><properties><owner xmlns=\"urn:x\">a</owner></properties></SetProperties>",
         {{"session", theSession}},
         "dnsZones/1",
         httpPut,
         kNotAPair},
        // An empty session names none: the query's takes its place.
        {jsonRPC("RemoveObject", R"("session":null,"ref":"{#4-#1}")"), {{"session", theSession}}, "", httpPost, ""},
        // An encoding client's references to its pairs: what they leave on the items is
        // SOAP's own, whatever the properties are called.
        {soapBody("<SetProperties>" + theSOAPSession +
                  "<ref>{#4-#1}</ref><properties><item href=\"#p0\"/>"
                  "<item href=\"#p1\"/></properties></SetProperties><multiRef id=\"p0\"><name>href</name>"
                  "<value>a</value></multiRef><multiRef id=\"p1\"><name>id</name><value>b</value></multiRef>"),
         {},
         "",
         httpPost,
         ""},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}")"), {{"session", theSession}}, "", httpPost, ""},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.restPath + " " + theCase.body);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, theCase.query, theCase.restPath, theCase.method);
        if (theCase.refusal.empty()) {
            EXPECT_LT(theAnswer.status, 300) << theAnswer.body;
            EXPECT_EQ(theAnswer.body.find("293"), std::string::npos) << theAnswer.body;
            EXPECT_EQ(count("XMLCommand"), theRelayed + 1);
            continue;
        }
        EXPECT_NE(theAnswer.body.find("293"), std::string::npos) << theAnswer.body;
        EXPECT_NE(theAnswer.body.find(theCase.refusal), std::string::npos) << theAnswer.body;
        EXPECT_EQ(count("XMLCommand"), theRelayed);
    }
}

// The central server reads all text of an element as one text and no comment: the check
// reads the same one text, and that text is what goes on, once.
TEST_F(xmlDispatch, theCheckAndTheCentralServerReadEveryTextOfAnElementAsOne) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theNamed = "\"session\":\"" + theSession + "\",";
    const std::string theSOAPSession = "<session>" + theSession + "</session>";
    const Query theQuery = {{"ref", "dnsZones/1"}};
    const std::string theDiffer = "The query and the body give \"ref\" different values.";
    struct Case {
        std::string body;
        std::string sent;          // a piece of the event stream relayed; empty: refused, nothing relayed
        std::string refusal = "";  // a SOAP refusal's text other than theDiffer
    };
    const Case theCases[] = {
        // Each piece alone agrees with the query; together they name another zone.
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"dnsZones/1","#cdata":"2"})"), ""},
        {soap("RemoveObject", theSOAPSession + "<ref>dnsZones/1<![CDATA[2]]></ref>"), ""},
        {soap("RemoveObject", theSOAPSession + "<ref>dnsZones/1<!-- -->2</ref>"), ""},
        // A processing instruction has no place in a request at all.
        {soap("RemoveObject", theSOAPSession + "<ref>dnsZones/1<?pi x?>2</ref>"), "",
         "The request holds the markup \"<?pi x?>\": a request's XML holds no document type and no processing "
         "instruction."},
        // Pieces that make the query's value: one plain text goes on, without the comment.
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"#text":"dnsZones","#cdata":"/1"})"),
         bytes("\x04ref\0\x06type\0object\0\x07\0dnsZones/1\0\x05")},
        {soap("RemoveObject", theSOAPSession + "<ref>dnsZones<!-- a comment -->/<![CDATA[1]]></ref>"),
         bytes("\x04ref\0\x07\0dnsZones/1\0\x05")},
        {soap("RemoveObject", theSOAPSession + "<ref><![CDATA[dnsZones/1]]></ref>"), bytes("\x04ref\0\x07\x01"
                                                                                           "dnsZones/1\0\x05")},
        // Text beside child elements: one text where the first piece stood.
        {soap("RemoveObject", theSOAPSession + "<ref>dnsZones/1</ref><x>a<y>b</y>c<!-- -->d</x>"),
         bytes("\x04x\0\x07\0acd\0\x04y\0\x07\0b\0\x05\x05")},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.body);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, theQuery);
        const bool theSOAP = theCase.body.front() == '<';
        if (!theCase.sent.empty()) {
            EXPECT_EQ(theAnswer.status, 200) << theAnswer.body;
            ASSERT_EQ(count("XMLCommand"), theRelayed + 1);
            const std::string theStream = itsStandin.lastBody("XMLCommand");
            EXPECT_NE(theStream.find(theCase.sent), std::string::npos) << oxXMLUtil::escapeJSON(theStream.c_str());
            EXPECT_EQ(theStream.find("comment"), std::string::npos);
            continue;
        }
        if (theSOAP) {
            const SOAPAnswer theFault(theAnswer.body);
            EXPECT_EQ(theFault.text("detail/oxfaultdetails/errorcode"), "293") << theAnswer.body;
            EXPECT_EQ(theFault.text("detail/oxfaultdetails/message"),
                      theCase.refusal.empty() ? theDiffer : theCase.refusal);
        } else {
            EXPECT_EQ(theAnswer.status, 400);
            EXPECT_EQ(theAnswer.body, jsonError(293, "The query and the body give \\\"ref\\\" different values.", "1"));
        }
        EXPECT_EQ(count("XMLCommand"), theRelayed);
    }
}

// The child of an element that the central server reads under a name (local name, ASCII
// case ignored), or null.
const TiXmlElement* readAs(const TiXmlElement* inParent, const std::string& inName) {
    for (const TiXmlElement* theChild = inParent ? inParent->FirstChildElement() : nullptr; theChild;
         theChild = theChild->NextSiblingElement()) {
        if (oxParameterName::same(theChild->ValueStr(), inName)) return theChild;
    }
    return nullptr;
}

// The {name, value} pairs of the property list that the central server received last, as it
// reads them.
std::vector<std::pair<std::string, std::string>> sentProperties(const TiXmlDocument& inCommand) {
    std::vector<std::pair<std::string, std::string>> theProperties;
    const TiXmlElement* theList = readAs(inCommand.RootElement(), "properties");
    for (const TiXmlElement* theProperty = theList ? theList->FirstChildElement() : nullptr; theProperty;
         theProperty = theProperty->NextSiblingElement()) {
        EXPECT_EQ(theProperty->ValueStr(), "property");
        // A pair is an object, whatever kind of member it was made from.
        if (const char* theMark = theProperty->Attribute("type")) {
            EXPECT_STREQ(theMark, "object");
        }
        theProperties.emplace_back(oxXMLUtil::getText(readAs(theProperty, "name"), "<missing>"),
                                   oxXMLUtil::getText(readAs(theProperty, "value"), "<missing>"));
    }
    return theProperties;
}

// A property list reaches the central server as the client wrote it, in each of the forms
// a JSON client writes it; a value that is no text is refused, never sent emptied.
// The attributes that SOAP stacks write themselves (a derived type named by xsi:type, an
// xsi:nil, the encoding's and the envelope's own) name no member, whatever their prefix,
// even beside a member of their local name: the command goes to the central server as sent.
TEST_F(xmlDispatch, theAttributesThatSOAPWritesNameNoMember) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theSOAPSession = "<session>" + theSession + "</session>";
    const std::string theXSI = "xmlns:xsi=\"" + kSchemaInstance + "\"";
    const std::string theZone = "<name>a.</name><type>Master</type></dnsZone>";
    const std::string theBodies[] = {
        soap("AddDNSZone", theSOAPSession + "<dnsZone xsi:type=\"DNSZone\" " + theXSI + ">" + theZone),
        soap("AddDNSZone", theSOAPSession + "<dnsZone i:type=\"DNSZone\" xmlns:i=\"" + kSchemaInstance + "\">" +
                               theZone + "<saveComment xsi:nil=\"true\" " + theXSI + " />"),
        // Declared on the envelope, with the encoding's and the envelope's attributes.
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" " + theXSI +
            " xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><AddDNSZone "
            "xmlns=\"http://www.kestrane.com/webservices/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
            theSOAPSession + "<dnsZone xsi:type=\"DNSZone\" enc:root=\"1\">" + theZone +
            "</AddDNSZone></s:Body></s:Envelope>",
    };
    for (const std::string& theBody : theBodies) {
        SCOPED_TRACE(theBody);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theBody, {});
        EXPECT_EQ(theAnswer.status, 200);
        EXPECT_EQ(theAnswer.body.find("293"), std::string::npos) << theAnswer.body;
        ASSERT_EQ(count("XMLCommand"), theRelayed + 1);
        TiXmlDocument theSent;
        lastCommand("XMLCommand", theSent);
        EXPECT_EQ(oxXMLUtil::getTextAtPath(theSent.RootElement(), "dnsZone/type", ""), "Master");
    }
}

// A reference of the SOAP 1.2 encoding (a "ref", whatever its prefix and wherever it is
// declared, as SOAP stacks take one) is none the daemon resolves: relayed, its element would
// go on without its value. Refused (293), nothing relayed.
TEST_F(xmlDispatch, aReferenceOfTheSOAP12EncodingIsRefusedNotRelayedEmpty) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string kEncoding = "http://www.w3.org/2003/05/soap-encoding";
    const std::string theZone = "<session>" + theSession + "</session><dnsZone><name xmlns:enc=\"" + kEncoding +
                                "\" enc:id=\"c1\">a.</name><type>Master</type></dnsZone>";
    struct Case {
        std::string body;
        bool refused;
    };
    const Case theCases[] = {
        {soap("AddDNSZone", theZone), false},
        {soap("AddDNSZone", theZone + "<saveComment xmlns:enc=\"" + kEncoding + "\" enc:ref=\"c1\"/>"), true},
        // Declared on the envelope under another prefix.
        {"<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:c=\"" + kEncoding +
             "\"><e:Body><AddDNSZone xmlns=\"http://www.kestrane.com/webservices/\"><session>" + theSession +
             "</session><dnsZone><name c:id=\"c1\">a.</name><type>Master</type></dnsZone><saveComment c:ref=\"c1\"/>"
             "</AddDNSZone></e:Body></e:Envelope>",
         true},
        // A "ref" of another namespace, or of none: a reference all the same to SOAP stacks.
        {soap("AddDNSZone", "<session>" + theSession + "</session><dnsZone><name>a.</name><type>Master</type>" +
                                "</dnsZone><saveComment xmlns:o=\"urn:other\" o:ref=\"c1\">c</saveComment>"),
         true},
        {soap("AddDNSZone", "<session>" + theSession + "</session><dnsZone><name>a.</name><type>Master</type>" +
                                "</dnsZone><saveComment ref=\"c1\"/>"),
         true},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.body);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, {});
        EXPECT_EQ(theAnswer.status, 200);
        if (theCase.refused) {
            EXPECT_NE(theAnswer.body.find("<errorcode>293</errorcode>"), std::string::npos) << theAnswer.body;
            EXPECT_NE(theAnswer.body.find("with a &quot;ref&quot; (the SOAP 1.2 encoding&apos;s reference)"),
                      std::string::npos)
                << theAnswer.body;
            EXPECT_EQ(count("XMLCommand"), theRelayed);
        } else {
            EXPECT_EQ(theAnswer.body.find("Fault"), std::string::npos) << theAnswer.body;
            EXPECT_EQ(count("XMLCommand"), theRelayed + 1);
        }
    }
}

TEST_F(xmlDispatch, aPropertyTheCentralServerCannotTakeAsSentIsRefusedNotEmptied) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const Query theQuery = {{"session", theSession}};
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs theOwner = {{"owner", "X"}};
    struct Case {
        std::string restPath;  // empty: JSON-RPC, the list in "properties" of params
        std::string list;      // the JSON of the list
        Query query;
        Pairs sent;  // empty: refused naming the property
        std::string refused = "";
        std::string listName = "properties";               // as the client spells the parameter
        std::string refusal = oxWSDL::kPropertyValueText;  // "$n" stands for refused
    };
    const std::string kTwice = oxParameterName::kRepeatedText;
    const std::string kListText = oxWSDL::kPropertyListText;
    const Case theCases[] = {
        {"", R"({"owner":"X","site":"oslo","n":5})", {}, {{"owner", "X"}, {"site", "oslo"}, {"n", "5"}}},
        {"", R"([{"name":"owner","value":"X"}])", {}, theOwner},
        {"",
         R"({"property":[{"name":"owner","value":"X"},{"name":"site","value":"oslo"}]})",
         {},
         {{"owner", "X"}, {"site", "oslo"}}},
        {"", R"({"item":[{"name":"owner","value":"X"}]})", {}, theOwner},
        {"", R"({"property":{"name":"owner","value":"X"}})", {}, theOwner},
        {"dnsZones/1", R"({"property":[{"name":"owner","value":"X"}]})", {}, theOwner},
        {"dnsZones/1", R"({"owner":"X"})", {}, theOwner},
        {"dnsZones/1", "", {{"properties", R"({"property":[{"name":"owner","value":"X"}]})"}}, theOwner},
        // Values that are no text.
        {"", R"({"owner":["X"]})", {}, {}, "owner"},
        {"", R"({"site":"oslo","owner":{"a":"X"}})", {}, {}, "owner"},
        {"", R"([{"name":"owner","value":["X"]}])", {}, {}, "owner"},
        {"", R"({"property":[{"name":"owner","value":{"a":"X"}}]})", {}, {}, "owner"},
        {"", R"({"property":[{"name":"owner","value":"X","kind":"string"}]})", {}, {}, "owner"},
        {"dnsZones/1", R"({"owner":["X"]})", {}, {}, "owner"},
        {"dnsZones/1", R"({"property":[{"name":"owner","value":{"a":"X"}}]})", {}, {}, "owner"},
        {"dnsZones/1", "", {{"properties", R"({"owner":["X"]})"}}, {}, "owner"},
        // The list under other spellings of its name, and a PascalCase client's pairs.
        {"", R"({"property":[{"name":"owner","value":"X"}]})", {}, theOwner, "", "Properties"},
        {"", R"({"owner":"X"})", {}, theOwner, "", "PROPERTIES"},
        {"", R"({"owner":"X"})", {}, theOwner, "", "x:properties"},
        {"", R"([{"Name":"owner","Value":"X"}])", {}, theOwner, "", "Properties"},
        {"dnsZones/1", R"({"item":[{"name":"owner","value":"X"}]})", {}, theOwner, "", "Properties"},
        {"", R"({"owner":["X"]})", {}, {}, "owner", "x:properties"},
        {"dnsZones/1", R"({"owner":{"a":"X"}})", {}, {}, "owner", "PROPERTIES"},
        // A property named twice.
        {"", R"({"property":[{"name":"owner","value":"X"}],"owner":"Y"})", {}, {}, "owner", "properties", kTwice},
        {"", R"([{"name":"owner","value":"X"},{"name":"OWNER","value":"Y"}])", {}, {}, "OWNER", "Properties", kTwice},
        {"dnsZones/1",
         R"({"property":[{"name":"owner","value":"X"}],"item":[{"name":"Owner","value":"Y"}]})",
         {},
         {},
         "Owner",
         "properties",
         kTwice},
        // A list given as a text, a number or a query value.
        {"", R"("X")", {}, {}, "properties", "properties", kListText},
        {"", "5", {}, {}, "Properties", "Properties", kListText},
        {"dnsZones/1", "", {{"properties", "X"}}, {}, "properties", "properties", kListText},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.restPath + " " + theCase.list);
        Query theCaseQuery = theQuery;
        theCaseQuery.insert(theCase.query.begin(), theCase.query.end());
        const std::size_t theRelayed = count("XMLCommand");
        const bool theREST = !theCase.restPath.empty();
        const std::string theList = theCase.list.empty() ? "" : "\"" + theCase.listName + "\":" + theCase.list;
        const std::string theBody =
            theREST
                ? (theList.empty() ? "" : "{" + theList + "}")
                : jsonRPC("SetProperties", R"("ref":"{#4-#1}")" + std::string(theList.empty() ? "" : ",") + theList);
        const Answer theAnswer = call(theBody, theCaseQuery, theCase.restPath, theREST ? httpPut : httpPost);
        if (!theCase.sent.empty()) {
            EXPECT_EQ(theAnswer.status, theREST ? 204 : 200) << theAnswer.body;
            ASSERT_EQ(count("XMLCommand"), theRelayed + 1);
            TiXmlDocument theSent;
            lastCommand("XMLCommand", theSent);
            EXPECT_EQ(sentProperties(theSent), theCase.sent);
            continue;
        }
        EXPECT_EQ(theAnswer.status, 400);
        const std::string theMessage = oxStringUtils::replace(
            oxStringUtils::replaceParameter(theCase.refusal, 'n', theCase.refused), "\"", "\\\"", true);
        EXPECT_EQ(theAnswer.body, theREST ? "{\"error\":{\"code\":293,\"message\":\"" + theMessage + "\"}}"
                                          : jsonError(293, theMessage, "1"));
        EXPECT_EQ(count("XMLCommand"), theRelayed);
    }
}

// A property whose value is null reaches the central server as null, as the schema's pair
// form carries it (a value element marked null, without a text), whatever form the list
// came in; an empty text stays an empty text.
TEST_F(xmlDispatch, aNullPropertyIsNullInEveryForm) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const Query theQuery = {{"session", theSession}};
    const std::string theNull = bytes("\x04value\0\x06type\0null\0\x05");
    struct Case {
        std::string restPath;  // empty: JSON-RPC
        std::string list;
        bool null;
    };
    const Case theCases[] = {
        {"", R"([{"name":"owner","value":null}])", true},
        {"", R"({"property":[{"name":"owner","value":null}]})", true},
        {"", R"({"owner":null})", true},
        {"dnsZones/1", R"([{"name":"owner","value":null}])", true},
        {"dnsZones/1", R"({"owner":null})", true},
        {"dnsZones/1", R"({"site":"oslo","owner":null})", true},
        {"", R"({"owner":""})", false},
        {"dnsZones/1", R"({"owner":""})", false},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.restPath + " " + theCase.list);
        const bool theREST = !theCase.restPath.empty();
        const std::string theBody = theREST
                                        ? "{\"properties\":" + theCase.list + "}"
                                        : jsonRPC("SetProperties", R"("ref":"{#4-#1}","properties":)" + theCase.list);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theBody, theQuery, theCase.restPath, theREST ? httpPut : httpPost);
        EXPECT_EQ(theAnswer.status, theREST ? 204 : 200) << theAnswer.body;
        ASSERT_EQ(count("XMLCommand"), theRelayed + 1);
        const std::string theStream = itsStandin.lastBody("XMLCommand");
        EXPECT_EQ(theStream.find(theNull) != std::string::npos, theCase.null)
            << oxXMLUtil::escapeJSON(theStream.c_str());
        TiXmlDocument theSent;
        lastCommand("XMLCommand", theSent);
        const TiXmlElement* theList = readAs(theSent.RootElement(), "properties");
        const TiXmlElement* theOwner = nullptr;
        for (const TiXmlElement* thePair = theList ? theList->FirstChildElement() : nullptr; thePair;
             thePair = thePair->NextSiblingElement()) {
            if (oxXMLUtil::getText(readAs(thePair, "name"), "") == "owner") theOwner = readAs(thePair, "value");
        }
        ASSERT_NE(theOwner, nullptr);
        EXPECT_EQ(oxXMLUtil::getText(theOwner, ""), "");
        EXPECT_EQ(theOwner->Attribute("type") != nullptr && std::string(theOwner->Attribute("type")) == "null",
                  theCase.null);
    }
}

// A parameter is read, reshaped and checked under every spelling that the central server
// reads as its name, at any depth: REST paths become references, array items take the
// schema's item name, and a member given twice inside it is refused.
TEST_F(xmlDispatch, aParameterIsReshapedAndCheckedUnderEverySpellingOfItsName) {
    const std::string theSession = loginDemo();
    const Query theQuery = {{"session", theSession}};
    struct Case {
        std::string restPath;
        int method;
        std::string body;
        std::string path;  // in the relayed command
        std::string sent;  // the text there; empty: refused with 293
    };
    const Case theCases[] = {
        {"dnsZones", httpPost, R"({"DnsZone":{"name":"a.","DnsViewRef":"dnsViews/3"}})", "DnsZone/DnsViewRef",
         "{#5-#3}"},
        {"dnsZones", httpPost, R"({"dnsZone":{"name":"a.","x:dnsViewRef":"dnsViews/3"}})", "dnsZone/x:dnsViewRef",
         "{#5-#3}"},
        {"", httpPost, jsonRPC("SetObjectAccess", R"("ObjRefs":["{#4-#1}","{#4-#2}"])"), "ObjRefs/ref", "{#4-#1}"},
        {"dnsZones", httpPost, "<AddDNSZone><DnsZone><name>a.</name><NAME>b.</NAME></DnsZone></AddDNSZone>", "", ""},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.body);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, theQuery, theCase.restPath, theCase.method);
        if (theCase.sent.empty()) {
            EXPECT_EQ(theAnswer.status, 400);
            EXPECT_EQ(theAnswer.body,
                      "<soap:Body><error><code>293</code><message>The request gives &quot;DnsZone:NAME"
                      "&quot; more than once.</message></error></soap:Body>");
            EXPECT_EQ(count("XMLCommand"), theRelayed);
            continue;
        }
        EXPECT_LT(theAnswer.status, 300) << theAnswer.body;
        ASSERT_EQ(count("XMLCommand"), theRelayed + 1);
        TiXmlDocument theSent;
        lastCommand("XMLCommand", theSent);
        EXPECT_EQ(oxXMLUtil::getTextAtPath(theSent.RootElement(), theCase.path, "<missing>"), theCase.sent)
            << oxXMLUtil::print(theSent.RootElement(), false, true, false);
    }
}

// Everything in a SOAP body goes to the central server: after multi-references have been
// resolved and removed, it holds the one command and nothing else. The command is the first
// Body's first element, where admission read its session, whatever ids it or the Body carry.
TEST_F(xmlDispatch, aSOAPBodyCarriesOneCommand) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theSOAPSession = "<session>" + theSession + "</session>";
    const auto remove = [&](const std::string& inRef) {
        return "<RemoveObject>" + theSOAPSession + "<ref>" + inRef + "</ref></RemoveObject>";
    };
    const std::string theZones = "<GetDNSZones>" + theSOAPSession + "</GetDNSZones>";
    const auto withId = [](const std::string& inElement, const std::string& inId = "c") {
        return inElement.substr(0, inElement.find('>')) + " id=\"" + inId + "\"" +
               inElement.substr(inElement.find('>'));
    };
    const auto beside = [](const std::string& inCommand) {
        return "A request carries one command: the SOAP body holds more than \"" + inCommand + "\".";
    };
    struct Case {
        std::string body;
        std::string code;     // of the fault; empty when the command goes on
        std::string message;  // of the fault, when it is known
    };
    const Case theCases[] = {
        {soapBody(remove("dnsZones/1") + remove("dnsZones/2")), "5001", beside("RemoveObject")},
        {soapBody(theZones + remove("dnsZones/2")), "5001", beside("GetDNSZones")},
        {soapBody(theZones + "<session>forged-session</session>"), "5001", beside("GetDNSZones")},
        {soapBody(theZones + "text"), "5001", beside("GetDNSZones")},
        // A second root is no XML.
        {soapBody(remove("dnsZones/1")) + soapBody(remove("dnsZones/2")), "6009",
         "junk after document element at line 1, column " + std::to_string(soapBody(remove("dnsZones/1")).size() + 1) +
             "."},
        {soapBody(withId(remove("dnsZones/1")) + theZones), "5001", beside("RemoveObject")},
        {soapBody(withId(remove("dnsZones/1")) + withId(remove("dnsZones/2"), "d") + theZones), "5001",
         beside("RemoveObject")},
        {soapBody(withId(remove("dnsZones/1"))), "", ""},
        // A second Body, which one reader may read and another not.
        {"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body id=\"c\">" +
             remove("dnsZones/1") + "</soap:Body><soap:Body>" + theZones + "</soap:Body></soap:Envelope>",
         "293", "The request's envelope holds more than one Body."},
        // A comment and a resolved multi-reference leave the command alone.
        {soapBody("<!-- x --><RemoveObject>" + theSOAPSession +
                  "<ref href=\"#a\"/></RemoveObject>"
                  "<multiRef id=\"a\">dnsZones/1</multiRef><!-- y -->"),
         "", ""},
        // A processing instruction is refused.
        {soapBody("<RemoveObject>" + theSOAPSession + "<ref>dnsZones/1</ref></RemoveObject><?pi?>"), "293",
         "The request holds the markup \"<?pi?>\": a request's XML holds no document type and no processing "
         "instruction."},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.body);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, {{"ref", "dnsZones/1"}});
        EXPECT_EQ(theAnswer.status, 200);
        if (theCase.code.empty()) {
            ASSERT_EQ(count("XMLCommand"), theRelayed + 1) << theAnswer.body;
            TiXmlDocument theSent;
            lastCommand("XMLCommand", theSent);
            EXPECT_EQ(theSent.RootElement()->ValueStr(), "RemoveObject");
            EXPECT_EQ(theSent.RootElement()->NextSiblingElement(), nullptr);
            EXPECT_EQ(oxXMLUtil::getTextAtPath(theSent.RootElement(), "ref", ""), "dnsZones/1");
            continue;
        }
        const SOAPAnswer theFault(theAnswer.body);
        EXPECT_EQ(theFault.text("detail/oxfaultdetails/errorcode"), theCase.code) << theAnswer.body;
        EXPECT_EQ(theFault.text("detail/oxfaultdetails/message"), theCase.message);
        EXPECT_EQ(count("XMLCommand"), theRelayed);
    }
}

// A SOAP reference (href="#id") stands for its target's content and holds none of its own:
// one with a text or an element of its own is refused, whether its target is found or not,
// before its session is read; a reference that holds nothing (white space, a comment) is
// resolved as encoding clients write it, and so are references inside the targets, each
// once.
TEST_F(xmlDispatch, aReferenceHoldsNothingOfItsOwn) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theSOAPSession = "<session>" + theSession + "</session>";
    const std::string theHalf = theSession.substr(0, theSession.size() / 2);
    const std::string theRest = theSession.substr(theSession.size() / 2);
    const auto refused = [](const std::string& inName) {
        return "The request's \"" + inName + "\" refers to another element and holds a value of its own.";
    };
    // RemoveObject with its session, the given children and, beside it, the given targets.
    const auto remove = [&](const std::string& inChildren, const std::string& inTargets) {
        return soapBody("<RemoveObject>" + theSOAPSession + inChildren + "</RemoveObject>" + inTargets);
    };
    const std::string theZone = "<multiRef id=\"a\">dnsZones/1</multiRef>";
    struct Case {
        std::string body;
        std::string message;  // of the 293 fault; empty when the command goes on
    };
    const Case theCases[] = {
        // Its text and the copy would make another value than either.
        {remove("<ref href=\"#a\">dnsZones/1</ref>", "<multiRef id=\"a\">2</multiRef>"), refused("ref")},
        {remove("<ref href=\"#a\"><x>dnsZones/2</x></ref>", theZone), refused("ref")},
        {remove("<ref href=\"#a\"><![CDATA[dnsZones/1]]></ref>", ""), refused("ref")},
        {remove("<ref href=\"#none\">dnsZones/1</ref>", ""), refused("ref")},
        // SOAP 1.2 knows no "href": refused as such.
        {soap12Body("<RemoveObject>" + theSOAPSession + "<ref href=\"#a\">dnsZones/1</ref></RemoveObject>" + theZone),
         "The request's \"ref\" refers to \"#a\" with \"href\", which is no reference in SOAP 1.2: give the value in "
         "its place."},
        // A session of two halves is no session's: refused before it is read.
        {soapBody("<RemoveObject><session href=\"#s\">" + theHalf +
                  "</session><ref>dnsZones/1</ref>"
                  "</RemoveObject><s id=\"s\">" +
                  theRest + "</s>"),
         refused("session")},
        {soapBody("<ns:RemoveObject xmlns:ns=\"" + kService + "\"><ns:session href=\"#s\">" + theSession +
                  "</ns:session><ns:ref>dnsZones/1</ns:ref></ns:RemoveObject><s id=\"s\">XX</s>"),
         refused("ns:session")},
        // A target that is a reference too holds nothing of its own either.
        {remove("<ref href=\"#a\"/>",
                "<multiRef id=\"a\" href=\"#b\">dnsZones/</multiRef><multiRef id=\"b\">1</multiRef>"),
         refused("multiRef")},
        // References that hold nothing, as encoding clients write them.
        {remove("<ref href=\"#a\"/>", theZone), ""},
        {remove("<ref href=\"#a\">\n  </ref>", theZone), ""},
        {remove("<ref href=\"#a\"><!-- shared --></ref>", theZone), ""},
        {soapBody("<RemoveObject><session href=\"#s\"/><ref>dnsZones/1</ref></RemoveObject><s id=\"s\">" + theSession +
                  "</s>"),
         ""},
        // Pairs shared by reference, as an encoding client writes a list, in either order.
        {soapBody("<SetProperties>" + theSOAPSession +
                  "<ref>dnsZones/1</ref><properties href=\"#list\"/>"
                  "</SetProperties><multiRef id=\"owner\"><name>owner</name><value>a</value></multiRef>"
                  "<multiRef id=\"list\"><item href=\"#owner\"/></multiRef>"),
         ""},
        {soapBody("<SetProperties>" + theSOAPSession +
                  "<ref>dnsZones/1</ref><properties href=\"#list\"/>"
                  "</SetProperties><multiRef id=\"list\"><item href=\"#owner\"/></multiRef>"
                  "<multiRef id=\"owner\"><name>owner</name><value>a</value></multiRef>"),
         ""},
        // A target whose own reference was resolved before a later reference copies it: the
        // copy carries that resolution once, not twice.
        {remove("<ref>dnsZones/1</ref><x id=\"x\"><y href=\"#t\"/></x><saveComment href=\"#x\"/>", "<t id=\"t\">c</t>"),
         ""},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.body);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, {{"ref", "dnsZones/1"}});
        EXPECT_EQ(theAnswer.status, 200);
        if (theCase.message.empty()) {
            EXPECT_EQ(theAnswer.body.find("Fault"), std::string::npos) << theAnswer.body;
            ASSERT_EQ(count("XMLCommand"), theRelayed + 1) << theAnswer.body;
            TiXmlDocument theSent;
            lastCommand("XMLCommand", theSent);
            EXPECT_EQ(oxXMLUtil::getTextAtPath(theSent.RootElement(), "ref", ""), "dnsZones/1");
            if (const TiXmlElement* theList = readAs(theSent.RootElement(), "properties")) {
                // As the client named its pairs: SOAP is relayed as sent.
                const TiXmlElement* thePair = theList->FirstChildElement();
                ASSERT_NE(thePair, nullptr);
                EXPECT_EQ(thePair->NextSiblingElement(), nullptr);
                EXPECT_EQ(oxXMLUtil::getText(readAs(thePair, "name"), ""), "owner");
                EXPECT_EQ(oxXMLUtil::getText(readAs(thePair, "value"), ""), "a");
            }
            if (readAs(theSent.RootElement(), "saveComment")) {
                EXPECT_EQ(oxXMLUtil::getTextAtPath(theSent.RootElement(), "saveComment/y", ""), "c");
            }
            continue;
        }
        const bool theSoap12 = theCase.body.rfind("<env:", 0) == 0;
        expectSOAPRefusal(theAnswer.body, theSoap12 ? "env" : "soap", theSoap12, theCase.message);
        EXPECT_EQ(count("XMLCommand"), theRelayed);
    }
}

// The relayed command is the one a standard SOAP server reads: the Body's first element. A
// GetDNSZones that carries an id, followed by a RemoveObject, with a reference in the Header
// or in the RemoveObject naming the GetDNSZones (marked as a root or not): the reference is
// refused (293) and nothing is relayed, never the RemoveObject, in SOAP 1.1 (SOAP 1.2 refuses
// every "href"). A first element that the encoding marks as no root is refused: some readers
// pass over it to the next element, others take it for the command.
TEST_F(xmlDispatch, theRelayedCommandIsTheOneASOAPServerReads) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theSOAPSession = "<session>" + theSession + "</session>";
    const std::string theZones = "<GetDNSZones id=\"a\">" + theSOAPSession + "</GetDNSZones>";
    const std::string theRooted = "<GetDNSZones id=\"a\" enc:root=\"1\">" + theSOAPSession + "</GetDNSZones>";
    const auto remove = [&](const std::string& inMore) {
        return "<RemoveObject>" + theSOAPSession + "<ref>dnsZones/1</ref>" + inMore + "</RemoveObject>";
    };
    const std::string theNamesTheCommand =
        "The request's \"$n\" refers to \"$r\", which names the command or an element that holds it.";
    const std::string theNoReference12 =
        "The request's \"$n\" refers to \"$r\" with \"href\", which is no reference in SOAP 1.2: give the value in "
        "its place.";
    const std::string theNotRoot =
        "The request's \"$n\" is marked as no root of the call (\"$r\"): the SOAP Body's first element is the "
        "command and must not be marked as no root.";
    struct Case {
        const char* what;
        std::string header;
        std::string body;
        const std::string* refusal;  // its text; null: relayed
        std::string element;         // that the refusal names
        std::string value;           // that it names beside it
        const char* relayed;
    };
    const Case theCases[] = {
        {"a reference in the Header", "<x href=\"#a\"/>", theZones + remove(""), &theNamesTheCommand, "x", "#a",
         nullptr},
        {"a reference inside the second element", "", theZones + remove("<saveComment href=\"#a\"/>"),
         &theNamesTheCommand, "saveComment", "#a", nullptr},
        {"a reference in the Header to a command marked as a root", "<x href=\"#a\"/>", theRooted + remove(""),
         &theNamesTheCommand, "x", "#a", nullptr},
        {"a target marked as no root before the command", "",
         "<m id=\"a\" enc:root=\"0\">c</m>" + remove("<saveComment href=\"#a\"/>"), &theNotRoot, "m", "0", nullptr},
        {"a first element marked as no root, by either encoding", "",
         "<GetDNSZones e12:root=\"false\">" + theSOAPSession + "</GetDNSZones>" + remove(""), &theNotRoot,
         "GetDNSZones", "false", nullptr},
        {"the first element, without references", "", theZones, nullptr, "", "", "GetDNSZones"},
    };
    const struct {
        std::string envelope;
        std::string prefix;
    } theVersions[] = {
        {"http://schemas.xmlsoap.org/soap/envelope/", "soap"},
        {kSOAP12, "env"},
    };
    for (const auto& theVersion : theVersions) {
        for (const Case& theCase : theCases) {
            SCOPED_TRACE(theVersion.prefix + ": " + theCase.what);
            const std::string& thePrefix = theVersion.prefix;
            const std::string theBody = "<" + thePrefix + ":Envelope xmlns:" + thePrefix + "=\"" + theVersion.envelope +
                                        "\" xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:e12=\"" +
                                        "http://www.w3.org/2003/05/soap-encoding\"><" + thePrefix + ":Header>" +
                                        theCase.header + "</" + thePrefix + ":Header><" + thePrefix + ":Body>" +
                                        theCase.body + "</" + thePrefix + ":Body></" + thePrefix + ":Envelope>";
            const std::size_t theRelayed = count("XMLCommand");
            const Answer theAnswer = call(theBody, {});
            EXPECT_EQ(theAnswer.status, 200);
            if (theCase.relayed) {
                EXPECT_EQ(theAnswer.body.find("Fault"), std::string::npos) << theAnswer.body;
                ASSERT_EQ(count("XMLCommand"), theRelayed + 1);
                TiXmlDocument theSent;
                lastCommand("XMLCommand", theSent);
                EXPECT_EQ(theSent.RootElement()->ValueStr(), theCase.relayed);
                continue;
            }
            // SOAP 1.2 refuses a reference as no reference of its own.
            const bool theSOAP12 = thePrefix == "env";
            const std::string& theText =
                theSOAP12 && theCase.refusal == &theNamesTheCommand ? theNoReference12 : *theCase.refusal;
            oxErrorMessage theExpected(293, theText.c_str());
            theExpected.addParam('n', theCase.element);
            theExpected.addParam('r', theCase.value);
            expectSOAPRefusal(theAnswer.body, thePrefix, theSOAP12, theExpected.getText());
            EXPECT_EQ(count("XMLCommand"), theRelayed);
        }
    }
}

// What PHP's SoapClient sends in rpc/encoded style, written by hand from its bytes: a
// property list, and one object given twice, which PHP writes once with an id and then as a
// reference to it (SOAP 1.1: "id" and "href"; SOAP 1.2: the encoding's "id" and "ref"). The
// list goes on as sent; the object given twice is two pairs of one property once resolved
// (SOAP 1.1), or a reference the daemon does not resolve (SOAP 1.2): each refused naming
// what it is.
TEST_F(xmlDispatch, phpsRpcEncodedBodiesAreReadAsItWritesThem) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theDeclarations =
        " xmlns:ns1=\"" + kService +
        "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    const auto soap11 = [&](const std::string& inItems) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
               "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"" +
               theDeclarations +
               " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
               "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>"
               "<ns1:SetProperties><session xsi:type=\"xsd:string\">" +
               theSession +
               "</session><ref xsi:type=\"xsd:string\">{#4-#1}</ref><properties SOAP-ENC:arrayType=\"ns1:Property[2]\" "
               "xsi:type=\"ns1:ArrayOfProperty\">" +
               inItems + "</properties></ns1:SetProperties></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
    };
    const auto soap12 = [&](const std::string& inItems) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<env:Envelope xmlns:env=\"" + kSOAP12 + "\"" +
               theDeclarations +
               " xmlns:enc=\"http://www.w3.org/2003/05/soap-encoding\"><env:Body><ns1:SetProperties "
               "env:encodingStyle=\"http://www.w3.org/2003/05/soap-encoding\"><session xsi:type=\"xsd:string\">" +
               theSession +
               "</session><ref xsi:type=\"xsd:string\">{#4-#1}</ref><properties enc:itemType=\"ns1:Property\" "
               "enc:arraySize=\"2\" xsi:type=\"ns1:ArrayOfProperty\">" +
               inItems + "</properties></ns1:SetProperties></env:Body></env:Envelope>\n";
    };
    const auto item = [](const std::string& inMarks, const std::string& inName, const std::string& inValue) {
        return "<item" + inMarks + " xsi:type=\"ns1:Property\"><name xsi:type=\"xsd:string\">" + inName +
               "</name><value xsi:type=\"xsd:string\">" + inValue + "</value></item>";
    };
    const std::string theTwo = item("", "owner", "a") + item("", "site", "b");
    struct Case {
        std::string body;
        std::string message;  // of the 293 fault; empty when the list goes on
    };
    const Case theCases[] = {
        {soap11(theTwo), ""},
        {soap12(theTwo), ""},
        {soap11(item(" id=\"ref1\"", "owner", "a") + "<item href=\"#ref1\"/>"),
         "The request gives \"owner\" more than once."},
        {soap12(item(" enc:id=\"ref1\"", "owner", "a") + "<item enc:ref=\"#ref1\"/>"),
         "The request's \"item\" refers to \"#ref1\" with a \"ref\" (the SOAP 1.2 encoding's reference), which is not "
         "resolved: give the value in its place."},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.body);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, {});
        EXPECT_EQ(theAnswer.status, 200);
        if (theCase.message.empty()) {
            EXPECT_EQ(theAnswer.body.find("Fault"), std::string::npos) << theAnswer.body;
            ASSERT_EQ(count("XMLCommand"), theRelayed + 1);
            TiXmlDocument theSent;
            lastCommand("XMLCommand", theSent);
            // As PHP named its pairs: SOAP is relayed as sent.
            std::vector<std::string> thePairs;
            const TiXmlElement* theList = readAs(theSent.RootElement(), "properties");
            for (const TiXmlElement* thePair = theList ? theList->FirstChildElement() : nullptr; thePair;
                 thePair = thePair->NextSiblingElement()) {
                thePairs.push_back(thePair->ValueStr() + " " + oxXMLUtil::getText(readAs(thePair, "name"), "") + "=" +
                                   oxXMLUtil::getText(readAs(thePair, "value"), ""));
            }
            EXPECT_EQ(thePairs, (std::vector<std::string>{"item owner=a", "item site=b"}));
            continue;
        }
        const bool theSoap12 = theCase.body.find("<env:Envelope") != std::string::npos;
        expectSOAPRefusal(theAnswer.body, theSoap12 ? "env" : "SOAP-ENV", theSoap12, theCase.message);
        EXPECT_EQ(count("XMLCommand"), theRelayed);
    }
}

// The central server's texts hold one byte per character, U+0001 to U+00FF: a request
// whose text holds another character is refused naming the field, and nothing goes on;
// every character it can take arrives as that one byte, however the client wrote it.
TEST_F(xmlDispatch, aTextTheCentralServerCannotTakeIsRefusedNamingItsField) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theNamed = "\"session\":\"" + theSession + "\",";
    const std::string theSOAPSession = "<session>" + theSession + "</session>";
    const std::string kNotCarried =
        "holds a character that the central server cannot take (U+0000 or one above U+00FF).";
    const std::string kNotUTF8 = "holds bytes that are no UTF-8 character.";
    struct Case {
        std::string body;
        Query query;
        std::string field;  // named by the refusal; empty when the command goes on
        std::string why;    // the refusal's reason, or the bytes that the command carries
        // Instead: no XML, refused by its reader before anything is read (its error code;
        // why is the start of its text).
        const char* parseError = nullptr;
    };
    const Case theCases[] = {
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-\u20acuro.}")"), {}, "ref", kNotCarried},
        {jsonRPC("RemoveObject", theNamed + "\"ref\":\"{#4-\xE2\x82\xACuro.}\""), {}, "ref", kNotCarried},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-\ud83d\ude00.}")"), {}, "ref", kNotCarried},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-\ud83d.}")"), {}, "ref", kNotUTF8},
        {jsonRPC("RemoveObject", theNamed + "\"ref\":\"{#4-caf\xE9.}\""), {}, "ref", kNotUTF8},
        {jsonRPC("SetProperties",
                 theNamed + "\"ref\":\"{#4-#1}\",\"properties\":{\"comment\":\"Dvo\xC5\x99\xC3\xA1k\"}"),
         {},
         "properties:comment",
         kNotCarried},
        {jsonRPC("RemoveObject", theNamed + R"("ref":{"@x":"\u0141","#text":"{#4-#1}"})"), {}, "ref@x", kNotCarried},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}")"), {{"comment", "\xC5\x81"}}, "comment", kNotCarried},
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-#1}")"),
         {{"comment", std::string("a\0b", 3)}},
         "comment",
         kNotCarried},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-\xE2\x82\xACuro.}</ref>"), {}, "ref", kNotCarried},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-&#x20AC;uro.}</ref>"), {}, "ref", kNotCarried},
        // U+0000 and bytes that are no UTF-8 are no XML; nor is a euro sign in a name to
        // XML 1.0's fourth edition.
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-&#0;uro.}</ref>"),
         {},
         "",
         "reference to invalid character",
         "6014"},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-\xE2\x82}</ref>"), {}, "", "not well-formed", "6004"},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-\xC3</ref>"), {}, "", "not well-formed", "6004"},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-#1}</ref><x><r\xE2\x82\xAC>1</r\xE2\x82\xAC></x>"),
         {},
         "",
         "not well-formed",
         "6004"},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-#1}</ref><x><r\xC5\x81>1</r\xC5\x81></x>"),
         {},
         "x:r?",
         kNotCarried},
        {soap("RemoveObject", theSOAPSession + "<ref a=\"&#x141;\">{#4-#1}</ref>"), {}, "ref@a", kNotCarried},
        // What the central server can take arrives as one byte a character.
        {jsonRPC("RemoveObject", theNamed + R"("ref":"{#4-caf\u00e9.}")"), {}, "", "{#4-caf\xE9.}"},
        {jsonRPC("RemoveObject", theNamed + "\"ref\":\"{#4-caf\xC3\xA9.}\""), {}, "", "{#4-caf\xE9.}"},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-caf&#233;.}</ref>"), {}, "", "{#4-caf\xE9.}"},
        {soap("RemoveObject", theSOAPSession + "<ref>{#4-caf\xC3\xA9.}</ref><x y=\"\xC3\xBF\"/>"),
         {},
         "",
         "{#4-caf\xE9.}"},
        // A query names no character set: UTF-8 when it is UTF-8, else one byte a character.
        {jsonRPC("RemoveObject", theNamed + "\"x\":1"), {{"ref", "{#4-caf\xC3\xA9.}"}}, "", "{#4-caf\xE9.}"},
        {jsonRPC("RemoveObject", theNamed + "\"x\":1"), {{"ref", "{#4-caf\xE9.}"}}, "", "{#4-caf\xE9.}"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.body);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body, theCase.query);
        if (theCase.parseError) {
            const SOAPAnswer theFault(theAnswer.body);
            EXPECT_EQ(theFault.text("detail/oxfaultdetails/errorcode"), theCase.parseError) << theAnswer.body;
            EXPECT_EQ(theFault.text("detail/oxfaultdetails/message").rfind(theCase.why, 0), 0u) << theAnswer.body;
            EXPECT_EQ(count("XMLCommand"), theRelayed);
            continue;
        }
        if (theCase.field.empty()) {
            EXPECT_EQ(theAnswer.status, 200) << theAnswer.body;
            ASSERT_EQ(count("XMLCommand"), theRelayed + 1);
            EXPECT_NE(itsStandin.lastBody("XMLCommand").find(theCase.why + '\0'), std::string::npos);
            continue;
        }
        const std::string theMessage = "The request's \"" + theCase.field + "\" " + theCase.why;
        if (theCase.body.front() == '<') {
            EXPECT_EQ(theAnswer.status, 200);
            const SOAPAnswer theFault(theAnswer.body);
            EXPECT_EQ(theFault.text("detail/oxfaultdetails/errorcode"), "293") << theAnswer.body;
            EXPECT_EQ(theFault.text("detail/oxfaultdetails/message"), theMessage);
        } else {
            EXPECT_EQ(theAnswer.status, 400);
            EXPECT_EQ(theAnswer.body, jsonError(293, std::regex_replace(theMessage, std::regex("\""), "\\\""), "1"));
        }
        EXPECT_EQ(count("XMLCommand"), theRelayed);
    }
    // The id goes back as it came: one the central server could not take is none.
    const Answer theId = call(R"({"jsonrpc":"2.0","method":"RemoveObject","params":{"ref":"{#4-#1}"},"id":"\u20ac"})");
    EXPECT_EQ(theId.body, jsonError(293, "The request's \\\"id\\\" " + kNotCarried, "null"));
}

// A login whose name or password the central server cannot take never reaches it: it is
// refused in its form, and it is no failed login of its address.
TEST_F(xmlDispatch, aLoginTheCentralServerCannotTakeIsNoFailedLogin) {
    const std::string kNotCarried =
        "holds a character that the central server cannot take (U+0000 or one above U+00FF).";
    for (int i = 0; i < 12; ++i) {
        const Answer theJSON = call(jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"d\\u20acmo\""));
        EXPECT_EQ(theJSON.status, 400);
        EXPECT_EQ(theJSON.body, jsonError(293, "The request's \\\"password\\\" " + kNotCarried, "1"));
        const Answer theSOAP = call(soap("Login", "<loginName>d\xC4\x9Bmo</loginName><password>demo</password>"));
        EXPECT_EQ(SOAPAnswer(theSOAP.body).text("detail/oxfaultdetails/message"),
                  "The request's \"loginName\" " + kNotCarried);
        xmlConnection theBasic;
        theBasic.clientAddress = itsRecord.clientAddress;
        theBasic.credentialsNotCarried = true;
        const Answer theREST = callWith(theBasic, "", {}, "dnsZones", httpGet);
        EXPECT_EQ(theREST.status, 400);
        EXPECT_EQ(theREST.body,
                  "{\"error\":{\"code\":293,\"message\":\"The request's \\\"Authorization\\\" " + kNotCarried + "\"}}");
        const Answer theQuery =
            call(jsonRPC("GetDNSZones", ""), {{"loginName", "demo"}, {"password", "d\xE2\x82\xACmo"}});
        EXPECT_EQ(theQuery.status, 400);
    }
    EXPECT_EQ(count("Login"), 0u);
    EXPECT_EQ(call(jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"demo\"")).status, 200);
}

TEST_F(xmlDispatch, sessionLogoutAndHello) {
    const std::string theSession = loginDemo();
    const std::string theNamed = "\"session\":\"" + theSession + "\"";
    EXPECT_EQ(call(jsonRPC("session", theNamed)).body,
              "{\"jsonrpc\":\"2.0\",\"result\":{\"session\":\"" + theSession + "\"},\"id\":1}");
    EXPECT_EQ(call(jsonRPC("hello", theNamed)).body, "{\"jsonrpc\":\"2.0\",\"result\":null,\"id\":1}");

    // Logout removes the session even when another record named it.
    xmlConnection theOther;
    const Answer theLogout = callWith(theOther, jsonRPC("logout", theNamed));
    EXPECT_EQ(theLogout.status, 200);
    EXPECT_EQ(theLogout.body, "{\"jsonrpc\":\"2.0\",\"result\":\"\",\"id\":1}");
    EXPECT_FALSE(itsManager.isValidSession(theSession));
    EXPECT_TRUE(theOther.sessionId.empty());

    // The record still names it: the session command empties it, other commands fail.
    EXPECT_EQ(call(jsonRPC("session", "")).body, "{\"jsonrpc\":\"2.0\",\"result\":{\"session\":\"\"},\"id\":1}");
    EXPECT_TRUE(itsRecord.sessionId.empty());
    EXPECT_EQ(call(jsonRPC("session", theNamed)).body, "{\"jsonrpc\":\"2.0\",\"result\":{\"session\":\"\"},\"id\":1}");
    EXPECT_EQ(call(jsonRPC("hello", theNamed)).body, jsonError(5003, "Invalid or expired session specified.", "1"));
}

// --- SOAP ------------------------------------------------------------------------------

// The bodies and heads of the SOAP stacks users have, as each writes them, and the forms a
// SOAP stack reads otherwise or refuses, with what SOAP 1.1, SOAP 1.2 and XML Namespaces make
// of them: the Envelope and Body by namespace whatever their prefix (suds' second prefix for
// the Body, Go's default namespace), the answer under the request's Envelope prefix ("soap"
// for none) in its version, an id or a reference whatever its prefix, a reference to a nil
// target relayed as the nil it stands for, and the action by its last segment alone.
TEST_F(xmlDispatch, theBodiesOfSOAPStacksAreReadAsTheyReadThem) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string kSOAP11 = "http://schemas.xmlsoap.org/soap/envelope/";
    const std::string kInstance =
        " xmlns:xsi=\"" + kSchemaInstance + "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
    const std::string theDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // suds, document/literal: the Envelope as SOAP-ENV, the Body as ns1, both SOAP 1.1's.
    const std::string theSuds =
        theDeclaration + "<SOAP-ENV:Envelope xmlns:ns0=\"" + kService + "\" xmlns:ns1=\"" + kSOAP11 +
        "\" xmlns:xsi=\"" + kSchemaInstance + "\" xmlns:SOAP-ENV=\"" + kSOAP11 +
        "\"><SOAP-ENV:Header/><ns1:Body><ns0:GetDNSZone><ns0:session>" + theSession +
        "</ns0:session><ns0:dnsZoneRef>{#4-#1}</ns0:dnsZoneRef></ns0:GetDNSZone></ns1:Body></SOAP-ENV:Envelope>";
    // Go's encoding/xml behind xml.Header: each namespace as the default one where it is used.
    const std::string theGo = theDeclaration + "\n<Envelope xmlns=\"" + kSOAP11 + "\"><Body xmlns=\"" + kSOAP11 +
                              "\"><GetDNSZone xmlns=\"" + kService + "\"><session>" + theSession +
                              "</session><dnsZoneRef>{#4-#1}</dnsZoneRef></GetDNSZone></Body></Envelope>";
    // PHP's SoapClient without a service description, rpc/encoded, its "uri" as the command's
    // namespace and the action's words.
    const auto php11 = [&](const std::string& inUri, const std::string& inCommand) {
        return theDeclaration + "\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + kSOAP11 + "\" xmlns:ns1=\"" + inUri + "\"" +
               kInstance +
               " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
               "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>" +
               inCommand + "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
    };
    const auto php12 = [&](const std::string& inUri, const std::string& inCommand) {
        return theDeclaration + "\n<env:Envelope xmlns:env=\"" + kSOAP12 + "\" xmlns:ns1=\"" + inUri + "\"" +
               kInstance + " xmlns:enc=\"http://www.w3.org/2003/05/soap-encoding\"><env:Body>" + inCommand +
               "</env:Body></env:Envelope>\n";
    };
    const std::string theTyped = "<session xsi:type=\"xsd:string\">" + theSession + "</session>";
    const std::string thePHPZone =
        "<ns1:GetDNSZone>" + theTyped + "<dnsZoneRef xsi:type=\"xsd:string\">{#4-#1}</dnsZoneRef></ns1:GetDNSZone>";
    const std::string thePHPZone12 = "<ns1:GetDNSZone env:encodingStyle=\"http://www.w3.org/2003/05/soap-encoding\">" +
                                     theTyped +
                                     "<dnsZoneRef xsi:type=\"xsd:string\">{#4-#1}</dnsZoneRef></ns1:GetDNSZone>";
    const auto addZone = [&](const std::string& inComment, const std::string& inAfter) {
        return "<ns1:AddDNSZone>" + theTyped + "<dnsZone><name>n.example.</name><type>Master</type></dnsZone>" +
               inComment + "</ns1:AddDNSZone>" + inAfter;
    };
    const std::string theText11 = "text/xml; charset=utf-8";
    const std::string theText12 = "application/soap+xml; charset=utf-8";
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::pair<const char*, std::string>> head;
        std::string refusal;  // the 293 fault's message; empty: relayed
        std::string prefix;   // of the answer's Envelope
        bool soap12 = false;
    };
    const Case theCases[] = {
        {"suds",
         theSuds,
         {{"Content-Type", theText11}, {"SOAPAction", "\"" + kService + "GetDNSZone\""}},
         "",
         "SOAP-ENV"},
        {"Go", theGo, {{"Content-Type", theText11}, {"SOAPAction", kService + "GetDNSZone"}}, "", "soap"},
        {"PHP with a uri that names another operation",
         php11("urn:login-gateway", thePHPZone),
         {{"Content-Type", theText11}, {"SOAPAction", "\"urn:login-gateway#GetDNSZone\""}},
         "",
         "SOAP-ENV"},
        {"PHP over SOAP 1.2",
         php12("http://example.org/logout-tool", thePHPZone12),
         {{"Content-Type", theText12 + "; action=\"http://example.org/logout-tool#GetDNSZone\""}},
         "",
         "env",
         true},
        {"a nil written on the parameter",
         php11(kService, addZone("<saveComment xsi:nil=\"true\"/>", "")),
         {{"Content-Type", theText11}},
         "",
         "SOAP-ENV"},
        {"a reference to a nil target",
         php11(kService,
               addZone("<saveComment href=\"#c1\"/>", "<c id=\"c1\" xsi:type=\"xsd:string\" xsi:nil=\"true\"/>")),
         {{"Content-Type", theText11}},
         "",
         "SOAP-ENV"},
        // PHP takes an id in any namespace: the reference names two elements.
        {"an id in another namespace beside an unqualified one",
         php11(kService, "<ns1:RemoveObject>" + theTyped +
                             "<ref href=\"#t\"/></ns1:RemoveObject><u x:id=\"t\" "
                             "xmlns:x=\"urn:x\">{#4-#2}</u><t id=\"t\">{#4-#1}</t>"),
         {{"Content-Type", theText11}},
         "The request's \"t\" carries the id \"t\", which another element of the request carries too.",
         "SOAP-ENV"},
        {"an unqualified attribute on a SOAP 1.1 Envelope",
         theGo.substr(0, theGo.find("\"><Body")) + "\" a=\"1" + theGo.substr(theGo.find("\"><Body")),
         {{"Content-Type", theText11}},
         "The request's SOAP 1.1 Envelope carries the attribute \"a\" without a namespace, which SOAP 1.1 does not "
         "allow.",
         "soap"},
        {"an element after a SOAP 1.2 Body",
         php12(kService, thePHPZone12).insert(php12(kService, thePHPZone12).find("</env:Envelope>"), "<x/>"),
         {{"Content-Type", theText12}},
         "The request's SOAP 1.2 envelope holds \"x\" after its Body, which SOAP 1.2 does not allow.",
         "env",
         true},
        {"an action whose operation holds a long s",
         theSuds,
         {{"Content-Type", theText11}, {"SOAPAction", "\"urn:x#GetDN%C5%BFZone\""}},
         // A character that the message's text cannot hold shows as "?".
         "The request's SOAP action names \"GetDN?Zone\" beside the command \"GetDNSZone\": an operation's name holds "
         "no character outside ASCII.",
         "SOAP-ENV"},
        {"an action that names another operation",
         theGo,
         {{"Content-Type", theText12 + "; action=\"urn:login-gateway#RemoveObject\""}},
         "The request's SOAP action names the operation \"RemoveObject\", but its Body holds the command "
         "\"GetDNSZone\": the action must name the Body's command, or be left empty.",
         "soap"},
    };
    // What the central server gets for each parameter of a relayed command: its text and
    // whether it is marked nil.
    const auto relayedNil = [this](const char* inName) {
        TiXmlDocument theSent;
        lastCommand("XMLCommand", theSent);
        const TiXmlElement* theElement = readAs(theSent.RootElement(), inName);
        return std::string(theElement && theElement->Attribute("xsi:nil") ? theElement->Attribute("xsi:nil") : "-") +
               "/" + oxXMLUtil::getText(theElement, "");
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        oxHTTPHeaderMap theHead;
        for (const auto& [theName, theValue] : theCase.head) theHead.append(theName, theValue);
        itsRecord.soapActions = xmlSOAPAction::ofHead(theHead);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.body);
        EXPECT_EQ(theAnswer.status, 200);
        const SOAPAnswer theParsed(theAnswer.body);
        ASSERT_NE(theParsed.envelope(), nullptr) << theAnswer.body;
        EXPECT_EQ(theParsed.envelope()->ValueStr(), theCase.prefix + ":Envelope");
        EXPECT_EQ(oxXMLUtil::getAttribute(theParsed.envelope(), ("xmlns:" + theCase.prefix).c_str(), ""),
                  theCase.soap12 ? kSOAP12 : kSOAP11);
        if (!theCase.refusal.empty()) {
            expectSOAPRefusal(theAnswer.body, theCase.prefix, theCase.soap12, theCase.refusal);
            EXPECT_EQ(count("XMLCommand"), theRelayed);
            continue;
        }
        EXPECT_EQ(theAnswer.body.find("Fault"), std::string::npos) << theAnswer.body;
        ASSERT_EQ(count("XMLCommand"), theRelayed + 1);
        TiXmlDocument theSent;
        lastCommand("XMLCommand", theSent);
        if (theSent.RootElement()->ValueStr() == "AddDNSZone") {
            EXPECT_EQ(relayedNil("saveComment"), "true/");
        } else {
            EXPECT_EQ(theSent.RootElement()->ValueStr(), "GetDNSZone");
            EXPECT_EQ(oxXMLUtil::getTextAtPath(theSent.RootElement(), "dnsZoneRef", ""), "{#4-#1}");
            EXPECT_EQ(oxXMLUtil::getTextAtPath(theSent.RootElement(), "session", ""), theSession);
        }
    }
    itsRecord.soapActions.clear();
}

TEST_F(xmlDispatch, soapLoginAndCommandAnswerInTheServiceNamespace) {
    const Answer theLogin = call(soap("Login", "<loginName>demo</loginName><password>demo</password>", "env"));
    EXPECT_EQ(theLogin.status, 200);
    const SOAPAnswer theLoginAnswer(theLogin.body);
    ASSERT_NE(theLoginAnswer.first("env"), nullptr) << theLogin.body;
    EXPECT_EQ(theLoginAnswer.envelope()->ValueStr(), "env:Envelope");
    EXPECT_STREQ(theLoginAnswer.envelope()->Attribute("xmlns:env"), "http://schemas.xmlsoap.org/soap/envelope/");
    EXPECT_EQ(theLoginAnswer.first("env")->ValueStr(), "LoginResponse");
    EXPECT_EQ(theLoginAnswer.first("env")->Attribute("xmlns"), kService);
    const std::string theSession = theLoginAnswer.text("session", "env");
    EXPECT_EQ(theSession, itsRecord.sessionId);
    EXPECT_EQ(itsRecord.clientType, clientSOAP);

    // Prefixed command elements lose their prefixes; the query adds a parameter, and may
    // give one of the body again only for the same object.
    const std::string theCommand =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><ns1:GetDNSZone "
        "xmlns:ns1=\"" +
        kService + "\"><ns1:session>" + theSession +
        "</ns1:session><ns1:dnsZoneRef>{#4-#1}</ns1:dnsZoneRef></ns1:GetDNSZone></s:Body></s:Envelope>";
    const std::size_t theRelayed = count("XMLCommand");
    const Answer theOther = call(theCommand, {{"dnsZoneRef", "{#4-#9}"}});
    EXPECT_EQ(theOther.status, 200);
    EXPECT_EQ(SOAPAnswer(theOther.body).text("detail/oxfaultdetails/errorcode", "s"), "293") << theOther.body;
    EXPECT_EQ(count("XMLCommand"), theRelayed);
    const Answer theAnswer = call(theCommand, {{"Foo", "1"}, {"dnsZoneRef", "dnsZones/1"}, {"pretty", "1"}});
    EXPECT_EQ(theAnswer.status, 200);
    const SOAPAnswer theZone(theAnswer.body);
    ASSERT_NE(theZone.first("s"), nullptr) << theAnswer.body;
    EXPECT_EQ(theZone.first("s")->ValueStr(), "GetDNSZoneResponse");
    EXPECT_EQ(theZone.first("s")->Attribute("xmlns"), kService);
    EXPECT_EQ(theZone.text("dnsZone/name", "s"), "example.com.");
    EXPECT_NE(theAnswer.body.find("\n"), std::string::npos);  // pretty
    const std::string theSent = itsStandin.lastBody("XMLCommand");
    EXPECT_NE(theSent.find(std::string("Foo\0", 4)), std::string::npos);
    EXPECT_NE(theSent.find("{#4-#1}"), std::string::npos);  // the body's own value stays
    EXPECT_EQ(theSent.find("{#4-#9}"), std::string::npos);
    EXPECT_EQ(theSent.find("pretty"), std::string::npos);
}

// A head whose SOAP action names another operation of the service than the Body's command
// is refused (293, the Client's fault, status 200 as every SOAP fault) before anything
// reaches the central server: a stack that routes by the action, or a filter that logs it,
// would see that other operation. No action, an empty one, the command's own name in any
// form clients write, or a name that is no operation of the service, goes on.
TEST_F(xmlDispatch, aSOAPActionThatNamesAnotherOperationIsRefused) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theRemove =
        soapBody("<RemoveObject><session>" + theSession + "</session><ref>dnsZones/1</ref></RemoveObject>");
    const std::string theLogin = soapBody("<Login><loginName>demo</loginName><password>demo</password></Login>");
    struct Case {
        std::vector<std::string> actions;
        const std::string* body;
        const char* named;  // the operation the refusal names; null: the command goes on
    };
    const Case theCases[] = {
        {{kService + "GetDNSZones"}, &theRemove, "GetDNSZones"},
        {{kService + "#GetDNSZones"}, &theRemove, "GetDNSZones"},
        {{"getdnszones"}, &theRemove, "getdnszones"},
        {{kService + "RemoveObject", "GetDNSZones"}, &theRemove, "GetDNSZones"},
        {{kService + "GetDNSZones"}, &theLogin, "GetDNSZones"},
        // Spelled as a reader in front may read it: every line, any URI, decoded, trimmed.
        {{"\"" + kService + "GetDNSZones\", \"\""}, &theRemove, "GetDNSZones"},
        {{"\"HTTP://WWW.KESTRANE.COM:80/webservices/Get%44NSZones\""}, &theRemove, "GetDNSZones"},
        {{"urn:other#GetDNSZones"}, &theRemove, "GetDNSZones"},
        {{}, &theRemove, nullptr},
        {{""}, &theRemove, nullptr},
        {{kService + "RemoveObject"}, &theRemove, nullptr},
        {{kService + "#removeobject"}, &theRemove, nullptr},
        {{"RemoveObject", kService + "RemoveObject"}, &theRemove, nullptr},
        {{"urn:other#NoSuchOperation"}, &theRemove, nullptr},
        {{kService + "NoSuchOperation"}, &theRemove, nullptr},
        {{kService + "Login"}, &theLogin, nullptr},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.actions.empty() ? "none" : theCase.actions.back());
        const std::size_t theCommands = count("XMLCommand");
        const std::size_t theLogins = count("Login");
        itsRecord.soapActions = theCase.actions;
        const Answer theAnswer = call(*theCase.body);
        EXPECT_EQ(theAnswer.status, 200);
        const bool theLoginBody = theCase.body == &theLogin;
        if (!theCase.named) {
            EXPECT_EQ(theAnswer.body.find("Fault"), std::string::npos) << theAnswer.body;
            EXPECT_EQ(count(theLoginBody ? "Login" : "XMLCommand"), (theLoginBody ? theLogins : theCommands) + 1);
            continue;
        }
        oxErrorMessage theExpected(293, xmlSOAPAction::kOtherOperationText);
        theExpected.addParam('n', theCase.named);
        theExpected.addParam('r', theLoginBody ? "Login" : "RemoveObject");
        expectSOAPRefusal(theAnswer.body, "soap", false, theExpected.getText());
        EXPECT_EQ(count("XMLCommand"), theCommands);
        EXPECT_EQ(count("Login"), theLogins);
    }
    itsRecord.soapActions.clear();
}

// A SOAP request whose head names a charset it is not read in is refused before it runs: a
// reader that decodes it in that charset could read another command in the same bytes.
TEST_F(xmlDispatch, aSOAPRequestInAForeignCharsetIsRefused) {
    const std::string theSession = loginDemo();
    itsRecord.sessionId.clear();
    const std::string theRemove =
        soapBody("<RemoveObject><session>" + theSession + "</session><ref>dnsZones/1</ref></RemoveObject>");
    const std::size_t theCommands = count("XMLCommand");
    itsRecord.contentType = "text/xml; charset=Shift_JIS";
    const Answer theAnswer = call(theRemove);
    itsRecord.contentType.clear();
    EXPECT_EQ(theAnswer.status, 200);
    oxErrorMessage theExpected(293, xmlBodyCharset::kCharsetText);
    theExpected.addParam('n', "Shift_JIS");
    expectSOAPRefusal(theAnswer.body, "soap", false, theExpected.getText());
    EXPECT_EQ(count("XMLCommand"), theCommands);
    EXPECT_EQ(call(theRemove).body.find("Fault"), std::string::npos);
    EXPECT_EQ(count("XMLCommand"), theCommands + 1);
}

TEST_F(xmlDispatch, soapFaultsAnswerWithStatus200) {
    const std::string theFault12 = "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"" + kSOAP12 +
                                   "\"><soap:Body><GetDNSZones/></soap:Body></soap:Envelope>";
    struct Case {
        std::string body;
        int code;
        std::string prefix;
    };
    const Case theCases[] = {
        {soap("GetDNSZones", ""), 5002, "soap"},
        {soap("GetDNSZones", "<session>none</session>", "SOAP-ENV"), 5003, "SOAP-ENV"},
        {"<Envelope><Body><GetDNSZones/></Body></Envelope>", 293, "soap"},
        {"<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body></env:Body></env:Envelope>",
         5001, "env"},
        // An Envelope that no SOAP reader reads as one.
        {"<env:Envelope xmlns:env=\"x\"><env:Body></env:Body></env:Envelope>", 293, "env"},
        // No XML: 6000 and expat's error.
        {"<soap:Envelope><soap:Body><GetDNSZones/></soap:Body></soap:Envelope>", 6000 + XML_ERROR_UNBOUND_PREFIX,
         "soap"},
        {"<soap:Envelope xmlns:soap=\"" + kSOAP11 + "\"><soap:Body><a></b></soap:Body></soap:Envelope>",
         6000 + XML_ERROR_TAG_MISMATCH, "soap"},
        {"<soap:Envelope xmlns:soap=\"" + kSOAP11 + "\">", 6000 + XML_ERROR_NO_ELEMENTS, "soap"},
        {deepXML(600), 6000 + TiXmlBase::TIXML_ERROR, "soap"},
        // Deep enough to take a recursive parser's stack.
        {deepXML(100000), 6000 + TiXmlBase::TIXML_ERROR, "soap"},
    };
    for (const Case& theCase : theCases) {
        itsRecord.sessionId.clear();
        const Answer theAnswer = call(theCase.body);
        EXPECT_EQ(theAnswer.status, 200);
        const SOAPAnswer theParsed(theAnswer.body);
        const TiXmlElement* theFault = theParsed.first(theCase.prefix);
        ASSERT_NE(theFault, nullptr) << theAnswer.body;
        EXPECT_EQ(theFault->ValueStr(), theCase.prefix + ":Fault");
        EXPECT_EQ(theParsed.text("faultcode", theCase.prefix), theCase.prefix + ":Client");
        EXPECT_EQ(theParsed.text("detail/oxfaultdetails/errorcode", theCase.prefix), std::to_string(theCase.code))
            << theAnswer.body;
        EXPECT_EQ(theParsed.text("faultstring", theCase.prefix),
                  theParsed.text("detail/oxfaultdetails/message", theCase.prefix));
    }
    // A SOAP fault after JSON-RPC on the same record is still a SOAP fault.
    call(jsonRPC("GetDNSZones", ""));
    EXPECT_EQ(SOAPAnswer(call("<soap:Envelope>").body).first()->ValueStr(), "soap:Fault");
    EXPECT_EQ(itsRecord.clientType, clientSOAP);
    // A trailing "?" with digits and blanks is no part of the XML.
    EXPECT_EQ(SOAPAnswer(call(soap("GetDNSZones", "") + "?123 ").body).text("detail/oxfaultdetails/errorcode"), "5002");

    // SOAP 1.2 gets its own envelope namespace and fault back.
    const Answer theAnswer12 = call(theFault12);
    EXPECT_EQ(theAnswer12.status, 200);
    const SOAPAnswer theParsed12(theAnswer12.body);
    EXPECT_EQ(theParsed12.envelope()->Attribute("xmlns:soap"), kSOAP12);
    EXPECT_EQ(theParsed12.text("soap:Code/soap:Value"), "soap:Sender");
    EXPECT_EQ(theParsed12.text("soap:Reason/soap:Text"), "Missing Session ID.");
    EXPECT_STREQ(oxXMLUtil::findElement(theParsed12.first(), "soap:Reason/soap:Text")->Attribute("xml:lang"), "en");
    EXPECT_EQ(theParsed12.text("soap:Detail/oxfaultdetails/errorcode"), "5002");
}

TEST_F(xmlDispatch, soap12AnswersCarryTheSoap12Namespace) {
    const std::string theLogin = "<e:Envelope xmlns:e=\"" + kSOAP12 +
                                 "\"><e:Body><Login><loginName>demo</loginName><password>demo</password></Login>"
                                 "</e:Body></e:Envelope>";
    const SOAPAnswer theAnswer(call(theLogin).body);
    EXPECT_EQ(theAnswer.envelope()->Attribute("xmlns:e"), kSOAP12);
    ASSERT_NE(theAnswer.first("e"), nullptr);
    EXPECT_EQ(theAnswer.first("e")->ValueStr(), "LoginResponse");
    EXPECT_EQ(theAnswer.text("session", "e"), itsRecord.sessionId);
}

TEST_F(xmlDispatch, answersTooDeepToPrintBecomeErrors) {
    loginDemo();
    auto theAnswer = [](int inLevels) {
        std::string theText = "<ox_GetSystemInfoResponse>";
        for (int i = 0; i < inLevels; ++i) theText += "<a>";
        theText += "x";
        for (int i = 0; i < inLevels; ++i) theText += "</a>";
        return theText + "</ox_GetSystemInfoResponse>";
    };
    // The envelope takes two of the 512 levels that every printer allows; the text counts
    // as a level of its own.
    itsStandin.control("answer ox_GetSystemInfo " + theAnswer(508));
    const Answer theDeepest = call(jsonRPC("ox_GetSystemInfo", ""));
    EXPECT_EQ(theDeepest.status, 200);
    EXPECT_NE(theDeepest.body.find("\"x\""), std::string::npos);
    EXPECT_EQ(SOAPAnswer(call(soap("ox_GetSystemInfo", "")).body).first()->ValueStr(), "ox_GetSystemInfoResponse");

    itsStandin.control("answer ox_GetSystemInfo " + theAnswer(509));
    const Answer theTooDeep = call(jsonRPC("ox_GetSystemInfo", ""));
    EXPECT_EQ(theTooDeep.status, 400);
    EXPECT_EQ(theTooDeep.body, jsonError(2049, "XML nested deeper than 512 levels.", "1"));
    EXPECT_EQ(SOAPAnswer(call(soap("ox_GetSystemInfo", "")).body).text("detail/oxfaultdetails/errorcode"), "2049");
}

// --- Names that cannot stand in the command sent on ---------------------------------------------

TEST_F(xmlDispatch, namesThatAreNoElementNamesNeverReachTheCentralServer) {
    useBasic("demo", "demo");
    // A command named by a JSON-RPC method, a REST "command/" path or a SOAP element whose
    // prefix is taken off.
    struct Case {
        const char* name;
        bool soap;  // also as a SOAP command element "ns:" + name
    };
    const Case theCases[] = {{"a<b", false}, {"", true},     {"1x", true},     {"-a", true},
                             {"a b", false}, {"a&b", false}, {"x\\\"y", false}};
    for (const Case& theCase : theCases) {
        const std::string theName = theCase.name;
        const Answer theJSON = call(jsonRPC(theName, ""));
        EXPECT_EQ(theJSON.status, 400) << theName;
        EXPECT_EQ(theJSON.body, jsonError(5001, "Invalid command.", "1")) << theName;

        const Answer theREST = call("", {}, "command/" + theName, httpGet);
        EXPECT_EQ(theREST.status, 400) << theName;
        EXPECT_EQ(theREST.body, "{\"error\":{\"code\":5001,\"message\":\"Invalid REST command.\"}}") << theName;

        if (theCase.soap) {
            // No XML with namespaces: its reader refuses it.
            const Answer theSOAP = call(soapBody("<ns:" + theName + " xmlns:ns=\"" + kService + "\"/>"));
            EXPECT_EQ(theSOAP.status, 200) << theName;
            EXPECT_EQ(SOAPAnswer(theSOAP.body).text("detail/oxfaultdetails/errorcode"),
                      std::to_string(6000 + XML_ERROR_INVALID_TOKEN))
                << theSOAP.body;
        }
    }
    // Query parameter names become element names too, one per part between colons.
    for (const char* theName : {"a<b", "zone:1x", "a::b", ":a", "a:"}) {
        const Answer theAnswer = call(jsonRPC("ox_GetSystemInfo", ""), {{theName, "1"}});
        EXPECT_EQ(theAnswer.status, 400) << theName;
        EXPECT_EQ(theAnswer.body, jsonError(293, "Invalid Arguments.", "1")) << theName;
    }
    EXPECT_EQ(count("XMLCommand"), 0u);
    // Names that are element names go through.
    EXPECT_EQ(call(jsonRPC("ox_GetSystemInfo", ""), {{"a:b-c.d", "1"}}).status, 200);
    EXPECT_EQ(call("", {}, "command/ox_GetSystemInfo", httpGet).status, 200);
    EXPECT_EQ(count("XMLCommand"), 2u);
}

// --- Downloads and pre-login information -------------------------------------------------

TEST_F(xmlDispatch, downloadsAnswerTheFileWithItsHeaders) {
    const std::string theSession = loginDemo();
    Answer theReport;
    theReport.headers.set("content-type", "kept/by-caller");
    EXPECT_TRUE(itsManager.doRequest(jsonRPC("GetReportFile", "\"ref\":\"{#30-#1}\"").c_str(), httpPost, "", {}, 0,
                                     itsRecord, theReport.body, theReport.status, theReport.headers));
    EXPECT_EQ(theReport.status, 200);
    EXPECT_EQ(theReport.body, "name,type\nexample.com.,Master\n2.0.192.in-addr.arpa.,Slave\n");
    std::string theValue;
    // The file's type is the central server's, not the one the answer's form had.
    EXPECT_TRUE(theReport.headers.get("Content-Type", theValue));
    EXPECT_EQ(theValue, "text/csv");
    EXPECT_TRUE(theReport.headers.get("Content-Disposition", theValue));
    EXPECT_EQ(theValue, "attachment; filename=\"zones.csv\"");
    EXPECT_TRUE(theReport.headers.get("Content-Length", theValue));
    EXPECT_EQ(theValue, std::to_string(theReport.body.size()));
    EXPECT_NE(itsStandin.lastBody("GetReportFile").find(theSession), std::string::npos);

    const Answer theLog = raw(itsRecord, soap("DownloadLogFile", "<session>" + theSession + "</session>"));
    EXPECT_EQ(theLog.body, "Jan 15 08:30:00 central: started\n");
    EXPECT_TRUE(theLog.headers.get("Content-Type", theValue));
    EXPECT_EQ(theValue, "text/plain");
    // A download that fails is an answer of the request's form.
    itsStandin.control("fail 16430");
    const Answer theFailed = call(jsonRPC("DownloadLogFile", ""));
    EXPECT_EQ(theFailed.status, 400);
    EXPECT_NE(theFailed.body.find("\"code\":16430"), std::string::npos);
}

TEST_F(xmlDispatch, preLoginInformationWithAndWithoutTheCentralServer) {
    setPreferences({{"LoginFootnote", "Authorised use only."}, {"HideDefaultLoginForm", "1"}});
    const Answer theAnswer = call(jsonRPC("web_getPreLoginInfo", ""));
    EXPECT_EQ(theAnswer.status, 200);
    EXPECT_EQ(count("XMLCommandWithoutSession"), 1u);
    EXPECT_EQ(count("Login"), 0u);
    // The central server's answer (without the default form) completed by ours.
    EXPECT_EQ(theAnswer.body.rfind("{\"jsonrpc\":\"2.0\",\"result\":{\"signInOptions\":{\"saml\":\"Corporate "
                                   "sign-in\"},\"preferExternalAuth\":\"0\",\"centralServer\":\"127.0.0.1\",",
                                   0),
              0u)
        << theAnswer.body;
    EXPECT_NE(theAnswer.body.find("\"loginFootnote\":\"Authorised use only.\""), std::string::npos);

    // Without a central server's answer the daemon answers alone, and logs why. (A second
    // later: the answer of the first is shared for a second.)
    oxtest::LogCapture theLog;
    itsStandin.control("fail 16430");
    std::atomic<int64_t> theOffset{xmlPreLoginCache::kLifetimeMs};
    itsManager.setClock([&] { return oxClock::monotonicMilliseconds() + theOffset.load(); });
    const Answer theAlone = call(soap("web_getPreLoginInfo", ""));
    EXPECT_EQ(theAlone.status, 200);
    const SOAPAnswer theParsed(theAlone.body);
    ASSERT_NE(theParsed.first(), nullptr) << theAlone.body;
    EXPECT_EQ(theParsed.first()->ValueStr(), "web_getPreLoginInfo");
    EXPECT_EQ(theParsed.text("centralServer"), "127.0.0.1");
    EXPECT_TRUE(theParsed.first()->FirstChildElement("signInOptions")->FirstChildElement("form"));
    EXPECT_TRUE(theLog.has(2, "Failed to fetch pre-login info from \"127.0.0.1:1231\""));
}

// --- Credentials of the connection and the query ---------------------------------------------

TEST_F(xmlDispatch, basicCredentialsOpenASessionOfTheirOwn) {
    useBasic("demo", "demo");
    EXPECT_EQ(call(jsonRPC("ox_GetSystemInfo", "")).status, 200);
    const std::string theOwn = itsRecord.sessionId;
    EXPECT_FALSE(theOwn.empty());
    EXPECT_FALSE(itsRecord.sessionBorrowed);
    // The next request reuses it.
    EXPECT_EQ(call(jsonRPC("ox_GetSystemInfo", "")).status, 200);
    EXPECT_EQ(itsRecord.sessionId, theOwn);
    EXPECT_EQ(count("Login"), 1u);

    // Another login name in the query replaces it; the own session goes.
    EXPECT_EQ(call(jsonRPC("ox_GetSystemInfo", ""), {{"loginName", "admin"}, {"password", "admin-secret"}}).status,
              200);
    EXPECT_NE(itsRecord.sessionId, theOwn);
    EXPECT_EQ(itsRecord.loginName, "admin");
    EXPECT_FALSE(itsManager.isValidSession(theOwn));
    EXPECT_EQ(count("Login"), 2u);

    // Query credentials alone open nothing: they are no Basic credentials.
    xmlConnection theAnonymous;
    const Answer theAnswer =
        callWith(theAnonymous, jsonRPC("ox_GetSystemInfo", ""), {{"loginName", "demo"}, {"password", "demo"}});
    EXPECT_EQ(theAnswer.status, 401);
    EXPECT_EQ(count("Login"), 2u);
    // But a login takes them.
    EXPECT_EQ(callWith(theAnonymous, jsonRPC("login", ""), {{"loginName", "demo"}, {"password", "demo"}}).status, 200);
    EXPECT_TRUE(theAnonymous.sessionBorrowed);
    EXPECT_TRUE(itsManager.isValidSession(theAnonymous.sessionId));
}

TEST_F(xmlDispatch, browserCredentialsOfAPageOfAnotherOriginRunNothing) {
    // The front end marks a request whose Basic credentials a browser added by itself for
    // a page of another origin: in every form it is refused before anything is relayed,
    // even while the connection holds a session of those credentials.
    const std::string kText =
        "Missing Session ID: the credentials that a browser adds by itself are not used for a page of another origin.";
    useBasic("demo", "demo");
    itsRecord.crossSiteCredentials = true;
    const Answer theJSON = call(jsonRPC("AddDNSZone", "\"name\":\"evil.example\"", "7"));
    EXPECT_EQ(theJSON.status, 403);
    EXPECT_EQ(theJSON.body, jsonError(5002, kText, "7"));
    const Answer theREST = call("", {{"name", "evil.example"}}, "dnsZones");
    EXPECT_EQ(theREST.status, 403);
    EXPECT_EQ(theREST.body, "{\"error\":{\"code\":5002,\"message\":\"" + kText + "\"}}");
    const Answer theSOAP = call(soap("AddDNSZone", "<name>evil.example</name>"));
    EXPECT_EQ(theSOAP.status, 403);
    EXPECT_EQ(SOAPAnswer(theSOAP.body).text("detail/oxfaultdetails/errorcode"), "5002");
    // A form's body that reads as no request at all is refused alike.
    EXPECT_EQ(call("name=evil.example").status, 403);
    EXPECT_EQ(call("{\"jsonrpc\":").status, 403);
    // A login logs in with the record's name and password wherever it does not bring its
    // own: without both of them it is refused like any other command.
    struct Login {
        const char* form;
        std::string body;
        Query query;
        std::string restPath;
    };
    const Login kBorrowingLogins[] = {
        {"JSON-RPC", jsonRPC("login", "\"server\":\"127.0.0.1\""), {}, ""},
        {"JSON-RPC, name only", jsonRPC("login", "\"loginName\":\"demo\""), {}, ""},
        {"JSON-RPC, empty password", jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"\""), {}, ""},
        {"JSON-RPC, name in the query only", jsonRPC("login", ""), {{"loginName", "demo"}}, ""},
        {"SOAP", soap("Login", ""), {}, ""},
        {"SOAP, name only", soap("Login", "<loginName>demo</loginName>"), {}, ""},
        {"REST", "", {{"server", "127.0.0.1"}}, "command/login"},
        {"REST, name only", "{\"loginName\":\"demo\"}", {}, "command/login"},
    };
    for (const Login& theLogin : kBorrowingLogins) {
        SCOPED_TRACE(theLogin.form);
        itsRecord.sessionId.clear();
        EXPECT_EQ(call(theLogin.body, theLogin.query, theLogin.restPath).status, 403);
    }
    EXPECT_EQ(count("Login"), 0u);

    itsRecord.crossSiteCredentials = false;
    EXPECT_EQ(call(jsonRPC("ox_GetSystemInfo", "")).status, 200);
    itsRecord.crossSiteCredentials = true;
    EXPECT_EQ(call(jsonRPC("AddDNSZone", "\"name\":\"evil.example\"")).status, 403);
    EXPECT_EQ(count("XMLCommand"), 1u);
    EXPECT_EQ(count("Login"), 1u);

    // A request that names its session or logs in itself does not rely on them.
    const std::string theNamed = loginDemo();
    EXPECT_EQ(count("Login"), 2u);
    EXPECT_EQ(call(soap("Login", "<loginName>demo</loginName><password>demo</password>")).status, 200);
    EXPECT_EQ(call("{\"loginName\":\"demo\",\"password\":\"demo\"}", {}, "command/login").status, 200);
    EXPECT_EQ(count("Login"), 4u);
    // A session it names does not let a login borrow the record's name and password.
    EXPECT_EQ(call(jsonRPC("login", "\"session\":\"" + theNamed + "\"")).status, 403);
    EXPECT_EQ(count("Login"), 4u);
    EXPECT_EQ(call(jsonRPC("ox_GetSystemInfo", "\"session\":\"" + theNamed + "\"")).status, 200);
    EXPECT_EQ(call("", {{"session", theNamed}}, "command/ox_GetSystemInfo").status, 200);
    EXPECT_EQ(call(jsonRPC("ox_GetSystemInfo", ""), {{"loginName", "admin"}, {"password", "admin-secret"}}).status,
              200);
    EXPECT_EQ(count("XMLCommand"), 4u);
}

TEST_F(xmlDispatch, aCommandRefusedUnrunTwiceIsAnsweredWith1037AndTheSessionStays) {
    const std::string kDisabled =
        "Incoming requests have been disabled on this server. Please select a server "
        "that is in a mode that accepts incoming requests and try again.";
    // The central server refuses the command, and again after the re-login: that is the
    // answer, in the request's form; the session stays and serves the next command.
    const std::string theSession = loginDemo();
    itsStandin.control("fail 1037 2");
    const Answer theJSON = call(jsonRPC("ox_GetSystemInfo", ""));
    EXPECT_EQ(theJSON.status, 400);
    EXPECT_EQ(theJSON.body, jsonError(1037, kDisabled, "1"));
    EXPECT_EQ(itsRecord.sessionId, theSession);
    EXPECT_EQ(call(jsonRPC("ox_GetSystemInfo", "")).status, 200);

    itsStandin.control("fail 1037 2");
    const Answer theSOAP = call(soap("ox_GetSystemInfo", ""));
    EXPECT_EQ(theSOAP.status, 200);
    EXPECT_EQ(SOAPAnswer(theSOAP.body).text("detail/oxfaultdetails/errorcode"), "1037") << theSOAP.body;
    EXPECT_EQ(call(soap("ox_GetSystemInfo", "")).status, 200);
    EXPECT_TRUE(itsManager.isValidSession(theSession));

    // Basic credentials: no 401 (a browser would ask for the password again), and the
    // session of the credentials stays theirs.
    xmlConnection theBasic;
    theBasic.loginName = "demo";
    theBasic.setPassword("demo");
    theBasic.authType = xmlSession::basic;
    EXPECT_EQ(callWith(theBasic, "", {}, "dnsZones", httpGet).status, 200);
    const std::string theOwn = theBasic.sessionId;
    itsStandin.control("fail 1037 2");
    const Answer theREST = callWith(theBasic, "", {}, "dnsZones", httpGet);
    EXPECT_EQ(theREST.status, 400);
    EXPECT_NE(theREST.body.find("\"code\":1037"), std::string::npos) << theREST.body;
    EXPECT_EQ(callWith(theBasic, "", {}, "dnsZones", httpGet).status, 200);
    EXPECT_EQ(theBasic.sessionId, theOwn);
    EXPECT_EQ(count("Login"), 5u);  // two logins, and one re-login for each first refusal
}

// A login that waits for its turn behind the logins of its address (which failed logins
// limit) and whose time runs out meanwhile got no answer in time: the gateway's time-out
// (504 with 258), never the client's fault, in every form, a session's re-login included.
// Nothing reached the central server.
TEST_F(xmlDispatch, aLoginWhoseTurnDoesNotComeInTimeIsTheGatewaysTimeOut) {
    setPreferences({{"CentralTimeout", "1"}});
    const std::string theSession = loginDemo();
    // Failed logins leave the address one login at the central server at a time, and that
    // one is under way (held here).
    xmlLoginPenalty& thePenalty = itsManager.getLoginPenalty();
    const oxIPv6 theSource = itsRecord.clientSource();
    for (uint32_t theFailure = 1; theFailure < xmlLoginPenalty::kFailures; ++theFailure) {
        xmlLoginPenalty::Attempt theFailed;
        ASSERT_EQ(thePenalty.beginLogin(theSource, theFailed, {}), 0);
        theFailed.fail();
    }
    xmlLoginPenalty::Attempt theAhead;
    ASSERT_EQ(thePenalty.beginLogin(theSource, theAhead, {}), 0);
    const size_t theLogins = count("Login");
    const std::string kLate = "No answer to the request \"Login\" came in time.";

    const std::string kCredentials = "<loginName>demo</loginName><password>demo</password>";
    itsRecord.sessionId.clear();
    const Answer theJSON = call(jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"demo\""));
    EXPECT_EQ(theJSON.status, 504);
    EXPECT_EQ(theJSON.body, jsonError(258, "No answer to the request \\\"Login\\\" came in time.", "1"));
    const Answer theSOAPAnswer = call(soap("Login", kCredentials));
    EXPECT_EQ(theSOAPAnswer.status, 504);
    const SOAPAnswer theSOAP(theSOAPAnswer.body);
    EXPECT_EQ(theSOAP.text("detail/oxfaultdetails/errorcode"), "258") << theSOAPAnswer.body;
    EXPECT_EQ(theSOAP.text("faultstring"), kLate);
    EXPECT_EQ(theSOAP.text("faultcode"), "soap:Server");
    const Answer theSOAP12 = call(soap12Body("<Login>" + kCredentials + "</Login>"));
    EXPECT_EQ(theSOAP12.status, 504);
    EXPECT_EQ(SOAPAnswer(theSOAP12.body).text("env:Code/env:Value", "env"), "env:Receiver") << theSOAP12.body;
    xmlConnection theBasic = basicDemo();
    const Answer theREST = callWith(theBasic, "", {}, "dnsZones", httpGet);
    EXPECT_EQ(theREST.status, 504);
    EXPECT_NE(theREST.body.find("\"code\":258"), std::string::npos) << theREST.body;

    // A session's re-login after the central server refused its command unrun.
    itsStandin.control("fail 1037 1");
    itsRecord.sessionId = theSession;
    const Answer theRelogin = call(jsonRPC("ox_GetSystemInfo", ""));
    EXPECT_EQ(theRelogin.status, 504);
    EXPECT_EQ(theRelogin.body, jsonError(258, "No answer to the request \\\"Login\\\" came in time.", "1"));
    EXPECT_EQ(count("Login"), theLogins);
}

// A login brings the model of its central server's version within its CentralTimeout. A
// fetch that gets no answer in time is the login's time-out (504 with 258, as for the Login
// itself): no session is kept half-made, and the connection that may still bring the late
// answer carries nothing more. A fetch that the central server refuses leaves the login as it
// was: answered with its session, whose commands fetch the model for themselves.
TEST_F(xmlDispatch, aLoginWhoseModelDoesNotComeInTimeIsTheGatewaysTimeOut) {
    setPreferences({{"CentralTimeout", "1"}});
    const std::string kLogin = jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"demo\"");
    itsStandin.control("hold 1 GetWSDLInstance");
    const Answer theLate = call(kLogin);
    EXPECT_EQ(theLate.status, 504);
    EXPECT_EQ(theLate.body, jsonError(258, "No answer to the request \\\"Login\\\" came in time.", "1"));
    EXPECT_TRUE(itsRecord.sessionId.empty());
    EXPECT_EQ(itsManager.getSessionCount(), 0u);
    EXPECT_EQ(itsStandin.control("wait-connections 0 30000"), "{\"ok\": true, \"open\": 0}");
    itsStandin.control("release");

    itsStandin.control("fail 1037 1");
    const Answer theRefused = call(kLogin);
    EXPECT_EQ(theRefused.status, 200) << theRefused.body;
    ASSERT_FALSE(itsRecord.sessionId.empty());
    EXPECT_EQ(call(jsonRPC("GetDNSZones", "")).status, 200);
    EXPECT_EQ(count("Login"), 2u);
}

// A Basic request's login and its command are one request with one CentralTimeout: held for
// 0.6 of it each, the command ends at the request's deadline with the gateway's time-out,
// where a deadline of its own would have seen it answered.
TEST_F(xmlDispatch, aBasicRequestsLoginAndCommandShareOneCentralTimeout) {
    // Grown with the machine's slowness: the login alone must end well within it.
    const int theTimeoutS = std::max(3, static_cast<int>(std::ceil(3 * oxtest::TimeScale::factor())));
    setPreferences({{"CentralTimeout", std::to_string(theTimeoutS)}});
    loginDemo();  // the model is known before the held steps
    itsRecord.sessionId.clear();
    itsStandin.control("clear");
    useBasic("demo", "demo");
    itsStandin.control("delay " + std::to_string(theTimeoutS * 600) + " 2 Login,XMLCommand");
    const Answer theAnswer = call(jsonRPC("ox_GetSystemInfo", ""));
    EXPECT_EQ(theAnswer.status, 504);
    EXPECT_EQ(theAnswer.body, jsonError(258, "No answer to the request \\\"XMLCommand\\\" came in time.", "1"));
    EXPECT_EQ(itsStandin.outcomes("Login"), std::vector<std::string>{"answered"});
}

// A REST pre-login request fetches the model for its route before the pre-login information:
// both are steps of one request with one CentralTimeout. Held for 0.6 of it each, the
// information's fetch ends at the request's deadline and the daemon answers alone, where a
// deadline of its own would have waited for the central server's part.
TEST_F(xmlDispatch, aRESTPreLoginRequestsModelAndItsFetchShareOneCentralTimeout) {
    const int theTimeoutS = std::max(3, static_cast<int>(std::ceil(3 * oxtest::TimeScale::factor())));
    setPreferences({{"CentralTimeout", std::to_string(theTimeoutS)}});
    oxtest::LogCapture theLog;
    itsStandin.control("delay " + std::to_string(theTimeoutS * 600) + " 2 GetWSDLInstance,XMLCommandWithoutSession");
    xmlConnection theAnonymous;
    const Answer theAnswer = callWith(theAnonymous, "", {}, "command/web_getPreLoginInfo", httpGet);
    EXPECT_EQ(theAnswer.status, 200);
    EXPECT_EQ(theAnswer.body.find("Corporate sign-in"), std::string::npos) << theAnswer.body;
    EXPECT_TRUE(theLog.has(2, "No answer to the request \"XMLCommandWithoutSession\" came in time."));
    EXPECT_EQ(itsStandin.outcomes("GetWSDLInstance"), std::vector<std::string>{"answered"});
}

// When neither of a command's tries runs (the central server refused it unrun and the
// connection of the session's re-login broke before the command was written, or the
// session's connection was found broken and the re-login's as well), the link failed, not
// the session: the answer is the gateway's 502 with 515, after one re-login, the session
// stays, and its next command connects again and runs.
TEST_F(xmlDispatch, aCommandWhoseTriesFailUnrunIsTheGatewaysFailureAndItsSessionStays) {
    const std::string theSession = loginDemo();
    // While the test says so, the connection of a login breaks as soon as it is logged in.
    std::atomic<bool> theBreaking{false};
    itsManager.setConnectHook([&](const std::string& inServer, uint16_t, oxNetRequest& ioRequest,
                                  std::string& outReference, bool inOneShot, const oxDeadline& inDeadline) {
        xmlSession::Connection theConnection =
            oxtest::connectToStandin(inServer, itsStandin.port(), ioRequest, outReference, inOneShot, inDeadline,
                                     itsManager.getCentralTimeoutMs());
        if (theConnection && theBreaking.load()) oxNetObjectHandler::disconnect(theConnection.get());
        return theConnection;
    });
    const struct {
        const char* itsName;
        std::function<void()> itsBreak;
        std::vector<std::string> itsCommands;  // the outcomes of the failed command's tries
    } kRows[] = {
        {"refused unrun, then the new connection broken", [&] { itsStandin.control("fail 1037"); }, {"refused 1037"}},
        {"found broken, then the new connection too",
         [&] {
             const xmlSession::Connection theOld = itsManager.getSession(theSession)->getConnection();
             itsStandin.control("hangup");
             ASSERT_TRUE(oxtest::waitUntil([&] { return !theOld->isConnected(); }, std::chrono::seconds(30)));
         },
         {}},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.itsName);
        itsStandin.control("clear");
        theBreaking = true;
        theRow.itsBreak();
        const Answer theFailed = call(jsonRPC("GetDNSZones", ""));
        EXPECT_EQ(theFailed.status, 502);
        EXPECT_EQ(theFailed.body, jsonError(515, "Unable to connect to the server \\\"127.0.0.1:1231\\\".", "1"));
        EXPECT_EQ(itsStandin.outcomes("XMLCommand"), theRow.itsCommands);
        EXPECT_EQ(count("Login"), 1u);
        EXPECT_EQ(itsRecord.sessionId, theSession);
        EXPECT_TRUE(itsManager.isValidSession(theSession));

        theBreaking = false;
        const Answer theNext = call(jsonRPC("GetDNSZones", ""));
        EXPECT_EQ(theNext.status, 200) << theNext.body;
        EXPECT_EQ(count("Login"), 2u);
    }
}

// What the dispatch tells the connection about its time at the central server; the end of
// each stretch says whether the connection was claimed for closing meanwhile.
class RecordingMarker : public xmlRelayMarker {
public:
    void begin(Standing inStanding) override { itsStandings.push_back(inStanding); }
    bool end() override { return !itsClaimed; }
    std::vector<Standing> itsStandings;
    bool itsClaimed = false;
};

TEST_F(xmlDispatch, onlyAClientThatHoldsASessionKeepsItsSlotAtTheCentralServer) {
    using Standing = xmlRelayMarker::Standing;
    const std::string kLogin = jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"demo\"");
    xmlConnection theBasic = basicDemo();
    xmlConnection theAnonymous;
    const struct {
        const char* name;
        xmlConnection* record;
        std::string body;
        std::string restPath;
        std::vector<Standing> standings;
    } kRows[] = {
        {"a stranger's login", &itsRecord, kLogin, "", {Standing::stranger}},
        {"a command over the session", &itsRecord, jsonRPC("GetDNSZones", ""), "", {Standing::relayed}},
        {"a login of a client that holds a session", &itsRecord, kLogin, "", {Standing::relayed}},
        {"a command answered here", &itsRecord, jsonRPC("session", ""), "", {}},
        {"a stranger's pre-login request", &theAnonymous, jsonRPC("web_getPreLoginInfo", ""), "", {Standing::stranger}},
        {"Basic credentials without a session: their login, then the command",
         &theBasic,
         "",
         "dnsZones",
         {Standing::stranger, Standing::relayed}},
        {"Basic credentials with their session", &theBasic, "", "dnsZones", {Standing::relayed}},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        RecordingMarker theMarker;
        Answer theAnswer;
        EXPECT_TRUE(itsManager.doRequest(theRow.body.c_str(), theRow.restPath.empty() ? httpPost : httpGet,
                                         theRow.restPath, {}, formatDefault, *theRow.record, theAnswer.body,
                                         theAnswer.status, theAnswer.headers, &theMarker));
        EXPECT_EQ(theAnswer.status, 200) << theAnswer.body;
        EXPECT_EQ(theMarker.itsStandings, theRow.standings);
    }
}

TEST_F(xmlDispatch, aStrangersLoginClosedForRoomLeavesNoSessionAtAll) {
    // The central server accepts the login, but the connection was closed to make room
    // meanwhile: nobody would learn of the session, so it ends, central session and all.
    RecordingMarker theMarker;
    theMarker.itsClaimed = true;
    Answer theAnswer;
    const std::string theBody = jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"demo\"");
    itsManager.doRequest(theBody.c_str(), httpPost, "", {}, formatDefault, itsRecord, theAnswer.body, theAnswer.status,
                         theAnswer.headers, &theMarker);
    EXPECT_NE(theAnswer.body.find("\"code\":257"), std::string::npos) << theAnswer.body;
    EXPECT_EQ(itsManager.getSessionCount(), 0u);
    EXPECT_TRUE(itsRecord.sessionId.empty());
    EXPECT_EQ(itsStandin.outcomes("Login"), std::vector<std::string>{"answered"});
    EXPECT_EQ(itsStandin.control("wait-connections 0 30000"), "{\"ok\": true, \"open\": 0}");
}

TEST_F(xmlDispatch, anAddressWithTenFailedLoginsIsAnsweredAtOnceWith429) {
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(call(jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"wrong\"")).status, 401);
    }
    EXPECT_EQ(count("Login"), 10u);
    // From then on the address waits, whatever the password or the user, in every form;
    // the central server is not asked.
    const Answer theJSON = call(jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"demo\""));
    EXPECT_EQ(theJSON.status, 429);
    std::string theWait;
    EXPECT_TRUE(theJSON.headers.get("Retry-After", theWait));
    EXPECT_TRUE(theWait >= "1" && theWait <= "5" && theWait.size() == 1) << theWait;
    EXPECT_EQ(theJSON.body, jsonError(5029,
                                      "Too many failed logins from this address. Try again in " + theWait +
                                          (theWait == "1" ? " second." : " seconds."),
                                      "1"));
    const Answer theSOAP = call(soap("login", "<loginName>admin</loginName><password>admin-secret</password>"));
    EXPECT_EQ(theSOAP.status, 429);
    EXPECT_EQ(SOAPAnswer(theSOAP.body).text("detail/oxfaultdetails/errorcode"), "5029") << theSOAP.body;
    xmlConnection theBasic = basicDemo();
    const Answer theREST = callWith(theBasic, "", {}, "dnsZones", httpGet);
    EXPECT_EQ(theREST.status, 429);
    EXPECT_TRUE(theREST.headers.has("Retry-After"));
    EXPECT_EQ(count("Login"), 10u);

    // Another address is untouched, the same user included.
    xmlConnection theOther;
    theOther.clientAddress = "192.0.2.8:40000";
    EXPECT_EQ(callWith(theOther, jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"demo\"")).status, 200);
    // Once the pause is over, the address may log in again.
    std::atomic<int64_t> theOffset{xmlLoginPenalty::kFirstPenaltyMs};
    itsManager.setClock([&] { return oxClock::monotonicMilliseconds() + theOffset.load(); });
    EXPECT_EQ(call(jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"demo\"")).status, 200);
    EXPECT_EQ(count("Login"), 12u);
}

TEST_F(xmlDispatch, preLoginInformationIsFetchedOnceASecondAndShared) {
    // The clock stands still until the test moves it: however slowly the requests run, they
    // fall into one second.
    const int64_t theStart = oxClock::monotonicMilliseconds();
    std::atomic<int64_t> theOffset{0};
    itsManager.setClock([&] { return theStart + theOffset.load(); });
    // Every form, with parameters the command does not have: one fetch, of the command alone.
    xmlConnection theAnonymous;
    const Answer theJSON = callWith(theAnonymous, jsonRPC("web_getPreLoginInfo", "\"x\":\"1\""));
    const Answer theSOAP = callWith(theAnonymous, soap("web_getPreLoginInfo", "<y>2</y>"));
    const Answer theREST = callWith(theAnonymous, "", {{"z", "3"}}, "command/web_getPreLoginInfo", httpGet);
    for (const Answer* theAnswer : {&theJSON, &theSOAP, &theREST}) {
        EXPECT_EQ(theAnswer->status, 200);
        EXPECT_NE(theAnswer->body.find("Corporate sign-in"), std::string::npos) << theAnswer->body;
    }
    EXPECT_EQ(count("XMLCommandWithoutSession"), 1u);
    TiXmlDocument theCommand;
    lastCommand("XMLCommandWithoutSession", theCommand);
    ASSERT_NE(theCommand.RootElement(), nullptr);
    EXPECT_EQ(theCommand.RootElement()->ValueStr(), "web_getPreLoginInfo");
    EXPECT_EQ(theCommand.RootElement()->FirstChild(), nullptr);
    EXPECT_EQ(theCommand.RootElement()->FirstAttribute(), nullptr);
    // A second later it is fetched again.
    theOffset = xmlPreLoginCache::kLifetimeMs;
    EXPECT_EQ(callWith(theAnonymous, jsonRPC("web_getPreLoginInfo", "")).status, 200);
    EXPECT_EQ(count("XMLCommandWithoutSession"), 2u);
}

TEST_F(xmlDispatch, aLoginNameInALogLineCannotPassForAnAddress) {
    oxtest::LogCapture theLog;
    call(jsonRPC("login", "\"loginName\":\"mallory:10.0.0.1] [%3A\\\"\",\"password\":\"wrong\""));
    EXPECT_TRUE(theLog.has(4, "Request(login) from [mallory%3A10.0.0.1%5D %5B%253A%22:192.0.2.7] executed in "))
        << ::testing::PrintToString(theLog.linesAt(4));
}

TEST_F(xmlDispatch, preLoginInformationIsFetchedOnceASecondPerServerHoweverItIsSpelt) {
    // Every name reaches the stand-in; the central server a name stands for is decided by the daemon.
    setPreferences({{"DefaultCentralServer", "Central.Example"}, {"AllowedCentralServers", "*"}});
    itsManager.setConnectHook([this](const std::string&, uint16_t, oxNetRequest& ioRequest, std::string& outReference,
                                     bool inOneShot, const oxDeadline& inDeadline) {
        return xmlSessionManager::connectToCentral("127.0.0.1", itsStandin.port(), ioRequest, outReference, inOneShot,
                                                   itsManager.getCentralTimeoutMs(), inDeadline);
    });
    const int64_t theStart = oxClock::monotonicMilliseconds();
    itsManager.setClock([theStart] { return theStart; });
    xmlConnection theAnonymous;
    theAnonymous.apiVersion = 1;
    const auto ask = [&](const std::string& inServer) {
        const Query theQuery = inServer.empty() ? Query() : Query{{"server", inServer}};
        const Answer theAnswer = callWith(theAnonymous, jsonRPC("web_getPreLoginInfo", ""), theQuery);
        EXPECT_EQ(theAnswer.status, 200) << inServer;
        EXPECT_NE(theAnswer.body.find("Corporate sign-in"), std::string::npos) << inServer << ": " << theAnswer.body;
    };
    for (const char* theSpelling : {"", "central.example", "CENTRAL.EXAMPLE", "cEnTrAl.ExAmPlE", "Central.Example:1231",
                                    "central.example:1231", "CENTRAL.example:1231"}) {
        ask(theSpelling);
    }
    EXPECT_EQ(count("XMLCommandWithoutSession"), 1u);
    // Another port is another central server, however it is spelt; so is another address.
    for (const char* theSpelling :
         {"central.example:1232", "CENTRAL.EXAMPLE:1232", "[2001:DB8::7]", "2001:db8:0::7", "[2001:db8::7]:1231"}) {
        ask(theSpelling);
    }
    EXPECT_EQ(count("XMLCommandWithoutSession"), 3u);
}

TEST_F(xmlDispatch, aBorrowedSessionThatEndsOnTheWayMakesWayForAnOwnOne) {
    // The owner's connection opened a session for its Basic credentials; another
    // connection with the same credentials found it and borrows it.
    xmlConnection theOwner;
    theOwner.loginName = "demo";
    theOwner.setPassword("demo");
    theOwner.authType = xmlSession::basic;
    // The first reading of the session clock in the borrower's request is the check that
    // the borrowed session is alive: the owner lets go of it right there.
    std::atomic<bool> theArmed{false};
    itsManager.setClock([&] {
        if (theArmed.exchange(false)) itsManager.letGoOfSession(theOwner);
        return oxClock::monotonicMilliseconds();
    });
    EXPECT_EQ(callWith(theOwner, jsonRPC("ox_GetSystemInfo", "")).status, 200);
    const std::string theOwned = theOwner.sessionId;
    useBasic("demo", "demo");
    itsManager.findSession(itsRecord);
    ASSERT_EQ(itsRecord.sessionId, theOwned);

    theArmed = true;
    const Answer theAnswer = call(jsonRPC("ox_GetSystemInfo", ""));
    EXPECT_EQ(theAnswer.status, 200) << theAnswer.body;
    EXPECT_FALSE(theArmed.load());
    EXPECT_FALSE(itsManager.isValidSession(theOwned));
    EXPECT_NE(itsRecord.sessionId, theOwned);
    EXPECT_FALSE(itsRecord.sessionBorrowed);
    EXPECT_EQ(count("Login"), 2u);
    EXPECT_EQ(itsStandin.outcomes("XMLCommand"), (std::vector<std::string>{"answered", "answered"}));
    // A session the client named itself is not replaced: its end is the client's answer.
    const std::string theNamed = itsRecord.sessionId;
    theOwner.sessionId = theNamed;
    theOwner.sessionBorrowed = false;
    theArmed = true;
    const Answer theNamedAnswer = call(jsonRPC("ox_GetSystemInfo", "\"session\":\"" + theNamed + "\""));
    // As a later request naming it hears: 400, no challenge of the client's credentials.
    EXPECT_EQ(theNamedAnswer.status, 400);
    EXPECT_EQ(theNamedAnswer.body, jsonError(5003, "Invalid or expired session.", "1"));
    // The sessions go before the clock's captures do.
    itsManager.removeAllSessions();
    itsManager.setClock(nullptr);
}

TEST_F(xmlDispatch, aCommandThatMayHaveRunAnswersTheBrokenConnectionInTheRequestsForm) {
    const std::string theSession = loginDemo();
    const std::string kBroken = "Network connection was unexpectedly broken.";
    struct Case {
        const char* itsForm;
        std::string itsBody;
        std::string itsRestPath;
    };
    const Case kCases[] = {
        {"JSON-RPC", jsonRPC("AddDNSZone", "\"dnsZone\":{\"name\":\"a.example.\"}"), ""},
        {"SOAP", soap("AddDNSZone", "<dnsZone><name>a.example.</name></dnsZone>"), ""},
        {"REST", "{\"dnsZone\":{\"name\":\"a.example.\"}}", "dnsZones"},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.itsForm);
        itsStandin.control("clear");
        itsStandin.control("drop 0");
        const Answer theAnswer = call(theCase.itsBody, {}, theCase.itsRestPath);
        // The link to the central server broke: the gateway's failure, not the client's.
        EXPECT_EQ(theAnswer.status, 502);
        if (theCase.itsBody[0] == '<') {
            const SOAPAnswer theFault(theAnswer.body);
            EXPECT_EQ(theFault.text("detail/oxfaultdetails/errorcode"), "514");
            EXPECT_EQ(theFault.text("faultstring"), kBroken);
            EXPECT_EQ(theFault.text("faultcode"), "soap:Server");
        } else {
            EXPECT_EQ(theAnswer.body, theCase.itsRestPath.empty()
                                          ? jsonError(514, kBroken, "1")
                                          : "{\"error\":{\"code\":514,\"message\":\"" + kBroken + "\"}}");
        }
        EXPECT_EQ(itsStandin.outcomes("XMLCommand"), std::vector<std::string>{"dropped"});
        // The session has logged in again and carries the next command.
        EXPECT_EQ(itsRecord.sessionId, theSession);
        EXPECT_EQ(call(jsonRPC("ox_GetSystemInfo", "")).status, 200);
        EXPECT_EQ(count("Login"), 1u);
    }
}

TEST_F(xmlDispatch, onlyTheCheckedSessionReachesTheCentralServer) {
    const std::string theSession = loginDemo();
    const std::string kForged = "forged-session-forged-session-forged-sess";
    const std::string theFirst = "\"session\":\"" + theSession + "\",";
    struct Case {
        const char* itsName;
        std::string itsBody;
        std::string itsRestPath;
        // The whole answer (JSON), or the SOAP fault's message, when nothing may reach the
        // central server.
        std::string itsRefusal;
    };
    const auto twice = [](const std::string& inName) { return "The request gives \"" + inName + "\" more than once."; };
    const Case kCases[] = {
        {"a repeated JSON-RPC member", jsonRPC("GetDNSZones", theFirst + "\"session\":\"" + kForged + "\""), "",
         jsonError(293, "The request gives \\\"session\\\" more than once.", "null")},
        // Whichever of two the daemon took, a filter in front of it may have read the other.
        {"a second element in the command",
         soap("GetDNSZones", "<session>" + theSession + "</session><session>" + kForged + "</session>"), "",
         twice("session")},
        {"an element in another case",
         soap("GetDNSZones", "<Session>" + kForged + "</Session><session>" + theSession + "</session>"), "",
         twice("session")},
        {"an element with a prefix",
         soap("GetDNSZones",
              "<session>" + theSession + "</session><x:session xmlns:x=\"urn:x\">" + kForged + "</x:session>"),
         "", twice("x:session")},
        {"a content below the session",
         soap("GetDNSZones", "<session>" + theSession + "<session>" + kForged + "</session></session>"), "",
         "The request's \"session\" is not a text."},
        {"a repeated REST member", "{" + theFirst + "\"session\":\"" + kForged + "\"}", "dnsZones",
         "{\"error\":{\"code\":293,\"message\":\"The request gives \\\"session\\\" more than once.\"}}"},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.itsName);
        const std::size_t theRelayed = count("XMLCommand");
        const Answer theAnswer = call(theCase.itsBody, {}, theCase.itsRestPath, httpGet);
        if (!theCase.itsRefusal.empty() && theCase.itsBody.front() == '<') {
            const SOAPAnswer theFault(theAnswer.body);
            EXPECT_EQ(theFault.text("detail/oxfaultdetails/errorcode"), "293") << theAnswer.body;
            EXPECT_EQ(theFault.text("detail/oxfaultdetails/message"), theCase.itsRefusal) << theAnswer.body;
            EXPECT_EQ(count("XMLCommand"), theRelayed);
            continue;
        }
        if (!theCase.itsRefusal.empty()) {
            EXPECT_EQ(theAnswer.status, 400);
            EXPECT_EQ(theAnswer.body, theCase.itsRefusal);
            EXPECT_EQ(count("XMLCommand"), theRelayed);
            continue;
        }
        EXPECT_EQ(theAnswer.status, 200) << theAnswer.body;
        EXPECT_EQ(itsStandin.lastBody("XMLCommand").find(kForged), std::string::npos);
        TiXmlDocument theSent;
        lastCommand("XMLCommand", theSent);
        std::vector<std::string> theSessions;
        for (const TiXmlElement* theChild = theSent.RootElement()->FirstChildElement(); theChild;
             theChild = theChild->NextSiblingElement()) {
            if (theChild->ValueStr() == "session") theSessions.push_back(oxXMLUtil::getText(theChild, ""));
        }
        EXPECT_EQ(theSessions, std::vector<std::string>{theSession});
    }
    // A session given as null leaves no null mark around the id that the daemon writes in.
    const Answer theNull = call(jsonRPC("GetDNSZones", "\"session\":null"));
    EXPECT_EQ(theNull.status, 200) << theNull.body;
    TiXmlDocument theSent;
    lastCommand("XMLCommand", theSent);
    const TiXmlElement* theSessionElement = theSent.RootElement()->FirstChildElement("session");
    ASSERT_NE(theSessionElement, nullptr);
    EXPECT_STREQ(theSessionElement->Attribute("type"), "string");
    // Nor does a nil mark or a reference stay around it.
    const Answer theNil =
        call(soap("GetDNSZones", "<session xsi:nil=\"true\" href=\"#x\" xmlns:xsi=\"" + kSchemaInstance + "\"/>"),
             {{"session", theSession}});
    EXPECT_EQ(theNil.status, 200) << theNil.body;
    TiXmlDocument theNilSent;
    lastCommand("XMLCommand", theNilSent);
    const TiXmlElement* theNilSession = theNilSent.RootElement()->FirstChildElement("session");
    ASSERT_NE(theNilSession, nullptr);
    EXPECT_EQ(theNilSession->Attribute("xsi:nil"), nullptr);
    EXPECT_EQ(theNilSession->Attribute("href"), nullptr);
    EXPECT_EQ(oxXMLUtil::getText(theNilSession, ""), theSession);
}

// --- One deadline for a relayed command ---------------------------------------------------

TEST_F(xmlDispatch, aStalledAnswerEndsAtTheDeadlineDespiteKeepAlives) {
    setPreferences({{"CentralTimeout", "1"}});
    itsStandin.control("keepalive 50");
    const std::string theSession = loginDemo();
    itsStandin.control("delay -1 4");
    // The time-out is the gateway's (504), in every form.
    const Answer theJSON = call(jsonRPC("ox_GetSystemInfo", ""));
    EXPECT_EQ(theJSON.status, 504);
    EXPECT_EQ(theJSON.body, jsonError(258, "No answer to the request \\\"XMLCommand\\\" came in time.", "1"));
    const Answer theSOAPAnswer = call(soap("ox_GetSystemInfo", ""));
    EXPECT_EQ(theSOAPAnswer.status, 504);
    const SOAPAnswer theSOAP(theSOAPAnswer.body);
    EXPECT_EQ(theSOAP.text("detail/oxfaultdetails/errorcode"), "258");
    EXPECT_EQ(theSOAP.text("faultcode"), "soap:Server");
    const Answer theSOAP12 = call(soap12Body("<ox_GetSystemInfo/>"));
    EXPECT_EQ(theSOAP12.status, 504);
    EXPECT_EQ(SOAPAnswer(theSOAP12.body).text("env:Code/env:Value", "env"), "env:Receiver");
    // The one-shot exchange of the pre-login information (no session) has its deadline too.
    xmlConnection theAnonymous;
    EXPECT_EQ(SOAPAnswer(callWith(theAnonymous, soap("web_getPreLoginInfo", "")).body).first()->ValueStr(),
              "web_getPreLoginInfo");

    // The session is still there and answers once the central server does, over a new
    // connection: the one whose command it did not answer in time carries no other.
    EXPECT_TRUE(itsManager.isValidSession(theSession));
    itsStandin.control("clear");
    EXPECT_EQ(call(jsonRPC("ox_GetSystemInfo", "")).status, 200);
    EXPECT_EQ(itsStandin.outcomes("Login"), std::vector<std::string>{"answered"});

    // A login that the central server never answers ends alike.
    itsStandin.control("delay -1 1 Login");
    itsRecord.sessionId.clear();
    const Answer theLogin = call(jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"demo\""));
    EXPECT_EQ(theLogin.status, 504);
    EXPECT_EQ(theLogin.body, jsonError(258, "No answer to the request \\\"Login\\\" came in time.", "1"));
}

// A loopback port on which nothing listens while it lives: bound, never listening, so that
// every connection to it is refused.
class RefusingPort {
public:
    RefusingPort() : itsSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in theAddress{};
        theAddress.sin_family = AF_INET;
        theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t theLength = sizeof(theAddress);
        EXPECT_EQ(::bind(itsSocket, reinterpret_cast<const sockaddr*>(&theAddress), theLength), 0);
        EXPECT_EQ(::getsockname(itsSocket, reinterpret_cast<sockaddr*>(&theAddress), &theLength), 0);
        itsPort = ntohs(theAddress.sin_port);
    }
    ~RefusingPort() { ::close(itsSocket); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return itsPort; }

private:
    int itsSocket;
    uint16_t itsPort = 0;
};

// The link to the central server failing (no connection to it, a name without an address,
// a name service that does not answer in time) is the gateway's failure, not the client's: 502 with the error's code
// and text in the request's form, the fault of the SOAP Server (SOAP 1.2: the Receiver). The central server's own
// errors, whatever their codes, stay the client's: 400, SOAP 200 and Client.
TEST_F(xmlDispatch, theLinkToTheCentralServerFailingIsTheGatewaysFailure) {
    const RefusingPort theRefusing;
    struct Form {
        const char* itsName;
        std::string itsBody;
        std::string itsRestPath;
    };
    const Form kForms[] = {
        {"JSON-RPC", jsonRPC("GetDNSZones", ""), ""},
        {"REST", "", "dnsZones"},
        {"SOAP 1.1", soap("GetDNSZones", ""), ""},
        {"SOAP 1.2", soap12Body("<GetDNSZones/>"), ""},
    };
    // The answer's status, error code and text, and the SOAP fault's party ("" elsewhere).
    const auto answered = [this](const Form& inForm) {
        itsRecord.sessionId.clear();
        const Answer theAnswer = call(inForm.itsBody, {}, inForm.itsRestPath, httpGet);
        struct {
            int status;
            std::string code, text, party;
        } theSeen{theAnswer.status, "", "", ""};
        if (inForm.itsBody.empty() || inForm.itsBody[0] == '{') {
            TiXmlDocument theParsed;
            TiXmlNode* theRoot = theParsed.LinkEndChild(new TiXmlElement("answer"));
            EXPECT_TRUE(oxXMLUtil::jsonToXML(theAnswer.body.c_str(), theRoot, true, false)) << theAnswer.body;
            theSeen.code = oxXMLUtil::getTextAtPath(theRoot->ToElement(), "error/code", "<missing>");
            theSeen.text = oxXMLUtil::getTextAtPath(theRoot->ToElement(), "error/message", "<missing>");
        } else if (inForm.itsBody.find(kSOAP12) != std::string::npos) {
            const SOAPAnswer theFault(theAnswer.body);
            theSeen.code = theFault.text("env:Detail/oxfaultdetails/errorcode", "env");
            theSeen.text = theFault.text("env:Reason/env:Text", "env");
            theSeen.party = theFault.text("env:Code/env:Value", "env");
        } else {
            const SOAPAnswer theFault(theAnswer.body);
            theSeen.code = theFault.text("detail/oxfaultdetails/errorcode");
            theSeen.text = theFault.text("faultstring");
            theSeen.party = theFault.text("faultcode");
        }
        return theSeen;
    };
    const auto party = [](const Form& inForm, bool inServers) -> std::string {
        if (inForm.itsBody.empty() || inForm.itsBody[0] == '{') return "";
        if (inForm.itsBody.find(kSOAP12) != std::string::npos) return inServers ? "env:Receiver" : "env:Sender";
        return inServers ? "soap:Server" : "soap:Client";
    };

    // No connection: a port that refuses, a name without an address, and a name service
    // that does not answer (until its thread is stopped) within the request's time at the
    // central server.
    oxIPEndpoint::setResolver([](const std::string& inHost) -> std::vector<oxIPv6> {
        if (inHost == "silent.example") oxThread::sleep(60000);
        throw oxException(oxErr_hostNotFound, "no address for " + inHost);
    });
    struct Failure {
        const char* itsName;
        std::string itsServer;
        int itsStatus;
        std::string itsCode;
        std::string itsText;
    };
    const Failure kFailures[] = {
        {"a refused connection", "127.0.0.1", 502, "515", "Unable to connect to the server \"127.0.0.1\"."},
        {"a name without an address", "central.example", 502, "518",
         "Unable to locate the server \"central.example\"."},
        {"a name service that does not answer", "silent.example", 504, "258",
         "No answer to the request \"Login\" came in time."},
    };
    useBasic("demo", "demo");
    for (const Failure& theFailure : kFailures) {
        itsManager.setConnectHook([&](const std::string&, uint16_t, oxNetRequest& ioRequest, std::string& outReference,
                                      bool inOneShot, const oxDeadline& inDeadline) {
            // The request's time cut short, so that a name service that never answers
            // ends the case soon.
            return xmlSessionManager::connectToCentral(theFailure.itsServer, theRefusing.port(), ioRequest,
                                                       outReference, inOneShot, 300, oxDeadline(inDeadline.cap(300)));
        });
        for (const Form& theForm : kForms) {
            SCOPED_TRACE(std::string(theFailure.itsName) + ", " + theForm.itsName);
            const auto theSeen = answered(theForm);
            EXPECT_EQ(theSeen.status, theFailure.itsStatus);
            EXPECT_EQ(theSeen.code, theFailure.itsCode);
            EXPECT_EQ(theSeen.text, theFailure.itsText);
            EXPECT_EQ(theSeen.party, party(theForm, true));
        }
    }
    oxIPEndpoint::setResolver(nullptr);
    EXPECT_EQ(count("Login"), 0u);

    // The central server's own error of such a code is its answer to the command: the client's.
    itsManager.setConnectHook([this](const std::string& inServer, uint16_t, oxNetRequest& ioRequest,
                                     std::string& outReference, bool inOneShot, const oxDeadline& inDeadline) {
        return xmlSessionManager::connectToCentral(inServer, itsStandin.port(), ioRequest, outReference, inOneShot,
                                                   itsManager.getCentralTimeoutMs(), inDeadline);
    });
    for (const Form& theForm : kForms) {
        SCOPED_TRACE(std::string("the central server's own 515, ") + theForm.itsName);
        // The session of the record's credentials first, then the command refused.
        ASSERT_EQ(call(jsonRPC("ox_GetSystemInfo", "")).status, 200);
        itsStandin.control("fail 515");
        itsRecord.sessionId.clear();
        const auto theSeen = answered(theForm);
        EXPECT_EQ(theSeen.status, theForm.itsBody.empty() || theForm.itsBody[0] == '{' ? 400 : 200);
        EXPECT_EQ(theSeen.code, "515");
        EXPECT_EQ(theSeen.party, party(theForm, false));
    }
}

// --- Log lines ------------------------------------------------------------------------------

TEST_F(xmlDispatch, logLinesNameTheRequestButNoSecret) {
    oxtest::LogCapture theLog;
    useBasic("demo", "demo");
    call(jsonRPC("ox_GetSystemInfo", ""));
    const std::string theSession = itsRecord.sessionId;
    call(soap("Login", "<loginName>admin</loginName><password>admin-secret</password>"),
         {{"session", theSession}, {"password", "query-secret"}});
    call(jsonRPC("NoSuchCommand", ""));
    EXPECT_TRUE(theLog.has(4, "Request(ox_GetSystemInfo) from [demo:192.0.2.7] executed in "));
    EXPECT_TRUE(theLog.has(4, "Request(Login) from [admin:192.0.2.7] executed in "));
    EXPECT_TRUE(std::regex_search(theLog.linesAt(4).back(),
                                  std::regex(R"(^Request\(NoSuchCommand\) from \[admin:192\.0\.2\.7\] executed in \d+ )"
                                             R"(msec\. Response size \d+ bytes\.$)")))
        << theLog.linesAt(4).back();
    ASSERT_FALSE(theSession.empty());
    for (const auto& [theLevel, theText] : theLog.lines()) {
        for (const std::string& theSecret :
             {theSession, itsRecord.sessionId, std::string("admin-secret"), std::string("query-secret")}) {
            EXPECT_EQ(theText.find(theSecret), std::string::npos) << theLevel << ": " << theText;
        }
    }
}

// --- Several threads at once ---------------------------------------------------------------------

TEST_F(xmlDispatch, manyThreadsRelayOverOneSessionWhileOthersLogInAndOut) {
    const std::string theShared = loginDemo();
    std::vector<std::thread> theThreads;
    std::vector<std::vector<std::string>> theAnswers(6);
    for (std::size_t theIndex = 0; theIndex < theAnswers.size(); ++theIndex) {
        theThreads.emplace_back([&, theIndex] {
            xmlConnection theRecord;
            for (int i = 0; i < 10; ++i) {
                std::string theBody;
                int theStatus = 200;
                oxHTTPHeaderMap theHeaders;
                const std::string theRequest =
                    theIndex % 2 == 0
                        ? jsonRPC("ox_GetSystemInfo", "\"session\":\"" + theShared + "\"")
                        : jsonRPC(i % 2 == 0 ? "login" : "logout", "\"loginName\":\"demo\",\"password\":\"demo\"");
                itsManager.doRequest(theRequest.c_str(), httpPost, "", {}, 0, theRecord, theBody, theStatus,
                                     theHeaders);
                theAnswers[theIndex].push_back(std::to_string(theStatus) + " " + theBody);
            }
        });
    }
    for (std::thread& theThread : theThreads) theThread.join();
    for (std::size_t theIndex = 0; theIndex < theAnswers.size(); ++theIndex) {
        for (const std::string& theAnswer : theAnswers[theIndex]) {
            EXPECT_EQ(theAnswer.substr(0, 4), "200 ") << theAnswer;
            itsJSONAnswers.push_back(theAnswer.substr(4));
        }
    }
    EXPECT_TRUE(itsManager.isValidSession(theShared));
    EXPECT_EQ(itsManager.getSessionCount(), 1u);
}

}  // namespace
