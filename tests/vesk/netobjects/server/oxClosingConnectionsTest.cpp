// Connections answered without a thread and on their way out: what their clients still
// send is read and dropped until they close their side, their time or bytes are up.
#include "netobjects/server/oxClosingConnections.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "oxLoopbackPair.h"
#include "oxTestSupport.h"

namespace {

constexpr int64_t kStart = 1000;

// A loopback connection whose server end answered and went to the closing ones.
struct Answered {
    explicit Answered(oxClosingConnections& ioClosing, int64_t inNowMs = kStart) {
        const std::string theAnswer = "answer";
        pair.server->write(theAnswer.data(), static_cast<uint32_t>(theAnswer.size()));
        ioClosing.add(std::move(pair.server), inNowMs);
    }
    int socket() const { return pair.client.getSocket(); }
    // What the client reads until the other side ends its sending (or resets).
    std::string readToEnd(bool& outReset) const {
        std::string theBytes;
        char theBuffer[4096];
        outReset = false;
        for (;;) {
            pollfd theItem{socket(), POLLIN, 0};
            if (::poll(&theItem, 1, 30000) <= 0) break;
            const ssize_t theCount = ::recv(socket(), theBuffer, sizeof(theBuffer), 0);
            if (theCount < 0) outReset = true;
            if (theCount <= 0) break;
            theBytes.append(theBuffer, static_cast<size_t>(theCount));
        }
        return theBytes;
    }
    oxtest::LoopbackPair pair;
};

// Looks at the closing ones as the accept loop does, on a clock that stands still within
// their time, until none lingers (bounded).
bool lookUntilNoneLingers(oxClosingConnections& ioClosing) {
    return oxtest::waitUntil([&] {
        ioClosing.look(kStart + oxClosingConnections::kLookIntervalMs);
        return ioClosing.size() == 0;
    });
}

// A client that sends the rest of its request after the answer and closes only then gets
// the answer, its bytes taken, and an orderly end: closed at once, the connection would be
// reset under it.
TEST(ClosingConnections, AClientThatStillSendsReadsItsAnswerAndAnOrderlyEnd) {
    oxClosingConnections theClosing;
    Answered theAnswered(theClosing);
    const std::string theRest(20000, 'x');
    ASSERT_EQ(::send(theAnswered.socket(), theRest.data(), theRest.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(theRest.size()));
    bool theReset = false;
    EXPECT_EQ(theAnswered.readToEnd(theReset), "answer");
    EXPECT_FALSE(theReset);
    // Its bytes are taken at every look while it lingers; it goes once its client has closed.
    theClosing.look(kStart);
    EXPECT_EQ(theClosing.size(), 1U);
    ::shutdown(theAnswered.socket(), SHUT_WR);
    EXPECT_TRUE(lookUntilNoneLingers(theClosing));
    char theByte = 0;
    EXPECT_EQ(::recv(theAnswered.socket(), &theByte, 1, MSG_DONTWAIT), 0) << "reset instead of closed";
}

// A client that sends nothing more, or ever more, holds nothing for long: its time, or its
// bytes, run out.
TEST(ClosingConnections, ASilentOrEndlessClientIsClosedWhenItsTimeOrBytesAreUp) {
    oxClosingConnections theClosing;
    EXPECT_EQ(theClosing.msUntilLook(kStart), -1);
    Answered theSilent(theClosing);
    theClosing.look(kStart + oxClosingConnections::kLingerMs - 1);
    EXPECT_EQ(theClosing.size(), 1U);
    EXPECT_EQ(theClosing.msUntilLook(kStart + oxClosingConnections::kLingerMs - 1),
              oxClosingConnections::kLookIntervalMs);
    theClosing.look(kStart + oxClosingConnections::kLingerMs);
    EXPECT_EQ(theClosing.size(), 0U);

    Answered theEndless(theClosing, kStart);
    const std::string theFlood(oxClosingConnections::kLingerLimit + 4096, 'x');
    ASSERT_EQ(::send(theEndless.socket(), theFlood.data(), theFlood.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(theFlood.size()));
    // The bytes arrive while it is looked at, within its time.
    EXPECT_TRUE(lookUntilNoneLingers(theClosing));
}

// At most kMost linger. Room for another is made only by closing one whose client has its
// whole answer and has stopped sending: while the first ones' clients still send, none goes
// (its close would reset the answer away), and the newcomer finds no room.
TEST(ClosingConnections, RoomIsMadeOnlyWhereAClientLosesNothing) {
    oxClosingConnections theClosing;
    std::vector<std::unique_ptr<Answered>> theMany;
    for (size_t i = 0; i < oxClosingConnections::kMost; ++i) {
        ASSERT_TRUE(theClosing.makeRoom(kStart));
        theMany.push_back(std::make_unique<Answered>(theClosing));
    }
    const std::string theRest = "rest of the request";
    for (const std::unique_ptr<Answered>& theAnswered : theMany) {
        ASSERT_EQ(::send(theAnswered->socket(), theRest.data(), theRest.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(theRest.size()));
    }
    // Every byte sent has reached the server's side.
    EXPECT_TRUE(oxtest::waitUntil([&] {
        return std::all_of(theMany.begin(), theMany.end(), [](const std::unique_ptr<Answered>& inAnswered) {
            return inAnswered->pair.client.netUnsentSize() == 0;
        });
    }));
    EXPECT_FALSE(theClosing.makeRoom(kStart));
    EXPECT_EQ(theClosing.size(), oxClosingConnections::kMost);
    bool theReset = false;
    EXPECT_EQ(theMany.front()->readToEnd(theReset), "answer");
    EXPECT_FALSE(theReset);

    // Nothing more came from the first client: it may go, orderly.
    EXPECT_TRUE(theClosing.makeRoom(kStart));
    EXPECT_EQ(theClosing.size(), oxClosingConnections::kMost - 1);
    char theByte = 0;
    EXPECT_EQ(::recv(theMany.front()->socket(), &theByte, 1, 0), 0) << "reset instead of closed";
}

}  // namespace
