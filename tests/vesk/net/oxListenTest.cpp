// Listening on every address: each family of the host listens on the one port, or the
// listener does not listen at all and says where and why. Only a family that the host
// lacks is left out (played here through the listening calls). Several listening sockets
// are taken in turn: one whose queue never runs dry hides no other.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "net/oxTCPEndpoint.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"
#include "threads/oxSingleEvent.h"
#include "util/oxFileDescriptor.h"

namespace {

const oxIPv6 kEvery;

// Whether the host has IPv6 at all (an address on some interface).
bool hostHasIPv6() {
    std::ifstream theTable("/proc/net/if_inet6");
    std::string theLine;
    return static_cast<bool>(std::getline(theTable, theLine));
}

std::set<std::string> addressesOf(const oxIPEndpoint& inListener) {
    const std::vector<std::string> theList = inListener.getListenAddresses();
    return {theList.begin(), theList.end()};
}

bool accepts(const oxIPv6& inAddress, uint16_t inPort) {
    oxTCPEndpoint theClient(nullptr, 2000);
    return theClient.connect(inAddress, inPort) == oxErr_noError;
}

// A host as the listening calls see it: the family whose socket() fails (kAnyFamily:
// every one), or the family whose bind() fails, with the error. 0 for none.
constexpr int kAnyFamily = -1;
struct PlayedHost {
    int socketFamily = 0;
    int bindFamily = 0;
    int error = 0;
};
PlayedHost gHost;

int playedSocket(int inFamily, int inType, int inProtocol) {
    if (gHost.socketFamily == inFamily || gHost.socketFamily == kAnyFamily) {
        errno = gHost.error;
        return -1;
    }
    return ::socket(inFamily, inType, inProtocol);
}

int playedBind(int inSocket, const sockaddr* inAddress, socklen_t inLength) {
    if (gHost.bindFamily == inAddress->sa_family) {
        errno = gHost.error;
        return -1;
    }
    return ::bind(inSocket, inAddress, inLength);
}

// Plays the host for as long as it lives.
class HostPlay {
public:
    explicit HostPlay(PlayedHost inHost) {
        gHost = inHost;
        oxIPEndpoint::setListenCalls({&playedSocket, &playedBind});
    }
    ~HostPlay() {
        oxIPEndpoint::setListenCalls({});
        gHost = {};
    }
    HostPlay(const HostPlay&) = delete;
    HostPlay& operator=(const HostPlay&) = delete;
};

// The port a listening socket is bound to.
uint16_t portOf(int inSocket) {
    sockaddr_in theAddress{};
    socklen_t theLength = sizeof(theAddress);
    if (::getsockname(inSocket, reinterpret_cast<sockaddr*>(&theAddress), &theLength) != 0) return 0;
    return ntohs(theAddress.sin_port);
}

// The connections that wait in a listening socket's queue, as the system counts them.
uint32_t waitingIn(int inListener) {
    tcp_info theInfo{};
    socklen_t theLength = sizeof(theInfo);
    if (::getsockopt(inListener, IPPROTO_TCP, TCP_INFO, &theInfo, &theLength) != 0) return 0;
    return theInfo.tcpi_unacked;
}

// A connection to the IPv4 loopback port from the source address; closed when it fails.
oxFileDescriptor connectFrom(const char* inSource, uint16_t inPort) {
    oxFileDescriptor theSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    ::inet_pton(AF_INET, inSource, &theAddress.sin_addr);
    if (::bind(theSocket.get(), reinterpret_cast<const sockaddr*>(&theAddress), sizeof(theAddress)) != 0) return {};
    theAddress.sin_port = htons(inPort);
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(theSocket.get(), reinterpret_cast<const sockaddr*>(&theAddress), sizeof(theAddress)) != 0) return {};
    return theSocket;
}

// Whether a listener of the family could take the port on every address, as the listener
// binds: another process's socket may hold a port that the kernel gave for another family.
bool freeFor(int inFamily, uint16_t inPort) {
    oxFileDescriptor theSocket(::socket(inFamily, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int theOn = 1;
    ::setsockopt(theSocket.get(), SOL_SOCKET, SO_REUSEADDR, &theOn, sizeof(theOn));
    if (inFamily == AF_INET6) {
        ::setsockopt(theSocket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &theOn, sizeof(theOn));
        sockaddr_in6 theAddress{};
        theAddress.sin6_family = AF_INET6;
        theAddress.sin6_port = htons(inPort);
        return ::bind(theSocket.get(), reinterpret_cast<const sockaddr*>(&theAddress), sizeof(theAddress)) == 0;
    }
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_port = htons(inPort);
    return ::bind(theSocket.get(), reinterpret_cast<const sockaddr*>(&theAddress), sizeof(theAddress)) == 0;
}

// A port that no socket of either family holds now (0 when none is found).
uint16_t freeOnEveryAddress() {
    for (int theTry = 0; theTry < 100; ++theTry) {
        oxTCPEndpoint theProbe(nullptr, 1000);
        if (theProbe.startListen(0, oxIPv6(127, 0, 0, 1)) != oxErr_noError) continue;
        const uint16_t thePort = theProbe.getListenPort();
        theProbe.close();
        if (freeFor(AF_INET, thePort) && (!hostHasIPv6() || freeFor(AF_INET6, thePort))) return thePort;
    }
    return 0;
}

}  // namespace

TEST(Listening, EveryAddressIsEveryFamilyOnOnePort) {
    oxTCPEndpoint theListener(nullptr, 1000);
    const oxtest::LogCapture theLog;
    ASSERT_EQ(theListener.startListen(0, kEvery), oxErr_noError);
    const uint16_t thePort = theListener.getListenPort();
    EXPECT_TRUE(accepts(oxIPv6(127, 0, 0, 1), thePort));
    if (hostHasIPv6()) {
        EXPECT_EQ(addressesOf(theListener), (std::set<std::string>{"0.0.0.0", "::"}));
        EXPECT_TRUE(accepts(oxIPv6("::1"), thePort));
    }
    EXPECT_TRUE(theLog.linesAt(0).empty());
    EXPECT_TRUE(theLog.linesAt(1).empty());

    oxTCPEndpoint theOne(nullptr, 1000);
    ASSERT_EQ(theOne.startListen(0, oxIPv6(127, 0, 0, 1)), oxErr_noError);
    EXPECT_EQ(theOne.getListenAddresses(), std::vector<std::string>{"127.0.0.1"});
}

// The port taken on one address (every IPv4 address, every IPv6 address, or only the
// loopback address, as a client's own end holds it): listening on every address fails
// as a whole, leaves nothing listening and says which address and why.
TEST(Listening, AnAddressThatCannotBindStopsTheStart) {
    struct Case {
        const char* name;
        int family;
        oxIPv6 address;
        const char* held;
    };
    const Case theCases[] = {
        {"every IPv4 address", AF_INET, kEvery, "0.0.0.0"},
        {"every IPv6 address", AF_INET6, kEvery, "::"},
        {"the IPv4 loopback address", 0, oxIPv6(127, 0, 0, 1), "0.0.0.0"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        if (theCase.family == AF_INET6 && !hostHasIPv6()) continue;
        oxTCPEndpoint theHolder(nullptr, 1000);
        theHolder.itsAddressFamily = theCase.family;
        ASSERT_EQ(theHolder.startListen(0, theCase.address), oxErr_noError);
        // The IPv4 family is bound first: for the IPv6 case its side of the port must be
        // free, or the start would fail there, for a reason that is not the test's.
        for (int theTry = 0; theCase.family == AF_INET6 && !freeFor(AF_INET, theHolder.getListenPort()); ++theTry) {
            ASSERT_LT(theTry, 100) << "no port free for IPv4 beside an IPv6 holder";
            theHolder.close();
            ASSERT_EQ(theHolder.startListen(0, theCase.address), oxErr_noError);
        }
        const uint16_t thePort = theHolder.getListenPort();

        oxTCPEndpoint theListener(nullptr, 1000);
        const oxtest::LogCapture theLog;
        EXPECT_EQ(theListener.startListen(thePort, kEvery), oxErr_netFailure);
        EXPECT_TRUE(theListener.getListenSockets().empty());
        EXPECT_EQ(theLog.linesAt(0),
                  std::vector<std::string>{"Unable to listen on [" + std::string(theCase.held) + "] port [" +
                                           std::to_string(thePort) + "]: Address already in use."});
        // The other family is not left listening: only the holder answers.
        theHolder.close();
        EXPECT_FALSE(accepts(oxIPv6(127, 0, 0, 1), thePort));
        if (hostHasIPv6()) {
            EXPECT_FALSE(accepts(oxIPv6("::1"), thePort));
        }
    }
}

// Hosts played through the listening calls: a family the host lacks is left out with a
// level-1 line; a family that refuses otherwise, or a lacking family of a named
// address, stops the start with a level-0 line.
TEST(Listening, OnlyAFamilyTheHostLacksIsLeftOut) {
    struct Case {
        const char* name;
        PlayedHost host;
        oxIPv6 address;
        uint16_t result;
        std::set<std::string> listening;
        const char* line;
    };
    const Case theCases[] = {
        {"no IPv6 in the kernel",
         {AF_INET6, 0, EAFNOSUPPORT},
         kEvery,
         oxErr_noError,
         {"0.0.0.0"},
         "Not listening on [::] port [$p]: the host lacks its address family (Address family not supported by "
         "protocol)."},
        {"no IPv6 address for \"::\"",
         {0, AF_INET6, EADDRNOTAVAIL},
         kEvery,
         oxErr_noError,
         {"0.0.0.0"},
         "Not listening on [::] port [$p]: the host lacks its address family (Cannot assign requested address)."},
        {"no IPv4 in the kernel",
         {AF_INET, 0, EAFNOSUPPORT},
         kEvery,
         oxErr_noError,
         {"::"},
         "Not listening on [0.0.0.0] port [$p]: the host lacks its address family (Address family not supported by "
         "protocol)."},
        {"IPv6 not permitted",
         {0, AF_INET6, EACCES},
         kEvery,
         oxErr_netFailure,
         {},
         "Unable to listen on [::] port [$p]: Permission denied."},
        {"\"0.0.0.0\" not available",
         {0, AF_INET, EADDRNOTAVAIL},
         kEvery,
         oxErr_netFailure,
         {},
         "Unable to listen on [0.0.0.0] port [$p]: Cannot assign requested address."},
        {"no family at all",
         {kAnyFamily, 0, EAFNOSUPPORT},
         kEvery,
         oxErr_netConnect,
         {},
         "Unable to listen on port [$p]: the host has no address of the family asked for."},
        {"a named address of a lacking family",
         {AF_INET6, 0, EAFNOSUPPORT},
         oxIPv6("::1"),
         oxErr_netConnect,
         {},
         "Unable to listen on [::1] port [$p]: Address family not supported by protocol."},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        if (theCase.listening.count("::") != 0 && !hostHasIPv6()) continue;
        const uint16_t thePort = freeOnEveryAddress();
        ASSERT_NE(thePort, 0);
        const HostPlay thePlay(theCase.host);
        oxTCPEndpoint theListener(nullptr, 1000);
        const oxtest::LogCapture theLog;
        EXPECT_EQ(theListener.startListen(thePort, theCase.address), theCase.result);
        EXPECT_EQ(addressesOf(theListener), theCase.listening);
        std::string theLine = theCase.line;
        theLine.replace(theLine.find("$p"), 2, std::to_string(thePort));
        const std::vector<std::string> theLines = theLog.linesAt(theCase.result == oxErr_noError ? 1 : 0);
        EXPECT_EQ(theLines, std::vector<std::string>{theLine});
    }
}

namespace {

// An endpoint listening on two loopback sockets, the first of which always has connections
// waiting: each one taken from it is replaced before the next accept (as the screen sees
// it), so its queue never runs dry. Connections to the second come from 127.0.0.2. Past
// kGiveUp of the flooded socket's connections, far more than a few turns, the endpoint's
// cancel event is set: only a listener that is never looked at again gets that far.
class FloodedListener {
public:
    static constexpr uint32_t kWaiting = 8;
    static constexpr size_t kGiveUp = 50 * oxIPEndpoint::kAcceptTurn;
    inline static const oxIPv6 kOtherPeer{127, 0, 0, 2};

    explicit FloodedListener(int32_t inTimeoutMs) : itsListener(&itsGiveUp, inTimeoutMs) {
        itsListener.itsListenBacklog = 4 * kWaiting;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(itsListener.startListen(0, oxIPv6(127, 0, 0, 1)), oxErr_noError);
        if (itsListener.getListenSockets().size() == 2) topUp(kWaiting);
    }

    // Screens the connections: the flooded socket's are replaced and then taken or turned
    // away; inAtFirst runs at its first one.
    void screen(bool inTurnedAway, std::function<void()> inAtFirst = {}) {
        itsListener.setAcceptScreen([this, inTurnedAway, inAtFirst](const oxIPv6& inPeer) {
            if (inPeer == kOtherPeer) return true;
            if (++itsFlood > kGiveUp) {
                itsGiveUp.set();
                return false;
            }
            topUp(1);
            if (itsFlood == 1 && inAtFirst) inAtFirst();
            return !inTurnedAway;
        });
    }

    // A connection to the other socket, once it waits in that socket's queue.
    bool connectToTheOther() {
        itsOtherClient = connectFrom("127.0.0.2", portOf(other()));
        return oxtest::waitUntil([&] { return waitingIn(other()) == 1; });
    }

    bool isReady() const { return itsListener.getListenSockets().size() == 2 && itsQueueFull; }
    bool gaveUp() { return itsGiveUp.isSet(); }
    size_t flood() const { return itsFlood; }
    oxTCPEndpoint& listener() { return itsListener; }

private:
    int flooded() const { return itsListener.getListenSockets()[0]; }
    int other() const { return itsListener.getListenSockets()[1]; }

    void topUp(uint32_t inCount) {
        for (uint32_t i = 0; i < inCount; ++i) itsClients.push_back(connectFrom("127.0.0.1", portOf(flooded())));
        // A connection is in the queue once the system says so.
        itsQueueFull = oxtest::waitUntil([&] { return waitingIn(flooded()) >= kWaiting; }) && itsQueueFull;
    }

    oxSingleEvent itsGiveUp;
    oxTCPEndpoint itsListener;
    std::vector<oxFileDescriptor> itsClients;
    oxFileDescriptor itsOtherClient;
    bool itsQueueFull = true;
    size_t itsFlood = 0;
};

}  // namespace

// A connection to the other socket, made once the first round has begun, is accepted
// within two turns of the flooded one, whether the flood is taken or the screen turns it
// away as it comes.
TEST(Listening, AListenerThatNeverRunsDryHidesNoOther) {
    for (const bool theTurnedAway : {false, true}) {
        SCOPED_TRACE(theTurnedAway ? "the screen turns the flood away" : "the flood is taken");
        FloodedListener theFlood(-1);
        ASSERT_TRUE(theFlood.isReady());
        // The round that takes the first one looked before the other's connection came.
        bool theOtherWaits = false;
        theFlood.screen(theTurnedAway, [&] { theOtherWaits = theFlood.connectToTheOther(); });
        bool theOtherCame = false;
        while (!theOtherCame) {
            const std::unique_ptr<oxNetEndpoint> theAccepted = theFlood.listener().accept();
            if (!theAccepted) break;
            theOtherCame = theAccepted->itsRemoteAddress == FloodedListener::kOtherPeer;
        }
        EXPECT_TRUE(theOtherWaits);
        EXPECT_TRUE(theFlood.isReady());
        EXPECT_TRUE(theOtherCame) << "given up after " << theFlood.flood() << " connections of the flooded socket";
        EXPECT_LE(theFlood.flood(), 2 * oxIPEndpoint::kAcceptTurn);
    }
}

// An accept with a time-out ends by it between two rounds, with no error, while the screen
// turns away every connection of a socket that never runs dry: it comes back long before
// the flood reaches the give-up.
TEST(Listening, AcceptEndsByItsTimeOutWhileTheScreenTurnsAFloodAway) {
    FloodedListener theFlood(1);
    ASSERT_TRUE(theFlood.isReady());
    theFlood.screen(true);
    EXPECT_EQ(theFlood.listener().accept(), nullptr);
    EXPECT_EQ(theFlood.listener().getLastError(), 0);
    EXPECT_FALSE(theFlood.gaveUp()) << theFlood.flood() << " connections turned away";
    EXPECT_TRUE(theFlood.isReady());
}
