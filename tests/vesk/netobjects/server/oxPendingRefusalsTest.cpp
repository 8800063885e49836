// Newcomers refused before their request's head came: kept without a thread until it
// comes, then answered; closed without a word when no whole head comes in time.
#include "netobjects/server/oxPendingRefusals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "oxLoopbackPair.h"
#include "oxTestSupport.h"

namespace {

constexpr int64_t kStart = 1000;
constexpr int64_t kRetryAfter = 7;

// Answers a whole head ("\r\n\r\n" among what waits) with a line naming its Retry-After,
// as a server's answer for no room would, and keeps the endpoint as answered.
struct Answerer {
    oxPendingRefusals::Answer answer() {
        return [this](oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t inRetryAfter) {
            std::unique_ptr<oxNetEndpoint>& ioEndpoint = ioNewcomer.endpoint;
            ++looks;
            std::string theWaiting;
            ioEndpoint->peekInput(theWaiting, 65536);
            if (theWaiting.find("\r\n\r\n") == std::string::npos) return oxPendingRefusals::Outcome::headNotWhole;
            const std::string theAnswer = "503 " + std::to_string(inRetryAfter);
            ioEndpoint->write(theAnswer.data(), static_cast<uint32_t>(theAnswer.size()));
            ioEndpoint->shutdownWrite();
            answered.push_back(std::move(ioEndpoint));
            return oxPendingRefusals::Outcome::answered;
        };
    }
    int looks = 0;
    std::vector<std::unique_ptr<oxNetEndpoint>> answered;
};

// A newcomer on the server's end of the connection.
oxWaitingNewcomers::Newcomer newcomerOf(std::unique_ptr<oxNetEndpoint> inEndpoint) {
    oxWaitingNewcomers::Newcomer theNewcomer;
    theNewcomer.endpoint = std::move(inEndpoint);
    return theNewcomer;
}

void send(const oxtest::LoopbackPair& inPair, const std::string& inBytes) {
    ASSERT_EQ(::send(inPair.client.getSocket(), inBytes.data(), inBytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(inBytes.size()));
}

// A client whose request comes after its connection was refused is answered once its head is
// whole, within the time a head takes; bytes that complete nothing are looked at once.
TEST(PendingRefusals, ARequestThatComesAfterTheRefusalIsAnswered) {
    oxPendingRefusals thePending;
    Answerer theAnswerer;
    oxtest::LoopbackPair thePair;
    thePending.add(newcomerOf(std::move(thePair.server)), kRetryAfter, kStart, theAnswerer.answer());
    EXPECT_EQ(thePending.msUntilLook(kStart), oxPendingRefusals::kLookIntervalMs);
    // Nothing came: nothing to look at.
    thePending.look(kStart + 20, theAnswerer.answer());
    EXPECT_EQ(theAnswerer.looks, 0);
    send(thePair, "GET / HTTP/1.1\r\n");
    ASSERT_TRUE(oxtest::waitUntil([&] {
        thePending.look(kStart + 40, theAnswerer.answer());
        return theAnswerer.looks > 0;
    }));
    thePending.look(kStart + 40, theAnswerer.answer());
    EXPECT_EQ(theAnswerer.looks, 1) << "a head found not whole is looked at again only when more came";
    send(thePair, "Host: ws\r\n\r\n");
    ASSERT_TRUE(oxtest::waitUntil([&] {
        thePending.look(kStart + oxPendingRefusals::kHeadWaitMs - 1, theAnswerer.answer());
        return thePending.size() == 0;
    }));
    ASSERT_EQ(theAnswerer.answered.size(), 1U);
    bool theReset = false;
    EXPECT_EQ(oxtest::readToEnd(thePair.client.getSocket(), theReset), "503 7");
    EXPECT_FALSE(theReset);
}

// A connection that sends no whole head in time, or whose client left, is closed without a
// word; at most kMost are kept, the one that came first going for another.
TEST(PendingRefusals, OneWithoutAWholeHeadInTimeIsClosedWithoutAWord) {
    oxPendingRefusals thePending;
    Answerer theAnswerer;
    oxtest::LoopbackPair theSilent;
    thePending.add(newcomerOf(std::move(theSilent.server)), kRetryAfter, kStart, theAnswerer.answer());
    thePending.look(kStart + oxPendingRefusals::kHeadWaitMs - 1, theAnswerer.answer());
    EXPECT_EQ(thePending.size(), 1U);
    thePending.look(kStart + oxPendingRefusals::kHeadWaitMs, theAnswerer.answer());
    EXPECT_EQ(thePending.size(), 0U);
    bool theReset = false;
    EXPECT_EQ(oxtest::readToEnd(theSilent.client.getSocket(), theReset), "");
    EXPECT_EQ(thePending.msUntilLook(kStart), -1);

    std::vector<std::unique_ptr<oxtest::LoopbackPair>> theMany;
    for (size_t i = 0; i <= oxPendingRefusals::kMost; ++i) {
        theMany.push_back(std::make_unique<oxtest::LoopbackPair>());
        // The first one's head is whole when it has to go: it is answered, not dropped.
        if (i == 0) {
            send(*theMany.front(), "GET / HTTP/1.1\r\nHost: ws\r\n\r\n");
            ASSERT_TRUE(oxtest::waitUntil([&] { return theMany.front()->server->netInputSize() > 0; }));
        }
        thePending.add(newcomerOf(std::move(theMany.back()->server)), kRetryAfter, kStart, theAnswerer.answer());
    }
    EXPECT_EQ(thePending.size(), oxPendingRefusals::kMost);
    EXPECT_EQ(oxtest::readToEnd(theMany.front()->client.getSocket(), theReset), "503 7");
}

}  // namespace
