// The admission's wiring, with a frame whose slots are held by threads that are never closed:
// a refused newcomer whose request's head comes in time reads the judge's answer, whether the
// head came before the refusal or after it; one that waits when the server stops reads the
// judge's answer for the stop; without a judge the newcomer goes to a thread that refuses it.
// A round places a known client's newcomer before the strangers' that came before it; a
// source whose penalty begins within a round has the rest of its connections in the round
// turned away; a known client's newcomer refused before its bytes came goes to the slots once
// its head shows whose it is; a connection whose client's bytes wait unread by its thread is
// not closed as one on which nothing moves. A connection whose client had reset it, or closed
// it without a byte, when it was taken gets no thread and is counted (for a protocol with a
// login, toward its source's penalty too); one whose client sent its request and then ended
// its sending is served.
#include "netobjects/server/oxAdmission.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/oxServedConnection.h"
#include "oxLogCapture.h"
#include "oxLoopbackPair.h"
#include "oxTestJudge.h"
#include "oxTestSupport.h"
#include "threads/oxThread.h"
#include "util/oxClock.h"

namespace {

using oxtest::HeadJudge;
using Activity = oxServedConnection::Activity;

const std::string kHead = "GET / HTTP/1.1\r\nHost: ws\r\n\r\n";
// A request that the judge (oxtest::HeadJudge) finds a known client's.
const std::string kKnownHead = "KNOWN / HTTP/1.1\r\nHost: ws\r\n\r\n";
const std::string& kNoRoom = HeadJudge::kNoRoom;
const std::string& kStopping = HeadJudge::kStopping;

// Holds a slot of the frame: a thread of another kind, never closed for a newcomer.
class SlotHolder : public oxThread {
public:
    void run() override {}
};

// The server around the admission: `held` slots held, and one more for each connection it
// serves; by default one slot, held.
class TestFrame : public oxAdmission::Frame {
public:
    oxSlotPolicy::Limits getSlotLimits() override { return limits; }
    oxSlotPolicy::Peer describePeer(const oxIPv6& inPeer) override { return {inPeer, false, false}; }
    bool isPeerAllowed(const oxIPv6&) override { return true; }
    void visitConnectionThreads(const std::function<void(oxThread*)>& inVisit) override {
        for (oxThread* theThread : connections) inVisit(theThread);
        for (size_t i = 0; i < held + served.size(); ++i) inVisit(&itsHolder);
    }
    void serveConnection(oxAdmission::Newcomer&& inNewcomer) override {
        served.push_back(std::move(inNewcomer.endpoint));
    }
    void refuseOnThread(std::unique_ptr<oxNetEndpoint> inEndpoint, const std::string&) override {
        refusedOnThread.push_back(std::move(inEndpoint));
    }
    bool removeEndedConnections() override { return false; }
    uint32_t getWorkerCount() override { return 1; }
    bool isStopBegun() override { return false; }
    uint8_t getConnectionLogLevel() override { return 5; }

    oxSlotPolicy::Limits limits{1, 1};
    size_t held = 1;
    // Connection threads that hold slots besides, not owned.
    std::vector<oxThread*> connections;
    std::vector<std::unique_ptr<oxNetEndpoint>> served;
    std::vector<std::unique_ptr<oxNetEndpoint>> refusedOnThread;

private:
    SlotHolder itsHolder;
};

// A connection of the activity the test gives (by default merely waiting: its thread has
// not read a request of its client); whether bytes of its client wait unread on it is the
// test's to say.
class StalledConnection : public oxThread, public oxServedConnection {
public:
    explicit StalledConnection(bool inUnread, Activity inActivity = Activity::waiting)
        : itsUnread(inUnread), itsActivity(inActivity) {}
    void run() override {}
    const oxIPv6& getPeerAddress() const override { return itsPeer; }
    bool hasEnded() const override { return false; }
    Activity getActivity() const override { return itsActivity; }
    bool hasUnreadBytes() const override { return itsUnread; }
    bool closeToMakeRoom() override {
        closed = true;
        return true;
    }
    bool releaseAfterAnswer() override {
        released = true;
        return true;
    }

    bool closed = false;
    bool released = false;

private:
    const oxIPv6 itsPeer{10, 0, 0, 9};
    const bool itsUnread;
    const Activity itsActivity;
};

void send(const oxtest::LoopbackPair& inPair, const std::string& inBytes) {
    ASSERT_EQ(::send(inPair.client.getSocket(), inBytes.data(), inBytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(inBytes.size()));
}

// Whether the client's side has something to read (bytes, an end or a reset) by now.
bool isReadable(const oxtest::LoopbackPair& inPair) {
    pollfd theItem{inPair.client.getSocket(), POLLIN, 0};
    return ::poll(&theItem, 1, 0) > 0;
}

// What the client reads first once its side is readable ("" for an end or a reset).
std::string readAnswer(const oxtest::LoopbackPair& inPair) {
    char theBuffer[256];
    const ssize_t theCount = ::recv(inPair.client.getSocket(), theBuffer, sizeof(theBuffer), 0);
    return theCount > 0 ? std::string(theBuffer, static_cast<size_t>(theCount)) : std::string();
}

// The server ends of the connections, as one round of the accept loop takes them.
template <typename Pairs>
std::vector<std::unique_ptr<oxNetEndpoint>> roundOf(Pairs& ioPairs) {
    std::vector<std::unique_ptr<oxNetEndpoint>> theRound;
    for (oxtest::LoopbackPair& thePair : ioPairs) theRound.push_back(std::move(thePair.server));
    return theRound;
}

std::vector<std::unique_ptr<oxNetEndpoint>> roundOf(oxtest::LoopbackPair& ioPair) {
    std::vector<std::unique_ptr<oxNetEndpoint>> theRound;
    theRound.push_back(std::move(ioPair.server));
    return theRound;
}

// Sends the bytes, and waits until they can be read at the server's end.
void sendWaiting(oxtest::LoopbackPair& ioPair, const std::string& inBytes) {
    send(ioPair, inBytes);
    ASSERT_TRUE(oxtest::waitUntil([&] { return ioPair.server->hasInputWaiting(); }));
}

// What a client does before the accept loop looks at its connection.
enum class ClientEnd {
    stays,      // keeps its connection open
    closes,     // closes it
    resets,     // resets it (SO_LINGER 0)
    halfCloses  // ends its sending only
};

// The client sends the bytes (when there are any), ends its connection as inEnd says, and
// waits until the server's end has seen it all.
void endClient(oxtest::LoopbackPair& ioPair, const std::string& inBytes, ClientEnd inEnd) {
    if (!inBytes.empty()) sendWaiting(ioPair, inBytes);
    const int theSocket = ioPair.client.getSocket();
    if (inEnd == ClientEnd::resets) {
        const linger theReset{1, 0};
        ASSERT_EQ(::setsockopt(theSocket, SOL_SOCKET, SO_LINGER, &theReset, sizeof(theReset)), 0);
    }
    if (inEnd == ClientEnd::halfCloses) {
        ASSERT_EQ(::shutdown(theSocket, SHUT_WR), 0);
    }
    if (inEnd == ClientEnd::closes || inEnd == ClientEnd::resets) ioPair.client.close();
    if (inEnd != ClientEnd::stays) {
        ASSERT_TRUE(oxtest::waitUntil([&] { return ioPair.server->hasPeerEndedSending(); }));
    }
}

// The counted line of a connection gone before it was taken, up to the client's port.
const std::string kGoneLine =
    "Connections closed or reset by their clients before they were served: 1 since the "
    "last such line, most from [127.0.0.1] (1); the last: [127.0.0.1:";

// The port of the client's end.
std::string clientPort(const oxtest::LoopbackPair& inPair) {
    sockaddr_in theAddress{};
    socklen_t theLength = sizeof(theAddress);
    ::getsockname(inPair.client.getSocket(), reinterpret_cast<sockaddr*>(&theAddress), &theLength);
    return std::to_string(ntohs(theAddress.sin_port));
}

TEST(Admission, ARefusedNewcomerReadsItsAnswerWhenItsHeadComesInTime) {
    for (const bool theHeadFirst : {true, false}) {
        SCOPED_TRACE(theHeadFirst ? "head before the refusal" : "head after the refusal");
        TestFrame theFrame;
        oxAdmission theAdmission(theFrame);
        theAdmission.setJudge(std::make_shared<HeadJudge>());
        oxtest::LoopbackPair thePair;
        if (theHeadFirst) {
            send(thePair, kHead);
            ASSERT_TRUE(oxtest::waitUntil([&] { return thePair.server->hasInputWaiting(); }));
        }
        theAdmission.admitRound(roundOf(thePair));
        if (!theHeadFirst) {
            // Kept for its head, not closed under the client that is about to send it.
            theAdmission.lookAtRefused();
            EXPECT_FALSE(isReadable(thePair));
            send(thePair, kHead);
        }
        ASSERT_TRUE(oxtest::waitUntil([&] {
            theAdmission.lookAtRefused();
            return isReadable(thePair);
        }));
        EXPECT_EQ(readAnswer(thePair), kNoRoom);
        EXPECT_TRUE(theFrame.served.empty());
        EXPECT_TRUE(theFrame.refusedOnThread.empty());
        theAdmission.closeRefused();
    }
}

TEST(Admission, ANewcomerWaitingAtTheStopReadsTheAnswerForTheStop) {
    TestFrame theFrame;
    theFrame.limits.newcomerWaitMs = 60000;
    oxAdmission theAdmission(theFrame);
    theAdmission.setJudge(std::make_shared<HeadJudge>());
    oxtest::LoopbackPair thePair;
    send(thePair, kHead);
    ASSERT_TRUE(oxtest::waitUntil([&] { return thePair.server->hasInputWaiting(); }));
    theAdmission.admitRound(roundOf(thePair));
    EXPECT_FALSE(isReadable(thePair)) << "it waits for a slot";
    theAdmission.settleAtStop();
    ASSERT_TRUE(oxtest::waitUntil([&] { return isReadable(thePair); }));
    EXPECT_EQ(readAnswer(thePair), kStopping);
    EXPECT_EQ(theAdmission.lingering(), 1u);
    theAdmission.closeRefused();
}

TEST(Admission, WithoutAJudgeARefusedNewcomerGoesToAThreadThatRefusesIt) {
    TestFrame theFrame;
    oxAdmission theAdmission(theFrame);
    oxtest::LoopbackPair thePair;
    send(thePair, kHead);
    theAdmission.admitRound(roundOf(thePair));
    ASSERT_EQ(theFrame.refusedOnThread.size(), 1u);
    EXPECT_NE(theFrame.refusedOnThread.front(), nullptr);
    EXPECT_TRUE(theFrame.served.empty());
}

// One round brings a stranger's newcomer and then a known client's, and one slot is free:
// the known client's takes it, the stranger's waits.
TEST(Admission, ARoundPlacesAKnownClientBeforeAStrangerThatCameFirst) {
    TestFrame theFrame;
    theFrame.held = 0;
    theFrame.limits.newcomerWaitMs = 60000;
    oxAdmission theAdmission(theFrame);
    theAdmission.setJudge(std::make_shared<HeadJudge>());
    std::deque<oxtest::LoopbackPair> thePairs(2);
    sendWaiting(thePairs[0], kHead);
    sendWaiting(thePairs[1], kKnownHead);
    const oxNetEndpoint* theKnown = thePairs[1].server.get();
    theAdmission.admitRound(roundOf(thePairs));
    ASSERT_EQ(theFrame.served.size(), 1u);
    EXPECT_EQ(theFrame.served.front().get(), theKnown) << "the stranger's newcomer took the free slot";
    EXPECT_FALSE(isReadable(thePairs[0])) << "the stranger's newcomer waits for a slot";
    theAdmission.settleAtStop();
    theAdmission.closeRefused();
}

// Every newcomer of a round is taken before any of them has had the time to fail: refused
// for want of a slot, the first of one source cost it nothing, the next puts it under
// penalty, and the rest of the round from it is turned away as the screen at accept would
// have: closed, no thread spent on refusing them.
TEST(Admission, ASourceWhosePenaltyBeginsWithinARoundHasTheRestOfItTurnedAway) {
    TestFrame theFrame;
    const oxLoginSlotChoice theChoice;
    theFrame.limits.beforeLogin = &theChoice;
    oxAdmission theAdmission(theFrame);
    constexpr size_t kRound = oxSourcePenalty::kFreeEnds + 3;
    std::deque<oxtest::LoopbackPair> thePairs(kRound);
    theAdmission.admitRound(roundOf(thePairs));
    EXPECT_FALSE(theAdmission.isSourceAdmitted(oxtest::kLoopback));
    ASSERT_EQ(theFrame.refusedOnThread.size(), oxSourcePenalty::kFreeEnds + 1);
    for (size_t i = oxSourcePenalty::kFreeEnds + 1; i < kRound; ++i) {
        ASSERT_TRUE(oxtest::waitUntil([&] { return isReadable(thePairs[i]); })) << i;
        EXPECT_EQ(readAnswer(thePairs[i]), "") << i;
    }
    EXPECT_TRUE(theFrame.served.empty());
}

// A newcomer refused as it came (every place to wait taken by one whose request has begun)
// before its request came is kept for its head; when that head shows a known client's, it
// goes to the slots again, as if it had just come, and takes the slot that freed meanwhile
// instead of hearing that there is none.
TEST(Admission, AKnownClientRefusedBeforeItsHeadCameGoesToTheSlotsOnceItShows) {
    TestFrame theFrame;
    theFrame.limits.newcomerWaitMs = 60000;
    oxAdmission theAdmission(theFrame);
    theAdmission.setJudge(std::make_shared<HeadJudge>());
    std::deque<oxtest::LoopbackPair> theSeated(oxWaitingNewcomers::kSeats);
    for (oxtest::LoopbackPair& thePair : theSeated) sendWaiting(thePair, "GET");
    theAdmission.admitRound(roundOf(theSeated));
    oxtest::LoopbackPair theLate;
    const oxNetEndpoint* theKnown = theLate.server.get();
    theAdmission.admitRound(roundOf(theLate));
    theAdmission.lookAtRefused();
    EXPECT_FALSE(isReadable(theLate)) << "kept for its head";

    theFrame.held = 0;
    send(theLate, kKnownHead);
    ASSERT_TRUE(oxtest::waitUntil([&] {
        theAdmission.lookAtRefused();
        return !theFrame.served.empty() || isReadable(theLate);
    }));
    ASSERT_EQ(theFrame.served.size(), 1u) << readAnswer(theLate);
    EXPECT_EQ(theFrame.served.front().get(), theKnown);
    theAdmission.settleAtStop();
    theAdmission.closeRefused();
}

// A connection that gives its slot up at once because nothing moves on it goes for the
// newcomer: one merely waiting by its thread's measure, a request that stalled, a stranger's
// kept alive that a known client's newcomer closes at once. Not one on which bytes of its
// client wait that its thread has not read (a busy host's delay; kept alive, its client's
// next request): the newcomer whose request has begun has it asked to close after its next
// answer and waits for that. An answer whose reader stopped reading goes whatever its client
// sent behind its request.
TEST(Admission, AConnectionWhoseClientsBytesWaitUnreadIsNeverClosedAsOneOnWhichNothingMoves) {
    const struct {
        const char* name;
        Activity activity;
        bool knownNewcomer;
        bool spared;  // asked to close after its answer when bytes wait unread
    } kCases[] = {
        {"it merely waits", Activity::waiting, false, true},
        {"its body stalled", Activity::receiving, false, true},
        {"a stranger's kept alive, for a known client", Activity::idle, true, true},
        {"its reader stopped reading", Activity::answering, false, false},
    };
    for (const auto& theCase : kCases) {
        for (const bool theUnread : {false, true}) {
            SCOPED_TRACE(std::string(theCase.name) + (theUnread ? ", its client's bytes wait unread" : ""));
            StalledConnection theStalled(theUnread, theCase.activity);
            ASSERT_TRUE(oxtest::waitUntil([&] {
                return oxClock::monotonicMilliseconds() - theStalled.getLastMoved() >= oxServedConnection::kExchangeMs;
            }));
            TestFrame theFrame;
            theFrame.held = 0;
            theFrame.connections = {&theStalled};
            theFrame.limits.newcomerWaitMs = 60000;
            // A request or an answer on which nothing has moved this long has stalled.
            theFrame.limits.longWaitMs = oxServedConnection::kExchangeMs;
            oxAdmission theAdmission(theFrame);
            theAdmission.setJudge(std::make_shared<HeadJudge>());
            oxtest::LoopbackPair thePair;
            sendWaiting(thePair, theCase.knownNewcomer ? kKnownHead : kHead);
            theAdmission.admitRound(roundOf(thePair));
            const bool theSpared = theUnread && theCase.spared;
            EXPECT_EQ(theStalled.closed, !theSpared);
            EXPECT_EQ(theStalled.released, theSpared);
            EXPECT_EQ(theFrame.served.size(), theSpared ? 0u : 1u);
            theAdmission.settleAtStop();
            theAdmission.closeRefused();
        }
    }
}

// A connection that its client has already reset, or closed without sending a byte, is closed
// as it is taken, without a thread, and counted; whatever it sent before a reset has no one to
// answer. A request that came whole before its client ended its sending has arrived and is
// served, as is a connection still open, with or without bytes.
TEST(Admission, AConnectionItsClientHadGoneFromGetsNoThreadAndIsCounted) {
    const struct {
        const char* name;
        std::string sent;
        ClientEnd end;
        const char* counted;  // the end of the counted line; none: served
    } kCases[] = {
        {"closed without a byte", "", ClientEnd::closes, "closed by its client, nothing sent."},
        {"reset without a byte", "", ClientEnd::resets, "reset by its client."},
        {"reset after its request", kHead, ClientEnd::resets, "reset by its client."},
        {"its request, then its sending ended", kHead, ClientEnd::halfCloses, nullptr},
        {"a part of its request, then its sending ended", "GET", ClientEnd::halfCloses, nullptr},
        {"open, nothing sent yet", "", ClientEnd::stays, nullptr},
        {"open, its request sent", kHead, ClientEnd::stays, nullptr},
    };
    for (const auto& theCase : kCases) {
        for (const bool theJudged : {false, true}) {
            SCOPED_TRACE(std::string(theCase.name) + (theJudged ? ", with a judge" : ", without a judge"));
            TestFrame theFrame;
            theFrame.held = 0;
            oxAdmission theAdmission(theFrame);
            if (theJudged) theAdmission.setJudge(std::make_shared<HeadJudge>());
            oxtest::LoopbackPair thePair;
            const std::string theLine =
                kGoneLine + clientPort(thePair) + "]: " + (theCase.counted ? theCase.counted : "");
            ASSERT_NO_FATAL_FAILURE(endClient(thePair, theCase.sent, theCase.end));
            const oxtest::LogCapture theCapture;
            theAdmission.admitRound(roundOf(thePair));
            EXPECT_EQ(theFrame.served.size(), theCase.counted ? 0u : 1u);
            EXPECT_TRUE(theFrame.refusedOnThread.empty());
            EXPECT_EQ(theCapture.has(2, theLine), theCase.counted != nullptr)
                << (theCapture.lines().empty() ? "" : theCapture.lines().back().second);
            theAdmission.settleAtStop();
            theAdmission.closeRefused();
        }
    }
}

// For a protocol with a login, a connection gone before it was taken ends before a login as a
// failed handshake does: a source whose connections keep going so is turned away at accept.
TEST(Admission, ConnectionsGoneBeforeTheyWereTakenCountTowardTheirSourcesPenalty) {
    TestFrame theFrame;
    theFrame.held = 0;
    const oxLoginSlotChoice theChoice;
    theFrame.limits.beforeLogin = &theChoice;
    oxAdmission theAdmission(theFrame);
    std::deque<oxtest::LoopbackPair> thePairs(oxSourcePenalty::kFreeEnds + 1);
    for (oxtest::LoopbackPair& thePair : thePairs) ASSERT_NO_FATAL_FAILURE(endClient(thePair, "", ClientEnd::resets));
    theAdmission.admitRound(roundOf(thePairs));
    EXPECT_TRUE(theFrame.served.empty());
    EXPECT_FALSE(theAdmission.isSourceAdmitted(oxtest::kLoopback));
}

}  // namespace
