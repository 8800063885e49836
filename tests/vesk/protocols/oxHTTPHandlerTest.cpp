// The connection handler over a real connection: exact bytes in, exact bytes and the
// close out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "messages/oxException.h"
#include "netobjects/server/oxSlotPolicy.h"
#include "oxHTTPTestSupport.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"
#include "util/oxStopCheck.h"

namespace {

using oxhttptest::Conversation;
using oxhttptest::presetFields;

const std::string kNotImplemented = "HTTP/1.1 501 Not Implemented\r\n" + presetFields();
const std::string kNotImplementedClose = "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n" + presetFields();

TEST(HTTPHandler, KeepsTheConnectionForTheNextRequest) {
    Conversation<> theConversation;
    const std::string theTranscript = theConversation.exchange(
        "GET /one HTTP/1.1\r\nHost: a\r\n\r\n"
        "POST /two HTTP/1.1\r\nHost: ws.example\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(theTranscript, kNotImplemented + kNotImplemented);
}

TEST(HTTPHandler, ClosesAfterTheAnswerWhenTheRequestAsks) {
    const std::string kRequests[] = {
        "GET / HTTP/1.0\r\n\r\n",
        "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",  // an HTTP/1.0 connection always closes
        "GET / HTTP/1.1\r\nHost: ws.example\r\nConnection: Close\r\n\r\n",
        "get / http/1.0\r\n\r\n",
    };
    for (const std::string& theRequest : kRequests) {
        Conversation<> theConversation;
        // The client keeps its side open: the handler closes by itself.
        EXPECT_EQ(theConversation.exchange(theRequest + "GET /never HTTP/1.1\r\nHost: ws.example\r\n\r\n", false),
                  kNotImplementedClose)
            << theRequest;
    }
    // "Connection: keep-alive, close" is not "close".
    Conversation<> theList;
    EXPECT_EQ(theList.exchange("GET / HTTP/1.1\r\nHost: ws.example\r\nConnection: keep-alive, close\r\n\r\n"),
              kNotImplemented);
}

// Answers every head it is given a path for at once, from the head alone, 403 with
// "Connection: close"; reads every other body up to 8 bytes.
class HeadJudge : public oxHTTPHandler {
public:
    using oxHTTPHandler::oxHTTPHandler;
    std::optional<uint32_t> admitHead(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioHeaders) override {
        if (inHead.path != "/refused") return 8;
        ioHeaders.set("Connection", "close");
        sendError(ioHeaders, 403, "");
        return std::nullopt;
    }
};

// "Expect: 100-continue" gets "100 Continue" before the client sends its body, and only
// when the body is to be read: a request answered from its head, or announcing a body over
// the limit, gets its final answer at once. HTTP/1.0 requests and those without a body get
// no interim answer; "Connection: close" is heard as without Expect.
TEST(HTTPHandler, ContinueComesBeforeTheBodyOnlyWhenTheBodyIsToBeRead) {
    const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string kForbidden = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n" + presetFields();
    const std::string kTooLarge =
        "HTTP/1.1 500 Request is too large to accept.\r\nConnection: close\r\n" + presetFields();
    const struct {
        std::string head;
        std::string before;  // what the client waits for before it sends the body
        std::string after;   // what follows the body: the rest of the transcript
    } kRows[] = {
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nExpect: 100-Continue\r\nContent-Length: 4\r\n\r\n", kContinue,
         kNotImplemented},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n", kContinue,
         kNotImplemented},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nExpect: 100-continue\r\nConnection: close\r\nContent-Length: "
         "4\r\n\r\n",
         kContinue, kNotImplementedClose},
        {"POST /refused HTTP/1.1\r\nHost: ws.example\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n", kForbidden,
         ""},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n", kTooLarge, ""},
        {"POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n", "", kNotImplementedClose},
        {"GET / HTTP/1.1\r\nHost: ws.example\r\nExpect: 100-continue\r\n\r\n", kNotImplemented, ""},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.head);
        Conversation<HeadJudge> theConversation;
        theConversation.start();
        theConversation.client().send(theRow.head);
        EXPECT_EQ(theConversation.client().readExactly(theRow.before.size()), theRow.before);
        const bool theChunked = theRow.head.find("chunked") != std::string::npos;
        theConversation.client().send(theChunked ? "4\r\nbody\r\n0\r\n\r\n" : "body");
        theConversation.client().endSending();
        EXPECT_EQ(theConversation.client().readToClose(), theRow.after);
    }
    // A client that sends its body without waiting is served all the same.
    Conversation<HeadJudge> theEager;
    EXPECT_EQ(theEager.exchange(
                  "POST / HTTP/1.1\r\nHost: ws.example\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\nbody"),
              kContinue + kNotImplemented);
}

TEST(HTTPHandler, AnIdleConnectionIsClosedWithoutAWord) {
    oxtest::LogCapture theLog;
    Conversation<> theConversation;
    theConversation.server().itsTimeout = 200;
    theConversation.start();
    EXPECT_EQ(theConversation.client().readToClose(), "");

    // Also after a first request.
    Conversation<> theKeptAlive;
    theKeptAlive.server().itsTimeout = 200;
    EXPECT_EQ(theKeptAlive.exchange("GET / HTTP/1.1\r\nHost: ws.example\r\n\r\n", false), kNotImplemented);
    EXPECT_TRUE(theLog.linesAt(0).empty());
}

TEST(HTTPHandler, StoppingTheHandlerEndsAWaitingRead) {
    Conversation<> theConversation;
    theConversation.start();
    theConversation.handler().stopAndJoin(0);
    EXPECT_EQ(theConversation.client().readToClose(), "");
}

TEST(HTTPHandler, RequestsThatCannotBeReadAreAnsweredAndClosed) {
    const std::string theChunked = "POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string theTenLines = "GET / HTTP/1.1\r\nHost: ws.example\r\n";
    for (char theName = 'a'; theName < 'a' + 10; ++theName)
        theTenLines += std::string(1, theName) + ": " + std::string(8000, 'v') + "\r\n";
    const std::pair<std::string, std::string> kCases[] = {
        {"BREW /pot HTTP/1.1\r\nHost: ws.example\r\n\r\n", "500 Request <BREW> not supported."},
        {"HEAD / HTTP/1.1\r\nHost: ws.example\r\n\r\n", "500 Request <HEAD> not supported."},
        {"GET / HTTP/2.0\r\n\r\n", "500 Version HTTP/2.0 is not supported."},
        {"GET /\r\n\r\n", "400 Data incorrectly formatted."},
        {"GET / HTTP/1.1\r\nHost: ws.example\r\nX: " + std::string(16382, 'v') + "\r\n\r\n",
         "500 Request Entity Too Large."},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 31457281\r\n\r\n",
         "500 Request is too large to accept."},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 5x\r\n\r\n", "400 Content-Length field is corrupt."},
        {theChunked + "-1\r\n", "400 Data incorrectly formatted."},
        {theChunked + "00000000000000001\r\nx\r\n0\r\n\r\n", "400 Data incorrectly formatted."},
        // Framing that a proxy could read another way: whatever hides in the body is never
        // answered.
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET "
         "/hidden HTTP/1.1\r\nHost: ws.example\r\n\r\n",
         "400 Data incorrectly formatted."},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 0\r\nContent-Length: 27\r\n\r\nGET /hidden "
         "HTTP/1.1\r\nHost: ws.example\r\n\r\n",
         "400 Content-Length field is corrupt."},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n",
         "400 Data incorrectly formatted."},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         "400 Data incorrectly formatted."},
        {theChunked + "1\r\nxGET /hidden HTTP/1.1\r\nHost: ws.example\r\n\r\n", "400 Data incorrectly formatted."},
        {"GET / HTTP/1.1\r\nHost: ws.example\r\nX: a\r\n Transfer-Encoding: chunked\r\n\r\n",
         "400 Data incorrectly formatted."},
        {"GET / HTTP/1.1\r\nHost: ws.example\r\nX: a\rContent-Length: 5\r\n\r\n", "400 Data incorrectly formatted."},
        {std::string("GET / HTTP/1.1\r\nHost: ws.example\r\nX: \0\r\n\r\n", 42), "400 Data incorrectly formatted."},
        {theTenLines, "500 Request Entity Too Large."},  // a head of more than 64 KiB
        // A request names its host once (HTTP/1.1: at all), and its body is not read otherwise.
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "400 Host field missing or repeated."},
        {"GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", "400 Host field missing or repeated."},
        {"GET / HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n", "400 Host field missing or repeated."},
        // It names a host and a port, nothing else: the documents it is served send clients there.
        {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: user@a\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: a\"><x\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: a:80x\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: a%2\r\n\r\n", "400 Host field malformed."},
        // A "%" begins an escape of two hexadecimal digits, in a name and in a literal's zone.
        {"GET / HTTP/1.1\r\nHost: a%zz\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: a%4g.example\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: [fe80::1%zz]\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: [fe80::1%2]\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: [::1\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: []\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.1\r\nHost: [::1]x\r\n\r\n", "400 Host field malformed."},
        {"GET / HTTP/1.0\r\nHost: a?b\r\n\r\n", "400 Host field malformed."},
    };
    for (const auto& [theRequest, theStatus] : kCases) {
        Conversation<> theConversation;
        // The client neither closes nor stops sending: the answer, which says that the
        // connection closes, and the close come anyway.
        EXPECT_EQ(theConversation.exchange(theRequest + "GET / HTTP/1.1\r\nHost: ws.example\r\n\r\n", false),
                  "HTTP/1.1 " + theStatus + "\r\nConnection: close\r\n" + presetFields())
            << theRequest.substr(0, 60);
    }
}

// Host values as clients send them: a name or an address, with a port or without, and
// empty where the target has no host.
TEST(HTTPHandler, EveryFormOfHostIsServed) {
    for (const char* theHost :
         {"ws.example", "ws.example:8080", "WS-1.example.", "127.0.0.1:80", "[::1]", "[::1]:8080",
          "[fe80::1%25eth0]:80", "[v1.x]", "xn--bcher-kva.example", "a%41b", "ws.example:", "", "ws.example \t"}) {
        Conversation<> theConversation;
        EXPECT_EQ(theConversation.exchange(std::string("GET / HTTP/1.1\r\nHost: ") + theHost + "\r\n\r\n"),
                  kNotImplemented)
            << theHost;
    }
}

TEST(HTTPHandler, TheLongestLineAndTheLargestBodyAreServed) {
    Conversation<> theLine;
    EXPECT_EQ(theLine.exchange("GET / HTTP/1.1\r\nHost: ws.example\r\nX: " + std::string(16381, 'v') + "\r\n\r\n"),
              kNotImplemented);

    Conversation<oxhttptest::EchoHandler> theBody;
    std::string theBytes(31457280, 'b');
    theBytes[31457279] = 'e';
    const std::vector<oxhttptest::Answer> theAnswers = oxhttptest::splitAnswers(
        theBody.exchange("PUT /large HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 31457280\r\n\r\n" + theBytes));
    ASSERT_EQ(theAnswers.size(), 1U);
    EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(theAnswers[0].body == theBytes);
}

TEST(HTTPHandler, ABodyThatStopsComingIsATimeOut) {
    Conversation<> theConversation;
    theConversation.server().itsTimeout = 300;
    EXPECT_EQ(theConversation.exchange("POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 10\r\n\r\nabc", false),
              "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n" + presetFields());
}

TEST(HTTPHandler, APeerThatLeavesMidLineGetsNothingAndIsNotLogged) {
    oxtest::LogCapture theLog;
    for (const std::string theHalf : {"GET /ind", "GET /index.html HTTP/1.1\r\nHost: x", ""}) {
        Conversation<> theConversation;
        EXPECT_EQ(theConversation.exchange(theHalf), "");
    }
    // A body cut short is a broken connection too.
    Conversation<> theCut;
    EXPECT_EQ(theCut.exchange("POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 10\r\n\r\nabc"), "");
    for (const auto& [theLevel, theText] : theLog.lines()) EXPECT_GE(theLevel, 6U) << theText;
}

TEST(HTTPHandler, TheClientReadsAnErrorAnswerEvenWhileItStillSends) {
    // The refused body keeps coming; the handler takes it in for a while before it
    // closes, so that the client can finish what it sends and read the answer instead of
    // running into a reset.
    const std::string kTooLarge =
        "HTTP/1.1 500 Request is too large to accept.\r\nConnection: close\r\n" + presetFields();
    Conversation<> theConversation;
    const std::string theAnswer = theConversation.exchange(
        "POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 31457281\r\n\r\n" + std::string(40000, 'x'), false);
    EXPECT_EQ(theAnswer, kTooLarge);
    for (int i = 0; i < 4; ++i) theConversation.client().send(std::string(5000, 'y'));  // no broken pipe
    EXPECT_FALSE(theConversation.client().wasReset());

    // A client that sends all of a body it announced before it reads: many times the
    // socket buffers' worth. Those bytes are no progress of the connection, which merely
    // waits for its close meanwhile.
    constexpr size_t kAnnounced = 16 << 20;
    Conversation<> theWhole;
    theWhole.handler().itsMaxContentSize = 1000;
    theWhole.start();
    theWhole.client().send("POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: " + std::to_string(kAnnounced) +
                           "\r\n\r\n");
    EXPECT_EQ(theWhole.client().readExactly(kTooLarge.size()), kTooLarge);
    theWhole.client().send(std::string(kAnnounced / 2, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(theWhole.handler().getActivity(), oxServedConnection::Activity::waiting);
    theWhole.client().send(std::string(kAnnounced / 2, 'x'));
    EXPECT_EQ(theWhole.client().readToClose(), "");
    EXPECT_FALSE(theWhole.client().wasReset());
}

TEST(HTTPHandler, ChunkedBodiesAndUTF8ReachTheAnswerAsSent) {
    Conversation<oxhttptest::EchoHandler> theConversation;
    const std::vector<oxhttptest::Answer> theAnswers = oxhttptest::splitAnswers(
        theConversation.exchange("POST /a%20b HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: "
                                 "chunked\r\n\r\n4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n"
                                 "PUT /u HTTP/1.1\r\nHost: ws.example\r\nContent-Type: text/xml; "
                                 "Charset=UTF-8\r\nContent-Length: 2\r\n\r\n\xC3\xA4"));
    ASSERT_EQ(theAnswers.size(), 2U);
    EXPECT_EQ(theAnswers[0].body, "abcdefghi");
    EXPECT_EQ(theAnswers[0].headers.at("X-Path"), "/a b");
    EXPECT_EQ(theAnswers[1].body, "\xC3\xA4");
    EXPECT_EQ(theAnswers[1].headers.at("X-Method"), "PUT");
}

// Answers by throwing what it was given.
class FailingHandler : public oxHTTPHandler {
public:
    FailingHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint, oxException inError)
        : oxHTTPHandler(inParent, std::move(inEndpoint)), itsError(std::move(inError)) {}
    void handleRequest(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders, const char*) override {
        ioHeaders.set("Location", "a\r\nSet-Cookie: injected=1");
        if (itsError.errorMessage.getErrorValue() == 0) {
            sendError(ioHeaders, 302, "");  // the writer refuses the field
        }
        throw itsError;
    }

private:
    oxException itsError;
};

TEST(HTTPHandler, AnAnswerThatFailsIsLoggedAndTheConnectionClosed) {
    const std::pair<oxException, std::string> kCases[] = {
        {oxException(514),
         "Exception while handling HTTP request (0x0202) : Network connection was unexpectedly broken."},
        {oxException(5001, "Invalid command"), "Exception while handling HTTP request (0x1389) : Invalid command."},
        {oxException(0),
         "Exception while handling HTTP request (0x0125) : Header field \"Location\" holds a line "
         "break or NUL character."},
    };
    for (const auto& [theError, theLine] : kCases) {
        oxtest::LogCapture theLog;
        Conversation<FailingHandler> theConversation(theError);
        // Nothing more goes out than what was written before the failure: no injected field.
        const std::string theWritten = theError.errorMessage.getErrorValue() == 0 ? "HTTP/1.1 302 Found\r\n" : "";
        EXPECT_EQ(theConversation.exchange(
                      "GET / HTTP/1.1\r\nHost: ws.example\r\n\r\nGET / HTTP/1.1\r\nHost: ws.example\r\n\r\n", false),
                  theWritten);
        theConversation.finish();
        EXPECT_EQ(theLog.linesAt(0), std::vector<std::string>{theLine});
    }
}

// Answers 200 once the test lets it, after saying that it has the request, which it
// holds as relayed to the central server meanwhile.
class GatedHandler : public oxHTTPHandler {
public:
    GatedHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint)
        : oxHTTPHandler(inParent, std::move(inEndpoint)) {}
    void handleRequest(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders, const char*) override {
        {
            const Relay theRelay(*this);
            itsEntered.set_value();
            itsGate.get_future().wait();
        }
        sendError(ioHeaders, 200, "");
    }
    std::promise<void> itsEntered;
    std::promise<void> itsGate;
};

// The server frame closes a connection that waits for its request to make room, without
// a word however far its head came; a connection whose request is relayed is never
// closed, and its answer goes out.
TEST(HTTPHandler, OnlyAConnectionThatIsNotRelayedIsClosedToMakeRoom) {
    oxtest::LogCapture theLog;
    for (const std::string theHalf : {"", "GET /slow HTTP/1.1\r\nHost: x"}) {
        Conversation<> theConversation;
        theConversation.start();
        theConversation.client().send(theHalf);
        // The handler has read the request line and waits for the rest of the head: a
        // request has begun, and only the closing keeps it from an error answer.
        if (!theHalf.empty()) {
            ASSERT_TRUE(oxtest::waitUntil([&] { return theLog.has(6, "<< HTTP URI </slow>"); }));
        }
        // Its thread serves it by now (it is starting until then).
        EXPECT_TRUE(oxtest::waitUntil(
            [&] { return theConversation.handler().getActivity() == oxServedConnection::Activity::waiting; }));
        EXPECT_FALSE(theConversation.handler().isEnding());
        EXPECT_TRUE(theConversation.handler().closeToMakeRoom());
        EXPECT_TRUE(theConversation.handler().isEnding());
        EXPECT_FALSE(theConversation.handler().closeToMakeRoom()) << "claimed once";
        // However far the request came: no answer, not even an error answer.
        EXPECT_EQ(theConversation.client().readToClose(), "") << theHalf;
    }
    EXPECT_TRUE(theLog.linesAt(0).empty());

    Conversation<GatedHandler> theBusy;
    auto theEntered = theBusy.handler().itsEntered.get_future();
    theBusy.start();
    theBusy.client().send("GET /a HTTP/1.1\r\nHost: ws.example\r\n\r\n");
    theEntered.wait();
    EXPECT_EQ(theBusy.handler().getActivity(), oxServedConnection::Activity::relayed);
    EXPECT_FALSE(theBusy.handler().closeToMakeRoom());
    EXPECT_FALSE(theBusy.handler().isEnding());
    theBusy.handler().itsGate.set_value();
    const std::string theAnswer = "HTTP/1.1 200 OK\r\n" + presetFields();
    EXPECT_EQ(theBusy.client().readExactly(theAnswer.size()), theAnswer);
    // Answered, it idles and may be closed again.
    EXPECT_TRUE(
        oxtest::waitUntil([&] { return theBusy.handler().getActivity() == oxServedConnection::Activity::idle; }));
    EXPECT_TRUE(theBusy.handler().closeToMakeRoom());
    EXPECT_EQ(theBusy.client().readToClose(), "");
}

// Holds each request at the central server as a stranger's until the test lets it go on;
// answers 200 only when the connection was not claimed meanwhile.
class StrangerHandler : public oxHTTPHandler {
public:
    StrangerHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint)
        : oxHTTPHandler(inParent, std::move(inEndpoint)) {}
    void handleRequest(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders, const char*) override {
        PreSessionRelay theWait(*this);
        itsEntered.set_value();
        itsGate.get_future().wait();
        itsKept = theWait.end();
        if (itsKept) sendError(ioHeaders, 200, "");
    }
    std::promise<void> itsEntered;
    std::promise<void> itsGate;
    std::atomic<bool> itsKept{false};
};

// The answer to a request cut off for room, telling its client to come again in the seconds
// given.
std::string cutOffAnswer(int inRetryAfterSeconds) {
    return "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\nDate: " +
           std::string(oxhttptest::kDateText) + "\r\nRetry-After: " + std::to_string(inRetryAfterSeconds) +
           "\r\nServer: oxHTTPServer/1.1\r\n\r\n";
}

// A stranger's request at the central server (a login whose password is not checked yet)
// may be closed for room: the request then learns that its answer is not to go out, and
// the client hears 503 in its place. One that is not claimed is answered.
TEST(HTTPHandler, AStrangersRequestAtTheCentralServerMayBeClosedForRoom) {
    oxtest::LogCapture theLog;
    for (const bool theClaimed : {true, false}) {
        SCOPED_TRACE(theClaimed ? "claimed" : "not claimed");
        Conversation<StrangerHandler> theConversation;
        auto theEntered = theConversation.handler().itsEntered.get_future();
        theConversation.start();
        theConversation.client().send("POST /login HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 0\r\n\r\n");
        theEntered.wait();
        EXPECT_EQ(theConversation.handler().getActivity(), oxServedConnection::Activity::strangerRelayed);
        if (!theClaimed) {
            // Back from the central server, the answer goes out; the connection then waits.
            theConversation.handler().itsGate.set_value();
            const std::string theAnswer = "HTTP/1.1 200 OK\r\n" + presetFields();
            EXPECT_EQ(theConversation.client().readExactly(theAnswer.size()), theAnswer);
            EXPECT_TRUE(theConversation.handler().itsKept.load());
            continue;
        }
        EXPECT_TRUE(theConversation.handler().closeToMakeRoom());
        EXPECT_TRUE(theConversation.handler().isEnding());
        theConversation.handler().itsGate.set_value();
        EXPECT_EQ(theConversation.client().readToClose(), cutOffAnswer(1));
        theConversation.finish();
        EXPECT_FALSE(theConversation.handler().itsKept.load());
    }
    EXPECT_TRUE(theLog.linesAt(0).empty());
}

// Works on each request until the test lets it go on, after saying that it has it: without
// telling the frame anything, or after the status line of its answer went out.
class HoldingHandler : public oxHTTPHandler {
public:
    HoldingHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint, bool inAnswerBegun)
        : oxHTTPHandler(inParent, std::move(inEndpoint)), itsAnswerBegun(inAnswerBegun) {}
    void handleRequest(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders, const char*) override {
        if (itsAnswerBegun) {
            writeStatusLine(200, "");
            flush();
        }
        // Waits as for a stranger at the central server: the stop that a cut sends ends it.
        PreSessionRelay theWait(*this);
        itsEntered.set_value();
        itsGate.get_future().wait();
        if (!theWait.end()) throw oxException(oxErr_stopped);
        writeHeaders(ioHeaders);
        flush();
    }
    const bool itsAnswerBegun;
    std::promise<void> itsEntered;
    std::promise<void> itsGate;
};

// Where the frame cuts a connection off for room. Once a request's head is whole (and for
// "Expect: 100-continue", once it was told to send its body), the client hears 503 with
// the frame's Retry-After and "Connection: close", whether its body was arriving or the
// daemon worked on its request; only a head that is not whole, or an answer that had begun,
// ends without more.
TEST(HTTPHandler, ARequestCutOffForRoomOnceItsHeadIsWholeHearsWhenToComeAgain) {
    oxtest::LogCapture theLog;
    const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    struct Row {
        const char* name;
        std::string request;
        // What the client has before the cut: the handler holds the request, or these bytes.
        std::optional<bool> held;  // the answer begun, when held
        std::string before;
        std::string after;  // what it reads from the cut to the close
    };
    const Row kRows[] = {
        {"a head that is not whole", "GET /slow HTTP/1.1\r\nHost: x", std::nullopt, "", ""},
        {"a body arriving", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", std::nullopt, "",
         cutOffAnswer(7)},
        {"a body asked for with 100 Continue",
         "PUT /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n", std::nullopt, kContinue,
         cutOffAnswer(7)},
        {"a request the daemon works on", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", false, "", cutOffAnswer(7)},
        {"an answer that has begun", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", true, "HTTP/1.1 200 OK\r\n", ""},
    };
    for (const Row& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        Conversation<HoldingHandler> theConversation(theRow.held.value_or(false));
        HoldingHandler& theHandler = theConversation.handler();
        auto theEntered = theHandler.itsEntered.get_future();
        theConversation.start();
        theConversation.client().send(theRow.request);
        if (theRow.held) {
            theEntered.wait();
        } else if (theRow.request.find("\r\n\r\n") == std::string::npos) {
            ASSERT_TRUE(oxtest::waitUntil([&] { return theLog.has(6, "<< HTTP URI </slow>"); }));
        } else if (theRow.before.empty()) {
            ASSERT_TRUE(
                oxtest::waitUntil([&] { return theHandler.getActivity() == oxServedConnection::Activity::receiving; }));
        }
        EXPECT_EQ(theConversation.client().readExactly(theRow.before.size()), theRow.before);
        theHandler.setRetryAfter(7);
        EXPECT_TRUE(theHandler.closeToMakeRoom());
        // Its slot is free at once, whatever it still writes.
        EXPECT_TRUE(theHandler.isEnding());
        if (theRow.held) theHandler.itsGate.set_value();
        EXPECT_EQ(theConversation.client().readToClose(), theRow.after);
        EXPECT_FALSE(theConversation.client().wasReset());
    }
    EXPECT_TRUE(theLog.linesAt(0).empty());
}

// The monotonic clock of LongRelayHandler: the system's reading moved on by an offset; and
// a look that runs once, on the thread named, as that thread next reads the clock.
std::atomic<int64_t> gRelayOffsetMs{0};
std::atomic<std::thread::id> gLookOnThread{};
std::function<void()> gLook;

void relayClock(int64_t& outSeconds, int64_t& outMicroseconds) {
    timespec theNow{};
    ::clock_gettime(CLOCK_MONOTONIC, &theNow);
    const int64_t theMicroseconds = theNow.tv_sec * 1000000 + theNow.tv_nsec / 1000 + gRelayOffsetMs.load() * 1000;
    outSeconds = theMicroseconds / 1000000;
    outMicroseconds = theMicroseconds % 1000000;
    if (gLookOnThread.load() == std::this_thread::get_id()) {
        gLookOnThread.store(std::thread::id{});
        gLook();
    }
}

// Installs relayClock while it lives.
class RelayClock {
public:
    RelayClock() { oxClock::setMonotonicSource(&relayClock); }
    ~RelayClock() {
        oxClock::setMonotonicSource(nullptr);
        gLook = nullptr;
    }
    RelayClock(const RelayClock&) = delete;
    RelayClock& operator=(const RelayClock&) = delete;
};

// Relays each request for 20 s of the clock, far longer than the long wait, then answers
// 200. The accept loop looks at the connection as the relay ends, in one of two ways:
// - writer: on the connection's thread as it reads the clock to start the traffic clock
//   again (gLook), between that and the end of the relay;
// - reader: on another thread that pauses just before it reads the activity until the
//   relay has ended; a look that read the time first is paused between its two loads.
class LongRelayHandler : public oxHTTPHandler {
public:
    static constexpr int64_t kRelayMs = 20000;
    enum class Look { writer, reader };

    LongRelayHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint)
        : oxHTTPHandler(inParent, std::move(inEndpoint)) {}
    void handleRequest(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders, const char*) override {
        {
            const Relay theRelay(*this);
            gRelayOffsetMs += kRelayMs;
            if (itsLook.load() == Look::writer) {
                gLookOnThread.store(std::this_thread::get_id());
            } else {
                itsRelayed.set_value();
                itsMayEnd.get_future().wait();
            }
        }
        if (itsLook.load() == Look::reader) {
            itsEnded.set_value();
            itsLookDone.get_future().wait();  // answered, it would merely wait again
        }
        sendError(ioHeaders, 200, "");
    }
    Activity getActivity() const override {
        if (itsPauseReader.exchange(false)) {
            itsMayEnd.set_value();
            itsEnded.get_future().wait();
        }
        return oxHTTPHandler::getActivity();
    }

    // Which look the next request gets; set before it is sent.
    std::atomic<Look> itsLook{Look::writer};
    // The reader's look: the request is at the central server; the next look pauses; the
    // look is over and the answer may go.
    std::promise<void> itsRelayed;
    mutable std::atomic<bool> itsPauseReader{false};
    std::promise<void> itsLookDone;

private:
    mutable std::promise<void> itsMayEnd;
    mutable std::promise<void> itsEnded;
};

// A request that was relayed longer than the long wait is answered: however the accept
// loop's look at the connection falls against the end of the relay, it never sees the
// connection answering with the time of its request's last byte, a stalled answer that
// it would close to make room. The connection's thread starts the clock again before it
// leaves the relay, and the look reads the activity before the time.
TEST(HTTPHandler, ARequestBackFromALongRelayIsNeverTakenForAStalledAnswer) {
    const RelayClock theClock;
    Conversation<LongRelayHandler> theConversation;
    LongRelayHandler& theHandler = theConversation.handler();
    // As the accept loop does for a newcomer when the one slot is taken.
    const auto theLook = [&] {
        const oxServedConnection::Progress theProgress = theHandler.getProgress();
        const oxSlotPolicy::Occupant theOccupant{theHandler.getPeerAddress(), false, theProgress.activity,
                                                 theProgress.lastMoved};
        const oxSlotPolicy::Decision theDecision = oxSlotPolicy::decide({oxIPv6(127, 0, 0, 9)}, {&theOccupant, 1},
                                                                        {1, 0, 0}, oxClock::monotonicMilliseconds());
        if (theDecision.verdict == oxSlotPolicy::Verdict::replace) theHandler.closeToMakeRoom();
        return theDecision.verdict;
    };
    std::atomic<oxSlotPolicy::Verdict> theWriterVerdict{oxSlotPolicy::Verdict::admit};
    gLook = [&] { theWriterVerdict.store(theLook()); };
    theConversation.start();
    const std::string theAnswer = "HTTP/1.1 200 OK\r\n" + presetFields();

    theConversation.client().send("GET /a HTTP/1.1\r\nHost: ws.example\r\n\r\n");
    EXPECT_EQ(theConversation.client().readExactly(theAnswer.size()), theAnswer) << "writer";
    EXPECT_EQ(theWriterVerdict.load(), oxSlotPolicy::Verdict::refuse) << "writer";

    // The connection stays for the next request, which the reader's look meets.
    theHandler.itsLook.store(LongRelayHandler::Look::reader);
    theConversation.client().send("GET /b HTTP/1.1\r\nHost: ws.example\r\n\r\n");
    theHandler.itsRelayed.get_future().wait();
    theHandler.itsPauseReader.store(true);
    EXPECT_EQ(theLook(), oxSlotPolicy::Verdict::refuse) << "reader";
    theHandler.itsLookDone.set_value();
    EXPECT_EQ(theConversation.client().readExactly(theAnswer.size()), theAnswer) << "reader";
    theConversation.finish();
}

// Holds each request at the central server as a stranger's for 20 s of the clock, far
// longer than the long wait, then lets the test look at the connection before it answers.
class LongStrangerHandler : public oxHTTPHandler {
public:
    LongStrangerHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint)
        : oxHTTPHandler(inParent, std::move(inEndpoint)) {}
    void handleRequest(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders, const char*) override {
        PreSessionRelay theWait(*this);
        gRelayOffsetMs += LongRelayHandler::kRelayMs;
        if (!theWait.end()) return;
        itsBack.set_value();
        itsMayAnswer.get_future().wait();
        sendError(ioHeaders, 200, "");
    }
    std::promise<void> itsBack;
    std::promise<void> itsMayAnswer;
};

// A stranger's request back from a long wait at the central server starts its answer with
// the clock started again: the accept loop does not take it for an answer stalled since
// the request, which it would close to make room.
TEST(HTTPHandler, AStrangersRequestBackFromTheCentralServerIsNoStalledAnswer) {
    const RelayClock theClock;
    Conversation<LongStrangerHandler> theConversation;
    LongStrangerHandler& theHandler = theConversation.handler();
    auto theBack = theHandler.itsBack.get_future();
    theConversation.start();
    theConversation.client().send("POST /login HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 0\r\n\r\n");
    theBack.wait();
    const oxServedConnection::Progress theProgress = theHandler.getProgress();
    EXPECT_EQ(theProgress.activity, oxServedConnection::Activity::answering);
    const oxSlotPolicy::Occupant theOccupant{theHandler.getPeerAddress(), false, theProgress.activity,
                                             theProgress.lastMoved};
    EXPECT_EQ(
        oxSlotPolicy::decide({{oxIPv6(127, 0, 0, 9)}}, {&theOccupant, 1}, {1, 0, 0}, oxClock::monotonicMilliseconds())
            .verdict,
        oxSlotPolicy::Verdict::refuse);
    theHandler.itsMayAnswer.set_value();
    const std::string theAnswer = "HTTP/1.1 200 OK\r\n" + presetFields();
    EXPECT_EQ(theConversation.client().readExactly(theAnswer.size()), theAnswer);
    theConversation.finish();
}

// Sends the pieces, each after its pause.
void sendPaced(oxhttptest::Client& ioClient, const std::vector<std::pair<int, std::string>>& inPieces) {
    for (const auto& [thePauseMs, theBytes] : inPieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(thePauseMs));
        ioClient.send(theBytes);
    }
}

// A request is receiving from the read that brings the first bytes of its body on, the
// head's own read when they came with it. A head that arrives in pieces is never
// receiving, and its bytes move nothing until it is whole; the whole head is a step. A
// connection is starting until its thread serves it, then merely waits until its first
// head is whole; kept alive after an answer it
// idles, until a head has been arriving on it for longer than an exchange takes: then it
// merely waits again.
TEST(HTTPHandler, OnlyBodyBytesMakeARequestReceiving) {
    using Activity = oxServedConnection::Activity;
    const RelayClock theClock;
    oxtest::LogCapture theLog;

    Conversation<> theTrickle;
    EXPECT_EQ(theTrickle.handler().getActivity(), Activity::starting);
    theTrickle.start();
    ASSERT_TRUE(oxtest::waitUntil([&] { return theTrickle.handler().getActivity() == Activity::waiting; }));
    const int64_t theAccepted = theTrickle.handler().getLastMoved();
    sendPaced(theTrickle.client(),
              {{0, "PO"}, {30, "ST /up HT"}, {30, "TP/1.1\r\nHost: ws.example\r\nContent-"}, {30, "Length: 6\r\n"}});
    ASSERT_TRUE(oxtest::waitUntil([&] { return theLog.has(6, "<Content-Length>:<6>"); }));
    EXPECT_EQ(theTrickle.handler().getActivity(), Activity::waiting);
    EXPECT_EQ(theTrickle.handler().getLastMoved(), theAccepted) << "the bytes of a head that is not whole";
    theTrickle.client().send("\r\n");
    EXPECT_TRUE(oxtest::waitUntil([&] { return theTrickle.handler().getLastMoved() > theAccepted; }))
        << "the whole head";
    EXPECT_EQ(theTrickle.handler().getActivity(), Activity::waiting) << "no body yet";
    theTrickle.client().send("ab");
    EXPECT_TRUE(oxtest::waitUntil([&] { return theTrickle.handler().getActivity() == Activity::receiving; }));

    Conversation<> theTogether;
    theTogether.start();
    theTogether.client().send("POST /up HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 6\r\n\r\nab");
    EXPECT_TRUE(oxtest::waitUntil([&] { return theTogether.handler().getActivity() == Activity::receiving; }));
    theTogether.client().send("cdef");
    EXPECT_EQ(theTogether.client().readExactly(kNotImplemented.size()), kNotImplemented);
    // Answered, the connection idles for its next request, however long; its next head is
    // never receiving, and it merely waits once that head takes long.
    EXPECT_TRUE(oxtest::waitUntil([&] { return theTogether.handler().getActivity() == Activity::idle; }));
    gRelayOffsetMs += 3 * oxHTTPHandler::kTrickledHeadMs;
    EXPECT_EQ(theTogether.handler().getActivity(), Activity::idle);
    theTogether.client().send("GET / HTTP/1.1\r\nHost: x\r\n");
    ASSERT_TRUE(oxtest::waitUntil([&] { return theLog.has(6, "<Host>:<x>"); }));
    EXPECT_NE(theTogether.handler().getActivity(), Activity::receiving);
    EXPECT_TRUE(oxtest::waitUntil([&] { return theTogether.handler().getActivity() == Activity::waiting; }));
}

// Takes a request whose head carries "X-Known" for a known client's, as the web daemon's
// admission does for a client that holds a session.
class KnownClientHandler : public oxHTTPHandler {
public:
    KnownClientHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint)
        : oxHTTPHandler(inParent, std::move(inEndpoint)) {}

protected:
    std::optional<uint32_t> admitHead(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioResponseHeaders) override {
        if (inHead.headers.has("X-Known")) noteKnownClient();
        return oxHTTPHandler::admitHead(inHead, ioResponseHeaders);
    }
};

// A known client's upload keeps its slot from its whole head on: its connection receives
// while the body is still to come, for as long as a head may take until the first body
// byte, and while the body arrives. A stranger's head whole without its body merely waits,
// and the next request starts as a stranger's again. Kept alive after a known client's
// answer, the connection is that client's until another head comes whole.
TEST(HTTPHandler, AKnownClientsRequestIsReceivingFromItsWholeHead) {
    using Activity = oxServedConnection::Activity;
    const RelayClock theClock;
    oxtest::LogCapture theLog;
    Conversation<KnownClientHandler> theConversation;
    KnownClientHandler& theHandler = theConversation.handler();
    theConversation.start();

    theConversation.client().send("PUT /up HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 4\r\n\r\n");
    ASSERT_TRUE(oxtest::waitUntil([&] { return theLog.has(6, "<Content-Length>:<4>"); }));
    gRelayOffsetMs += 2 * oxHTTPHandler::kTrickledHeadMs;
    EXPECT_EQ(theHandler.getActivity(), Activity::waiting) << "a stranger's head";
    theConversation.client().send("abcd");
    EXPECT_EQ(theConversation.client().readExactly(kNotImplemented.size()), kNotImplemented);
    EXPECT_TRUE(oxtest::waitUntil([&] { return theHandler.getActivity() == Activity::idle; }));

    const auto theHeads = [&] {
        const auto theLines = theLog.lines();
        return std::count_if(theLines.begin(), theLines.end(), [](const auto& inLine) {
            return inLine.second.find("<Content-Length>:<4>") != std::string::npos;
        });
    };
    const std::string kKnownHead = "PUT /up HTTP/1.1\r\nHost: ws.example\r\nX-Known: 1\r\nContent-Length: 4\r\n\r\n";

    theConversation.client().send(kKnownHead);
    EXPECT_TRUE(oxtest::waitUntil([&] { return theHandler.getActivity() == Activity::knownReceiving; }));
    theConversation.client().send("ab");
    gRelayOffsetMs += 2 * oxHTTPHandler::kTrickledHeadMs;
    EXPECT_EQ(theHandler.getActivity(), Activity::knownReceiving) << "its body arrives";
    theConversation.client().send("cd");
    EXPECT_EQ(theConversation.client().readExactly(kNotImplemented.size()), kNotImplemented);
    EXPECT_TRUE(oxtest::waitUntil([&] { return theHandler.getActivity() == Activity::knownIdle; }))
        << "kept alive after a known client's answer";

    theConversation.client().send("PUT /up HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 4\r\n\r\n");
    ASSERT_TRUE(oxtest::waitUntil([&] { return theHeads() == 3; }));
    gRelayOffsetMs += 2 * oxHTTPHandler::kTrickledHeadMs;
    EXPECT_EQ(theHandler.getActivity(), Activity::idle) << "the next request is a stranger's";
    theConversation.client().send("abcd");
    EXPECT_EQ(theConversation.client().readExactly(kNotImplemented.size()), kNotImplemented);

    theConversation.client().send(kKnownHead);
    EXPECT_TRUE(oxtest::waitUntil([&] { return theHandler.getActivity() == Activity::knownReceiving; }));
    gRelayOffsetMs += oxHTTPHandler::kKnownBodyWaitMs - 100;
    EXPECT_EQ(theHandler.getActivity(), Activity::knownReceiving) << "just within the wait for the body";
    gRelayOffsetMs += 100;
    EXPECT_EQ(theHandler.getActivity(), Activity::idle) << "the body did not begin in time";
    theConversation.client().send("ab");
    EXPECT_TRUE(oxtest::waitUntil([&] { return theHandler.getActivity() == Activity::knownReceiving; }))
        << "a late body still keeps its slot while it arrives";
    theConversation.client().send("cd");
    EXPECT_EQ(theConversation.client().readExactly(kNotImplemented.size()), kNotImplemented);
    theConversation.finish();
}

// A known client's request that the frame saw waiting before the connection's thread began
// keeps its slot until the thread has read its head, however long a busy host takes to get
// to it: the connection receives as a known client's before its thread begins and after,
// where it would be starting and then merely wait. Once that head is read, the head
// decides whose the request is (here a stranger's, whose body is still to come).
TEST(HTTPHandler, AKnownRequestSeenWaitingReceivesUntilItsHeadIsRead) {
    using Activity = oxServedConnection::Activity;
    const RelayClock theClock;
    oxtest::LogCapture theLog;
    Conversation<> theConversation;
    oxHTTPHandler& theHandler = theConversation.handler();
    theHandler.noteKnownRequestWaiting();
    const int64_t theAccepted = theHandler.getLastMoved();
    gRelayOffsetMs += 2 * oxSlotPolicy::kKeptAliveMs;
    EXPECT_EQ(theHandler.getActivity(), Activity::knownReceiving) << "its thread has not begun";
    theConversation.start();
    ASSERT_TRUE(oxtest::waitUntil([&] { return theHandler.getLastMoved() > theAccepted; })) << "its thread begins";
    gRelayOffsetMs += 2 * oxHTTPHandler::kTrickledHeadMs;
    EXPECT_EQ(theHandler.getActivity(), Activity::knownReceiving) << "its thread has not read the head";

    theConversation.client().send("PUT /up HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 4\r\n\r\n");
    ASSERT_TRUE(oxtest::waitUntil([&] { return theLog.has(6, "<Content-Length>:<4>"); }));
    gRelayOffsetMs += 2 * oxHTTPHandler::kTrickledHeadMs;
    EXPECT_TRUE(oxtest::waitUntil([&] { return theHandler.getActivity() == Activity::waiting; }))
        << "its head read, a stranger's";
    theConversation.client().send("abcd");
    EXPECT_EQ(theConversation.client().readExactly(kNotImplemented.size()), kNotImplemented);
    theConversation.finish();
}

// Bytes that its client sent and its thread has not read wait on the connection (a busy
// host's delay): the frame finds them while they wait there, not before they came nor once
// they are read, nor once the connection is closed.
TEST(HTTPHandler, TheFrameFindsWhatItsClientSentThatItsThreadHasNotRead) {
    Conversation<> theConversation;
    const oxHTTPHandler& theHandler = theConversation.handler();
    EXPECT_FALSE(theHandler.hasUnreadBytes());
    theConversation.client().send("GET / HTTP/1.1\r\nHost: ws.example\r\n\r\n");
    EXPECT_TRUE(oxtest::waitUntil([&] { return theHandler.hasUnreadBytes(); })) << "its thread has not begun";
    theConversation.start();
    EXPECT_EQ(theConversation.client().readExactly(kNotImplemented.size()), kNotImplemented);
    EXPECT_FALSE(theHandler.hasUnreadBytes()) << "read by its thread";
    theConversation.finish();
    EXPECT_FALSE(theHandler.hasUnreadBytes()) << "its connection closed";
}

// Works on each request for 20 s of the clock, far longer than the long wait, before any
// byte of its answer goes out, then lets the test look at the connection; a request whose
// head carries "X-Known" is a known client's.
class LongWorkHandler : public KnownClientHandler {
public:
    LongWorkHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint)
        : KnownClientHandler(inParent, std::move(inEndpoint)) {}
    void handleRequest(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders, const char*) override {
        gRelayOffsetMs += LongRelayHandler::kRelayMs;
        itsWorked.set_value();
        itsMayAnswer.get_future().wait();
        sendError(ioHeaders, 200, "");
    }
    std::promise<void> itsWorked;
    std::promise<void> itsMayAnswer;
};

// A known client's request that the server itself works on (or that waits for its turn at
// the central server), no byte of its answer sent yet, is never given up for room however
// long it takes: its client waits for the server alone. A stranger's request that takes as
// long is an answer stalled for the long wait, which goes.
TEST(HTTPHandler, AKnownClientsRequestTheServerWorksOnKeepsItsSlot) {
    using Activity = oxServedConnection::Activity;
    const struct {
        const char* head;
        Activity activity;
        oxSlotPolicy::Verdict verdict;
        Activity answered;  // kept alive after the answer
    } kCases[] = {
        {"POST /cmd HTTP/1.1\r\nHost: ws.example\r\nX-Known: 1\r\nContent-Length: 2\r\n\r\nab",
         Activity::knownPreparing, oxSlotPolicy::Verdict::refuse, Activity::knownIdle},
        {"GET /cmd HTTP/1.1\r\nHost: ws.example\r\nX-Known: 1\r\n\r\n", Activity::knownPreparing,
         oxSlotPolicy::Verdict::refuse, Activity::knownIdle},
        {"POST /cmd HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 2\r\n\r\nab", Activity::answering,
         oxSlotPolicy::Verdict::replace, Activity::idle},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.head);
        const RelayClock theClock;
        Conversation<LongWorkHandler> theConversation;
        LongWorkHandler& theHandler = theConversation.handler();
        auto theWorked = theHandler.itsWorked.get_future();
        theConversation.start();
        theConversation.client().send(theCase.head);
        theWorked.wait();
        const oxServedConnection::Progress theProgress = theHandler.getProgress();
        EXPECT_EQ(theProgress.activity, theCase.activity);
        const oxSlotPolicy::Occupant theOccupant{theHandler.getPeerAddress(), false, theProgress.activity,
                                                 theProgress.lastMoved};
        oxSlotPolicy::Newcomer theNewcomer{{oxIPv6(127, 0, 0, 9)}};
        theNewcomer.hasSent = true;
        EXPECT_EQ(
            oxSlotPolicy::decide(theNewcomer, {&theOccupant, 1}, {1, 0, 0}, oxClock::monotonicMilliseconds()).verdict,
            theCase.verdict);
        theHandler.itsMayAnswer.set_value();
        const std::string theAnswer = "HTTP/1.1 200 OK\r\n" + presetFields();
        EXPECT_EQ(theConversation.client().readExactly(theAnswer.size()), theAnswer);
        EXPECT_TRUE(oxtest::waitUntil([&] { return theHandler.getActivity() == theCase.answered; })) << "answered";
        theConversation.finish();
    }
}

// A connection asked to release its slot says "Connection: close" on its next answer and
// closes after it; the request it was given is answered, never cut off. Once that answer is
// out it holds no slot, while it still takes what a client that does not close sends.
TEST(HTTPHandler, AReleasedConnectionClosesAfterItsNextAnswer) {
    Conversation<> theConversation;
    oxHTTPHandler& theHandler = theConversation.handler();
    theConversation.start();
    theConversation.client().send("GET /one HTTP/1.1\r\nHost: ws.example\r\n\r\n");
    EXPECT_EQ(theConversation.client().readExactly(kNotImplemented.size()), kNotImplemented);
    EXPECT_FALSE(theHandler.isReleasing());
    EXPECT_TRUE(theHandler.releaseAfterAnswer());
    EXPECT_TRUE(theHandler.isReleasing());
    EXPECT_FALSE(theHandler.isEnding()) << "it waits for its next request";
    theConversation.client().send("GET /two HTTP/1.1\r\nHost: ws.example\r\n\r\n");
    EXPECT_EQ(theConversation.client().readExactly(kNotImplementedClose.size()), kNotImplementedClose);
    EXPECT_TRUE(oxtest::waitUntil([&] { return theHandler.isEnding(); }));
    EXPECT_FALSE(theHandler.hasEnded()) << "the client has not closed yet";
    theConversation.client().send("GET /three HTTP/1.1\r\nHost: ws.example\r\n\r\n");
    EXPECT_EQ(theConversation.client().readToClose(), "");
}

// A request that the stop cuts off while its head or its body is being read counts as cut
// off, however little of it came; a connection that waited for its next request does not
// (AnIdleConnectionClosedByTheStopHadNoRequestUnderWay).
TEST(HTTPHandler, AReadCutByTheStopIsARequestCutOff) {
    const std::string kPartial[] = {
        "G",
        "GET /slow HTTP/1.1\r\nHost: x",
        "POST /up HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 10\r\n\r\nabc",
        "POST /up HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab",
    };
    for (const std::string& thePartial : kPartial) {
        SCOPED_TRACE(thePartial);
        oxtest::LogCapture theLog;
        Conversation<> theConversation;
        theConversation.start();
        theConversation.client().send(thePartial);
        // The bytes are in before the stop comes: the handler's read has them.
        ASSERT_TRUE(oxtest::waitUntil([&] { return theConversation.handler().hasMessageBegun(); }));
        theConversation.handler().stop(0);
        EXPECT_EQ(theConversation.client().readToClose(), "");
        theConversation.finish();
        EXPECT_TRUE(theConversation.handler().wasCutByStop());
        EXPECT_TRUE(theLog.linesAt(0).empty());
    }
}

// A head that is not whole within the head's time of its first byte is answered 408,
// however little of it came; the time a connection idles before it does not count.
TEST(HTTPHandler, AHeadThatIsNotWholeInTimeIsAnswered408) {
    const std::string kTimeout = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n" + presetFields();
    const std::vector<std::pair<int, std::string>> kLate[] = {
        {{0, "G"}},
        {{0, "GET /index.html HTTP/1.1\r\nHo"}, {150, "s"}, {150, "t"}, {150, ":"}},
    };
    for (const auto& thePieces : kLate) {
        Conversation<> theConversation;
        theConversation.handler().itsHeadTimeout = 300;
        theConversation.start();
        sendPaced(theConversation.client(), thePieces);
        EXPECT_EQ(theConversation.client().readToClose(), kTimeout) << thePieces.front().second;
    }
    Conversation<> theIdle;
    theIdle.handler().itsHeadTimeout = 300;
    theIdle.start();
    sendPaced(theIdle.client(), {{500, "GET / HTTP/1.1\r\nHost: ws.example\r\n"}, {100, "\r\n"}});
    EXPECT_EQ(theIdle.client().readExactly(kNotImplemented.size()), kNotImplemented);
}

// Answers every request with kAnswerSize bytes, far more than the socket buffers hold.
class FloodHandler : public oxHTTPHandler {
public:
    static constexpr uint32_t kAnswerSize = 256 * 1024 * 1024;
    FloodHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint)
        : oxHTTPHandler(inParent, std::move(inEndpoint)) {}
    void handleRequest(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders, const char*) override {
        ioHeaders.set("Content-Length", std::to_string(kAnswerSize));
        writeStatusLine(200, "");
        writeHeaders(ioHeaders);
        const std::string thePiece(kFilePieceSize, 'x');
        for (uint32_t theSent = 0; theSent < kAnswerSize; theSent += kFilePieceSize) {
            writeBody(thePiece.data(), kFilePieceSize);
        }
        flush();
    }
};

// A client that stopped reading its answer: the answer stalls, and a close to make room or
// the server's stop wakes the blocked send at once (not after its send time-out) and ends
// the connection without a word in the log. After the stop the handler says that its
// request was cut off (the server counts them).
TEST(HTTPHandler, AnAnswerThatStalledIsCutOffWhenClosedToMakeRoomOrStopped) {
    for (const bool theStop : {false, true}) {
        SCOPED_TRACE(theStop ? "stopped" : "closed to make room");
        oxtest::LogCapture theLog;
        Conversation<FloodHandler> theConversation;
        theConversation.start();
        theConversation.client().send("GET /big HTTP/1.1\r\nHost: ws.example\r\n\r\n");
        // The answer moved into the socket buffers, then stopped.
        ASSERT_TRUE(oxtest::waitUntil([&] {
            return theConversation.handler().getActivity() == oxServedConnection::Activity::answering &&
                   oxClock::monotonicMilliseconds() - theConversation.handler().getLastMoved() >= 300;
        }));
        if (theStop) {
            theConversation.handler().stop(0);
        } else {
            EXPECT_TRUE(theConversation.handler().closeToMakeRoom());
        }
        EXPECT_TRUE(oxtest::waitUntil([&] { return theConversation.handler().hasEnded(); }));
        EXPECT_LT(theConversation.client().readToClose().size(), FloodHandler::kAnswerSize);
        EXPECT_EQ(theConversation.handler().wasCutByStop(), theStop);
        EXPECT_EQ(theLog.linesAt(0), std::vector<std::string>{});
    }
}

// An idle connection that the stop closes had no request under way.
TEST(HTTPHandler, AnIdleConnectionClosedByTheStopHadNoRequestUnderWay) {
    Conversation<> theIdle;
    theIdle.start();
    theIdle.handler().stop(0);
    EXPECT_EQ(theIdle.client().readToClose(), "");
    theIdle.finish();
    EXPECT_FALSE(theIdle.handler().wasCutByStop());
}

// Holds each request where it is told until the test lets it go on, after saying that it
// has it: at the central server (relayed, a stranger's, or the login of a known peer), back
// from there before its answer or before a second relay (a command after its login), or at
// work without the central server, its answer begun or not (a long pass that looks at the
// stop). Answers 200 once let go, or at once without a hold.
class StopHandler : public oxHTTPHandler {
public:
    enum class Hold {
        none,
        relayed,
        stranger,
        knownLogin,
        delivering,
        relayAgain,
        strangersLoginAfter,
        knownLoginAfter,
        working,
        answerBegun
    };
    StopHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint, Hold inHold)
        : oxHTTPHandler(inParent, std::move(inEndpoint)), itsHold(inHold) {}
    void handleRequest(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders, const char*) override {
        switch (itsHold) {
            case Hold::none:
                break;
            case Hold::relayed: {
                const Relay theRelay(*this);
                holdHere();
                break;
            }
            case Hold::stranger:
            case Hold::knownLogin: {
                PreSessionRelay theWait(*this, itsHold == Hold::knownLogin ? PreSessionRelay::Peer::knownLogin
                                                                           : PreSessionRelay::Peer::stranger);
                holdHere();
                if (!theWait.end()) throw oxException(oxErr_stopped);
                break;
            }
            case Hold::relayAgain: {
                {
                    const Relay theLogin(*this);
                }
                holdHere();
                const Relay theCommand(*this);
                break;
            }
            case Hold::strangersLoginAfter:
            case Hold::knownLoginAfter: {
                {
                    const Relay theFirst(*this);
                }
                holdHere();
                PreSessionRelay theLogin(*this, itsHold == Hold::knownLoginAfter ? PreSessionRelay::Peer::knownLogin
                                                                                 : PreSessionRelay::Peer::stranger);
                itsLoginBegun = true;
                break;
            }
            case Hold::delivering: {
                const Relay theRelay(*this);
            }
                holdHere();
                break;
            case Hold::answerBegun:
                writeStatusLine(200, "");
                flush();
                [[fallthrough]];
            case Hold::working:
                itsEntered.set_value();
                oxThread::waitForEvent(oxhttptest::Client::kBoundMs, getStopEvent());
                oxStopCheck::askNow();
                break;
        }
        closeAfterAnswerWhenStopping();
        sendError(ioHeaders, 200, "");
    }
    std::promise<void> itsEntered;
    std::promise<void> itsGate;
    // A login after the first relay went to the central server.
    std::atomic<bool> itsLoginBegun{false};

private:
    void holdHere() {
        itsEntered.set_value();
        itsGate.get_future().wait();
    }
    const Hold itsHold;
};

// The server's stop answers what reached the central server: a request relayed, or one
// back from there, is answered, its answer saying "Connection: close", and no request after
// it is taken. Every other request whose head is whole (a login at the central server too,
// a stranger's or a known peer's, which room cannot claim) hears 503 with "Connection:
// close" at once, and so does one back from the central server whose next relay (its
// command after its login, or a login, a stranger's or a known peer's) would begin after the
// stop, which then never goes to the central server; an idle connection closes without a
// word. Only a request left without an answer (its head not whole, its answer begun) counts
// as cut off.
TEST(HTTPHandler, TheStopAnswersWhatReachedTheCentralServerAndRefusesTheRest) {
    using Hold = StopHandler::Hold;
    const std::string kStopped = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n" + presetFields();
    const std::string kAnswered = "HTTP/1.1 200 OK\r\nConnection: close\r\n" + presetFields();
    const std::string kFirst = "GET /first HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string kNext = "GET /next HTTP/1.1\r\nHost: x\r\n\r\n";
    const struct {
        const char* name;
        Hold hold;
        std::string request;
        bool claimed;  // the stop claims it at once
        std::string after;
        bool cut;
    } kRows[] = {
        {"idle after an answer", Hold::none, "", true, "", false},
        {"a head that is not whole", Hold::none, "GET /slow HTTP/1.1\r\nHost: x", true, "", true},
        {"a body arriving", Hold::none, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", true, kStopped,
         false},
        {"at work without the central server", Hold::working, kFirst, true, kStopped, false},
        {"its answer begun", Hold::answerBegun, kFirst, true, "HTTP/1.1 200 OK\r\n", true},
        {"relayed, the next request sent", Hold::relayed, kFirst + kNext, false, kAnswered, false},
        {"a stranger's at the central server", Hold::stranger, kFirst, true, kStopped, false},
        {"a known peer's login at the central server", Hold::knownLogin, kFirst, true, kStopped, false},
        {"back from the central server", Hold::delivering, kFirst + kNext, false, kAnswered, false},
        {"back from a login, its command to go", Hold::relayAgain, kFirst + kNext, false, kStopped, false},
        {"back from the central server, a stranger's login to go", Hold::strangersLoginAfter, kFirst + kNext, false,
         kStopped, false},
        {"back from the central server, a known peer's login to go", Hold::knownLoginAfter, kFirst + kNext, false,
         kStopped, false},
    };
    oxtest::LogCapture theLog;
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        Conversation<StopHandler> theConversation(theRow.hold);
        StopHandler& theHandler = theConversation.handler();
        auto theEntered = theHandler.itsEntered.get_future();
        theConversation.start();
        if (theRow.request.empty()) {
            // One request answered, the connection kept for the next.
            theConversation.client().send(kFirst);
            const std::string theAnswer = "HTTP/1.1 200 OK\r\n" + presetFields();
            EXPECT_EQ(theConversation.client().readExactly(theAnswer.size()), theAnswer);
            ASSERT_TRUE(
                oxtest::waitUntil([&] { return theHandler.getActivity() == oxServedConnection::Activity::idle; }));
        } else {
            theConversation.client().send(theRow.request);
        }
        if (theRow.hold != Hold::none) {
            theEntered.wait();
            if (theRow.hold == Hold::knownLogin) {
                // Kept as a relayed request is: only the stop claims it.
                EXPECT_EQ(theHandler.getActivity(), oxServedConnection::Activity::relayed);
                EXPECT_FALSE(theHandler.closeToMakeRoom());
            }
        } else if (theRow.request.find("/slow") != std::string::npos) {
            ASSERT_TRUE(oxtest::waitUntil([&] { return theLog.has(6, "<< HTTP URI </slow>"); }));
        } else if (!theRow.request.empty()) {
            ASSERT_TRUE(
                oxtest::waitUntil([&] { return theHandler.getActivity() == oxServedConnection::Activity::receiving; }));
        }
        EXPECT_EQ(theHandler.closeForStop(), theRow.claimed);
        EXPECT_EQ(theHandler.isEnding(), theRow.claimed);
        // Nothing more comes: the handler need not wait for more after its last answer.
        theConversation.client().endSending();
        theHandler.itsGate.set_value();
        EXPECT_EQ(theConversation.client().readToClose(), theRow.after);
        EXPECT_FALSE(theConversation.client().wasReset());
        theConversation.finish();
        EXPECT_EQ(theHandler.wasCutByStop(), theRow.cut);
        EXPECT_FALSE(theHandler.itsLoginBegun.load()) << "a login went to the central server after the stop began";
    }
    EXPECT_EQ(theLog.linesAt(0), std::vector<std::string>{});
}

// A client that breaks its connection off while its answer goes out to it is told to the
// server's count with the client and the cause, without a line of its own; a connection
// that no server counts writes the line itself.
TEST(HTTPHandler, AClientThatResetsWhileAnsweredIsCountedNotLogged) {
    for (const bool theCounted : {true, false}) {
        SCOPED_TRACE(theCounted ? "counted" : "no count");
        oxtest::LogCapture theLog;
        std::vector<std::pair<std::string, std::string>> theNoted;
        Conversation<FloodHandler> theConversation;
        if (theCounted) {
            theConversation.handler().setBrokenHook([&theNoted](const oxIPv6& inClient, const std::string& inCause) {
                theNoted.emplace_back(inClient.toString(true), inCause);
            });
        }
        theConversation.start();
        theConversation.client().send("GET /big HTTP/1.1\r\nHost: ws.example\r\n\r\n");
        // The answer fills the buffers and waits for the client, which resets instead of reading.
        ASSERT_TRUE(oxtest::waitUntil([&] {
            return theConversation.handler().getActivity() == oxServedConnection::Activity::answering &&
                   oxClock::monotonicMilliseconds() - theConversation.handler().getLastMoved() >= 100;
        }));
        theConversation.client().resetOnClose();
        theConversation.finish();
        if (!theCounted) {
            ASSERT_EQ(theLog.linesAt(0).size(), 1u);
            EXPECT_EQ(theLog.linesAt(0)[0].rfind("Exception while handling HTTP request (0x0202) : ", 0), 0u);
            continue;
        }
        EXPECT_EQ(theLog.linesAt(0), std::vector<std::string>{});
        ASSERT_EQ(theNoted.size(), 1u);
        EXPECT_EQ(theNoted[0].first, "127.0.0.1");
        const std::string thePeer = "[127.0.0.1:";
        EXPECT_EQ(theNoted[0].second.rfind(thePeer, 0), 0u) << theNoted[0].second;
        EXPECT_TRUE(theNoted[0].second.ends_with("]: Connection reset by peer") ||
                    theNoted[0].second.ends_with("]: Broken pipe"))
            << theNoted[0].second;
    }
}

TEST(HTTPHandler, ReceivedCredentialsAreNotLogged) {
    oxtest::LogCapture theLog;
    Conversation<> theConversation;
    theConversation.exchange(
        "GET / HTTP/1.1\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\nproxy-authorization: Basic c2VjcmV0\r\n"
        "Cookie: session=abc\r\nPassword: hunter2\r\nHost: shown\r\n\r\n");
    theConversation.finish();
    const std::string kHidden = oxHTTP::kHiddenContentText;
    EXPECT_TRUE(theLog.has(6, "<< HEADER field(37) <Authorization>:<" + kHidden + ">"));
    EXPECT_TRUE(theLog.has(6, "<< HEADER field(35) <proxy-authorization>:<" + kHidden + ">"));
    EXPECT_TRUE(theLog.has(6, "<< HEADER field(19) <Cookie>:<" + kHidden + ">"));
    EXPECT_TRUE(theLog.has(6, "<< HEADER field(17) <Password>:<" + kHidden + ">"));
    EXPECT_TRUE(theLog.has(6, "<< HEADER field(11) <Host>:<shown>"));
    for (const char* theSecret : {"YWRtaW46c2VjcmV0", "c2VjcmV0", "abc", "hunter2"})
        EXPECT_FALSE(theLog.contains(theSecret));
}

}  // namespace
