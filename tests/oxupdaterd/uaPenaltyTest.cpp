// The real oxupdaterd process (uaAgentProcess.h) under plain connects that never send a
// byte, in a network namespace of the test's own: addresses whose connections keep
// ending before a login are turned away as the agent accepts them, before any thread;
// the central server's known address never is, and a central server logs in meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "oxConnectionFlood.h"
#include "oxNetworkNamespace.h"
#include "oxPeerProcess.h"
#include "oxTestSupport.h"
#include "oxTimeScale.h"
#include "uaAgentProcess.h"

namespace {

using namespace std::chrono_literals;

const std::string kRefused = "Connections refused, the address is under penalty";
const std::string kPenalties = "Penalties for connections that ended without a login";
// The kinds that a connection which got a thread of its own ends in here.
const std::string kFailed = "Secure handshakes failed";
const std::string kNoSlot = "Connections rejected, no slot free";

class AgentUnderFlood : public uatest::AgentProcess {
protected:
    // A central server's Connect and login from the source: "LOGIN <code>".
    std::string login(const std::string& inSource) {
        return oxtest::PeerProcess("ua_hostile_peer.py", {"login", "--source", inSource, "--port", std::to_string(itsPort)})
            .readLine(kPeerTimeoutMs);
    }
    // The log from the offset on.
    std::string logFrom(size_t inOffset) const { return oxtest::readFile(logPath()).substr(inOffset); }
    size_t logSize() const { return oxtest::readFile(logPath()).size(); }
    // Every connection of a flood counted in one of the kinds, once the lines are written.
    size_t counted(const std::string& inLog) const {
        size_t theSum = 0;
        for (const std::string& theKind : {kRefused, kFailed, kNoSlot}) theSum += oxtest::countingLines(inLog, theKind).counted;
        return theSum;
    }
};

// The known address first: its connections end as failed handshakes and it is never
// turned away. Then eight other addresses in three rounds: after a connection or two
// each is under penalty, most of their connections are refused as they are accepted,
// and an address that goes on once its penalty is over gets another, twice as long.
// A central server logs in from its known address and from a new one meanwhile. Once
// its penalty is over, an address is served one connection before login at a time.
TEST_F(AgentUnderFlood, AddressesWhoseConnectionsNeverLogInAreTurnedAwayAtAccept) {
    oxtest::NetworkNamespace theNamespace;
    if (!theNamespace.isEntered()) GTEST_SKIP() << "no network namespace of the test's own";
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(login("127.0.0.1"), "LOGIN 0");

    size_t theStart = logSize();
    // Each of these takes a thread: a few dozen make the point.
    const size_t theKnown = oxtest::floodConnections(itsPort, "127.0.0.1", "", 300ms, 60);
    EXPECT_TRUE(oxtest::waitUntil([&] { return counted(logFrom(theStart)) >= theKnown; }, 60s)) << logFrom(theStart);
    EXPECT_EQ(oxtest::countingLines(logFrom(theStart), kRefused).counted, 0u);
    EXPECT_EQ(oxtest::countingLines(logFrom(theStart), kPenalties).counted, 0u);
    EXPECT_EQ(login("127.0.0.1"), "LOGIN 0");

    theStart = logSize();
    size_t theFlood = 0;
    for (int theRound = 0; theRound < 3; ++theRound) {
        for (int theHost = 2; theHost <= 9; ++theHost) {
            theFlood += oxtest::floodConnections(itsPort, "127.0.0." + std::to_string(theHost), "", 100ms);
        }
    }
    EXPECT_EQ(login("127.0.0.1"), "LOGIN 0");
    EXPECT_EQ(login("127.0.0.50"), "LOGIN 0");
    EXPECT_TRUE(oxtest::waitUntil([&] { return counted(logFrom(theStart)) >= theFlood; }, 60s)) << logFrom(theStart);
    // The penalties' last line comes within a second of the last penalty, on the agent's
    // time: until it says what is checked below.
    oxtest::waitUntil([&] {
        const std::string theLog = logFrom(theStart);
        return oxtest::countingLines(theLog, kPenalties).counted > 8 && theLog.find("] for 2 s.") != std::string::npos;
    });
    const std::string theLog = logFrom(theStart);
    const size_t theRefused = oxtest::countingLines(theLog, kRefused).counted;
    const size_t thePenalties = oxtest::countingLines(theLog, kPenalties).counted;
    std::cerr << theKnown << " connections from the known address; " << theFlood << " from eight others: "
              << theRefused << " refused at accept, " << (counted(theLog) - theRefused) << " got a thread, "
              << thePenalties << " penalties\n";
    EXPECT_GT(theFlood, 200u);
    EXPECT_GT(theRefused, theFlood / 2) << theLog;
    // Each address at least once, some a second time once their first was over.
    EXPECT_GT(thePenalties, 8u) << theLog;
    EXPECT_NE(theLog.find("] for 2 s."), std::string::npos) << theLog;

    // Once its penalty is over, such an address holds one connection before login at a
    // time: of three that keep their connections open, one is served; the second finds
    // the share taken and begins the next penalty, under which the third is turned away.
    std::string theOpened = "OPEN 0";
    const auto theGiveUp = std::chrono::steady_clock::now() + oxtest::TimeScale::scaled(20s);
    while (theOpened == "OPEN 0" && std::chrono::steady_clock::now() < theGiveUp) {
        // A try a second: each try under the penalty is one more refused connection.
        std::this_thread::sleep_for(1s);
        theOpened = oxtest::PeerProcess("ua_hostile_peer.py", {"idle", "--count", "3", "--source", "127.0.0.2", "--hold",
                                                               "0", "--port", std::to_string(itsPort)})
                        .readLine(kPeerTimeoutMs);
    }
    EXPECT_EQ(theOpened, "OPEN 1");
    EXPECT_EQ(stopAgent(), 0);
}

}  // namespace
