// Newcomers refused for want of a slot, on the accepting thread: each one whose request's head
// comes in time reads the server's answer for no room, whether its head was whole at the
// refusal or came after it, and an orderly end; a server that answers nothing gets the
// newcomer back.
#include "netobjects/server/oxRefusedNewcomers.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "oxLoopbackPair.h"
#include "oxTestSupport.h"
#include "util/oxClock.h"

namespace {

// The answer for no room of a server that answers once the head is whole.
bool answerOnceWhole(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t inRetryAfter) {
    std::string theWaiting;
    ioNewcomer.endpoint->peekInput(theWaiting, 65536);
    if (theWaiting.find("\r\n\r\n") == std::string::npos) return false;
    const std::string theAnswer = "HTTP/1.1 503 Service Unavailable\r\nRetry-After: " + std::to_string(inRetryAfter) +
                                  "\r\nConnection: close\r\n\r\n";
    ioNewcomer.endpoint->write(theAnswer.data(), static_cast<uint32_t>(theAnswer.size()));
    return true;
}

void send(const oxtest::LoopbackPair& inPair, const std::string& inBytes) {
    ASSERT_EQ(::send(inPair.client.getSocket(), inBytes.data(), inBytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(inBytes.size()));
}

// The whole head, sent before the refusal, after it, or in two parts around it: the client
// reads the answer, every time, then an orderly end.
TEST(RefusedNewcomers, EveryHeadThatComesInTimeReadsTheAnswer) {
    struct Row {
        const char* name;
        std::string before;  // sent before the refusal (and taken by the server's side)
        std::string after;   // sent after it
    };
    const std::string kHead = "GET / HTTP/1.1\r\nHost: ws\r\n\r\n";
    const Row kRows[] = {
        {"a head whole at the refusal", kHead, ""},
        {"a head that comes after the refusal", "", kHead},
        {"a head that is whole only after the refusal", kHead.substr(0, 10), kHead.substr(10)},
    };
    for (const Row& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        oxRefusedNewcomers theRefused(answerOnceWhole, [] { return true; });
        oxtest::LoopbackPair thePair;
        if (!theRow.before.empty()) {
            send(thePair, theRow.before);
            ASSERT_TRUE(oxtest::waitUntil([&] { return thePair.server->netInputSize() >= theRow.before.size(); }));
        }
        oxWaitingNewcomers::Newcomer theNewcomer;
        theNewcomer.endpoint = std::move(thePair.server);
        EXPECT_FALSE(theRefused.refuse(std::move(theNewcomer), 7, oxClock::monotonicMilliseconds()).has_value());
        if (!theRow.after.empty()) send(thePair, theRow.after);
        // The accept loop looks whenever a look is due.
        ASSERT_TRUE(oxtest::waitUntil([&] {
            theRefused.look(oxClock::monotonicMilliseconds());
            return theRefused.pending() == 0;
        }));
        bool theReset = false;
        EXPECT_EQ(oxtest::readToEnd(thePair.client.getSocket(), theReset),
                  "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 7\r\nConnection: close\r\n\r\n");
        EXPECT_FALSE(theReset);
        ::shutdown(thePair.client.getSocket(), SHUT_WR);
        EXPECT_TRUE(oxtest::waitUntil([&] {
            theRefused.look(oxClock::monotonicMilliseconds());
            return theRefused.lingering() == 0;
        }));
    }
}

// A server that answers nothing refuses the newcomer as it can: it gets it back.
TEST(RefusedNewcomers, AServerThatAnswersNothingGetsTheNewcomerBack) {
    oxRefusedNewcomers theRefused(answerOnceWhole, [] { return false; });
    oxtest::LoopbackPair thePair;
    oxWaitingNewcomers::Newcomer theNewcomer;
    theNewcomer.endpoint = std::move(thePair.server);
    const std::optional<oxWaitingNewcomers::Newcomer> theBack =
        theRefused.refuse(std::move(theNewcomer), 7, oxClock::monotonicMilliseconds());
    ASSERT_TRUE(theBack.has_value());
    EXPECT_NE(theBack->endpoint, nullptr);
    EXPECT_EQ(theRefused.pending() + theRefused.lingering(), 0U);
}

}  // namespace
