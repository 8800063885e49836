// The service documents and the external-authentication callback against the stand-in
// central server (tests/peer/central_standin.py): the WSDL with its ports located at this
// service, its HTML documentation, faults in place of documents, the central server a
// request may reach, and the callback's redirects.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "oxCentralStandin.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"
#include "oxWSDLNetForm.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "rest/restCommands.h"
#include "sessions/xmlSessionManager.h"
#include "sessions/xmlStandinHook.h"
#include "util/oxProperties.h"
#include "util/oxXMLUtil.h"

namespace {

using QueryMap = xmlSessionManager::QueryMap;

// documentation() compares the first 90 characters of each answer with this constant, which is
// exactly 90 characters long, and returns only what follows it.
constexpr const char* kDocumentType =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">";
// Percent-encoded default message. A failure row whose expected location ends in "error_msg=" has
// this text appended before the comparison.
constexpr const char* kDefaultFailure = "External%20authentication%20failed.";

// Users and callback paths beyond the stand-in's own fixture.
constexpr const char* kExtraFixture = R"({
  "users": {"notice": {"password": "n", "refuse": 16393, "text": "Ask the help desk & retry."}},
  "mfa": {
    "notice": {"user": "notice", "password": "n", "authenticated": true, "redirect": ""},
    "evil": {"user": "", "password": "", "authenticated": false,
             "redirect": "https://idp.example.com/a b\r\nSet-Cookie: x=1%zz%41"}
  }
})";

// The first service holds a port with no child, a port with two children, a port whose only child
// lacks a location, and an element that is not a port. A second service follows, so the test can
// tell which elements the rewrite touches.
constexpr const char* kOddPortsWSDL =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\">"
    "<wsdl:service name=\"Service\">"
    "<wsdl:port name=\"Bare\" binding=\"tns:A\"/>"
    "<wsdl:port name=\"Two\"><soap:address location=\"old\"/><other location=\"kept\"/></wsdl:port>"
    "<wsdl:port name=\"New\"><soap12:address/></wsdl:port>"
    "<other name=\"NoPort\"><soap:address location=\"kept\"/></other>"
    "</wsdl:service>"
    "<wsdl:service name=\"Second\"><wsdl:port><soap:address location=\"kept\"/></wsdl:port></wsdl:service>"
    "</wsdl:definitions>";

// The stand-in's arguments: the extra fixture, and with inOddPorts a WSDL whose ports have
// every shape in place of the model's own.
std::vector<std::string> standinArguments(const oxtest::TempDir& inDirectory, bool inOddPorts) {
    oxtest::writeFile(inDirectory.file("extra.json"), kExtraFixture);
    std::vector<std::string> theArguments = {"--fixture", inDirectory.file("extra.json")};
    if (inOddPorts) {
        oxtest::writeFile(inDirectory.file("odd.wsdl"), kOddPortsWSDL);
        theArguments.insert(theArguments.end(), {"--wsdl-file", inDirectory.file("odd.wsdl")});
    }
    return theArguments;
}

// The location attribute of the first child of every port, "-" for a port without one.
std::vector<std::string> portLocations(const std::string& inWSDL) {
    TiXmlDocument theDocument;
    // Parse errors are not checked. Text that is not a WSDL, such as a fault, fails the root test
    // below and gives an empty vector.
    theDocument.Parse(inWSDL.c_str());
    std::vector<std::string> theLocations;
    const TiXmlElement* theRoot = theDocument.RootElement();
    // Only the first wsdl:service is read. Ports in any later service never appear in the result.
    const TiXmlElement* theService =
        theRoot && theRoot->ValueStr() == "wsdl:definitions" ? theRoot->FirstChildElement("wsdl:service") : nullptr;
    for (const TiXmlElement* thePort = theService ? theService->FirstChildElement("wsdl:port") : nullptr; thePort;
         thePort = thePort->NextSiblingElement("wsdl:port")) {
        // FirstChildElement() with no name takes whatever element comes first, so a port's second
        // child is never looked at.
        const TiXmlElement* theAddress = thePort->FirstChildElement();
        // A first child without a location attribute gives "", while a port with no child at all
        // gives "-". The odd-ports WSDL therefore yields "-" for its bare port.
        theLocations.push_back(theAddress ? oxXMLUtil::getAttribute(theAddress, "location", "") : "-");
    }
    return theLocations;
}

// The error code of a SOAP fault document; 0 when the text is no fault.
int faultCode(const std::string& inAnswer) {
    TiXmlDocument theDocument;
    theDocument.Parse(inAnswer.c_str());
    const TiXmlElement* theRoot = theDocument.RootElement();
    // Any root other than soap:Envelope, including a WSDL or a parse failure, counts as no fault.
    if (!theRoot || theRoot->ValueStr() != "soap:Envelope") return 0;
    const TiXmlElement* theCode =
        oxXMLUtil::findElement(theRoot, "soap:Body/soap:Fault/detail/oxfaultdetails/errorcode");
    // A missing errorcode element and an unreadable number both give 0. A fault therefore cannot
    // be told apart from a document by the code alone.
    return theCode ? static_cast<int>(oxXMLUtil::getUInt(theCode, 0)) : 0;
}

class xmlDocuments : public ::testing::Test {
protected:
    explicit xmlDocuments(bool inOddPorts = false) : itsStandin(standinArguments(itsFixtureDirectory, inOddPorts)) {
        // Applies the base preferences, which name the loopback address as the default central
        // server.
        setPreferences({});
        // Every exchange goes to the central port; the stand-in's port stands in for it.
        itsManager.setConnectHook([this](const std::string& inServer, uint16_t inPort, oxNetRequest& ioRequest,
                                         std::string& outReference, bool inOneShot, const oxDeadline& inDeadline) {
            EXPECT_EQ(inPort, xmlSessionManager::kCentralPort);
            itsServers.push_back(inServer);
            return oxtest::connectToStandin(inServer, itsStandin.port(), ioRequest, outReference, inOneShot,
                                            inDeadline);
        });
    }
    ~xmlDocuments() override { itsManager.removeAllSessions(); }

    void setPreferences(std::map<std::string, std::string> inPreferences) {
        // emplace leaves an existing key alone, so a caller's own DefaultCentralServer would win
        // over the loopback default.
        inPreferences.emplace("DefaultCentralServer", "127.0.0.1");
        itsManager.setPreferences(oxProperties(inPreferences), false);
    }
    // The WSDL as its route writes it; the status it gives must be inStatus.
    std::string wsdl(const std::string& inBaseURL, const QueryMap& inQuery = {}, int inStatus = 200) {
        std::string theAnswer;
        int theStatus = 0;
        // writeWSDL returns true for fault answers too, so only the status separates a document
        // from a fault (502 or 400 in the failure tests).
        EXPECT_TRUE(itsManager.writeWSDL(inBaseURL, inQuery, theAnswer, &theStatus));
        EXPECT_EQ(theStatus, inStatus);
        return theAnswer;
    }
    // The documentation as its route writes it, after the document type; the status it
    // gives must be inStatus.
    std::string documentation(const QueryMap& inQuery, int inStatus = 200) {
        std::string theAnswer;
        int theStatus = 0;
        // The base URL is a fixed placeholder; no test here checks anything derived from it.
        EXPECT_TRUE(itsManager.writeWSDLDoc("ignored", inQuery, theAnswer, &theStatus));
        EXPECT_EQ(theStatus, inStatus);
        EXPECT_EQ(theAnswer.substr(0, 90), kDocumentType);
        // std::string::substr throws when its start exceeds the size, so answers shorter than the
        // document type yield an empty string instead.
        return theAnswer.size() < 90 ? std::string() : theAnswer.substr(90);
    }
    // The Swagger description as its route writes it; false for the error's text, whose
    // status must be inStatus (200 for the description).
    bool swagger(const std::string& inBaseURL, const QueryMap& inQuery, std::string& outAnswer, int inStatus = 200) {
        int theStatus = 0;
        // The boolean is false when outAnswer holds an error message rather than a JSON
        // description.
        const bool theDescribed = itsManager.writeSwagger(inBaseURL, inQuery, outAnswer, &theStatus);
        EXPECT_EQ(theStatus, inStatus);
        return theDescribed;
    }
    void expectNoConnections() {
        EXPECT_EQ(itsStandin.control("wait-connections 0 30000"), "{\"ok\": true, \"open\": 0}");
    }

    oxtest::TempDir itsFixtureDirectory;
    oxtest::CentralStandin itsStandin;
    xmlSessionManager itsManager;
    // Filled by the connect hook in call order; back() is the most recent server.
    std::vector<std::string> itsServers;  // the servers the manager connected to
};

TEST_F(xmlDocuments, everyPortIsLocatedAtThisService) {
    const struct {
        const char* baseURL;
        const char* location;
    } kRows[] = {
        {"http://ws.example:8111/oxws/wsdl", "http://ws.example:8111/oxws/soap"},
        {"http://ws.example/WSDL", "http://ws.example/soap"},
        {"https://ws.example/_oxwebext/oxwebext.dll", "https://ws.example/_oxwebext/oxwebext.dll?Soap"},
        {"http://ws.example/_oxwebext/OXWEBEXT.DLL", "http://ws.example/_oxwebext/OXWEBEXT.DLL?Soap"},
        {"http://ws.example/service", "http://ws.example/service"},
        {"http://ws.example/a\"b<c>&d", "http://ws.example/a\"b<c>&d"},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.baseURL);
        // The model's WSDL has two ports in its first service, and both must point at the same
        // location.
        EXPECT_EQ(portLocations(wsdl(theRow.baseURL)), std::vector<std::string>(2, theRow.location));
    }
    // The document is the central server's, printed without layout.
    const std::string theAnswer = wsdl("http://ws.example/wsdl");
    // rfind with start position 0 can only match at the beginning, so comparing with 0 is a
    // starts-with test.
    EXPECT_EQ(theAnswer.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?><wsdl:definitions ", 0), 0u);
    // A single line with no newline shows the document is printed without indentation.
    EXPECT_EQ(theAnswer.find('\n'), std::string::npos);
    EXPECT_NE(theAnswer.find("<wsdl:operation name=\"GetDNSZones\">"), std::string::npos);
    expectNoConnections();
}

TEST_F(xmlDocuments, namespacesOfTheQueryReachTheCentralServer) {
    const struct {
        QueryMap query;
        std::string body;  // the GetWSDL request's body at the stand-in
    } kRows[] = {
        {{}, std::string("\0\0\0\0", 4)},
        {{{"ns", "ox,a"}}, std::string("\0\0\0\2a\0ox\0", 9)},
        {{{"NS", "ox,a,ox"}}, std::string("\0\0\0\2a\0ox\0", 9)},
        {{{"ns", ""}}, std::string("\0\0\0\0", 4)},
    };
    for (const auto& theRow : kRows) {
        const std::string theAnswer = wsdl("http://ws.example/wsdl", theRow.query);
        // lastBody returns the most recent GetWSDL body, so each row sees only its own request.
        EXPECT_EQ(itsStandin.lastBody("GetWSDL"), theRow.body);
        // Only the "ox" namespace holds ox_GetSystemInfo.
        EXPECT_EQ(theAnswer.find("ox_GetSystemInfo") != std::string::npos, theRow.body.find("ox") != std::string::npos);
    }
}

TEST_F(xmlDocuments, documentationBeginsWithItsDocumentType) {
    const std::string theAnswer = documentation({{"ns", "ox"}});
    // The doctype has already been stripped by documentation(), so the HTML element comes first.
    EXPECT_EQ(theAnswer.substr(0, 12), "<html><head>");
    EXPECT_NE(theAnswer.find("<dt>ox_GetSystemInfo</dt>"), std::string::npos);
    // The documentation request carries the query's namespaces just as GetWSDL does.
    EXPECT_EQ(itsStandin.lastBody("GetWSDLDoc"), std::string("\0\0\0\1ox\0", 7));
    expectNoConnections();
}

TEST_F(xmlDocuments, failuresAnswerAFaultInPlaceOfTheDocument) {
    // A plain "fail N" fails a single request, so it is armed again before the documentation fetch
    // below.
    itsStandin.control("fail 16430");
    const std::string theAnswer = wsdl("http://ws.example/wsdl", {}, 502);
    EXPECT_EQ(faultCode(theAnswer), 16430);
    // The fault is printed with the same XML declaration and compact layout as a normal document.
    EXPECT_EQ(theAnswer.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?><soap:Envelope xmlns:soap=", 0), 0u);

    itsStandin.control("fail 16430");
    EXPECT_EQ(faultCode(documentation({}, 502)), 16430);

    // "server=" names a server without an address.
    EXPECT_EQ(faultCode(wsdl("http://ws.example/wsdl", {{"server", ""}}, 502)), 518);
    expectNoConnections();
}

TEST_F(xmlDocuments, aFetchRefusedUnrunGoesOnceMoreOverANewConnection) {
    // 1037: the central server took no request; the fetch goes again, once, as a relayed
    // command does after its re-login. A second refusal is the answer.
    const struct {
        bool documentation;
        const char* request;
        const char* fault;
        std::vector<std::string> outcomes;
    } kRows[] = {
        {false, "GetWSDL", "fail 1037", {"refused 1037", "answered"}},
        {true, "GetWSDLDoc", "fail 1037", {"refused 1037", "answered"}},
        {false, "GetWSDL", "fail 1037 2", {"refused 1037", "refused 1037"}},
        {false, "GetWSDL", "fail 16430", {"refused 16430"}},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(std::string(theRow.request) + ", " + theRow.fault);
        itsStandin.control("clear");
        itsStandin.control(theRow.fault);
        const bool theServed = theRow.outcomes.back() == "answered";
        const int theStatus = theServed ? 200 : 502;
        const std::string theAnswer =
            theRow.documentation ? documentation({}, theStatus) : wsdl("http://ws.example/wsdl", {}, theStatus);
        // substr(8) skips "refused " (8 characters), so "refused 1037" yields 1037 as the expected
        // fault code.
        EXPECT_EQ(faultCode(theAnswer), theServed ? 0 : std::stoi(theRow.outcomes.back().substr(8)));
        if (theServed) {
            EXPECT_NE(theAnswer.find("GetDNSZones"), std::string::npos);
        }
        EXPECT_EQ(itsStandin.outcomes(theRow.request), theRow.outcomes);
        const std::vector<std::string> theNames = itsStandin.requestNames();
        // Each attempt opens its own connection with its own Connect request, so the Connect count
        // equals the number of outcomes.
        EXPECT_EQ(std::count(theNames.begin(), theNames.end(), "Connect"), static_cast<long>(theRow.outcomes.size()));
    }
    expectNoConnections();
}

TEST_F(xmlDocuments, documentsReachOnlyTheServersAClientMayChoose) {
    // The allowed list is comma-separated with spaces after the commas.
    setPreferences({{"AllowedCentralServers", "127.0.0.1, ::1"}});
    // A server outside the allowed list is refused before the hook runs. The documentation row
    // also shows that a key spelled "Server" is read as the server.
    EXPECT_EQ(faultCode(wsdl("http://ws.example/wsdl", {{"server", "evil.example"}}, 502)), 1028);
    EXPECT_EQ(faultCode(documentation({{"Server", "evil.example"}}, 502)), 1028);
    EXPECT_TRUE(itsServers.empty());

    // A fixed server is used whatever the query names, an empty name included.
    setPreferences({{"FixedCentralServer", "1"}});
    for (const char* theServer : {"evil.example", ""}) {
        EXPECT_EQ(portLocations(wsdl("http://ws.example/wsdl", {{"server", theServer}})),
                  std::vector<std::string>(2, "http://ws.example/soap"));
        EXPECT_EQ(itsServers.back(), "127.0.0.1");
    }
}

TEST_F(xmlDocuments, serverAndNamespacesOfAQuery) {
    // Starting values that are already set show what the call overwrites: the server is replaced,
    // and the namespaces set is emptied rather than added to.
    std::string theServer = "left alone?";
    std::set<std::string> theNamespaces = {"old"};
    itsManager.getServerAndNamespaces({}, theServer, theNamespaces);
    EXPECT_EQ(theServer, "127.0.0.1");
    EXPECT_TRUE(theNamespaces.empty());
    // "b,a,,b" gives {"", "a", "b"}. The empty item between two commas is kept as an empty name,
    // and the second "b" collapses into the first within the set.
    itsManager.getServerAndNamespaces({{"SERVER", "other"}, {"Ns", "b,a,,b"}}, theServer, theNamespaces);
    EXPECT_EQ(theServer, "other");
    EXPECT_EQ(theNamespaces, (std::set<std::string>{"", "a", "b"}));
    // A name given twice, in any letter case, leaves a choice: refused, and every writer
    // answers with its error.
    const QueryMap theTwice = {{"ns", "a"}, {"NS", "b"}};
    // Keys are matched without regard to letter case, so "ns" and "NS" count as the same name
    // given twice. The call throws instead of picking one.
    EXPECT_THROW(itsManager.getServerAndNamespaces(theTwice, theServer, theNamespaces), oxException);
    EXPECT_EQ(faultCode(wsdl("http://ws.example/wsdl", theTwice, 400)), 293);
    EXPECT_EQ(faultCode(documentation(theTwice, 400)), 293);
    std::string theSwagger;
    // The Swagger writer reports the same refusal as plain text with status 400, not as a SOAP
    // fault.
    EXPECT_FALSE(swagger("http://ws.example/api/swagger.json", theTwice, theSwagger, 400));
    EXPECT_EQ(theSwagger, "The query gives \"ns\" more than once.");
    // None of the refused queries led to a connection attempt.
    EXPECT_TRUE(itsServers.empty());
}

TEST_F(xmlDocuments, swaggerDescribesTheModelOfTheServer) {
    const std::string theBaseURL = "http://ws.example:8111/api/swagger.json";
    std::string theAnswer;
    // Without a session, the description is built from a model fetched for this request alone.
    EXPECT_TRUE(swagger(theBaseURL, {}, theAnswer));
    // Before any login the model is fetched for the one request.
    const std::vector<std::string> theNames = itsStandin.requestNames();
    EXPECT_EQ(std::count(theNames.begin(), theNames.end(), "GetWSDLInstance"), 1);
    const auto theModel = oxtest::readModel(oxtest::standinModelNetForm());
    TiXmlDocument theDescription;
    restCommands::getSwagger(*theModel, theBaseURL.c_str(), theDescription);
    std::string theExpected;
    oxXMLUtil::xmlToJSON(theDescription.RootElement(), theExpected, 0);
    EXPECT_EQ(theAnswer, theExpected);

    // Once a login published the model, its description is served for it, the same bytes
    // each time, for each base URL its own.
    xmlConnection theRecord;
    theRecord.loginName = "demo";
    theRecord.setPassword("demo");
    theRecord.authType = xmlSession::basic;
    // A basic login as demo on the default server, after which later descriptions are served for
    // it.
    itsManager.addSession("", xmlSessionManager::kCentralPort, theRecord, false);
    // Two rounds with two base URLs each show the answer is stable across calls and that each base
    // URL gets its own host.
    for (int theRound = 0; theRound < 2; ++theRound) {
        theAnswer.clear();
        EXPECT_TRUE(swagger(theBaseURL, {}, theAnswer));
        EXPECT_EQ(theAnswer, theExpected);
        theAnswer.clear();
        EXPECT_TRUE(swagger("http://other.example/api/swagger.json", {}, theAnswer));
        EXPECT_NE(theAnswer.find("\n  \"host\": \"other.example\",\n"), std::string::npos);
    }
    const std::vector<std::string> theLater = itsStandin.requestNames();
    // Between them, the login and the four descriptions after it add only one GetWSDLInstance
    // request, so the model is not fetched again for each description.
    EXPECT_EQ(std::count(theLater.begin(), theLater.end(), "GetWSDLInstance"), 2);
    itsManager.removeAllSessions();

    // A server the client may not choose: the error's text, and no connection.
    setPreferences({{"AllowedCentralServers", "127.0.0.1"}});
    itsServers.clear();
    // The refusal is the error text with status 502, and no connection is attempted.
    EXPECT_FALSE(swagger(theBaseURL, {{"server", "evil.example"}}, theAnswer, 502));
    EXPECT_EQ(theAnswer, "The central server \"evil.example\" may not be used.");
    EXPECT_TRUE(itsServers.empty());
    expectNoConnections();
}

TEST_F(xmlDocuments, swaggerWithoutTheServersOperationsIsNoDescription) {
    const std::string theBaseURL = "http://ws.example:8111/api/swagger.json";
    // The central server refuses the model: its error, not an API without operations.
    std::string theAnswer = "old";
    itsStandin.control("fail 1037");
    EXPECT_FALSE(swagger(theBaseURL, {}, theAnswer, 502));
    EXPECT_EQ(theAnswer.rfind("Incoming requests have been disabled on this server.", 0), 0u) << theAnswer;

    // A central server whose model lists no command.
    itsManager.setConnectHook([](const std::string&, uint16_t, oxNetRequest&, std::string&, bool, const oxDeadline&) {
        return xmlSession::Connection();
    });
    theAnswer.clear();
    EXPECT_FALSE(swagger(theBaseURL, {}, theAnswer, 502));
    EXPECT_EQ(theAnswer, "The central server's service model lists no commands.");
}

// A central server whose WSDL has ports of every shape.
class xmlDocumentsOddPorts : public xmlDocuments {
protected:
    xmlDocumentsOddPorts() : xmlDocuments(true) {}
};

TEST_F(xmlDocumentsOddPorts, onlyTheFirstChildOfThePortsOfTheFirstServiceMoves) {
    // The base URL ends in /wsdl, so the rewritten location is the same path ending in /soap.
    const std::string theAnswer = wsdl("http://ws.example/x/wsdl");
    EXPECT_EQ(portLocations(theAnswer),
              (std::vector<std::string>{"-", "http://ws.example/x/soap", "http://ws.example/x/soap"}));
    // The bare port stays unchanged because it has no child to rewrite. The expected spacing
    // before "/>" is how the printer writes empty elements.
    EXPECT_NE(theAnswer.find("<wsdl:port name=\"Bare\" binding=\"tns:A\" />"), std::string::npos);
    // The second child of the two-child port keeps its location; only the first child was moved.
    EXPECT_NE(theAnswer.find("<other location=\"kept\" />"), std::string::npos);
    // The non-port element and the port of the second service keep their locations.
    EXPECT_NE(theAnswer.find("<other name=\"NoPort\"><soap:address location=\"kept\" />"), std::string::npos);
    EXPECT_NE(theAnswer.find("<wsdl:port><soap:address location=\"kept\" />"), std::string::npos);
}

// --- The external-authentication callback ---------------------------------------------

class xmlAuthCallback : public xmlDocuments {
protected:
    struct Answer {
        int status = 0;
        std::string location;
        // Kept apart from location so a Location header with an empty value can be told from a
        // missing header.
        bool hasLocation = false;
    };
    Answer callback(const std::string& inPath, xmlConnection& ioRecord, const QueryMap& inQuery = {},
                    const std::string& inBody = "") {
        Answer theAnswer;
        oxHTTPHeaderMap theHeaders;
        // authCallback writes the status and the response headers; the query, path and body are
        // passed as given.
        itsManager.authCallback(inBody, inPath, inQuery, ioRecord, theAnswer.status, theHeaders);
        theAnswer.hasLocation = theHeaders.get("location", theAnswer.location);
        // Every callback answer carries exactly one header, the Location.
        EXPECT_EQ(theHeaders.size(), 1u);
        return theAnswer;
    }
    Answer callback(const std::string& inPath) {
        // A fresh record with no session, server or client address.
        xmlConnection theRecord;
        return callback(inPath, theRecord);
    }
};

TEST_F(xmlAuthCallback, successOpensASessionForTheUserTheCentralServerNames) {
    // The record holds a session of its own, which the new one replaces.
    xmlConnection theRecord;
    theRecord.loginName = "admin";
    theRecord.setPassword("admin-secret");
    theRecord.authType = xmlSession::basic;
    theRecord.sessionId = itsManager.addSession("", xmlSessionManager::kCentralPort, theRecord, false);
    // sessionBorrowed is cleared after addSession, so the record owns its session. The callback
    // ends that session and replaces it.
    theRecord.sessionBorrowed = false;
    const std::string theOwn = theRecord.sessionId;
    theRecord.clientAddress = "192.0.2.9";

    oxtest::LogCapture theLog;
    const Answer theAnswer = callback("/auth_cb/ok", theRecord, {{"code", "a b"}, {"State", "x=1"}}, "payload");
    EXPECT_EQ(theAnswer.status, 307);
    // "/?session=" is 10 characters, so the location is that prefix followed by exactly one
    // session id.
    ASSERT_EQ(theAnswer.location.size(), 10u + xmlSessionManager::kSessionIdLength);
    EXPECT_EQ(theAnswer.location.substr(0, 10), "/?session=");
    const std::string theId = theAnswer.location.substr(10);
    EXPECT_EQ(theRecord.sessionId, theId);
    EXPECT_TRUE(theRecord.sessionBorrowed);
    // The record now holds the login name the central server's lookup named, not the "admin" it
    // held before.
    EXPECT_EQ(theRecord.loginName, "demo");
    EXPECT_EQ(theRecord.authType, xmlSession::basic);
    EXPECT_FALSE(theRecord.singleSignOn);
    EXPECT_EQ(theRecord.clientType, clientWebApp);
    EXPECT_TRUE(itsManager.isValidSession(theId));
    EXPECT_EQ(itsManager.getSessionLoginName(theId), "demo");
    EXPECT_FALSE(itsManager.isValidSession(theOwn));
    // The new session id must not appear in any captured log output.
    EXPECT_FALSE(theLog.contains(theId));

    // The lookup carried path, query (keys in byte order), body, client type 3 and the
    // client's address.
    const std::string theLookup = itsStandin.lastBody("MFAUserLookup");
    // The "/auth_cb/" prefix is dropped from the path. Query keys are sorted by byte value, so
    // "State" precedes "code" because uppercase letters sort before lowercase. The value "a b" is
    // sent without escaping.
    const std::string theHead("ok\0State=x=1&code=a b&\0payload\0", 30);
    EXPECT_EQ(theLookup.substr(0, theHead.size()), theHead);
    // 14 is the length of the expected tail, which the comment above describes.
    EXPECT_EQ(theLookup.substr(theLookup.size() - 14), std::string("\0\0\0\3"
                                                                   "192.0.2.9\0",
                                                                   14));
    // The login went out for the user the central server named, with client type 3.
    const std::string theLogin = itsStandin.lastBody("Login");
    EXPECT_EQ(theLogin.substr(0, 14), std::string("demo\0demo\0\0\0\0\3", 14));
}

TEST_F(xmlAuthCallback, pathsAndRedirects) {
    const struct {
        const char* path;
        const char* sent;  // the callback path at the central server
        const char* location;
    } kRows[] = {
        {"/auth_cb/pending", "pending", "https://idp.example.com/step2"},
        {"/AUTH_CB/mfa/step2", "mfa/step2", ""},  // unknown there: not authenticated, nowhere to go
        {"/auth_cb", "", ""},
        {"/auth_cbpending", "pending", "https://idp.example.com/step2"},
        {"/auth_cb/evil", "evil", "https://idp.example.com/a%20b%0D%0ASet-Cookie:%20x=1%25zz%41"},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.path);
        const Answer theAnswer = callback(theRow.path);
        EXPECT_EQ(theAnswer.status, 307);
        // Even when there is nowhere to go, the answer is a 307 with an empty Location header.
        EXPECT_TRUE(theAnswer.hasLocation);
        EXPECT_EQ(theAnswer.location, theRow.location);
        const std::string theLookup = itsStandin.lastBody("MFAUserLookup");
        // The expected path is compared together with its terminating NUL, so a longer path sent
        // by mistake cannot match.
        EXPECT_EQ(theLookup.substr(0, std::string(theRow.sent).size() + 1), std::string(theRow.sent) + '\0');
    }
    // Neither a pending nor a failed lookup leaves a session behind.
    EXPECT_EQ(itsManager.getSessionCount(), 0u);
    expectNoConnections();
}

TEST_F(xmlAuthCallback, failuresRedirectToTheLoginPageWithCodeAndText) {
    // A limit of one session per user: the callback below takes that slot, so the "session limit"
    // row must fail.
    setPreferences({{"MaxUserSessions", "1"}, {"AllowedCentralServers", "127.0.0.1"}});
    EXPECT_EQ(callback("/auth_cb/ok").location.substr(0, 10), "/?session=");
    const struct {
        const char* name;
        const char* path;
        const char* server;
        const char* location;
    } kRows[] = {
        {"session limit", "/auth_cb/ok", "", "/?login_error=1030&error_msg=External%20authentication%20failed."},
        {"authenticated without a user", "/auth_cb/nobody", "", "/?login_error=1027&error_msg="},
        {"a notice of the central server shows its text", "/auth_cb/notice", "",
         "/?login_error=16393&error_msg=Ask%20the%20help%20desk%20%26%20retry."},
        {"a server the client may not choose", "/auth_cb/ok", "evil.example",
         "/?login_error=1028&error_msg=The%20central%20server%20%22evil.example%22%20may%20not%20be%20used."},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        xmlConnection theRecord;
        // The server the client chose comes from the record, so the last row names one outside the
        // allowed list.
        theRecord.server = theRow.server;
        const Answer theAnswer = callback(theRow.path, theRecord);
        EXPECT_EQ(theAnswer.status, 307);
        std::string theExpected = theRow.location;
        // Rows whose expected location ends in "error_msg=" expect the default failure text.
        if (theExpected.back() == '=') theExpected += kDefaultFailure;
        EXPECT_EQ(theAnswer.location, theExpected);
        EXPECT_TRUE(theRecord.sessionId.empty());
        // The record's own server name is left as it was.
        EXPECT_EQ(theRecord.server, theRow.server);
    }
    itsStandin.control("fail 16430");
    // A fault from the central server also redirects with its code and the default text.
    EXPECT_EQ(callback("/auth_cb/ok").location, std::string("/?login_error=16430&error_msg=") + kDefaultFailure);
    // Only the session from the first callback remains.
    EXPECT_EQ(itsManager.getSessionCount(), 1u);
    EXPECT_EQ(itsStandin.control("wait-connections 1 30000"), "{\"ok\": true, \"open\": 1}");
}

}  // namespace
