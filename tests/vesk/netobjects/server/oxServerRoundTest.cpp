// The accept loop's round, in process: each time the loop wakes it takes every connection
// that waits in the listening queue by then (up to kAcceptRound) before it places any of them,
// so that the order of the slots sees them all: a known client's connection that came last
// of many gets the one free slot before the strangers' that came before it.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxTCPEndpoint.h"
#include "netobjects/server/oxServer.h"
#include "oxLoopbackPair.h"
#include "oxTestJudge.h"
#include "oxTestSupport.h"
#include "threads/oxEvent.h"
#include "threads/oxThread.h"

namespace {

const std::string kStranger = "STRANGER\r\n";
const std::string kKnown = "KNOWN\r\n";

// Serves a connection by holding it until the server stops it: a thread of a kind that the
// slots never close.
class HoldingThread : public oxThread {
public:
    explicit HoldingThread(std::unique_ptr<oxNetEndpoint> inEndpoint) : itsEndpoint(std::move(inEndpoint)) {}
    ~HoldingThread() override { stopAndJoin(0); }
    void run() override {
        while (!needsToStop()) waitForEvent(-1, getStopEvent());
    }

private:
    std::unique_ptr<oxNetEndpoint> itsEndpoint;
};

// A server with one slot on a plain loopback listener, whose loop waits for its first
// connection only once the test says so; it notes the first bytes of each connection it serves.
class RoundServer : public oxServer {
public:
    RoundServer() : oxServer(oxProcessNames{"Round Server", "", "roundserver"}, 0, 1) {
        setNewcomerJudge(std::make_shared<oxtest::HeadJudge>());
    }

    std::atomic<uint16_t> port{0};
    std::atomic<bool> go{false};

    std::vector<std::string> served() {
        std::lock_guard theLock(itsServedMutex);
        return itsServed;
    }

protected:
    void startListening() override {
        auto theListener = std::make_unique<oxTCPEndpoint>(&itsAcceptWake, -1);
        theListener->itsListenBacklog = oxIPEndpoint::kLargestListenBacklog;
        if (theListener->startListen(0, oxtest::kLoopback) != oxErr_noError) {
            throw oxException(oxErr_netConnect, "Unable to create endpoint.");
        }
        noteListeningStarted(5, *theListener);
        const uint16_t thePort = theListener->getListenPort();
        itsListener = std::move(theListener);
        port = thePort;
        oxtest::waitUntil([this] { return go.load(); });
    }
    oxSlotPolicy::Limits getSlotLimits() override {
        oxSlotPolicy::Limits theLimits;
        theLimits.total = 1;
        theLimits.newcomerWaitMs = 60000;
        return theLimits;
    }
    oxSlotPolicy::Peer describePeer(const oxIPv6& inPeer) override { return {inPeer, false, false}; }
    std::unique_ptr<oxThread> makeConnectionThread(oxAdmission::Newcomer& ioNewcomer) override {
        std::string theBytes;
        ioNewcomer.endpoint->peekInput(theBytes, 64);
        {
            std::lock_guard theLock(itsServedMutex);
            itsServed.push_back(theBytes);
        }
        return std::make_unique<HoldingThread>(std::move(ioNewcomer.endpoint));
    }

private:
    std::mutex itsServedMutex;
    std::vector<std::string> itsServed;
};

class LoopThread : public oxThread {
public:
    explicit LoopThread(oxServer& ioServer) : itsServer(ioServer) {}
    ~LoopThread() override { stopAndJoin(0); }
    void run() override { itsServer.mainLoop(); }

private:
    oxServer& itsServer;
};

TEST(ServerRound, TakesEveryConnectionThatWaitsBeforeItPlacesAnyOfThem) {
    RoundServer theServer;
    LoopThread theLoop(theServer);
    theLoop.start();
    ASSERT_TRUE(oxtest::waitUntil([&] { return theServer.port.load() != 0; }));
    // Many strangers, then a known client: all of them wait in the listening queue, their
    // bytes with them, when the loop first wakes.
    constexpr size_t kStrangers = 40;
    std::deque<oxTCPEndpoint> theClients;
    for (size_t i = 0; i <= kStrangers; ++i) {
        oxTCPEndpoint& theClient = theClients.emplace_back(nullptr, 5000);
        ASSERT_EQ(theClient.connect(oxtest::kLoopback, theServer.port.load()), oxErr_noError);
        const std::string& theBytes = i < kStrangers ? kStranger : kKnown;
        ASSERT_EQ(::send(theClient.getSocket(), theBytes.data(), theBytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(theBytes.size()));
    }
    theServer.go = true;
    ASSERT_TRUE(oxtest::waitUntil([&] { return !theServer.served().empty(); }));
    EXPECT_EQ(theServer.served(), std::vector<std::string>{kKnown}) << "a stranger's connection took the free slot";

    theServer.stop();
    theLoop.stopAndJoin(0);
    theServer.postRun();
    // The stop event is the process's: the next test starts without it.
    theServer.getStopEvent()->testAndReset();
}

}  // namespace
