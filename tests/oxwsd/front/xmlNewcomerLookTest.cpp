// What the first bytes of a connection that waits for a slot tell the slots: the client a
// trusted proxy forwards, whether a known client sends the request, and the answer to one
// that gets no slot.
#include "front/xmlNewcomerLook.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "messages/oxErrorCodes.h"
#include "net/oxMemoryEndpoint.h"
#include "oxHTTPTestSupport.h"
#include "oxLogCapture.h"
#include "oxLoopbackPair.h"
#include "oxTestSupport.h"
#include "protocols/oxHTTP.h"
#include "sessions/xmlSessionFixture.h"

namespace {

const oxIPv6 kProxy(127, 0, 0, 1);
const oxIPv6 kClient(192, 0, 2, 9);

class NewcomerLook : public oxtest::SessionFixture {
protected:
    NewcomerLook() { itsSettings->basicEnabled = true; }

    // What the look tells of a request with these bytes from the peer.
    xmlNewcomerLook::Client identify(const std::string& inBytes, const oxIPv6& inPeer) {
        const xmlNewcomerLook theLook(itsSettings, itsManager);
        oxHTTPHeadPeek thePeek;
        thePeek.read(inBytes, theLook.limits());
        return theLook.identify(inPeer, inPeer.toString(true) + ":40000", thePeek);
    }

    std::shared_ptr<myHTTPSettings> itsSettings = std::make_shared<myHTTPSettings>();
};

std::string post(const std::string& inPath, const std::string& inType, const std::string& inBody,
                 const std::string& inFields = "") {
    return "POST " + inPath + " HTTP/1.1\r\nHost: ws\r\nContent-Type: " + inType + "\r\n" + inFields +
           "Content-Length: " + std::to_string(inBody.size()) + "\r\n\r\n" + inBody;
}

// A request is a known client's when it names a live session in its query or in the body
// that came with its head, where its form reads one there (SOAP, JSON-RPC), or brings the
// Basic credentials of a stored session; a trusted proxy's request counts as the client its
// head names. Anything else is a stranger's, from the peer.
TEST_F(NewcomerLook, TellsAKnownClientAndTheClientBehindAProxy) {
    const std::string theSession = login("demo", "demo");
    const std::string kDemo = "Authorization: Basic ZGVtbzpkZW1v\r\n";   // demo:demo
    const std::string kWrong = "Authorization: Basic ZGVtbzp4eHh4\r\n";  // demo:xxxx
    const std::string theJSON =
        "{\"jsonrpc\":\"2.0\",\"method\":\"GetDNSZones\",\"params\":{\"session\":\"" + theSession + "\"},\"id\":1}";
    const std::string theSOAP =
        "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<GetDNSZones><session>" +
        theSession + "</session></GetDNSZones></soap:Body></soap:Envelope>";
    struct Row {
        const char* name;
        std::string bytes;
        oxIPv6 peer;
        bool known;
        oxIPv6 client;
        bool forwarded;
    };
    const Row kRows[] = {
        {"a stranger's request", "GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\n\r\n", kClient, false, kClient, false},
        {"a live session in the query", "GET /api/dnsZones?session=" + theSession + " HTTP/1.1\r\nHost: ws\r\n\r\n",
         kClient, true, kClient, false},
        {"a session in the query that does not live", "GET /api/dnsZones?session=x HTTP/1.1\r\nHost: ws\r\n\r\n",
         kClient, false, kClient, false},
        {"Basic credentials of a stored session", "GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\n" + kDemo + "\r\n",
         kClient, true, kClient, false},
        {"Basic credentials that match no session", "GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\n" + kWrong + "\r\n",
         kClient, false, kClient, false},
        {"a JSON-RPC body naming a live session", post("/json", "application/json", theJSON), kClient, true, kClient,
         false},
        {"a SOAP body naming a live session", post("/Soap", "text/xml", theSOAP), kClient, true, kClient, false},
        {"a REST body names no session that counts", post("/api/dnsZones", "application/json", theJSON), kClient, false,
         kClient, false},
        {"a body that has not come yet", post("/json", "application/json", theJSON).substr(0, 120), kClient, false,
         kClient, false},
        {"a head that is not whole", "GET /api/dnsZones?session=" + theSession + " HTTP/1.1\r\nHost: ws\r\n", kClient,
         false, kClient, false},
        {"a trusted proxy's request for another client",
         "GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\nX-Forwarded-For: 198.51.100.7\r\n\r\n", kProxy, false,
         oxIPv6(198, 51, 100, 7), true},
        {"... a known one",
         "GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\nX-Forwarded-For: 198.51.100.7\r\n" + kDemo + "\r\n", kProxy, true,
         oxIPv6(198, 51, 100, 7), true},
        {"a trusted proxy's own request", "GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\n\r\n", kProxy, false, kProxy,
         false},
        {"a peer that is no proxy names no other client",
         "GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\nX-Forwarded-For: 198.51.100.7\r\n\r\n", kClient, false, kClient,
         false},
    };
    for (const Row& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        const xmlNewcomerLook::Client theClient = identify(theRow.bytes, theRow.peer);
        EXPECT_EQ(theClient.known, theRow.known);
        EXPECT_EQ(theClient.address, theRow.client);
        EXPECT_EQ(theClient.forwarded, theRow.forwarded);
    }
    // Nothing went to the central server for it: one login, the test's own.
    EXPECT_EQ(calls().size(), 1U);
}

// Basic credentials that the central server accepted lately make a known client's request,
// its session gone or not, and so does a large body whose first 64 KB name a live session;
// the look tells whose: the user its share of the slots counts.
TEST_F(NewcomerLook, TellsWhoseAKnownClientsRequestIs) {
    const std::string theSession = login("demo", "demo");
    const std::string theUser = xmlSessionManager::userOf("localhost", "demo");
    const std::string kDemo = "Authorization: Basic ZGVtbzpkZW1v\r\n";  // demo:demo
    const auto largeCall = [](const std::string& inParams) {
        std::string theBody = "{\"jsonrpc\":\"2.0\",\"method\":\"GetDNSZones\",\"params\":{" + inParams + "},\"id\":1}";
        theBody.resize(70000, ' ');
        return "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nContent-Length: 17825792\r\n\r\n" +
               theBody;
    };
    const std::string theNamed = "\"session\":\"" + theSession + "\"";
    const std::string thePad = "\"pad\":\"" + std::string(66000, 'x') + "\"";
    EXPECT_EQ(identify(largeCall(theNamed), kClient).user, theUser);
    EXPECT_FALSE(identify(largeCall(thePad + "," + theNamed), kClient).known);
    EXPECT_EQ(identify("GET /api/dnsZones?session=" + theSession + " HTTP/1.1\r\nHost: ws\r\n\r\n", kClient).user,
              theUser);
    itsManager.removeSession(theSession);
    const xmlNewcomerLook::Client theAccepted =
        identify("GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\n" + kDemo + "\r\n", kClient);
    EXPECT_TRUE(theAccepted.known);
    EXPECT_EQ(theAccepted.user, theUser);
    const xmlNewcomerLook::Client theStranger = identify(largeCall(theNamed), kClient);
    EXPECT_FALSE(theStranger.known);
    EXPECT_EQ(theStranger.user, "");
}

// A newcomer that gets no slot hears 503 with Retry-After in its request's form (a failure:
// no ETag), written on the endpoint without a thread; one whose head is not whole hears
// nothing.
TEST_F(NewcomerLook, AnswersANewcomerWithoutASlotInItsRequestsForm) {
    oxhttptest::FixedClock theClock;
    const xmlNewcomerLook theLook(itsSettings, itsManager);
    struct Row {
        const char* name;
        std::string bytes;
        std::string answer;  // nothing when it is not answered
    };
    const std::string kStart = "HTTP/1.1 503 Service Unavailable\r\n";
    const std::string kCommon = "Cache-Control: no-cache, no-store, must-revalidate\r\nConnection: close\r\n";
    const std::string kText = "The daemon is busy: no connection slot is free. Try again in 7 seconds.";
    const std::string kFault =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><soap:Envelope "
        "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
        "<soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text "
        "xml:lang=\"en\">" +
        kText + "</soap:Text></soap:Reason><soap:Detail><oxfaultdetails><message>" + kText +
        "</message><errorcode>260</errorcode></oxfaultdetails></soap:Detail></soap:Fault></soap:Body></soap:Envelope>";
    const std::string kJSON =
        "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":260,\"message\":\"" + kText + "\"},\"id\":null}";
    const auto fields = [&](const std::string& inType, const std::string& inBody) {
        return "Access-Control-Allow-Origin: *\r\nAccess-Control-Expose-Headers: Retry-After\r\n" + kCommon +
               "Content-Length: " + std::to_string(inBody.size()) + "\r\nContent-Type: " + inType +
               "\r\nDate: " + std::string(oxhttptest::kDateText) +
               "\r\nExpires: 0\r\nPragma: no-cache\r\nRetry-After: 7\r\nServer: oxHTTPServer/1.1\r\n\r\n" + inBody;
    };
    const Row kRows[] = {
        {"SOAP 1.2", post("/Soap", "application/soap+xml", "<x/>"),
         kStart + fields("application/soap+xml; charset=utf-8", kFault)},
        {"JSON-RPC, its body not come yet",
         "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nContent-Length: 90\r\n\r\n",
         kStart + fields("application/json; charset=utf-8", kJSON)},
        {"no command: the text alone", "GET /WSDL HTTP/1.1\r\nHost: ws\r\n\r\n",
         kStart + kCommon + "Content-Length: " + std::to_string(kText.size()) +
             "\r\nContent-Type: text/plain; charset=utf-8\r\nDate: " + std::string(oxhttptest::kDateText) +
             "\r\nExpires: 0\r\nPragma: no-cache\r\nRetry-After: 7\r\nServer: oxHTTPServer/1.1\r\n\r\n" + kText},
        {"a head that is not whole", "GET /WSDL HTTP/1.1\r\nHost: ws\r\n", ""},
    };
    for (const Row& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        oxtest::LoopbackPair thePair;
        const int theClient = thePair.client.getSocket();
        ASSERT_EQ(::send(theClient, theRow.bytes.data(), theRow.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(theRow.bytes.size()));
        // The bytes have arrived.
        ASSERT_TRUE(oxtest::waitUntil([&] { return thePair.server->hasInputWaiting(); }));
        xmlNewcomerLook::Seen theSeen;
        EXPECT_EQ(theLook.answerNoRoom(*thePair.server, theSeen, 7), !theRow.answer.empty());
        thePair.server->close();
        oxhttptest::Client theReader(theClient);
        EXPECT_EQ(theReader.readToClose(), theRow.answer);
    }
}

// An endpoint holding a request, that takes at once no more than inTaken bytes of what is
// written to it.
class NarrowEndpoint : public oxMemoryEndpoint {
public:
    NarrowEndpoint(std::string inRequest, uint32_t inTaken) : itsRequest(std::move(inRequest)), itsTaken(inTaken) {}

    const std::string& sent() const { return itsSent; }

    uint16_t netWrite(const void* inData, uint32_t inLength) override {
        uint32_t theLength = inLength;
        const uint16_t theResult = netWriteSome(inData, theLength);
        return theResult != oxErr_noError || theLength < inLength ? oxErr_timeout : oxErr_noError;
    }
    uint16_t netWriteSome(const void* inData, uint32_t& ioLength) override {
        ioLength = std::min<uint32_t>(ioLength, itsTaken - static_cast<uint32_t>(itsSent.size()));
        itsSent.append(static_cast<const char*>(inData), ioLength);
        return oxErr_noError;
    }
    uint16_t netRead(void*, uint32_t& ioLength) override {
        ioLength = 0;
        return oxErr_timeout;
    }
    bool netHasInput() override { return true; }
    uint32_t netInputSize() override { return static_cast<uint32_t>(itsRequest.size()); }
    uint16_t netPeek(void* outBuffer, uint32_t& ioLength) override {
        ioLength = std::min<uint32_t>(ioLength, static_cast<uint32_t>(itsRequest.size()));
        std::memcpy(outBuffer, itsRequest.data(), ioLength);
        return oxErr_noError;
    }

private:
    std::string itsRequest;
    uint32_t itsTaken;
    std::string itsSent;
};

// An answer that the connection takes only in part still went out: the connection lingers
// for its client (true); one that it takes none of was never begun, and the connection is
// closed without a word (false).
TEST_F(NewcomerLook, TellsWhetherAnyOfTheAnswerWentOut) {
    const xmlNewcomerLook theLook(itsSettings, itsManager);
    const std::string theRequest = "GET /WSDL HTTP/1.1\r\nHost: ws\r\n\r\n";
    for (const uint32_t theTaken : {0U, 10U, 100000U}) {
        SCOPED_TRACE(theTaken);
        NarrowEndpoint theEndpoint(theRequest, theTaken);
        xmlNewcomerLook::Seen theSeen;
        EXPECT_EQ(theLook.answerNoRoom(theEndpoint, theSeen, 7), theTaken > 0);
        EXPECT_EQ(theEndpoint.sent().size() > 0, theTaken > 0);
        if (theTaken > 10) {
            EXPECT_EQ(theEndpoint.sent().substr(0, 12), "HTTP/1.1 503");
        }
    }
}

// The looks at a newcomer whose request trickles in tell its client once from the whole
// head (its credentials then wiped from what is kept) and once from the body, when whole;
// they log nothing.
TEST_F(NewcomerLook, LooksTellTheHeadOnceAndTheBodyOnceWhole) {
    const std::string theSession = login("demo", "demo");
    const xmlNewcomerLook theLook(itsSettings, itsManager);
    oxtest::LogCapture theLog;
    const std::string theJSON =
        "{\"jsonrpc\":\"2.0\",\"method\":\"GetDNSZones\",\"params\":{\"session\":\"" + theSession + "\"},\"id\":1}";
    struct Row {
        const char* name;
        std::string request;
        size_t knownFrom;  // bytes after which the client is known (npos: never)
    };
    const std::string theHead = "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n";
    const std::string theLength = "Content-Length: " + std::to_string(theJSON.size()) + "\r\n\r\n";
    const std::string theCredentials = "Authorization: Basic ZGVtbzpkZW1v\r\n";
    const Row kRows[] = {
        {"a body that names a live session", theHead + theLength + theJSON, (theHead + theLength + theJSON).size()},
        {"credentials of a stored session", theHead + theCredentials + theLength + theJSON,
         (theHead + theCredentials + theLength).size()},
    };
    for (const Row& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        xmlNewcomerLook::Seen theSeen;
        int theNews = 0;
        for (size_t theSent = 1; theSent <= theRow.request.size(); ++theSent) {
            NarrowEndpoint theEndpoint(theRow.request.substr(0, theSent), 0);
            theEndpoint.itsRemoteAddress = kClient;
            if (theLook.look(theEndpoint, theSeen)) ++theNews;
            ASSERT_EQ(theSeen.client().known, theSent >= theRow.knownFrom) << theSent;
            ASSERT_FALSE(theLook.look(theEndpoint, theSeen)) << "a look without new bytes told more";
        }
        EXPECT_EQ(theNews, 2);
        EXPECT_FALSE(theSeen.peek().head().headers.has("Authorization"));
    }
    EXPECT_TRUE(theLog.lines().empty()) << theLog.lines().front().second;
}

}  // namespace
