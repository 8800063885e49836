// The admission's wiring, with a frame whose one slot is held by a thread that is never closed:
// a refused newcomer whose request's head comes in time reads the judge's answer, whether the
// head came before the refusal or after it; one that waits when the server stops reads the
// judge's answer for the stop; without a judge the newcomer goes to a thread that refuses it.
#include "netobjects/server/oxAdmission.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "oxLoopbackPair.h"
#include "oxTestSupport.h"
#include "threads/oxThread.h"
#include "util/oxClock.h"

namespace {

const std::string kHead = "GET / HTTP/1.1\r\nHost: ws\r\n\r\n";
const std::string kNoRoom = "503 no room";
const std::string kStopping = "503 stopping";

// Holds the frame's one slot: a thread of another kind, never closed for a newcomer.
class SlotHolder : public oxThread {
public:
    void run() override {}
};

// The server around the admission, with one slot, held.
class OneSlotFrame : public oxAdmission::Frame {
public:
    oxSlotPolicy::Limits getSlotLimits() override { return limits; }
    oxSlotPolicy::Peer describePeer(const oxIPv6& inPeer) override { return {inPeer, false, false}; }
    bool isPeerAllowed(const oxIPv6&) override { return true; }
    void visitConnectionThreads(const std::function<void(oxThread*)>& inVisit) override { inVisit(&itsHolder); }
    void serveConnection(std::unique_ptr<oxNetEndpoint> inEndpoint, const std::string&, bool) override {
        served.push_back(std::move(inEndpoint));
    }
    void refuseOnThread(std::unique_ptr<oxNetEndpoint> inEndpoint, const std::string&) override {
        refusedOnThread.push_back(std::move(inEndpoint));
    }
    bool removeEndedConnections() override { return false; }
    uint32_t getWorkerCount() override { return 1; }
    bool isStopBegun() override { return false; }
    uint8_t getConnectionLogLevel() override { return 5; }

    oxSlotPolicy::Limits limits{1, 1};
    std::vector<std::unique_ptr<oxNetEndpoint>> served;
    std::vector<std::unique_ptr<oxNetEndpoint>> refusedOnThread;

private:
    SlotHolder itsHolder;
};

// Answers once the request's head is whole, as a daemon's judge does.
class HeadJudge : public oxNewcomerJudge {
public:
    void lookAtBytes(oxWaitingNewcomers::Newcomer&) override {}
    bool answersNoRoom() const override { return true; }
    bool answerNoRoom(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t) override {
        return answer(ioNewcomer, kNoRoom);
    }
    bool answerStopping(oxWaitingNewcomers::Newcomer& ioNewcomer) override { return answer(ioNewcomer, kStopping); }

private:
    static bool answer(oxWaitingNewcomers::Newcomer& ioNewcomer, const std::string& inAnswer) {
        std::string theWaiting;
        ioNewcomer.endpoint->peekInput(theWaiting, 65536);
        if (theWaiting.find("\r\n\r\n") == std::string::npos) return false;
        ioNewcomer.endpoint->write(inAnswer.data(), static_cast<uint32_t>(inAnswer.size()));
        return true;
    }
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

std::vector<std::unique_ptr<oxNetEndpoint>> roundOf(oxtest::LoopbackPair& ioPair) {
    std::vector<std::unique_ptr<oxNetEndpoint>> theRound;
    theRound.push_back(std::move(ioPair.server));
    return theRound;
}

TEST(Admission, ARefusedNewcomerReadsItsAnswerWhenItsHeadComesInTime) {
    for (const bool theHeadFirst : {true, false}) {
        SCOPED_TRACE(theHeadFirst ? "head before the refusal" : "head after the refusal");
        OneSlotFrame theFrame;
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
    OneSlotFrame theFrame;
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
    OneSlotFrame theFrame;
    oxAdmission theAdmission(theFrame);
    oxtest::LoopbackPair thePair;
    send(thePair, kHead);
    theAdmission.admitRound(roundOf(thePair));
    ASSERT_EQ(theFrame.refusedOnThread.size(), 1u);
    EXPECT_NE(theFrame.refusedOnThread.front(), nullptr);
    EXPECT_TRUE(theFrame.served.empty());
}

}  // namespace
