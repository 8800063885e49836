// The real oxupdaterd process (uaAgentProcess.h) under plain connects that never send a
// byte, in a network namespace of the test's own: addresses whose connections keep
// ending before a login are turned away as the agent accepts them, before any thread;
// the central server's known address never is, and a central server logs in meanwhile.
// A central server's own exchanges before its login cost it nothing, requests refused for
// want of a login do cost, and a stranger in an IPv6 network pays for its connections on
// its own. A flood on one listening socket keeps no central server on the other out. Resets
// from ever new addresses cost no thread, and the known central server logs in beside them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
// A connection reset before the agent took it gets no thread.
const std::string kGone = "Connections closed or reset by their clients before they were served";

// The connections that wait in the accept queue of the IPv6 socket listening on the port, as
// the calling thread's network namespace shows them (the receive queue of its row).
size_t waitingOnIPv6(uint16_t inPort) {
    std::ifstream theTable("/proc/thread-self/net/tcp6");
    std::string theLine;
    std::getline(theTable, theLine);
    while (std::getline(theTable, theLine)) {
        std::istringstream theFields(theLine);
        std::string theNumber, theLocal, theRemote, theState, theQueues;
        theFields >> theNumber >> theLocal >> theRemote >> theState >> theQueues;
        const size_t thePortAt = theLocal.rfind(':');
        const size_t theReceiveAt = theQueues.find(':');
        if (theState != "0A" || thePortAt == std::string::npos || theReceiveAt == std::string::npos) continue;
        if (std::stoul(theLocal.substr(thePortAt + 1), nullptr, 16) == inPort)
            return std::stoul(theQueues.substr(theReceiveAt + 1), nullptr, 16);
    }
    return 0;
}

class AgentUnderFlood : public uatest::AgentProcess {
protected:
    // A central server's Connect and login from the source: "LOGIN <code>" ("LOGIN closed"
    // when the agent closed the connection first).
    std::string login(const std::string& inSource) {
        return oxtest::PeerProcess("ua_hostile_peer.py",
                                   {"login", "--source", inSource, "--port", std::to_string(itsPort)})
            .readLine(kPeerTimeoutMs);
    }
    // The log from the offset on.
    std::string logFrom(size_t inOffset) const { return oxtest::readFile(logPath()).substr(inOffset); }
    size_t logSize() const { return oxtest::readFile(logPath()).size(); }
    // Every connection of a flood counted in one of the kinds, once the lines are written.
    size_t counted(const std::string& inLog) const {
        size_t theSum = 0;
        for (const std::string& theKind : {kRefused, kFailed, kNoSlot, kGone})
            theSum += oxtest::countingLines(inLog, theKind).counted;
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
    const size_t theGone = oxtest::countingLines(theLog, kGone).counted;
    std::cerr << theKnown << " connections from the known address; " << theFlood << " from eight others: " << theRefused
              << " refused at accept, " << theGone << " reset before they were taken, "
              << (counted(theLog) - theRefused - theGone) << " got a thread, " << thePenalties << " penalties\n";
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
        theOpened = oxtest::PeerProcess("ua_hostile_peer.py", {"idle", "--count", "3", "--source", "127.0.0.2",
                                                               "--hold", "0", "--port", std::to_string(itsPort)})
                        .readLine(kPeerTimeoutMs);
    }
    EXPECT_EQ(theOpened, "OPEN 1");
    EXPECT_EQ(stopAgent(), 0);
}

// A central server from an address that has not logged in yet (a first binding, a
// failover) may look before it logs in: ten sessions of the protocol's exchanges before a
// login, each on a connection of its own that it closes in order (a Connect with and
// without compression, one written in fragments, keep-alives, a cancel), and then its
// login. None of them is refused, nor the login.
TEST_F(AgentUnderFlood, ACentralServersOwnExchangesBeforeItsLoginCostItNothing) {
    ASSERT_NO_FATAL_FAILURE(startAgent());
    const std::vector<std::string> theLines =
        runPeer({"exchanges", "--source", "127.0.0.60", "--rounds", "2", "--port", std::to_string(itsPort)});
    ASSERT_EQ(theLines.size(), 11u) << oxtest::readFile(logPath());
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(theLines[i].substr(theLines[i].size() - 3), " ok") << theLines[i];
    }
    EXPECT_EQ(theLines.back(), "LOGIN 0");
    EXPECT_EQ(stopAgent(), 0);
}

// A stranger at one address of an IPv6 network keeps no neighbour out: while it opens and
// closes connections (and is turned away for them), central servers from ten new
// addresses of its network log in. Only while three of its addresses are under penalty at
// once is the network turned away as a whole, a new address of it too; the addresses from
// which a central server has logged in never are.
TEST_F(AgentUnderFlood, AStrangerKeepsNoNeighbourOfItsIPv6NetworkOut) {
    oxtest::NetworkNamespace theNamespace;
    if (!theNamespace.isEntered()) GTEST_SKIP() << "no network namespace of the test's own";
    const std::string kNetwork = "fd00:0:0:1::";
    constexpr int kTries = 20;
    std::vector<std::string> theHosts = {"a", "b", "d"};
    for (int i = 0; i < 10 + 2 * kTries; ++i) theHosts.push_back((i < 10 ? "c" : "e") + std::to_string(i));
    for (const std::string& theHost : theHosts) ASSERT_TRUE(theNamespace.addIPv6Address(kNetwork + theHost, 64));
    itsListenAddress = "::1";
    ASSERT_NO_FATAL_FAILURE(startAgent());

    const size_t theStart = logSize();
    std::atomic<bool> theStrangerGoes{true};
    std::thread theStranger([&] {
        while (theStrangerGoes) oxtest::floodConnections(itsPort, kNetwork + "a", "", 100ms);
    });
    int theLoggedIn = 0;
    for (int i = 0; i < 10; ++i) theLoggedIn += login(kNetwork + "c" + std::to_string(i)) == "LOGIN 0" ? 1 : 0;
    theStrangerGoes = false;
    theStranger.join();
    EXPECT_EQ(theLoggedIn, 10) << logFrom(theStart);
    // Meanwhile the stranger was under penalty at its own address.
    EXPECT_TRUE(oxtest::waitUntil([&] { return oxtest::countingLines(logFrom(theStart), kRefused).counted > 0; }, 60s))
        << logFrom(theStart);
    EXPECT_NE(logFrom(theStart).find("; the last: [" + kNetwork + "a] for "), std::string::npos) << logFrom(theStart);

    // Three strangers of the network, each under penalty, until a new address of it is
    // turned away before and after a login from a known one.
    bool theSeen = false;
    for (int theTry = 0; theTry < kTries && !theSeen; ++theTry) {
        for (const char* theHost : {"a", "b", "d"}) oxtest::floodConnections(itsPort, kNetwork + theHost, "", 300ms);
        theSeen = login(kNetwork + "e" + std::to_string(10 + 2 * theTry)) == "LOGIN closed" &&
                  login(kNetwork + "c0") == "LOGIN 0" &&
                  login(kNetwork + "e" + std::to_string(11 + 2 * theTry)) == "LOGIN closed";
    }
    EXPECT_TRUE(theSeen) << logFrom(theStart);
    EXPECT_EQ(stopAgent(), 0);
}

// A request refused for want of a login is the peer's fault, as one of a type not served
// is: three sessions that each make one (a Connect, the request, a close in order) put
// their address under penalty.
TEST_F(AgentUnderFlood, RequestsRefusedForWantOfALoginCount) {
    ASSERT_NO_FATAL_FAILURE(startAgent());
    const size_t theStart = logSize();
    oxtest::PeerProcess thePeer("ua_hostile_peer.py", {"unauthorised", "--count", "3", "--source", "127.0.0.70",
                                                       "--port", std::to_string(itsPort)});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(thePeer.readLine(kPeerTimeoutMs), "REFUSED 770") << i;
    EXPECT_TRUE(oxtest::waitUntil(
        [&] { return logFrom(theStart).find("; the last: [127.0.0.70] for 1 s.") != std::string::npos; }, 20s))
        << logFrom(theStart);
    EXPECT_EQ(stopAgent(), 0);
}

// An address whose faults were all free holds no place a new address of its network
// needs: after one plain connect (a failed handshake, free) from each of eight addresses
// of a /64, a ninth that goes on failing is under penalty on its own, never its network,
// and central servers from ten new addresses of the network log in: five while the ninth
// goes on, five while the first holds a quiet connection before login.
TEST_F(AgentUnderFlood, NeighboursWithAFreeFaultEachKeepNoNewAddressOut) {
    oxtest::NetworkNamespace theNamespace;
    if (!theNamespace.isEntered()) GTEST_SKIP() << "no network namespace of the test's own";
    const std::string kNetwork = "fd00:0:0:1::";
    std::vector<std::string> theHosts;
    for (int i = 1; i <= 9; ++i) theHosts.push_back("a" + std::to_string(i));
    for (int i = 0; i < 10; ++i) theHosts.push_back("c" + std::to_string(i));
    for (const std::string& theHost : theHosts) ASSERT_TRUE(theNamespace.addIPv6Address(kNetwork + theHost, 64));
    itsListenAddress = "::1";
    ASSERT_NO_FATAL_FAILURE(startAgent());

    const size_t theStart = logSize();
    for (int i = 1; i <= 8; ++i) oxtest::floodConnections(itsPort, kNetwork + "a" + std::to_string(i), "", 10s, 1);
    // Each holds its place before the ninth comes.
    ASSERT_TRUE(oxtest::waitUntil([&] { return counted(logFrom(theStart)) >= 8; }, 60s)) << logFrom(theStart);
    std::atomic<bool> theStrangerGoes{true};
    std::thread theStranger([&] {
        while (theStrangerGoes) oxtest::floodConnections(itsPort, kNetwork + "a9", "", 100ms);
    });
    EXPECT_TRUE(
        oxtest::waitUntil([&] { return oxtest::countingLines(logFrom(theStart), kPenalties).counted > 0; }, 60s));
    int theLoggedIn = 0;
    for (int i = 0; i < 5; ++i) theLoggedIn += login(kNetwork + "c" + std::to_string(i)) == "LOGIN 0" ? 1 : 0;
    theStrangerGoes = false;
    theStranger.join();

    oxtest::PeerProcess theHolder("ua_hostile_peer.py", {"idle", "--count", "1", "--source", kNetwork + "a1", "--hold",
                                                         "0", "--port", std::to_string(itsPort)});
    EXPECT_EQ(theHolder.readLine(kPeerTimeoutMs), "OPEN 1");
    for (int i = 5; i < 10; ++i) theLoggedIn += login(kNetwork + "c" + std::to_string(i)) == "LOGIN 0" ? 1 : 0;
    EXPECT_EQ(theLoggedIn, 10) << logFrom(theStart);
    EXPECT_EQ(stopAgent(), 0);
    const std::string theLog = logFrom(theStart);
    EXPECT_NE(theLog.find("; the last: [" + kNetwork + "a9] for "), std::string::npos) << theLog;
    EXPECT_EQ(theLog.find("the network ["), std::string::npos) << theLog;
}

// Once its penalty is over, a network holds one connection before login at a time. A
// central server from a new address that finds a neighbour holding it is refused, and
// that refusal is no fault of its own nor of its network: no further penalty begins, and
// it logs in once the neighbour has gone.
TEST_F(AgentUnderFlood, ANeighbourHoldingItsNetworksShareCostsANewAddressNothing) {
    oxtest::NetworkNamespace theNamespace;
    if (!theNamespace.isEntered()) GTEST_SKIP() << "no network namespace of the test's own";
    const std::string kNetwork = "fd00:0:0:1::";
    std::vector<std::string> theHopper;
    for (int i = 1; i <= 11; ++i) theHopper.push_back(kNetwork + "a" + std::to_string(i));
    for (const std::string& theAddress : theHopper) ASSERT_TRUE(theNamespace.addIPv6Address(theAddress, 64));
    for (const char* theHost : {"b", "c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"}) {
        ASSERT_TRUE(theNamespace.addIPv6Address(kNetwork + theHost, 64));
    }
    itsListenAddress = "::1";
    ASSERT_NO_FATAL_FAILURE(startAgent());

    // A free fault from each of eleven addresses: more than the places of its network
    // take, so the network is under penalty.
    const size_t theStart = logSize();
    for (const std::string& theAddress : theHopper) oxtest::floodConnections(itsPort, theAddress, "", 10s, 1);
    ASSERT_TRUE(oxtest::waitUntil([&] { return logFrom(theStart).find("/64 for 1 s.") != std::string::npos; }, 60s))
        << logFrom(theStart);
    // Once it is over, a neighbour takes the network's share.
    std::unique_ptr<oxtest::PeerProcess> theHolder;
    const auto theGiveUp = std::chrono::steady_clock::now() + oxtest::TimeScale::scaled(20s);
    std::string theOpened = "OPEN 0";
    while (theOpened == "OPEN 0" && std::chrono::steady_clock::now() < theGiveUp) {
        theHolder = std::make_unique<oxtest::PeerProcess>(
            "ua_hostile_peer.py",
            // Quiet, and reading what the agent sends: its end is a close in order.
            std::vector<std::string>{"idle", "--count", "1", "--source", kNetwork + "b", "--every", "1000", "--hold",
                                     "600", "--port", std::to_string(itsPort)});
        theOpened = theHolder->readLine(kPeerTimeoutMs);
    }
    ASSERT_EQ(theOpened, "OPEN 1") << logFrom(theStart);
    // Refused (1030 or closed) while the neighbour holds the share.
    EXPECT_NE(login(kNetwork + "c0"), "LOGIN 0");
    EXPECT_NE(login(kNetwork + "c1"), "LOGIN 0");
    theHolder.reset();
    int theTry = 2;
    while (theTry < 10 && login(kNetwork + "c" + std::to_string(theTry)) != "LOGIN 0") ++theTry;
    EXPECT_LT(theTry, 10) << logFrom(theStart);
    EXPECT_EQ(stopAgent(), 0);
    // Every pending line is written at the stop: the network's first penalty is the only one.
    EXPECT_EQ(oxtest::countingLines(logFrom(theStart), kPenalties).counted, 1u) << logFrom(theStart);
}

// The agent listens on every address of both families. Strangers from ever new IPv6
// networks connect to ::1 and reset at once, faster than the agent takes their
// connections, so that its IPv6 listening queue does not run dry; meanwhile the known
// central server logs in three times from 127.0.0.1, through the other listening socket.
TEST_F(AgentUnderFlood, AFloodOnTheIPv6ListenerKeepsNoLoginOnIPv4Out) {
    oxtest::NetworkNamespace theNamespace;
    if (!theNamespace.isEntered()) GTEST_SKIP() << "no network namespace of the test's own";
    const std::string kFloodPrefix = "fd01::";
    ASSERT_TRUE(theNamespace.addLocalIPv6Prefix(kFloodPrefix, 32));
    itsListenAddress.clear();
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(login("127.0.0.1"), "LOGIN 0");

    bool theAhead = false;
    std::vector<std::string> theLogins;
    {
        const oxtest::NewNetworksFlood theFlood(itsPort, kFloodPrefix, 3);
        // The flood is ahead of the agent once connections wait in its IPv6 queue.
        theAhead = oxtest::waitUntil([&] { return waitingOnIPv6(itsPort) > 0; }, 60s);
        // A login that fails ends the tries: each waits for the peer's whole patience.
        while (theLogins.size() < 3 && (theLogins.empty() || theLogins.back() == "LOGIN 0"))
            theLogins.push_back(login("127.0.0.1"));
    }
    EXPECT_TRUE(theAhead);
    EXPECT_EQ(theLogins, std::vector<std::string>(3, "LOGIN 0"));
    EXPECT_EQ(stopAgent(), 0);
}

// Strangers from ever new IPv6 networks connect to the agent's one listening socket and reset
// at once, so that no penalty holds them back: those the agent takes after their reset get no
// thread, only a count, while the known central server logs in through the same socket.
TEST_F(AgentUnderFlood, ResetsFromEverNewAddressesCostNoThreadBesideAKnownLogin) {
    oxtest::NetworkNamespace theNamespace;
    if (!theNamespace.isEntered()) GTEST_SKIP() << "no network namespace of the test's own";
    const std::string kFloodPrefix = "fd01::";
    ASSERT_TRUE(theNamespace.addLocalIPv6Prefix(kFloodPrefix, 32));
    itsListenAddress = "::1";
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(login("::1"), "LOGIN 0");

    const size_t theStart = logSize();
    std::string theLogin;
    bool theCounted = false;
    {
        const oxtest::NewNetworksFlood theFlood(itsPort, kFloodPrefix, 3);
        theLogin = login("::1");
        theCounted =
            oxtest::waitUntil([&] { return oxtest::countingLines(logFrom(theStart), kGone).counted > 0; }, 60s);
    }
    EXPECT_EQ(theLogin, "LOGIN 0");
    EXPECT_TRUE(theCounted) << logFrom(theStart);
    EXPECT_EQ(stopAgent(), 0);
}

}  // namespace
