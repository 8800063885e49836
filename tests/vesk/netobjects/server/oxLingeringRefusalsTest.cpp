// Refused connections that linger, answered without a thread and on their way out: what
// their clients still send is read and dropped until they close their side, go quiet, or their
// time or the bytes of their request are up.
#include "netobjects/server/oxLingeringRefusals.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oxLoopbackPair.h"
#include "oxTestSupport.h"

namespace {

constexpr int64_t kStart = 1000;
const std::string kAnswer = "answer";

// Whether bytes wait to be read on the socket (or its other side closed), without taking any.
bool isReadable(int inSocket) {
    pollfd theItem{inSocket, POLLIN, 0};
    return ::poll(&theItem, 1, 0) > 0;
}

// Whether the server's side of the connection is closed for good: a byte sent to it is
// refused with a reset, which closes the client's side (a lingering connection, its sending
// side shut, takes the byte, and the client's side waits for its close).
bool refusesBytes(int inSocket) {
    if (::send(inSocket, "x", 1, MSG_NOSIGNAL) != 1) return true;
    return oxtest::waitUntil([inSocket] {
        tcp_info theInfo{};
        socklen_t theLength = sizeof(theInfo);
        return ::getsockopt(inSocket, IPPROTO_TCP, TCP_INFO, &theInfo, &theLength) == 0 &&
               theInfo.tcpi_state == TCP_CLOSE;
    });
}

// A loopback connection whose server end answered and went to the lingering refusals.
struct Answered {
    explicit Answered(oxLingeringRefusals& ioLingering, int64_t inNowMs = kStart, uint64_t inRequestBytes = 0) {
        pair.server->write(kAnswer.data(), static_cast<uint32_t>(kAnswer.size()));
        ioLingering.add(std::move(pair.server), inNowMs, inRequestBytes);
    }
    int socket() const { return pair.client.getSocket(); }
    std::string readToEnd(bool& outReset) const { return oxtest::readToEnd(socket(), outReset); }
    // The client sends, and its bytes reach the server's side.
    void send(const std::string& inBytes) {
        ASSERT_EQ(::send(socket(), inBytes.data(), inBytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(inBytes.size()));
        ASSERT_TRUE(oxtest::waitUntil([this] { return pair.client.netUnsentSize() == 0; }));
    }
    oxtest::LoopbackPair pair;
};

// Looks at the lingering refusals as the accept loop does, on a clock that stands still within
// their time, until none lingers (bounded).
bool lookUntilNoneLingers(oxLingeringRefusals& ioLingering) {
    return oxtest::waitUntil([&] {
        ioLingering.look(kStart + oxLingeringRefusals::kLookIntervalMs);
        return ioLingering.size() == 0;
    });
}

// A client that sends the rest of its request after the answer and closes only then gets
// the answer, its bytes taken, and an orderly end: closed at once, the connection would be
// reset under it.
TEST(LingeringRefusals, AClientThatStillSendsReadsItsAnswerAndAnOrderlyEnd) {
    oxLingeringRefusals theLingering;
    Answered theAnswered(theLingering);
    const std::string theRest(20000, 'x');
    ASSERT_EQ(::send(theAnswered.socket(), theRest.data(), theRest.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(theRest.size()));
    bool theReset = false;
    EXPECT_EQ(theAnswered.readToEnd(theReset), kAnswer);
    EXPECT_FALSE(theReset);
    // Its bytes are taken at every look while it lingers; it goes once its client has closed.
    theLingering.look(kStart);
    EXPECT_EQ(theLingering.size(), 1U);
    ::shutdown(theAnswered.socket(), SHUT_WR);
    EXPECT_TRUE(lookUntilNoneLingers(theLingering));
    char theByte = 0;
    EXPECT_EQ(::recv(theAnswered.socket(), &theByte, 1, MSG_DONTWAIT), 0) << "reset instead of closed";
}

// A client that sends nothing more, or ever more, holds nothing for long: it is closed once
// nothing came for kQuietMs, once the bytes of its request (kLingerLimit at least) are
// taken, or once kLingerMs are over, however it keeps sending.
TEST(LingeringRefusals, ASilentOrEndlessClientIsClosedWhenItsTimeOrBytesAreUp) {
    oxLingeringRefusals theLingering;
    EXPECT_EQ(theLingering.msUntilLook(kStart), -1);
    Answered theSilent(theLingering);
    theLingering.look(kStart + oxLingeringRefusals::kQuietMs - 1);
    EXPECT_EQ(theLingering.size(), 1U);
    EXPECT_EQ(theLingering.msUntilLook(kStart + oxLingeringRefusals::kQuietMs - 1),
              oxLingeringRefusals::kLookIntervalMs);
    theLingering.look(kStart + oxLingeringRefusals::kQuietMs);
    EXPECT_EQ(theLingering.size(), 0U);

    Answered theEndless(theLingering, kStart);
    const std::string theFlood(oxLingeringRefusals::kLingerLimit + 4096, 'x');
    ASSERT_EQ(::send(theEndless.socket(), theFlood.data(), theFlood.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(theFlood.size()));
    // The bytes arrive while it is looked at, within its time.
    EXPECT_TRUE(lookUntilNoneLingers(theLingering));

    // A byte within every kQuietMs, for ever: it lingers for kLingerMs, no longer.
    Answered theTrickle(theLingering, kStart, 1 << 20);
    int64_t theNow = kStart;
    for (; theNow < kStart + oxLingeringRefusals::kLingerMs; theNow += oxLingeringRefusals::kQuietMs / 2) {
        theTrickle.send("x");
        theLingering.look(theNow);
        ASSERT_EQ(theLingering.size(), 1U) << theNow - kStart;
    }
    theLingering.look(theNow);
    EXPECT_EQ(theLingering.size(), 0U);
}

// A client that sends its whole request before it reads the answer (a large upload, as curl
// sends one) lingers while its bytes keep coming, up to the length that its request
// announced, far beyond kLingerLimit: it reads its answer and an orderly end, not a reset.
// A look takes at most kLookBytes of it, so that the accept loop's work stays bounded.
TEST(LingeringRefusals, AnUploadThatKeepsSendingReadsItsAnswer) {
    constexpr uint64_t kRequest = 4 << 20;
    oxtest::LoopbackPair thePair;
    const int theServer = dynamic_cast<oxIPEndpoint&>(*thePair.server).getSocket();
    thePair.server->write(kAnswer.data(), static_cast<uint32_t>(kAnswer.size()));
    oxLingeringRefusals theLingering;
    theLingering.add(std::move(thePair.server), kStart, kRequest);
    const int theClient = thePair.client.getSocket();
    // The client sends on a thread of its own, as a blocking client does, and reads only then.
    std::atomic<uint64_t> theSent{0};
    std::thread theUpload([&] {
        const std::string thePiece(65536, 'x');
        while (theSent.load() < kRequest) {
            const ssize_t theCount = ::send(theClient, thePiece.data(), thePiece.size(), MSG_NOSIGNAL);
            if (theCount <= 0) return;
            theSent += static_cast<uint64_t>(theCount);
        }
    });
    // The accept loop's looks, one each time some of it waits.
    int64_t theNow = kStart;
    uint64_t theLooks = 0;
    while (theLingering.size() == 1) {
        ASSERT_TRUE(oxtest::waitUntil([&] { return isReadable(theServer) || theSent.load() >= kRequest; }));
        theNow += oxLingeringRefusals::kLookIntervalMs;
        ++theLooks;
        theLingering.look(theNow);
        if (theNow > kStart + oxLingeringRefusals::kLingerMs) break;
    }
    theUpload.join();
    EXPECT_EQ(theSent.load(), kRequest) << "its upload was cut off";
    EXPECT_EQ(theLingering.size(), 0U);
    // What the endpoint reads ahead of the bytes it hands on comes on top of kLookBytes.
    EXPECT_GE(theLooks, kRequest / (2 * oxLingeringRefusals::kLookBytes)) << "a look took far more than kLookBytes";
    bool theReset = false;
    EXPECT_EQ(oxtest::readToEnd(theClient, theReset), kAnswer);
    EXPECT_FALSE(theReset);
}

// From the stop on, a client that trickles its body holds the stop for kPaceMs at most,
// whatever it announced (and though its bytes keep coming within kQuietMs), while an upload
// whose bytes come at a pace that brings the rest in time lingers on and reads its answer.
TEST(LingeringRefusals, AtTheStopATrickleGoesAfterItsPaceAndAnUploadLingersOn) {
    constexpr uint64_t kUpload = 4 * oxLingeringRefusals::kLookBytes;
    oxLingeringRefusals theLingering;
    Answered theTrickle(theLingering, kStart, 1 << 20);
    theLingering.beginStop(kStart);
    // Answered at the stop: it lingers by the stop's rule too.
    Answered theUpload(theLingering, kStart, kUpload);
    const std::string thePiece(oxLingeringRefusals::kLookBytes, 'x');
    for (const int64_t theNow : {kStart + oxStopLinger::kPaceMs / 2, kStart + oxStopLinger::kPaceMs}) {
        theTrickle.send("x");
        theUpload.send(thePiece);
        theLingering.look(theNow);
    }
    EXPECT_EQ(theLingering.size(), 1U) << "the trickle lingers on, or the upload went";
    bool theReset = false;
    EXPECT_EQ(theTrickle.readToEnd(theReset), kAnswer);
    EXPECT_FALSE(theReset);
    for (int64_t theNow = kStart + oxStopLinger::kPaceMs; theLingering.size() == 1U;) {
        theUpload.send(thePiece);
        theNow += oxLingeringRefusals::kLookIntervalMs;
        theLingering.look(theNow);
        ASSERT_LT(theNow, kStart + oxStopLinger::kMostMs);
    }
    EXPECT_EQ(theUpload.readToEnd(theReset), kAnswer);
    EXPECT_FALSE(theReset);
}

// A client that keeps kWaiting bytes waiting on its connection, its answer sent. Its server
// end reads nothing ahead, so that what left the kernel is what the looks took.
struct FastSender {
    static constexpr int kWaiting = 32768;
    explicit FastSender(oxLingeringRefusals& ioLingering) {
        server = dynamic_cast<oxIPEndpoint&>(*pair.server).getSocket();
        pair.server->setBufferSize(0);
        pair.server->write(kAnswer.data(), static_cast<uint32_t>(kAnswer.size()));
        ioLingering.add(std::move(pair.server), kStart, uint64_t{1} << 30);
    }
    int client() const { return pair.client.getSocket(); }
    int waiting() const {
        int theWaiting = 0;
        EXPECT_EQ(::ioctl(server, SIOCINQ, &theWaiting), 0);
        return theWaiting;
    }
    // Sends what its server end took since the last top-up.
    void topUp() {
        const std::string theBytes(static_cast<size_t>(kWaiting - waiting()), 'x');
        ASSERT_EQ(::send(client(), theBytes.data(), theBytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT),
                  static_cast<ssize_t>(theBytes.size()));
        sent += theBytes.size();
    }
    // Whether all it sent has reached its server end.
    bool arrived() const {
        int theUnacknowledged = 0;
        return ::ioctl(client(), SIOCOUTQ, &theUnacknowledged) == 0 && theUnacknowledged == 0;
    }
    // What the looks took of it, once all it sent has arrived.
    uint64_t taken() const { return sent - static_cast<uint64_t>(waiting()); }
    oxtest::LoopbackPair pair;
    int server = -1;
    uint64_t sent = 0;
};

// Senders that all keep kWaiting bytes waiting.
struct FastSenders {
    explicit FastSenders(oxLingeringRefusals& ioLingering) {
        for (size_t i = 0; i < oxLingeringRefusals::kMost; ++i)
            all.push_back(std::make_unique<FastSender>(ioLingering));
    }
    void topUp() {
        for (const std::unique_ptr<FastSender>& theSender : all) theSender->topUp();
        ASSERT_TRUE(oxtest::waitUntil(
            [&] { return std::ranges::all_of(all, [](const auto& inSender) { return inSender->arrived(); }); }));
    }
    // What the looks took of them all, from the one at inFirst on.
    uint64_t taken(size_t inFirst = 0) const {
        uint64_t theTaken = 0;
        for (size_t i = inFirst; i < all.size(); ++i) theTaken += all[i]->taken();
        return theTaken;
    }
    std::vector<std::unique_ptr<FastSender>> all;
};

// However many clients send and however fast, a look reads kLookBudget of them all, no more,
// and shares it in turn: every one is read within the few looks the budget needs for them
// all. One that a look did not reach is not taken for quiet, however long it waited. The
// refusals that come before the next look read out of what the last one left.
TEST(LingeringRefusals, ALookReadsItsBudgetOfAllAndEveryOneInTurn) {
    oxLingeringRefusals theLingering;
    FastSenders theSenders(theLingering);
    constexpr uint64_t kAll = oxLingeringRefusals::kMost * FastSender::kWaiting;
    static_assert(kAll > 4 * oxLingeringRefusals::kLookBudget, "the senders must offer more than a look takes");
    const int64_t theLooks = 2 + static_cast<int64_t>(kAll / oxLingeringRefusals::kLookBudget);
    for (int64_t theLook = 1; theLook <= theLooks; ++theLook) {
        ASSERT_NO_FATAL_FAILURE(theSenders.topUp());
        const uint64_t theBefore = theSenders.taken();
        // Looks far apart: one not reached for a few looks has waited longer than kQuietMs.
        theLingering.look(kStart + theLook * oxLingeringRefusals::kQuietMs / 4);
        EXPECT_EQ(theSenders.taken() - theBefore, oxLingeringRefusals::kLookBudget) << "look " << theLook;
        ASSERT_EQ(theLingering.size(), oxLingeringRefusals::kMost) << "one not read was closed, look " << theLook;
    }
    for (size_t i = 0; i < theSenders.all.size(); ++i) {
        EXPECT_GT(theSenders.all[i]->taken(), 0U) << "sender " << i << " was never read";
    }
    // The last look spent the budget: room is made all the same, by the oldest (left out of
    // the count, it goes), and nothing is read.
    ASSERT_NO_FATAL_FAILURE(theSenders.topUp());
    const uint64_t theBefore = theSenders.taken(1);
    theLingering.makeRoom(kStart + theLooks * oxLingeringRefusals::kQuietMs / 4);
    EXPECT_EQ(theSenders.taken(1), theBefore) << "making room read beyond the budget";
    EXPECT_EQ(theLingering.size(), oxLingeringRefusals::kMost - 1);
}

// At most kMost linger. Room for another is made by closing one whose client has its whole
// answer and has stopped sending; while the first ones' clients all still send, the oldest
// goes, so that the bound holds.
TEST(LingeringRefusals, RoomIsMadeWhereAClientLosesNothingElseByTheOldest) {
    oxLingeringRefusals theLingering;
    std::vector<std::unique_ptr<Answered>> theMany;
    for (size_t i = 0; i < oxLingeringRefusals::kMost; ++i) {
        theLingering.makeRoom(kStart);
        theMany.push_back(std::make_unique<Answered>(theLingering));
    }
    EXPECT_EQ(theLingering.size(), oxLingeringRefusals::kMost);
    const std::string theRest = "rest of the request";
    for (const std::unique_ptr<Answered>& theAnswered : theMany) theAnswered->send(theRest);
    theLingering.look(kStart);
    // The first two go on sending, the third has stopped: it goes, orderly, though the first
    // two came before it.
    theMany[0]->send(theRest);
    theMany[1]->send(theRest);
    theLingering.makeRoom(kStart);
    EXPECT_EQ(theLingering.size(), oxLingeringRefusals::kMost - 1);
    bool theReset = false;
    EXPECT_EQ(theMany[2]->readToEnd(theReset), kAnswer);
    EXPECT_FALSE(theReset);
    EXPECT_TRUE(refusesBytes(theMany[2]->socket())) << "the third did not go";

    // Full again, and the first few all still send: the oldest goes all the same.
    theMany.push_back(std::make_unique<Answered>(theLingering));
    for (size_t i = 0; i < theMany.size(); ++i) {
        if (i != 2) theMany[i]->send(theRest);
    }
    theLingering.makeRoom(kStart);
    EXPECT_EQ(theLingering.size(), oxLingeringRefusals::kMost - 1);
    EXPECT_TRUE(refusesBytes(theMany[0]->socket())) << "the oldest did not go";
}

}  // namespace
