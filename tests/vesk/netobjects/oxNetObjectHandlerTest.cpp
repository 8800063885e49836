// The connection handler between two handlers over loopback TCP, and against a raw peer
// that writes and reads packets by hand.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/oxIPEndpoint.h"
#include "net/oxSecureTCPEndpoint.h"
#include "netobjects/oxServerInfo.h"
#include "oxLogCapture.h"
#include "oxNetTestObjects.h"
#include "oxTestThread.h"
#include "threads/oxThread.h"
#include "util/oxClock.h"
#include "util/oxTimer.h"

using namespace oxnettest;

namespace {

bool oxtestWaitFor(const std::function<bool()>& inCondition) {
    for (int i = 0; i < kPatienceMs / 10 && !inCondition(); ++i) oxThread::sleep(10);
    return inCondition();
}

// Runs the request on the handler with the deadline, which must end it: the time-out's text.
std::string timeOutText(oxNetObjectHandler& ioHandler, oxNetRequest& ioRequest, int32_t inDeadlineMs) {
    try {
        ioHandler.executeRequest(&ioRequest, inDeadlineMs);
        ADD_FAILURE() << "no time-out";
    } catch (const oxException& theException) {
        EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_timeout);
        return theException.what();
    }
    return "";
}

}  // namespace

TEST(oxNetObjectHandler, ConnectExchangeAndLargeBodiesBothWays) {
    Connection theConnection(1000);
    oxServerInfo theInfo;
    oxNetReqConnect theConnect;
    theConnect.setServerInfo(&theInfo);
    theConnection.client->executeRequest(&theConnect);
    EXPECT_EQ(theInfo.itsProtocolVersion, 769);
    EXPECT_TRUE(theInfo.itsFingerPrint);
    EXPECT_EQ(theInfo.itsPlatformCode, 12);
    EXPECT_EQ(theInfo.itsKindCode, 1);
    EXPECT_FALSE(theInfo.itsSecondFlag);

    theConnection.server->setAuthorised(true);
    std::string theBody;
    for (int i = 0; i < 5000; ++i) theBody += static_cast<char>(i * 7);
    BlobRequest theRequest(0x8014, theBody);
    theConnection.client->executeRequest(&theRequest);
    EXPECT_EQ(theRequest.itsAnswer, std::string(theBody.rbegin(), theBody.rend()));
    EXPECT_EQ(theRequest.getRefId(), 0);
}

TEST(oxNetObjectHandler, RefusalsKeepTheConnection) {
    Connection theConnection;
    BlobRequest theUnknown(77, "x");
    EXPECT_EQ(failureCode(*theConnection.client, theUnknown), oxErr_unsupportedRequest);
    EXPECT_EQ(theUnknown.getState(), oxNOS_error);
    EXPECT_NE(theUnknown.getErrorMessage().getText().find("\"77\""), std::string::npos);

    BlobRequest theNeedsLogin(0x8014, "abc");
    EXPECT_EQ(failureCode(*theConnection.client, theNeedsLogin), oxErr_invalidAuthority);
    BlobRequest theOpen(3, "abc");
    EXPECT_EQ(failureCode(*theConnection.client, theOpen), 0);
    EXPECT_EQ(theOpen.itsAnswer, "cba");

    theConnection.server->setAuthorised(true);
    theConnection.server->setIncomingDisabled(true);
    BlobRequest theDisabled(0x8014, "abc");
    EXPECT_EQ(failureCode(*theConnection.client, theDisabled), oxErr_incomingDisabled);
    theConnection.server->setIncomingDisabled(false);
    BlobRequest theServed(0x8014, "abc");
    EXPECT_EQ(failureCode(*theConnection.client, theServed), 0);
}

TEST(oxNetObjectHandler, ThreadedResponsesAnswerAndReportTheirExceptions) {
    Connection theConnection;
    BlobRequest theDouble(0x8013, bytes({0, 0, 0, 21}));
    EXPECT_EQ(failureCode(*theConnection.client, theDouble), 0);
    EXPECT_EQ(theDouble.itsAnswer, bytes({0, 0, 0, 42}));

    BlobRequest theZero(0x8013, bytes({0, 0, 0, 0}));
    EXPECT_EQ(failureCode(*theConnection.client, theZero), 1234);
    EXPECT_EQ(theZero.getErrorMessage().getText(), "Nothing to double.");

    BlobRequest theShort(0x8013, bytes({0, 1}));
    EXPECT_EQ(failureCode(*theConnection.client, theShort), oxErr_internal);
}

// Takes the request's data as it arrives instead of collecting it, as a response whose
// request carries bulk data does; answers with the bytes taken and the bytes collected.
class TakingResponse : public oxThreadedNetResponse {
public:
    explicit TakingResponse(uint64_t inLimit) : itsLimit(inLimit) {}
    uint16_t getType() const override { return 0x8050; }
    bool needsAuthority() const override { return false; }
    uint64_t getMaxReceiveSize() const override { return itsLimit; }
    uint16_t execute(oxNetReader& ioReader) override {
        itsBody.putUInt32(ioReader.size());
        itsBody.putData(itsTaken.data(), static_cast<uint32_t>(itsTaken.size()));
        return 0;
    }

protected:
    uint16_t takeData(const uint8_t* inData, uint32_t inLength) override {
        itsTaken.append(reinterpret_cast<const char*>(inData), inLength);
        return 0;
    }

private:
    uint64_t itsLimit;
    std::string itsTaken;
};

TEST(oxNetObjectHandler, DataTakenAsItArrivesIsNotCollectedButStillCounted) {
    Connection theConnection(1000);
    oxNetObjectFactoryTable theTable = testFactories();
    theTable[0x8050] = [](uint16_t) -> oxNetObject* { return new TakingResponse(5000); };
    theConnection.server->setFactoryTable(theTable);
    std::string theBody;
    for (int i = 0; i < 5000; ++i) theBody += static_cast<char>(i * 13);

    // Five packets: every byte reaches the response once and in order, none is collected.
    BlobRequest theTaken(0x8050, theBody);
    ASSERT_EQ(failureCode(*theConnection.client, theTaken), 0);
    EXPECT_EQ(theTaken.itsAnswer, bytes({0, 0, 0, 0}) + theBody);
    // The type's limit holds for data taken that way too.
    BlobRequest theTooLarge(0x8050, theBody + "!");
    EXPECT_EQ(failureCode(*theConnection.client, theTooLarge), oxErr_unexpectedData);
}

TEST(oxNetObjectHandler, UnregisteredTypeGetsErrorReplyWithSameIdAndType) {
    RawConnection theRaw;
    // First packet (0x03) of request id 7, type 0x1234, more to follow.
    theRaw.peer->send(bytes({0x00, 0x07, 0xFF, 0x03, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 'd'}));
    std::string theReply;
    ASSERT_TRUE(theRaw.peer->receiveObject(theReply));
    EXPECT_EQ(theReply.substr(0, 10), bytes({0x00, 0x07, 0xFF, 0x08, 0x03, 0x03, 0x12, 0x34, 0x00, 0x00}));
    oxNetReader theReader(theReply.data() + 10, static_cast<uint32_t>(theReply.size() - 10));
    oxErrorMessage theMessage;
    theReader.getErrorMessage(theMessage);
    EXPECT_EQ(theMessage.getText(),
              "Request of type \"4660\" is not supported. The server and the client might be incompatible.");

    // The connection stays: a request type that needs no login is served.
    theRaw.peer->send(bytes({0x00, 0x08, 0x03, 0x0B, 0x00, 0x00, 'a', 'b'}));
    ASSERT_TRUE(theRaw.peer->receiveObject(theReply));
    EXPECT_EQ(theReply, bytes({0x00, 0x08, 0x03, 0x08, 0x00, 0x00, 'b', 'a'}));
    // Before a login a type that needs authority is refused with 770.
    theRaw.peer->send(bytes({0x00, 0x09, 0xFF, 0x0B, 0x00, 0x00, 0x80, 0x14, 0x00, 0x00, 'a'}));
    ASSERT_TRUE(theRaw.peer->receiveObject(theReply));
    EXPECT_EQ(theReply.substr(0, 10), bytes({0x00, 0x09, 0xFF, 0x08, 0x03, 0x02, 0x80, 0x14, 0x00, 0x00}));
}

TEST(oxNetObjectHandler, AnAnonymousPeerKeepsOnlyAFewRequestsOpen) {
    RawConnection theRaw;
    // First packets (0x03) of open requests that never end: each one holds an object.
    const int theLimit = static_cast<int>(oxNetObjectHandler::kMaxAnonymousIncoming);
    for (int theId = 1; theId <= theLimit; ++theId) theRaw.peer->send(bytes({0, theId, 3, 0x03, 0, 0, 'a'}));
    // One more is refused with 260, with the same id and type.
    theRaw.peer->send(bytes({0, theLimit + 1, 3, 0x03, 0, 0, 'b'}));
    std::string theReply;
    ASSERT_TRUE(theRaw.peer->receiveObject(theReply));
    EXPECT_EQ(theReply.substr(0, 6), bytes({0, theLimit + 1, 3, 0x08, 0x01, 0x04}));
    // The open ones are still served, and an ended one frees its place.
    theRaw.peer->send(bytes({0, 1, 3, 0x09, 0, 0, 'z'}));
    ASSERT_TRUE(theRaw.peer->receiveObject(theReply));
    EXPECT_EQ(theReply, bytes({0, 1, 3, 0x08, 0, 0, 'z', 'a'}));
    theRaw.peer->send(bytes({0, theLimit + 2, 3, 0x0B, 0, 0, 'o', 'k'}));
    ASSERT_TRUE(theRaw.peer->receiveObject(theReply));
    EXPECT_EQ(theReply, bytes({0, theLimit + 2, 3, 0x08, 0, 0, 'k', 'o'}));
    // After the login the limit no longer applies.
    theRaw.handler->setAuthorised(true);
    theRaw.peer->send(bytes({0, theLimit + 3, 3, 0x03, 0, 0, 'c'}));
    theRaw.peer->send(bytes({0, theLimit + 4, 3, 0x03, 0, 0, 'd'}));
    theRaw.peer->send(bytes({0, theLimit + 4, 3, 0x09, 0, 0}));
    ASSERT_TRUE(theRaw.peer->receiveObject(theReply));
    EXPECT_EQ(theReply, bytes({0, theLimit + 4, 3, 0x08, 0, 0, 'd'}));
}

TEST(oxNetObjectHandler, KeepAliveWithRequesterBitIsAnswered) {
    RawConnection theRaw(false);
    theRaw.handler->setKeepAliveInterval(10 * kPatienceMs);  // no keep-alive of its own meanwhile
    theRaw.handler->start();
    theRaw.peer->send(bytes({0, 0, 0, 0x09, 0, 0}));
    std::string theReply;
    ASSERT_TRUE(theRaw.peer->receive(theReply));
    EXPECT_EQ(theReply, bytes({0, 0, 0, 0x08, 0, 0}));
    theRaw.peer->send(bytes({0, 0, 0, 0x08, 0, 0}));
    EXPECT_FALSE(theRaw.peer->receive(theReply, 300));
}

TEST(oxNetObjectHandler, SilenceSendsKeepAlivesThenEndsWith773) {
    RawConnection theRaw(false);
    theRaw.handler->setKeepAliveInterval(50);
    theRaw.handler->setReceiveTimeout(1500);
    BlobRequest theWaiting(3, "x");
    theRaw.handler->start();
    theWaiting.send(theRaw.handler.get());
    int theKeepAlives = 0;
    std::string thePacket;
    const oxTimer theTimer(1);
    while (theTimer.elapsed() < static_cast<uint32_t>(kPatienceMs) && theRaw.peer->receive(thePacket, 2000)) {
        if (thePacket == bytes({0, 0, 0, 0x08, 0, 0})) ++theKeepAlives;
    }
    EXPECT_GE(theKeepAlives, 2);
    ASSERT_TRUE(theWaiting.waitForCompletion(kPatienceMs, nullptr));
    EXPECT_EQ(theWaiting.getState(), oxNOS_failed);
    EXPECT_EQ(theWaiting.getErrorCode(), oxErr_handlerNotRunning);
    theRaw.handler->join(false);
    EXPECT_EQ(theRaw.handler->getErrorMessage().getErrorValue(), oxErr_handlerNotRunning);
}

TEST(oxNetObjectHandler, APeerHasTheWholeSilenceLimitToAnswerARequestHoweverQuietItWasBefore) {
    // Quiet for a third of the limit before the request goes out: the connection still
    // waits the whole limit for its answer, not what was left of it.
    constexpr int32_t kLimitMs = 3000;
    RawConnection theRaw(false);
    theRaw.handler->setKeepAliveInterval(10 * kPatienceMs);  // no keep-alive of its own meanwhile
    theRaw.handler->setReceiveTimeout(200);                  // what a Login would tell the peer
    theRaw.handler->setSilenceLimit(kLimitMs);
    EXPECT_EQ(theRaw.handler->getSilenceLimit(), kLimitMs);
    theRaw.handler->start();
    oxThread::sleep(kLimitMs / 3);  // the quiet before, not a wait for an event
    ASSERT_TRUE(theRaw.handler->isConnected());
    BlobRequest theWaiting(3, "x");
    const oxTimer theSent(1);
    theWaiting.send(theRaw.handler.get());
    std::string thePacket;
    ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
    ASSERT_TRUE(theWaiting.waitForCompletion(kPatienceMs + kLimitMs, nullptr));
    EXPECT_EQ(theWaiting.getErrorCode(), oxErr_handlerNotRunning);
    EXPECT_GE(theSent.elapsed(), static_cast<uint32_t>(kLimitMs));
}

TEST(oxNetObjectHandler, CancelledRequestSends0DAndItsLateAnswerIsDropped) {
    RawConnection theRaw(false);
    BlobRequest theCancelled(3, "never sent");
    theCancelled.send(theRaw.handler.get());
    const uint16_t theId = theCancelled.getRefId();
    EXPECT_EQ(theId, 1);
    theCancelled.cancel();
    theRaw.handler->start();
    ASSERT_TRUE(theCancelled.waitForCompletion(kPatienceMs, nullptr));
    EXPECT_EQ(theCancelled.getState(), oxNOS_failed);
    EXPECT_EQ(theCancelled.getRefId(), 0);
    std::string thePacket;
    ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
    EXPECT_EQ(thePacket, bytes({0x00, 0x01, 0x03, 0x0D, 0x00, 0x00}));

    // A late answer for the freed id finds nothing; the next request is served.
    theRaw.peer->send(bytes({0x00, 0x01, 0x03, 0x08, 0x00, 0x00, 'l', 'a', 't', 'e'}));
    BlobRequest theNext(3, "q");
    theNext.send(theRaw.handler.get());
    ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
    EXPECT_EQ(thePacket, bytes({0x00, 0x02, 0x03, 0x0B, 0x00, 0x00, 'q'}));
    theRaw.peer->send(bytes({0x00, 0x02, 0x03, 0x08, 0x00, 0x00, 'o', 'k'}));
    ASSERT_TRUE(theNext.waitForCompletion(kPatienceMs, nullptr));
    EXPECT_TRUE(theNext.succeeded());
    EXPECT_EQ(theNext.itsAnswer, "ok");
}

TEST(oxNetObjectHandler, BrokenConnectionFailsEveryWaitingRequestWith514) {
    RawConnection theRaw;
    std::vector<std::unique_ptr<BlobRequest>> theRequests;
    for (int i = 0; i < 5; ++i) {
        theRequests.push_back(std::make_unique<BlobRequest>(3, "wait"));
        theRequests.back()->send(theRaw.handler.get());
    }
    std::string thePacket;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
    theRaw.peer->close();
    for (auto& theRequest : theRequests) {
        ASSERT_TRUE(theRequest->waitForCompletion(kPatienceMs, nullptr));
        EXPECT_EQ(theRequest->getState(), oxNOS_failed);
        EXPECT_EQ(theRequest->getErrorCode(), oxErr_netBroken);
        EXPECT_EQ(theRequest->getErrorMessage().getText(), "Network connection was unexpectedly broken.");
    }
    BlobRequest theLate(3, "late");
    EXPECT_EQ(failureCode(*theRaw.handler, theLate), oxErr_handlerNotRunning);
}

TEST(oxNetObjectHandler, ConnectionErrorFromThePeerEndsTheConnection) {
    RawConnection theRaw;
    BlobRequest theWaiting(3, "x");
    theWaiting.send(theRaw.handler.get());
    theRaw.peer->send(bytes({0, 0, 5, 0x01, 0x04, 0x06}));
    ASSERT_TRUE(theWaiting.waitForCompletion(kPatienceMs, nullptr));
    EXPECT_EQ(theWaiting.getErrorCode(), oxErr_tooManyConnections);
    theRaw.handler->join(false);
    EXPECT_EQ(theRaw.handler->getErrorMessage().getErrorValue(), oxErr_tooManyConnections);
}

TEST(oxNetObjectHandler, HugeLengthFieldEndsTheConnectionWithoutAllocating) {
    RawConnection theRaw;
    const std::string theHead = bytes({0x3C, 0xFF, 0xFF, 0xFF, 0xFF});
    theRaw.peer->endpoint().write(theHead.data(), 5);
    theRaw.peer->endpoint().flush();
    theRaw.handler->join(false);
    EXPECT_EQ(theRaw.handler->getErrorMessage().getErrorValue(), oxErr_netFailure);
}

// Until the login a peer may send only small packets (announced or inflated); after it
// the connection's largest packet holds.
TEST(oxNetObjectHandler, PacketsBeforeTheLoginHaveASmallLimit) {
    const std::string theRequest = bytes({0x00, 0x01, 0x03, 0x0B, 0x00, 0x00});
    const std::string theCases[] = {
        frame(theRequest + std::string(59, 'x')),                       // 65 bytes announced
        frame(zlibCompress(theRequest + std::string(2000, 'x')), '('),  // inflates past it
    };
    for (const std::string& theWire : theCases) {
        RawConnection theRaw(false);
        theRaw.handler->setLoginLimits(64, 0);
        theRaw.handler->start();
        theRaw.peer->endpoint().write(theWire.data(), static_cast<uint32_t>(theWire.size()));
        theRaw.peer->endpoint().flush();
        theRaw.handler->join(false);
        EXPECT_EQ(theRaw.handler->getErrorMessage().getErrorValue(), oxErr_netFailure);
    }

    RawConnection theRaw(false);
    theRaw.handler->setLoginLimits(64, 0);
    theRaw.handler->start();
    std::string theReply;
    theRaw.peer->send(theRequest + std::string(58, 'a'));
    ASSERT_TRUE(theRaw.peer->receiveObject(theReply));
    EXPECT_EQ(theReply, theRequest.substr(0, 3) + bytes({0x08, 0, 0}) + std::string(58, 'a'));
    theRaw.handler->setAuthorised(true);
    theRaw.peer->send(bytes({0x00, 0x02, 0x03, 0x0B, 0x00, 0x00}) + std::string(5000, 'b'));
    ASSERT_TRUE(theRaw.peer->receiveObject(theReply));
    EXPECT_EQ(theReply, bytes({0x00, 0x02, 0x03, 0x08, 0, 0}) + std::string(5000, 'b'));
}

// A peer that does not log in within the grace time is closed, keep-alives or not; one
// that logged in stays.
TEST(oxNetObjectHandler, PeerThatDoesNotLogInIsClosedAfterTheGraceTime) {
    RawConnection theLoggedIn(false);
    theLoggedIn.handler->setLoginLimits(0, 200);
    theLoggedIn.handler->setAuthorised(true);
    theLoggedIn.handler->start();
    RawConnection theAnonymous(false);
    theAnonymous.handler->setLoginLimits(0, 200);
    theAnonymous.handler->start();

    std::string thePacket;
    theAnonymous.peer->send(bytes({0, 0, 0, 0x08, 0, 0}));
    // The connection error: id 0, type 5, status 0x01, code 258; then the end.
    ASSERT_TRUE(theAnonymous.peer->receive(thePacket));
    EXPECT_EQ(thePacket, bytes({0, 0, 5, 0x01, 0x01, 0x02}));
    EXPECT_FALSE(theAnonymous.peer->receive(thePacket));
    theAnonymous.handler->join(false);

    // Its grace time is over too: still served.
    theLoggedIn.peer->send(bytes({0x00, 0x01, 0x03, 0x0B, 0x00, 0x00, 'o', 'k'}));
    ASSERT_TRUE(theLoggedIn.peer->receiveObject(thePacket));
    EXPECT_EQ(thePacket, bytes({0x00, 0x01, 0x03, 0x08, 0x00, 0x00, 'k', 'o'}));
}

// The accept loop closing a connection to make room and its peer's login exclude each
// other, whichever comes first: a connection closed for room is never authorised (its
// login fails, and the server hears of none), and an authorised one is never closed.
// Each also when the other comes while it is under way: the handler's standing pause
// holds the first one between reading the standing and changing it until the second is
// through.
TEST(oxNetObjectHandler, ALoginAndAClosingForRoomExcludeEachOther) {
    LoginNotes theServer;
    RawConnection theClosed(false);
    theClosed.handler->setServerSettings(&theServer);
    theClosed.handler->start();
    EXPECT_TRUE(theClosed.handler->closeToMakeRoom());
    EXPECT_FALSE(theClosed.handler->setAuthorised(true));
    EXPECT_FALSE(theClosed.handler->isAuthorised());
    EXPECT_FALSE(theClosed.handler->hasLoggedIn());
    EXPECT_TRUE(theClosed.handler->isEnding());
    EXPECT_TRUE(theServer.itsLogins.empty());

    RawConnection theLoggedIn(false);
    theLoggedIn.handler->setServerSettings(&theServer);
    theLoggedIn.handler->start();
    EXPECT_TRUE(theLoggedIn.handler->setAuthorised(true));
    EXPECT_TRUE(theLoggedIn.handler->setAuthorised(true)) << "once authorised, it stays";
    EXPECT_FALSE(theLoggedIn.handler->closeToMakeRoom());
    EXPECT_FALSE(theLoggedIn.handler->isEnding());
    EXPECT_EQ(theServer.itsLogins.size(), 1u);
    // Still served, as an authorised peer.
    std::string thePacket;
    theLoggedIn.peer->send(bytes({0x00, 0x01, 0xFF, 0x0B, 0x00, 0x00, 0x80, 0x14, 0x00, 0x00, 'o', 'k'}));
    ASSERT_TRUE(theLoggedIn.peer->receiveObject(thePacket));
    EXPECT_EQ(thePacket, bytes({0x00, 0x01, 0xFF, 0x08, 0x00, 0x00, 0x80, 0x14, 0x00, 0x00, 'k', 'o'}));

    // One under way, the other in its pause: the one that changes the standing first wins.
    for (const bool theLoginFirst : {true, false}) {
        SCOPED_TRACE(theLoginFirst ? "a login held in the pause, a close for room meanwhile"
                                   : "a close for room held in the pause, a login meanwhile");
        LoginNotes theNotes;
        RawConnection theRaced(false);
        oxNetObjectHandler& theHandler = *theRaced.handler;
        theHandler.setServerSettings(&theNotes);
        std::atomic<int> thePauses{0};
        std::atomic<bool> theOtherDone{false};
        theHandler.setStandingPause([&] {
            // Only the first one waits.
            if (thePauses.fetch_add(1) == 0) oxtestWaitFor([&] { return theOtherDone.load(); });
        });
        theHandler.start();
        const auto theLogin = [&] { return theHandler.setAuthorised(true); };
        const auto theClose = [&] { return theHandler.closeToMakeRoom(); };
        bool theHeldResult = true;
        oxTestThread theHeld([&] { theHeldResult = theLoginFirst ? theLogin() : theClose(); });
        theHeld.start();
        ASSERT_TRUE(oxtestWaitFor([&] { return thePauses.load() == 1; }));
        const bool theOtherResult = theLoginFirst ? theClose() : theLogin();
        theOtherDone = true;
        theHeld.join(false);
        EXPECT_TRUE(theOtherResult);
        EXPECT_FALSE(theHeldResult);
        EXPECT_EQ(theHandler.isAuthorised(), !theLoginFirst);
        EXPECT_EQ(theHandler.isEnding(), theLoginFirst);
        EXPECT_EQ(theNotes.itsLogins.size(), theLoginFirst ? 0u : 1u);
    }
}

namespace {

// The monotonic clock, held at whole seconds that the test sets while a HeldClock lives.
std::atomic<int64_t> gHeldSeconds{0};
void heldClock(int64_t& outSeconds, int64_t& outMicroseconds) {
    outSeconds = gHeldSeconds.load();
    outMicroseconds = 0;
}
class HeldClock {
public:
    explicit HeldClock(int64_t inSeconds) {
        gHeldSeconds = inSeconds;
        oxClock::setMonotonicSource(&heldClock);
    }
    ~HeldClock() { oxClock::setMonotonicSource(nullptr); }
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;
};

}  // namespace

// Before its login a connection moves only by its steps toward the login, each counted
// once: its handshake done, its Connect answered, its Login received. Keep-alives either
// way, packets the handler drops, requests of other types and a step taken again leave
// the time of the last move as it was, so a peer cannot keep its connection young with
// packets that cost it nothing.
TEST(oxNetObjectHandler, BeforeLoginOnlyItsStepsTowardTheLoginMoveTheConnection) {
    const HeldClock theClock(100);
    oxSecureTCPEndpoint theListener(nullptr, 20000, false);
    ASSERT_EQ(theListener.startListen(0, oxIPv6("127.0.0.1")), oxErr_noError);
    auto theClient = std::make_unique<oxSecureTCPEndpoint>(nullptr, 20000, false);
    uint16_t theConnected = oxErr_noError;
    oxTestThread theConnecting(
        [&] { theConnected = theClient->connect(oxIPv6("127.0.0.1"), theListener.getListenPort()); });
    theConnecting.start();
    oxNetObjectHandler theHandler(nullptr, theListener.acceptSecure(), false, oxNetObjectHandler::kDefaultMaxPacket);
    theHandler.setServerHandshake(true);
    oxNetObjectFactoryTable theTable = testFactories();
    theTable[oxNOT_Login] = [](uint16_t inType) -> oxNetObject* { return new ReverseResponse(inType, false); };
    theHandler.setFactoryTable(theTable);
    theHandler.setKeepAliveInterval(10 * kPatienceMs);  // none of its own meanwhile
    EXPECT_EQ(theHandler.getLastMoved(), 100000);

    gHeldSeconds = 105;
    theHandler.start();
    theConnecting.join(false);
    ASSERT_EQ(theConnected, oxErr_noError);
    RawPeer thePeer(std::move(theClient));
    // The packets at the second given, the answers to them, then a keep-alive answered:
    // the handler has done with the packets before it.
    const auto sendAt = [&](int64_t inSeconds, const std::vector<std::string>& inPackets, size_t inAnswers) {
        gHeldSeconds = inSeconds;
        for (const std::string& thePacket : inPackets) thePeer.send(thePacket);
        std::string theAnswer;
        for (size_t i = 0; i < inAnswers; ++i) ASSERT_TRUE(thePeer.receiveObject(theAnswer));
        thePeer.send(bytes({0, 0, 0, 0x09, 0, 0}));
        ASSERT_TRUE(thePeer.receive(theAnswer));
        EXPECT_EQ(theAnswer, bytes({0, 0, 0, 0x08, 0, 0}));
    };
    const std::string kConnect = bytes({0x00, 0x02, 0x02, 0x0B, 0x00, 0x00, 0x00});
    const std::string kLogin = bytes({0x00, 0x04, 0x01, 0x0B, 0x00, 0x00, 'f', 'p'});
    const struct {
        const char* what;
        int64_t second;
        std::vector<std::string> packets;
        size_t answers;
        int64_t lastMoved;
    } kSteps[] = {
        {"the handshake done (the keep-alive after it moves nothing)", 105, {}, 0, 105000},
        {"a keep-alive and its answer", 110, {}, 0, 105000},
        {"data for an object that does not exist, dropped",
         115,
         {bytes({0x77, 0x77, 0x03, 0x01, 0x00, 0x00, 'x'})},
         0,
         105000},
        {"a request of another type, answered",
         120,
         {bytes({0x00, 0x01, 0x03, 0x0B, 0x00, 0x00, 'a', 'b'})},
         1,
         105000},
        {"a request of a type the handler does not know",
         125,
         {bytes({0x00, 0x03, 0x4D, 0x0B, 0x00, 0x00})},
         1,
         105000},
        {"the Connect answered", 130, {kConnect}, 1, 130000},
        {"a Connect again", 135, {kConnect}, 1, 130000},
        {"the Login received", 140, {kLogin}, 1, 140000},
        {"a Login again", 145, {kLogin}, 1, 140000},
    };
    for (const auto& theStep : kSteps) {
        SCOPED_TRACE(theStep.what);
        ASSERT_NO_FATAL_FAILURE(sendAt(theStep.second, theStep.packets, theStep.answers));
        EXPECT_EQ(theHandler.getLastMoved(), theStep.lastMoved);
    }
    theHandler.stopAndJoin(0);
}

// A read that breaks the connection names the peer and the cause. Before login, on a
// server's connection, the server is told and counts it (a stranger can break connections
// at will); once logged in it is a level-0 line of its own.
TEST(oxNetObjectHandler, ANetworkErrorNamesThePeerAndTheCause) {
    const struct {
        const char* name;
        std::string bytes;
        const char* cause;
    } kCases[] = {
        {"marker", "A0000", "a packet opened with the byte 0x41, neither \"<\" nor \"(\""},
        {"announced", bytes({'<', 0x00, 0x01, 0x00, 0x00}),
         "a packet of 65536 bytes was announced, more than the 1024 taken"},
        {"trailer", bytes({'<', 0x00, 0x00, 0x00, 0x01, 'x', 'y'}), "a packet did not end with \">\""},
    };
    for (const bool theLoggedIn : {false, true}) {
        for (const auto& theCase : kCases) {
            SCOPED_TRACE(std::string(theCase.name) + (theLoggedIn ? ", logged in" : ", before login"));
            LoginNotes theServer;
            RawConnection theRaw(false);
            theRaw.handler->setServerSettings(&theServer);
            theRaw.handler->setMaxIncomingPacketSize(1024);
            if (theLoggedIn) theRaw.handler->setAuthorised(true);
            const oxtest::LogCapture theLog;
            theRaw.handler->start();
            theRaw.peer->endpoint().write(theCase.bytes.data(), static_cast<uint32_t>(theCase.bytes.size()));
            theRaw.peer->endpoint().flush();
            theRaw.handler->join(false);
            const std::string theLine =
                "Network error \"516\" occurred with [" + theRaw.handler->getPeer() + "]: " + theCase.cause;
            const std::vector<LoginNotes::Failure> theFailures = theServer.failures();
            if (theLoggedIn) {
                EXPECT_EQ(theLog.linesAt(0), std::vector<std::string>{theLine});
                EXPECT_TRUE(theFailures.empty());
            } else {
                EXPECT_TRUE(theLog.linesAt(0).empty()) << theLog.linesAt(0)[0];
                ASSERT_EQ(theFailures.size(), 1u);
                EXPECT_EQ(theFailures[0].peer, oxIPv6("127.0.0.1"));
                EXPECT_EQ(theFailures[0].failure, oxServerSettings::EarlyFailure::network);
                EXPECT_EQ(theFailures[0].cause, theLine);
            }
        }
    }
}

// What a stranger can repeat before its login on a server's connection writes no line of
// its own: requests of a type that is not served, refused logins and a grace time that
// runs out are told to the server with the peer and the cause, and a connection that ends
// without a login is noted (the server's penalties count them). Once logged in, the peer
// gets its lines as before and its connection's end is nobody's concern.
TEST(oxNetObjectHandler, BeforeLoginWhatAStrangerRepeatsIsCountedNotLogged) {
    const std::vector<LoginNotes::End> kFaultEnd{{oxIPv6("127.0.0.1"), oxServerSettings::EarlyEnd::fault}};
    const std::string kUnserved =
        "Request of type \"32768\" is not supported. The server and the client might be incompatible.";
    for (const bool theLoggedIn : {false, true}) {
        SCOPED_TRACE(theLoggedIn ? "logged in" : "before login");
        LoginNotes theServer;
        RawConnection theRaw(false);
        theRaw.handler->setServerSettings(&theServer);
        if (theLoggedIn) theRaw.handler->setAuthorised(true);
        const oxtest::LogCapture theLog;
        // Before the thread runs, as a login response on it would.
        theRaw.handler->noteFailedLogin(oxErrorMessage(1035, "Bound elsewhere."), 2);
        theRaw.handler->start();
        for (int theId = 1; theId <= 20; ++theId) {
            theRaw.peer->send(bytes({0x00, theId, 0xFF, 0x0B, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}));
            std::string theReply;
            ASSERT_TRUE(theRaw.peer->receiveObject(theReply));
        }
        theRaw.peer->endpoint().close();
        theRaw.handler->join(false);
        const std::string thePeer = "[" + theRaw.handler->getPeer() + "]: ";
        std::vector<LoginNotes::Failure> theFailures = theServer.failures();
        if (theLoggedIn) {
            EXPECT_TRUE(theFailures.empty());
            EXPECT_EQ(theLog.linesAt(0), std::vector<std::string>(20, kUnserved));
            EXPECT_EQ(theLog.linesAt(2),
                      std::vector<std::string>{"1 failed login on the connection from [" + theRaw.handler->getPeer() +
                                               "]; the last: Bound elsewhere."});
            EXPECT_TRUE(theServer.endsBeforeLogin().empty());
            continue;
        }
        for (unsigned theLevel = 0; theLevel <= 3; ++theLevel)
            EXPECT_TRUE(theLog.linesAt(theLevel).empty()) << theLevel;
        ASSERT_EQ(theFailures.size(), 21u);
        EXPECT_EQ(theFailures[0].failure, oxServerSettings::EarlyFailure::login);
        EXPECT_EQ(theFailures[0].cause, thePeer + "Bound elsewhere.");
        for (size_t i = 1; i < theFailures.size(); ++i) {
            EXPECT_EQ(theFailures[i].peer, oxIPv6("127.0.0.1"));
            EXPECT_EQ(theFailures[i].failure, oxServerSettings::EarlyFailure::request);
            EXPECT_EQ(theFailures[i].cause, thePeer + kUnserved);
        }
        EXPECT_EQ(theServer.endsBeforeLogin(), kFaultEnd);
    }

    // A grace time that runs out: counted with its line as the cause, and the end noted.
    LoginNotes theServer;
    RawConnection theSilent(false);
    theSilent.handler->setServerSettings(&theServer);
    theSilent.handler->setLoginLimits(0, 100);
    const oxtest::LogCapture theLog;
    theSilent.handler->start();
    theSilent.handler->join(false);
    const std::vector<LoginNotes::Failure> theFailures = theServer.failures();
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theFailures[0].failure, oxServerSettings::EarlyFailure::grace);
    EXPECT_EQ(theFailures[0].cause,
              "No login from [" + theSilent.handler->getPeer() + "] within 100 ms: connection closed.");
    EXPECT_TRUE(theLog.linesAt(2).empty());
    EXPECT_EQ(theServer.endsBeforeLogin(), kFaultEnd);
}

// How a connection ended before its login is what the server's penalties weigh: a peer
// that took its steps and closed the connection between two packets ended it in order,
// whatever requests it made that the handler served (a Connect, keep-alives, a cancel);
// one that broke off in the middle of a packet, sent what is not served or needs a login
// or a connection error, or was closed to make room, did not.
TEST(oxNetObjectHandler, AnEndBeforeLoginIsOrderlyOnlyWhenThePeerClosedInOrder) {
    using End = oxServerSettings::EarlyEnd;
    const std::string kConnect = bytes({0x00, 0x02, 0x02, 0x0B, 0x00, 0x00, 0x00});
    const std::string kKeepAlive = bytes({0, 0, 0, 0x09, 0, 0});
    // A request of type 3 whose first part came, and its cancel.
    const std::string kFirstPart = bytes({0x00, 0x03, 0x03, 0x03, 0x00, 0x00, 'a'});
    const std::string kCancel = bytes({0x00, 0x03, 0x03, 0x0D, 0x00, 0x00});
    const struct {
        const char* what;
        std::vector<std::string> packets;
        size_t answers;
        std::string rawBytes;  // written after the packets
        bool closedForRoom;
        End end;
    } kCases[] = {
        {"a Connect, a keep-alive and a cancel, then closed",
         {kConnect, kKeepAlive, kFirstPart, kCancel},
         3,
         "",
         false,
         End::orderly},
        {"closed without a request", {}, 0, "", false, End::orderly},
        {"a Connect, then closed in the middle of a packet",
         {kConnect},
         1,
         bytes({'<', 0x00, 0x00}),
         false,
         End::fault},
        {"a request of a type not served, then closed",
         {bytes({0x00, 0x01, 0xFF, 0x0B, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00})},
         1,
         "",
         false,
         End::fault},
        {"a request that needs a login, then closed",
         {bytes({0x00, 0x01, 0xFF, 0x0B, 0x00, 0x00, 0x80, 0x14, 0x00, 0x00, 'x'})},
         1,
         "",
         false,
         End::fault},
        {"a connection error from the peer",
         {kConnect, bytes({0x00, 0x00, 0x05, 0x01, 0x04, 0x06})},
         1,
         "",
         false,
         End::fault},
        {"a Connect, then closed to make room", {kConnect}, 1, "", true, End::fault},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.what);
        LoginNotes theServer;
        RawConnection theRaw(false);
        theRaw.handler->setServerSettings(&theServer);
        theRaw.handler->setKeepAliveInterval(10 * kPatienceMs);  // none of its own meanwhile
        theRaw.handler->start();
        std::string theAnswer;
        for (const std::string& thePacket : theCase.packets) theRaw.peer->send(thePacket);
        for (size_t i = 0; i < theCase.answers; ++i) ASSERT_TRUE(theRaw.peer->receive(theAnswer));
        if (!theCase.rawBytes.empty()) {
            theRaw.peer->endpoint().write(theCase.rawBytes.data(), static_cast<uint32_t>(theCase.rawBytes.size()));
            theRaw.peer->endpoint().flush();
        }
        if (theCase.closedForRoom) {
            EXPECT_TRUE(theRaw.handler->closeToMakeRoom());
        } else {
            theRaw.peer->close();
        }
        theRaw.handler->join(false);
        EXPECT_EQ(theServer.endsBeforeLogin(), (std::vector<LoginNotes::End>{{oxIPv6("127.0.0.1"), theCase.end}}));
    }
}

// A secure handshake that fails on a server's connection is told to the server with the
// peer and the cause, and logs nothing of its own: a stranger can fail handshakes at will.
TEST(oxNetObjectHandler, AFailedHandshakeIsToldToTheServerWithItsCause) {
    const struct {
        const char* name;
        std::string bytes;
        const char* cause;
    } kCases[] = {
        {"no header", "GARBAGE!!!", "the peer's bytes are no secure channel header"},
        {"unencrypted", bytes({'O', 'X', 'S', 'L', 1, 0, 0, 0, 0, 0}), "the peer does not encrypt"},
        {"closed", "", "the peer closed the connection"},
    };
    oxSecureTCPEndpoint theListener(nullptr, 20000, false);
    ASSERT_EQ(theListener.startListen(0, oxIPv6("127.0.0.1")), oxErr_noError);
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.name);
        LoginNotes theServer;
        oxTCPEndpoint theClient(nullptr, 5000);
        ASSERT_EQ(theClient.connect(oxIPv6("127.0.0.1"), theListener.getListenPort()), oxErr_noError);
        oxNetObjectHandler theHandler(nullptr, theListener.acceptSecure(), false,
                                      oxNetObjectHandler::kDefaultMaxPacket);
        theHandler.setServerHandshake(true);
        theHandler.setServerSettings(&theServer);
        const oxtest::LogCapture theLog;
        theHandler.start();
        if (!theCase.bytes.empty()) theClient.write(theCase.bytes.data(), static_cast<uint32_t>(theCase.bytes.size()));
        theClient.flush();
        theClient.shutdownWrite();
        theHandler.join(false);
        const std::vector<LoginNotes::Failure> theFailures = theServer.failures();
        ASSERT_EQ(theFailures.size(), 1u);
        EXPECT_EQ(theFailures[0].peer, oxIPv6("127.0.0.1"));
        EXPECT_EQ(theFailures[0].failure, oxServerSettings::EarlyFailure::handshake);
        EXPECT_EQ(theFailures[0].cause, "[" + theHandler.getPeer() + "]: " + theCase.cause);
        for (unsigned theLevel = 0; theLevel <= 3; ++theLevel)
            EXPECT_TRUE(theLog.linesAt(theLevel).empty()) << theLevel;
        EXPECT_EQ(theServer.endsBeforeLogin(),
                  (std::vector<LoginNotes::End>{{oxIPv6("127.0.0.1"), oxServerSettings::EarlyEnd::fault}}));
        theClient.close();
    }
}

TEST(oxNetObjectHandler, SendErrorRefusesBeforeTheThreadRuns) {
    RawConnection theRaw(false);
    theRaw.handler->sendError(oxErr_tooManyConnections);
    EXPECT_FALSE(theRaw.handler->isConnected());
    std::string thePacket;
    ASSERT_TRUE(theRaw.peer->receive(thePacket));
    EXPECT_EQ(thePacket, bytes({0x00, 0x00, 0x05, 0x01, 0x04, 0x06}));
    EXPECT_FALSE(theRaw.peer->receive(thePacket, 1000));
}

TEST(oxNetObjectHandler, IdsAreUniqueAcrossThreadsAndRunOutAfter0xFFFE) {
    RawConnection theRaw(false);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 0xFFFE / kThreads;
    std::vector<std::vector<std::unique_ptr<BlobRequest>>> theLists(kThreads);
    std::vector<std::unique_ptr<oxThread>> theThreads;
    struct Submitter : oxThread {
        Submitter(oxNetObjectHandler& ioHandler, std::vector<std::unique_ptr<BlobRequest>>& ioList)
            : itsHandler(ioHandler), itsList(ioList) {}
        ~Submitter() override { stopAndJoin(0); }
        void run() override {
            for (int i = 0; i < kPerThread; ++i) {
                itsList.push_back(std::make_unique<BlobRequest>(3, ""));
                itsList.back()->send(&itsHandler);
            }
        }
        oxNetObjectHandler& itsHandler;
        std::vector<std::unique_ptr<BlobRequest>>& itsList;
    };
    for (int i = 0; i < kThreads; ++i) {
        theThreads.push_back(std::make_unique<Submitter>(*theRaw.handler, theLists[i]));
        theThreads.back()->start();
    }
    for (auto& theThread : theThreads) theThread->join(false);
    std::set<uint16_t> theIds;
    for (auto& theList : theLists) {
        for (auto& theRequest : theList) theIds.insert(theRequest->getRefId());
    }
    EXPECT_EQ(theIds.size(), size_t{kThreads * kPerThread});
    EXPECT_EQ(*theIds.begin(), 1);
    // Fill the id space, then one more finds none after wrapping once.
    std::vector<std::unique_ptr<BlobRequest>> theRest;
    while (theIds.size() < 0xFFFE) {
        theRest.push_back(std::make_unique<BlobRequest>(3, ""));
        theRest.back()->send(theRaw.handler.get());
        theIds.insert(theRest.back()->getRefId());
    }
    EXPECT_EQ(*theIds.rbegin(), 0xFFFE);
    BlobRequest theTooMany(3, "");
    try {
        theTooMany.send(theRaw.handler.get());
        ADD_FAILURE() << "no exception";
    } catch (const oxException& theException) {
        EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_internal);
        EXPECT_NE(std::string(theException.what()).find("line \"622\""), std::string::npos);
    }
    EXPECT_EQ(theTooMany.getState(), oxNOS_failed);
    // The handler never ran: unregister by hand before the requests go.
    for (auto& theList : theLists) {
        for (auto& theRequest : theList) theRequest->setRefId(0);
    }
    for (auto& theRequest : theRest) theRequest->setRefId(0);
}

TEST(oxNetObjectHandler, NothingIsQueuedAfterTheConnectionEnded) {
    RawConnection theRaw;
    BlobRequest theRequest(3, "x");
    theRequest.send(theRaw.handler.get());
    theRaw.handler->stopAndJoin(0);
    EXPECT_EQ(theRequest.getState(), oxNOS_failed);
    EXPECT_NO_THROW(theRaw.handler->cancelRequest(&theRequest));
    theRaw.handler->scheduleObject(&theRequest);
    BlobRequest theLate(3, "y");
    EXPECT_THROW(theLate.send(theRaw.handler.get()), oxException);
    EXPECT_THROW(theRaw.handler->cancelRequest(nullptr), oxException);
}

#include "netobjects/oxNetReqCrashDump.h"
#include "netobjects/oxNetResCrashDump.h"
#include "util/oxDateTime.h"

TEST(oxNetObjectHandler, CrashDumpWithoutAnInitializedDumperIsAnError) {
    Connection theConnection;
    auto theTable = testFactories();
    theTable[oxNOT_CrashDump] = [](uint16_t) -> oxNetObject* { return new oxNetResCrashDump; };
    theConnection.server->setFactoryTable(theTable);
    theConnection.server->setAuthorised(true);
    std::string thePath = "untouched";
    oxDateTime theTime;
    oxNetReqCrashDump theRequest(thePath, theTime);
    EXPECT_EQ(failureCode(*theConnection.client, theRequest), oxErr_internal);
    EXPECT_EQ(theRequest.getErrorMessage().getText(), "The crash dumper is not initialized.");
    EXPECT_EQ(thePath, "untouched");
}

namespace {

// Works until its thread is asked to stop, touching a member of its own all along.
class PatientResponse : public oxThreadedNetResponse {
public:
    static std::atomic<int> theStarted;
    uint16_t getType() const override { return 0x8016; }
    bool needsAuthority() const override { return false; }
    uint16_t execute(oxNetReader& ioReader) override {
        ioReader.getData(nullptr, ioReader.remaining());
        ++theStarted;
        while (!needsToStop()) {
            itsLog += ".";
            oxThread::sleep(5);
        }
        return 0;
    }
    std::string itsLog;
};
std::atomic<int> PatientResponse::theStarted{0};

}  // namespace

TEST(oxNetObjectHandler, ConnectionEndStopsRunningResponseThreadsFirst) {
    RawConnection theRaw(false);
    auto theTable = testFactories();
    theTable[0x8016] = [](uint16_t) -> oxNetObject* { return new PatientResponse; };
    theRaw.handler->setFactoryTable(theTable);
    theRaw.handler->start();
    theRaw.peer->send(bytes({0x00, 0x01, 0xFF, 0x0B, 0x00, 0x00, 0x80, 0x16, 0x00, 0x00}));
    theRaw.peer->send(bytes({0x00, 0x02, 0xFF, 0x0B, 0x00, 0x00, 0x80, 0x16, 0x00, 0x00}));
    ASSERT_TRUE(oxtestWaitFor([] { return PatientResponse::theStarted.load() >= 2; }));
    // The peer cancels the first, then the connection breaks under the second.
    theRaw.peer->send(bytes({0x00, 0x01, 0xFF, 0x0D, 0x00, 0x00, 0x80, 0x16, 0x00, 0x00}));
    std::string thePacket;
    ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
    EXPECT_EQ(thePacket, bytes({0x00, 0x01, 0xFF, 0x0C, 0x00, 0x00, 0x80, 0x16, 0x00, 0x00}));
    theRaw.peer->close();
    theRaw.handler->join(false);
    EXPECT_EQ(theRaw.handler->getErrorMessage().getErrorValue(), oxErr_netBroken);
}

TEST(oxNetObjectHandler, StatusBytesOfMultiPacketRequestsAndAnswers) {
    EndpointPair thePair = makePair();
    oxNetObjectHandler theHandler(nullptr, std::move(thePair.client), false, 4);
    theHandler.setFactoryTable(testFactories());
    RawPeer thePeer(std::move(thePair.server));
    theHandler.start();

    // Our request of 10 bytes in parts of 4: 03, 01, 09.
    BlobRequest theRequest(3, "0123456789");
    theRequest.send(&theHandler);
    std::string thePacket;
    for (const std::string& theExpected : {bytes({0, 1, 3, 0x03, 0, 0}) + "0123", bytes({0, 1, 3, 0x01, 0, 0}) + "4567",
                                           bytes({0, 1, 3, 0x09, 0, 0}) + "89"}) {
        ASSERT_TRUE(thePeer.receiveObject(thePacket));
        EXPECT_EQ(thePacket, theExpected);
    }
    // The answer in parts: 00, 00, 08.
    thePeer.send(bytes({0, 1, 3, 0x00, 0, 0}) + "ab");
    thePeer.send(bytes({0, 1, 3, 0x00, 0, 0}));
    thePeer.send(bytes({0, 1, 3, 0x08, 0, 0}) + "cd");
    ASSERT_TRUE(theRequest.waitForCompletion(kPatienceMs, nullptr));
    EXPECT_TRUE(theRequest.succeeded());
    EXPECT_EQ(theRequest.itsAnswer, "abcd");

    // The peer's request in parts is answered in parts of 4: 00 ... 08.
    thePeer.send(bytes({0, 9, 3, 0x03, 0, 0}) + "abc");
    thePeer.send(bytes({0, 9, 3, 0x01, 0, 0}) + "def");
    thePeer.send(bytes({0, 9, 3, 0x09, 0, 0}) + "gh");
    for (const std::string& theExpected :
         {bytes({0, 9, 3, 0x00, 0, 0}) + "hgfe", bytes({0, 9, 3, 0x08, 0, 0}) + "dcba"}) {
        ASSERT_TRUE(thePeer.receiveObject(thePacket));
        EXPECT_EQ(thePacket, theExpected);
    }
}

namespace {

// A thread that runs the request on the handler without a deadline; the code it failed with
// once it has ended (0: none).
class RequestWaiter : public oxThread {
public:
    RequestWaiter(oxNetObjectHandler& ioHandler, oxNetRequest& ioRequest)
        : itsHandler(ioHandler), itsRequest(ioRequest) {}
    ~RequestWaiter() override { stopAndJoin(0); }
    void run() override {
        try {
            itsHandler.executeRequest(&itsRequest);
        } catch (const oxException& theException) {
            itsCode = theException.errorMessage.getErrorValue();
        }
    }
    uint16_t itsCode = 0;

private:
    oxNetObjectHandler& itsHandler;
    oxNetRequest& itsRequest;
};

}  // namespace

TEST(oxNetObjectHandler, StoppingTheWaitingThreadCancelsTheRequest) {
    RawConnection theRaw;
    BlobRequest theRequest(3, "slow");
    RequestWaiter theWaiter(*theRaw.handler, theRequest);
    theWaiter.start();
    std::string thePacket;
    ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
    EXPECT_EQ(thePacket, bytes({0, 1, 3, 0x0B, 0, 0}) + "slow");
    theWaiter.stopAndJoin(0);
    EXPECT_EQ(theWaiter.itsCode, oxErr_stopped);
    ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
    EXPECT_EQ(thePacket, bytes({0, 1, 3, 0x0D, 0, 0}));
}

TEST(oxNetObjectHandler, RequestSentAgainWaitsForItsNewAnswer) {
    RawConnection theRaw;
    BlobRequest theRequest(3, "again");
    std::string thePacket;
    for (uint16_t theRound = 1; theRound <= 2; ++theRound) {
        theRequest.send(theRaw.handler.get());
        EXPECT_FALSE(theRequest.waitForCompletion(50, nullptr));
        ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
        EXPECT_EQ(thePacket, bytes({0, static_cast<int>(theRound), 3, 0x0B, 0, 0}) + "again");
        theRaw.peer->send(bytes({0, static_cast<int>(theRound), 3, 0x08, 0, 0}) + std::to_string(theRound));
        ASSERT_TRUE(theRequest.waitForCompletion(kPatienceMs, nullptr));
        EXPECT_TRUE(theRequest.succeeded());
        EXPECT_EQ(theRequest.itsAnswer, std::to_string(theRound));
    }
}

TEST(oxNetObjectHandler, ADeadlineCancelsARequestThatIsNotAnsweredInTime) {
    RawConnection theRaw;
    BlobRequest theRequest(3, "late");
    EXPECT_EQ(timeOutText(*theRaw.handler, theRequest, 200), "No answer to the request \"NetObject\" came in time.");
    std::string thePacket;
    ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
    EXPECT_EQ(thePacket, bytes({0, 1, 3, 0x0B, 0, 0}) + "late");
    ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
    EXPECT_EQ(thePacket, bytes({0, 1, 3, 0x0D, 0, 0}));
    // The connection goes on: the next request within its deadline is answered.
    BlobRequest theNext(3, "q");
    theNext.send(theRaw.handler.get());
    ASSERT_TRUE(theRaw.peer->receiveObject(thePacket));
    theRaw.peer->send(bytes({0, 2, 3, 0x08, 0, 0}) + "ok");
    ASSERT_TRUE(theNext.waitForCompletion(kPatienceMs, nullptr));
    EXPECT_EQ(theNext.itsAnswer, "ok");
}

namespace {

// A handler whose one large packet can never go out whole: the peer reads nothing and the
// sockets' buffers are small, so once the peer holds some of it the handler waits in the
// middle of that packet's send for room that never comes (until its send limit, which is
// far beyond what any wait here allows).
struct StalledSend {
    static constexpr uint32_t kPacket = 2 * 1024 * 1024;

    StalledSend() {
        EndpointPair thePair = makePair();
        constexpr int kSmall = 4096;
        for (oxNetEndpoint* theEndpoint : {thePair.client.get(), thePair.server.get()}) {
            const int theSocket = dynamic_cast<oxIPEndpoint&>(*theEndpoint).getSocket();
            ::setsockopt(theSocket, SOL_SOCKET, SO_SNDBUF, &kSmall, sizeof(kSmall));
            ::setsockopt(theSocket, SOL_SOCKET, SO_RCVBUF, &kSmall, sizeof(kSmall));
        }
        thePair.client->itsSendTimeout = 2 * kPatienceMs;
        handler = std::make_unique<oxNetObjectHandler>(nullptr, std::move(thePair.client), false, kPacket);
        peer = std::make_unique<RawPeer>(std::move(thePair.server));
        handler->start();
    }
    // Once bytes of the large request reach the peer the handler waits in its send.
    bool reachesPeer() {
        return oxtestWaitFor([this] { return peer->endpoint().waitingInputSize() > 0; });
    }
    // The peer reads what came until the connection ends: less than the request, for the
    // send was cut; false when the connection did not end.
    bool endsCut() {
        const auto [theReceived, theEnded] = readUntil(UINT64_MAX);
        return theEnded && theReceived < kPacket;
    }
    // The peer reads until inEnough bytes came, the connection ends or nothing comes for
    // kPatienceMs: the bytes read, and whether the connection ended.
    std::pair<uint64_t, bool> readUntil(uint64_t inEnough) {
        peer->endpoint().itsTimeout = kPatienceMs;
        std::vector<uint8_t> theBuffer(64 * 1024);
        uint64_t theReceived = 0;
        while (theReceived < inEnough) {
            uint32_t theLength = static_cast<uint32_t>(theBuffer.size());
            const uint16_t theResult = peer->endpoint().read(theBuffer.data(), theLength);
            if (theResult != oxErr_noError) return {theReceived, theResult == oxErr_netBroken};
            theReceived += theLength;
        }
        return {theReceived, false};
    }

    // Before the handler: it outlives whatever the handler holds of it.
    BlobRequest large{3, std::string(kPacket, 'x')};
    std::unique_ptr<oxNetObjectHandler> handler;
    std::unique_ptr<RawPeer> peer;
};

// The handler closed the connection for the cut send, and the request under way failed so.
void expectCutConnection(StalledSend& ioStalled) {
    EXPECT_TRUE(ioStalled.endsCut());
    ASSERT_TRUE(ioStalled.large.waitForCompletion(kPatienceMs, nullptr));
    EXPECT_EQ(ioStalled.large.getErrorCode(), oxErr_netBroken);
    EXPECT_EQ(ioStalled.large.getErrorMessage().getText(), oxNetObjectHandler::kSendCutText);
    ioStalled.handler->join(false);
    EXPECT_FALSE(ioStalled.handler->isConnected());
    BlobRequest theLate(3, "late");
    EXPECT_EQ(failureCode(*ioStalled.handler, theLate), oxErr_handlerNotRunning);
}

}  // namespace

TEST(oxNetObjectHandler, ARequestBehindASendThePeerDoesNotTakeEndsAtItsDeadline) {
    StalledSend theStalled;
    theStalled.large.send(theStalled.handler.get());
    ASSERT_TRUE(theStalled.reachesPeer());
    BlobRequest theSmall(3, "behind");
    const oxTimer theTimer(1);
    timeOutText(*theStalled.handler, theSmall, 200);
    // Its cancel ended the send that held it, not the send limit.
    EXPECT_LT(theTimer.elapsed(), static_cast<uint32_t>(kPatienceMs));
    expectCutConnection(theStalled);
}

TEST(oxNetObjectHandler, AStopOfTheWaitingThreadEndsASendThePeerDoesNotTake) {
    StalledSend theStalled;
    RequestWaiter theWaiter(*theStalled.handler, theStalled.large);
    theWaiter.start();
    ASSERT_TRUE(theStalled.reachesPeer());
    const oxTimer theTimer(1);
    theWaiter.stopAndJoin(0);
    EXPECT_LT(theTimer.elapsed(), static_cast<uint32_t>(kPatienceMs));
    EXPECT_EQ(theWaiter.itsCode, oxErr_stopped);
    expectCutConnection(theStalled);
}

TEST(oxNetObjectHandler, ACancelWithNoWaiterEndsASendThePeerDoesNotTake) {
    // Nobody waits on the request: its cancel alone ends its send.
    StalledSend theStalled;
    theStalled.large.send(theStalled.handler.get());
    ASSERT_TRUE(theStalled.reachesPeer());
    const oxTimer theTimer(1);
    theStalled.large.cancel();
    expectCutConnection(theStalled);
    EXPECT_LT(theTimer.elapsed(), static_cast<uint32_t>(kPatienceMs));
}

TEST(oxNetObjectHandler, AStopOfTheHandlerEndsASendThePeerDoesNotTake) {
    // The handler's own stop (a disconnect) ends the send as well, as the stop it is, not as
    // a cut: no line says that a cancel closed the connection.
    const oxtest::LogCapture theLog;
    StalledSend theStalled;
    theStalled.large.send(theStalled.handler.get());
    ASSERT_TRUE(theStalled.reachesPeer());
    const oxTimer theTimer(1);
    oxNetObjectHandler::disconnect(theStalled.handler.get());
    EXPECT_LT(theTimer.elapsed(), static_cast<uint32_t>(kPatienceMs));
    EXPECT_TRUE(theStalled.endsCut());
    ASSERT_TRUE(theStalled.large.waitForCompletion(kPatienceMs, nullptr));
    EXPECT_EQ(theStalled.large.getState(), oxNOS_failed);
    EXPECT_NE(theStalled.large.getErrorMessage().getText(), oxNetObjectHandler::kSendCutText);
    EXPECT_FALSE(theLog.contains(oxNetObjectHandler::kSendCutText));
    EXPECT_FALSE(theStalled.handler->isConnected());
}

TEST(oxNetObjectHandler, ASendAfterACancelWaitsForThePeerAsLongAsItTakes) {
    // A cancel ends the sends of its own turn only: a later request whose send waits for
    // the peer to take its bytes (many times the sockets' buffers) goes out whole, on the
    // same connection.
    constexpr uint32_t kNext = 128 * 1024;
    BlobRequest theNext(3, std::string(kNext, 'y'));  // outlives the handler
    StalledSend theStalled;
    BlobRequest theLate(3, "late");
    timeOutText(*theStalled.handler, theLate, 100);
    theNext.send(theStalled.handler.get());
    const auto [theReceived, theEnded] = theStalled.readUntil(kNext);
    EXPECT_GE(theReceived, kNext);
    EXPECT_FALSE(theEnded);
    EXPECT_TRUE(theStalled.handler->isConnected());
    EXPECT_FALSE(oxNetObject::isFinalState(theNext.getState()));
}
