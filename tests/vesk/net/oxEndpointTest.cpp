#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxTCPEndpoint.h"
#include "net/oxTrafficClock.h"
#include "oxAssertCapture.h"
#include "oxLogCapture.h"
#include "oxLoopbackPair.h"
#include "oxNetworkNamespace.h"
#include "oxScriptedEndpoint.h"
#include "oxTestSupport.h"
#include "oxTestThread.h"
#include "oxTimeScale.h"
#include "threads/oxSingleEvent.h"
#include "util/oxClock.h"
#include "util/oxTimer.h"

namespace {

using oxtest::kLoopback;
using oxtest::LoopbackPair;

TEST(TCPEndpoint, ExchangesTypedItemsAndLines) {
    LoopbackPair thePair;
    EXPECT_EQ(thePair.server->itsRemoteAddress, kLoopback);
    EXPECT_EQ(thePair.client.itsRemotePort, thePair.port);

    EXPECT_EQ(thePair.client.putLong(uint32_t{0x01020304}), oxErr_noError);
    EXPECT_EQ(thePair.client.putShort(int16_t{-2}), oxErr_noError);
    EXPECT_EQ(thePair.client.putString("ab", true), oxErr_noError);
    EXPECT_EQ(thePair.client.putLine("abc"), oxErr_noError);
    EXPECT_EQ(thePair.client.putLine("0123456789"), oxErr_noError);
    EXPECT_EQ(thePair.client.flush(), oxErr_noError);
    EXPECT_EQ(thePair.client.itsBytesWritten, 4U + 2 + 3 + 5 + 12);

    uint8_t theRaw[4];
    ASSERT_EQ(thePair.server->readExact(theRaw, 4), oxErr_noError);
    EXPECT_EQ(std::vector<uint8_t>(theRaw, theRaw + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    int16_t theShort = 0;
    ASSERT_EQ(thePair.server->getShort(theShort), oxErr_noError);
    EXPECT_EQ(theShort, -2);
    char theText[3];
    ASSERT_EQ(thePair.server->readExact(theText, 3), oxErr_noError);
    EXPECT_STREQ(theText, "ab");

    std::string theLine;
    bool theComplete = false;
    ASSERT_EQ(thePair.server->readRawLine(theLine, 8, theComplete), oxErr_noError);
    EXPECT_TRUE(theComplete);
    EXPECT_EQ(theLine, "abc\r");

    // Longer than the limit: eight bytes, the rest follows.
    ASSERT_EQ(thePair.server->readRawLine(theLine, 8, theComplete), oxErr_noError);
    EXPECT_FALSE(theComplete);
    EXPECT_EQ(theLine, "01234567");
    ASSERT_EQ(thePair.server->readRawLine(theLine, 8, theComplete), oxErr_noError);
    EXPECT_TRUE(theComplete);
    EXPECT_EQ(theLine, "89\r");
}

TEST(TCPEndpoint, LargeWritesKeepTheirPlaceInTheStream) {
    LoopbackPair thePair;
    std::vector<uint8_t> theBlock(6000);
    for (size_t i = 0; i < theBlock.size(); ++i) theBlock[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(thePair.client.write("head", 4), oxErr_noError);
    ASSERT_EQ(thePair.client.write(theBlock.data(), 6000), oxErr_noError);  // pending bytes go first
    EXPECT_EQ(thePair.client.itsBytesWritten, 6004U);
    std::vector<uint8_t> theRead(6004);
    ASSERT_EQ(thePair.server->readExact(theRead.data(), 6004), oxErr_noError);
    EXPECT_EQ(std::string(theRead.begin(), theRead.begin() + 4), "head");
    EXPECT_TRUE(std::equal(theBlock.begin(), theBlock.end(), theRead.begin() + 4));
}

TEST(TCPEndpoint, TimeOutsAndPeerClose) {
    LoopbackPair thePair;
    uint8_t theByte = 0;
    thePair.server->itsTimeout = 0;
    EXPECT_EQ(thePair.server->readExact(&theByte, 1), oxErr_timeout);
    thePair.server->itsTimeout = oxtest::TimeScale::scaledMs(5000);

    // Pieces that arrive within the time (the writer's pause far within it, however busy
    // the machine) complete the read; a last piece sent only after the reader gave up
    // gives 258.
    oxSingleEvent theGaveUp;
    oxTestThread theWriter([&] {
        thePair.client.write("ab", 2);
        thePair.client.flush();
        oxThread::sleep(50);
        thePair.client.write("cd", 2);
        thePair.client.flush();
        for (int i = 0; i < 200 && !theGaveUp.isSet(); ++i) oxThread::waitForEvent(100, &theGaveUp);
        thePair.client.write("ef", 2);
        thePair.client.flush();
        thePair.client.close();
    });
    theWriter.start();
    char theFour[4];
    ASSERT_EQ(thePair.server->readExact(theFour, 4), oxErr_noError);
    EXPECT_EQ(std::string(theFour, 4), "abcd");
    thePair.server->itsTimeout = 300;
    char theTwo[2];
    EXPECT_EQ(thePair.server->readExact(theTwo, 2), oxErr_timeout);
    theGaveUp.set();
    EXPECT_EQ(thePair.server->itsTimeout, 300);  // restored
    thePair.server->itsTimeout = -1;
    ASSERT_EQ(thePair.server->readExact(theTwo, 2), oxErr_noError);
    EXPECT_EQ(thePair.server->readExact(&theByte, 1), oxErr_netBroken);  // the peer closed
    theWriter.join(false);
}

// A peer without a socket that sends one byte every inGapMs: each netRead waits at most
// itsTimeout for the next byte.
class TrickleEndpoint : public oxScriptedEndpoint {
public:
    explicit TrickleEndpoint(uint32_t inGapMs) : itsGapMs(inGapMs) {}
    uint16_t netRead(void* outBuffer, uint32_t& ioLength) override {
        ioLength = 0;
        const uint64_t theDueAt = uint64_t{itsDelivered + 1} * itsGapMs;
        const uint64_t theNow = itsClock.elapsed();
        const uint64_t theWait = theDueAt > theNow ? theDueAt - theNow : 0;
        if (itsTimeout >= 0 && theWait > static_cast<uint64_t>(itsTimeout)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(itsTimeout));
            return oxErr_timeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(theWait));
        static_cast<uint8_t*>(outBuffer)[0] = 'x';
        ioLength = 1;
        ++itsDelivered;
        return oxErr_noError;
    }

private:
    const oxTimer itsClock{1};
    uint32_t itsGapMs;
    uint32_t itsDelivered = 0;
};

// One line that a line reader is to give: its text, whether it was complete, the result.
struct LineRead {
    std::string text;
    bool complete;
    uint16_t result;
};
// What a peer sends and the lines read from it with room or a limit of that size.
struct LineCase {
    uint32_t size;
    std::string bytes;
    std::vector<LineRead> lines;
};
constexpr int kFeedModes = 4;

// The peer's bytes whole or byte by byte (mode bit 2), with or without read-ahead (bit 1):
// each way must read the same lines.
std::unique_ptr<oxScriptedEndpoint> peerSending(const std::string& inBytes, int inMode) {
    auto theEndpoint = std::make_unique<oxScriptedEndpoint>();
    if (inMode & 1) theEndpoint->setBufferSize(oxNetEndpoint::kDefaultBufferSize);
    if (inMode & 2) {
        theEndpoint->addBytewise(inBytes);
    } else {
        theEndpoint->addChunk(inBytes);
    }
    return theEndpoint;
}

TEST(NetEndpoint, ReadRawLineKeepsEveryByteUpToTheLimit) {
    const LineCase kCases[] = {
        {8, "ab\r\rcd\nxy\r\n", {{"ab\r\rcd", true, 0}, {"xy\r", true, 0}}},
        {3, "abc\n\nd", {{"abc", true, 0}, {"", true, 0}, {"d", false, oxErr_timeout}}},
        {0, "\n\n", {{"", true, 0}, {"", true, 0}}},
        {6, std::string("a\0b\r\n", 5), {{std::string("a\0b\r", 4), true, 0}}},
        // A line longer than the limit: the limit's worth of it, and no line end.
        {3, "abcd\n", {{"abc", false, 0}}},
        {0, "a\n", {{"", false, 0}}},
    };
    for (const LineCase& theCase : kCases) {
        for (int theMode = 0; theMode < kFeedModes; ++theMode) {
            const auto theEndpoint = peerSending(theCase.bytes, theMode);
            std::string theText = "left from before";
            for (const LineRead& theLine : theCase.lines) {
                bool theComplete = !theLine.complete;
                EXPECT_EQ(theEndpoint->readRawLine(theText, theCase.size, theComplete), theLine.result);
                EXPECT_EQ(theText, theLine.text) << theCase.bytes << " mode " << theMode;
                EXPECT_EQ(theComplete, theLine.complete) << theCase.bytes << " mode " << theMode;
            }
        }
    }
}

TEST(NetEndpoint, ATricklingPeerGetsTheTimeOutForTheWholeRead) {
    // Each byte comes within the time-out of its own read, the two together do not.
    TrickleEndpoint theEndpoint(150);
    theEndpoint.itsTimeout = 200;
    char theTwo[2];
    EXPECT_EQ(theEndpoint.readExact(theTwo, 2), oxErr_timeout);
    EXPECT_EQ(theEndpoint.itsTimeout, 200);
    TrickleEndpoint theLine(150);
    theLine.itsTimeout = 200;
    std::string theText;
    bool theComplete = true;
    EXPECT_EQ(theLine.readRawLine(theText, 100, theComplete), oxErr_timeout);
    EXPECT_FALSE(theComplete);
    EXPECT_EQ(theLine.itsTimeout, 200);

    TrickleEndpoint thePatient(20);
    thePatient.itsTimeout = -1;
    EXPECT_EQ(thePatient.readExact(theTwo, 2), oxErr_noError);
}

TEST(TCPEndpoint, CancelEndsAcceptReadAndConnect) {
    oxSingleEvent theCancel;
    oxThread* const theTestThread = oxThread::getWaitingThread();
    oxSetWhenWaiting theCanceller(theCancel, theTestThread);

    // Accept.
    oxTCPEndpoint theListener(&theCancel, -1);
    ASSERT_EQ(theListener.startListen(0, kLoopback), oxErr_noError);
    theCanceller.start();
    EXPECT_EQ(theListener.accept(), nullptr);
    theCanceller.join(false);

    // Read, with the event already set and while blocked.
    theCancel.reset();
    LoopbackPair thePair(&theCancel, -1);
    oxSetWhenWaiting theReadCanceller(theCancel, theTestThread);
    theReadCanceller.start();
    uint8_t theByte = 0;
    EXPECT_EQ(thePair.server->readExact(&theByte, 1), oxErr_stopped);
    EXPECT_EQ(thePair.client.readExact(&theByte, 1), oxErr_stopped);
    theReadCanceller.join(false);

    // Connect: a listener whose backlog is full leaves the next connect hanging.
    theCancel.reset();
    const int theFull = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(theFull, reinterpret_cast<sockaddr*>(&theAddress), sizeof(theAddress)), 0);
    ASSERT_EQ(::listen(theFull, 0), 0);
    socklen_t theLength = sizeof(theAddress);
    ::getsockname(theFull, reinterpret_cast<sockaddr*>(&theAddress), &theLength);
    const uint16_t thePort = ntohs(theAddress.sin_port);
    std::vector<std::unique_ptr<oxTCPEndpoint>> theFillers;
    for (int i = 0; i < 4; ++i) {
        theFillers.push_back(std::make_unique<oxTCPEndpoint>(nullptr, 20));
        theFillers.back()->connect(kLoopback, thePort);
    }
    oxSetWhenWaiting theConnectCanceller(theCancel, theTestThread);
    theConnectCanceller.start();
    oxTCPEndpoint theClient(&theCancel, -1);
    EXPECT_EQ(theClient.connect(kLoopback, thePort), oxErr_stopped);
    EXPECT_FALSE(theClient.isOpen());
    theConnectCanceller.join(false);
    ::close(theFull);
}

TEST(TCPEndpoint, StalledPeerBoundsTheSend) {
    LoopbackPair thePair;
    thePair.client.itsSendTimeout = 200;
    const std::vector<uint8_t> theBlock(16 * 1024 * 1024, 0x41);  // far more than the socket buffers
    EXPECT_EQ(thePair.client.write(theBlock.data(), static_cast<uint32_t>(theBlock.size())), oxErr_timeout);
}

// The monotonic clock, held at whole seconds that the test sets.
std::atomic<int64_t> gHeldSeconds{0};
void heldClock(int64_t& outSeconds, int64_t& outMicroseconds) {
    outSeconds = gHeldSeconds.load();
    outMicroseconds = 0;
}

// The traffic clock of an endpoint takes the time of every read and send that moves
// bytes, and of nothing else: not a read that finds nothing, not the peer's reading, not a
// send that only waits for a peer that stopped reading; it counts the reads that bring bytes.
TEST(TCPEndpoint, TheTrafficClockTakesTheTimeOfEveryByteThatMoves) {
    gHeldSeconds = 100;
    const oxtest::ScopedMonotonicSource theHeldClock(&heldClock);
    // Before the pair: the server end points at it until the pair is gone.
    oxTrafficClock theClock;
    LoopbackPair thePair;
    // Fixed buffers: no autotuning opens a window while the test looks.
    const int theSmall = 4096;
    ASSERT_EQ(::setsockopt(thePair.client.getSocket(), SOL_SOCKET, SO_RCVBUF, &theSmall, sizeof(theSmall)), 0);
    auto& theServer = dynamic_cast<oxTCPEndpoint&>(*thePair.server);
    ASSERT_EQ(::setsockopt(theServer.getSocket(), SOL_SOCKET, SO_SNDBUF, &theSmall, sizeof(theSmall)), 0);
    theServer.setTrafficClock(&theClock);
    EXPECT_EQ(theClock.getLastMoved(), 100000);

    gHeldSeconds = 200;
    ASSERT_EQ(theServer.write("abc", 3), oxErr_noError);
    EXPECT_EQ(theClock.getLastMoved(), 100000) << "only buffered";
    ASSERT_EQ(theServer.flush(), oxErr_noError);
    EXPECT_EQ(theClock.getLastMoved(), 200000);
    EXPECT_EQ(theClock.getReceived(), 0u);

    gHeldSeconds = 300;
    char theBytes[3];
    ASSERT_EQ(thePair.client.readExact(theBytes, 3), oxErr_noError);
    ASSERT_EQ(thePair.client.write("de", 2), oxErr_noError);
    ASSERT_EQ(thePair.client.flush(), oxErr_noError);
    EXPECT_EQ(theClock.getLastMoved(), 200000) << "the peer's moves are not the endpoint's";

    gHeldSeconds = 400;
    ASSERT_EQ(theServer.readExact(theBytes, 2), oxErr_noError);
    EXPECT_EQ(theClock.getLastMoved(), 400000);
    EXPECT_EQ(theClock.getReceived(), 1u);

    gHeldSeconds = 500;
    theServer.itsTimeout = 0;
    uint32_t theLength = sizeof(theBytes);
    EXPECT_EQ(theServer.read(theBytes, theLength), oxErr_timeout);
    EXPECT_EQ(theClock.getLastMoved(), 400000);
    EXPECT_EQ(theClock.getReceived(), 1u);

    // The client reads nothing more: the first long send fills the buffers and stalls,
    // the second moves nothing.
    theServer.itsSendTimeout = 100;
    const std::vector<uint8_t> theBlock(4 * 1024 * 1024, 0x41);
    gHeldSeconds = 600;
    EXPECT_EQ(theServer.write(theBlock.data(), static_cast<uint32_t>(theBlock.size())), oxErr_timeout);
    EXPECT_EQ(theClock.getLastMoved(), 600000);
    gHeldSeconds = 700;
    EXPECT_EQ(theServer.write(theBlock.data(), static_cast<uint32_t>(theBlock.size())), oxErr_timeout);
    EXPECT_EQ(theClock.getLastMoved(), 600000);
}

TEST(TCPEndpoint, ConnectErrors) {
    oxTCPEndpoint theListener(nullptr, 1000);
    ASSERT_EQ(theListener.startListen(0, kLoopback), oxErr_noError);
    const uint16_t thePort = theListener.getListenPort();
    theListener.close();

    oxTCPEndpoint theClient(nullptr, 1000);
    EXPECT_EQ(theClient.connect(kLoopback, thePort), oxErr_netConnect);  // refused
    EXPECT_EQ(theClient.connect("127.0.0.1", 0), oxErr_netConnect);
    uint8_t theByte = 0;
    EXPECT_EQ(theClient.readExact(&theByte, 1), oxErr_netConnect);  // not open
    EXPECT_EQ(theClient.netWrite("x", 1), oxErr_netConnect);
}

// A link-local address is reached on the link its zone names (by the interface's name or
// index), without a name service; the zone reads back as that interface's name. In a
// network namespace of the test's own with fe80::1 on its loopback link.
TEST(TCPEndpoint, ALinkLocalAddressIsReachedOnTheLinkItsZoneNames) {
    oxtest::NetworkNamespace theNamespace;
    if (!theNamespace.isEntered()) GTEST_SKIP() << "no network namespace of the test's own";
    ASSERT_TRUE(theNamespace.addIPv6Address("fe80::1", 64));
    oxTCPEndpoint theListener(nullptr, 2000);
    theListener.itsAddressFamily = AF_INET6;
    ASSERT_EQ(theListener.startListen(0, oxIPv6()), oxErr_noError);
    const uint16_t thePort = theListener.getListenPort();
    const oxIPv6 theAddress("fe80::1");
    for (const char* theHost : {"fe80::1%lo", "FE80:0::1%1"}) {
        oxTCPEndpoint theClient(nullptr, 2000);
        ASSERT_EQ(theClient.connect(theHost, thePort), oxErr_noError) << theHost;
        EXPECT_EQ(theClient.itsRemoteAddress, theAddress) << theHost;
        EXPECT_EQ(theClient.itsRemoteZone, 1u) << theHost;
        const std::unique_ptr<oxNetEndpoint> theServer = theListener.accept();
        ASSERT_NE(theServer, nullptr) << theHost;
        EXPECT_EQ(theServer->itsRemoteAddress, theAddress) << theHost;
        // Each side names the other with its link and port, as log lines do.
        EXPECT_EQ(theClient.remoteText(), "[fe80::1%lo]:" + std::to_string(thePort)) << theHost;
        EXPECT_EQ(dynamic_cast<const oxIPEndpoint&>(*theServer).remoteText(),
                  "[fe80::1%lo]:" + std::to_string(theServer->itsRemotePort))
            << theHost;
    }
    // Without a zone, or on a link that is not there, it is not reached.
    for (const char* theHost : {"fe80::1", "fe80::1%99999"}) {
        oxTCPEndpoint theClient(nullptr, 2000);
        EXPECT_NE(theClient.connect(theHost, thePort), oxErr_noError) << theHost;
    }
    oxIPv6 theRead;
    uint32_t theZone = 0;
    ASSERT_TRUE(oxIPEndpoint::readNumericHost("fe80::1%1", theRead, theZone));
    EXPECT_EQ(theRead, theAddress);
    EXPECT_EQ(oxIPEndpoint::zoneText(theZone), "lo");
    EXPECT_EQ(oxIPEndpoint::zoneText(99999), "99999");
    ASSERT_TRUE(oxIPEndpoint::readNumericHost("2001:db8::1", theRead, theZone));
    EXPECT_EQ(theZone, 0u);
}

// Name service stand-in: counts calls and answers from a table.
struct ResolverFixture : ::testing::Test {
    void SetUp() override {
        oxIPEndpoint::setResolver([this](const std::string& inHost) {
            ++calls;
            if (inHost == "central.example") return std::vector<oxIPv6>{oxIPv6(127, 0, 0, 2), kLoopback};
            if (inHost == "slow.example") {
                oxThread::sleep(3000);
                return std::vector<oxIPv6>{kLoopback};
            }
            throw oxException(oxErr_hostNotFound, "no such host");
        });
    }
    void TearDown() override { oxIPEndpoint::setResolver(nullptr); }
    std::atomic<int> calls{0};
};

TEST_F(ResolverFixture, ConnectByNameTriesEveryAddress) {
    oxTCPEndpoint theListener(nullptr, 2000);
    ASSERT_EQ(theListener.startListen(0, kLoopback), oxErr_noError);  // 127.0.0.2 refuses
    const uint16_t thePort = theListener.getListenPort();

    oxTCPEndpoint theClient(nullptr, 2000);
    ASSERT_EQ(theClient.connect("central.example", thePort), oxErr_noError);
    EXPECT_EQ(theClient.itsRemoteAddress, kLoopback);
    EXPECT_EQ(calls.load(), 1);
    theClient.close();

    oxTCPEndpoint theLiteral(nullptr, 2000);
    EXPECT_EQ(theLiteral.connect("127.0.0.1", thePort), oxErr_noError);
    EXPECT_EQ(calls.load(), 1);  // no lookup for a literal address

    oxTCPEndpoint theUnknown(nullptr, 2000);
    EXPECT_EQ(theUnknown.connect("unknown.example", thePort), oxErr_hostNotFound);
    std::vector<oxIPv6> theAddresses;
    EXPECT_EQ(oxIPEndpoint::getAddresses("unknown.example", theAddresses), oxErr_hostNotFound);
    EXPECT_EQ(oxIPEndpoint::getAddresses("central.example", theAddresses), oxErr_noError);
    EXPECT_EQ(theAddresses.size(), 2U);
}

TEST_F(ResolverFixture, SlowLookupEndsWithTheTimeOutOrTheCancel) {
    oxTCPEndpoint theImpatient(nullptr, 100);
    EXPECT_EQ(theImpatient.connect("slow.example", 1231), oxErr_timeout);

    oxSingleEvent theCancel;
    oxSetWhenWaiting theCanceller(theCancel, oxThread::getWaitingThread());
    theCanceller.start();
    oxTCPEndpoint theCancelled(&theCancel, -1);
    EXPECT_EQ(theCancelled.connect("slow.example", 1231), oxErr_stopped);
}

TEST(TCPEndpoint, SystemResolverRefusesEmptyAndUnknownNames) {
    EXPECT_THROW(oxIPEndpoint::getAddressInfo(""), oxException);
    try {
        oxIPEndpoint::getAddressInfo("no-such-host.invalid");
        ADD_FAILURE();
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_hostNotFound);
    }
    std::vector<oxIPv6> theAddresses;
    EXPECT_EQ(oxIPEndpoint::getAddresses("localhost", theAddresses), oxErr_noError);
    EXPECT_FALSE(theAddresses.empty());
}

TEST(TCPEndpoint, ListensPerFamilyAndRefusesOtherFamilies) {
    oxTCPEndpoint theIPv4Only(nullptr, 1000);
    theIPv4Only.itsAddressFamily = AF_INET;
    ASSERT_EQ(theIPv4Only.startListen(0, oxIPv6()), oxErr_noError);
    EXPECT_EQ(theIPv4Only.getListenSockets().size(), 1U);

    // An IPv4 peer on an endpoint that wants IPv6 only is closed; accept finds nothing.
    oxTCPEndpoint theListener(nullptr, 300);
    ASSERT_EQ(theListener.startListen(0, kLoopback), oxErr_noError);
    theListener.itsAddressFamily = AF_INET6;
    oxTCPEndpoint theClient(nullptr, 1000);
    ASSERT_EQ(theClient.connect(kLoopback, theListener.getListenPort()), oxErr_noError);
    EXPECT_EQ(theListener.accept(), nullptr);
    uint8_t theByte = 0;
    EXPECT_EQ(theClient.readExact(&theByte, 1), oxErr_netBroken);
}

TEST(TCPEndpoint, LocalSocket) {
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("local.sock");
    oxtest::writeFile(thePath, "stale");
    oxTCPEndpoint theListener(nullptr, 2000);
    ASSERT_EQ(theListener.startListen(thePath.c_str()), oxErr_noError);
    struct stat theInfo {};
    ASSERT_EQ(::stat(thePath.c_str(), &theInfo), 0);
    EXPECT_TRUE(S_ISSOCK(theInfo.st_mode));
    EXPECT_EQ(theInfo.st_mode & 0777, 0777U);

    oxTCPEndpoint theClient(nullptr, 2000);
    ASSERT_EQ(theClient.connect(thePath.c_str()), oxErr_noError);
    oxtest::AssertCapture theCapture;
    const auto theServer = theListener.accept();
    theCapture.stop();
    const std::vector<std::string>& theReports = theCapture.lines();
    ASSERT_NE(theServer, nullptr);
    EXPECT_TRUE(theReports.empty()) << theReports.front();  // a local peer is no fault
    EXPECT_FALSE(theServer->itsRemoteAddress.isLegal());
    ASSERT_EQ(theClient.putLine("hi"), oxErr_noError);
    ASSERT_EQ(theClient.flush(), oxErr_noError);
    std::string theLine;
    bool theComplete = false;
    ASSERT_EQ(theServer->readRawLine(theLine, 8, theComplete), oxErr_noError);
    EXPECT_EQ(theLine, "hi\r");

    // Only TCP has a delay to turn off.
    EXPECT_EQ(dynamic_cast<oxIPEndpoint&>(*theServer).setNoDelay(true), oxErr_notSupported);

    theListener.close();
    EXPECT_FALSE(std::filesystem::exists(thePath));
    oxTCPEndpoint theLate(nullptr, 2000);
    EXPECT_EQ(theLate.connect(thePath.c_str()), oxErr_netFailure);
}

TEST(TCPEndpoint, NoDelayIsSetOnTheSocket) {
    oxTCPEndpoint theListener(nullptr, 2000);
    ASSERT_EQ(theListener.startListen(0, oxtest::kLoopback), oxErr_noError);
    oxTCPEndpoint theClient(nullptr, 2000);
    ASSERT_EQ(theClient.connect(oxtest::kLoopback, theListener.getListenPort()), oxErr_noError);
    const auto theServer = theListener.accept();
    ASSERT_NE(theServer, nullptr);
    auto& theSocket = dynamic_cast<oxIPEndpoint&>(*theServer);
    int theValue = -1;
    socklen_t theLength = sizeof(theValue);
    ASSERT_EQ(::getsockopt(theSocket.getSocket(), IPPROTO_TCP, TCP_NODELAY, &theValue, &theLength), 0);
    EXPECT_EQ(theValue, 0);
    EXPECT_EQ(theSocket.setNoDelay(true), oxErr_noError);
    ASSERT_EQ(::getsockopt(theSocket.getSocket(), IPPROTO_TCP, TCP_NODELAY, &theValue, &theLength), 0);
    EXPECT_NE(theValue, 0);
}

// A path that does not fit the socket address is refused whole: cut, it would name
// another file, which listening would remove.
TEST(TCPEndpoint, LocalSocketPathTooLongIsRefused) {
    oxtest::TempDir theDir;
    const std::string theCut = theDir.file(std::string(120, 'a'));
    const std::string theLong = theCut + "-and-more";
    // What the first 107 characters name.
    const std::string theVictim = theLong.substr(0, 107);
    oxtest::writeFile(theVictim, "keep me");
    oxtest::LogCapture theLog;
    oxTCPEndpoint theListener(nullptr, 2000);
    EXPECT_EQ(theListener.startListen(theLong.c_str()), oxErr_invalidArgument);
    EXPECT_EQ(oxtest::readFile(theVictim), "keep me");
    EXPECT_TRUE(theLog.has(0, "is longer than 107 characters."));
    oxTCPEndpoint theClient(nullptr, 2000);
    EXPECT_EQ(theClient.connect(theLong.c_str()), oxErr_invalidArgument);
    EXPECT_FALSE(theClient.isOpen());
}

TEST(IPEndpoint, DatagramsNeedAWriteBeforeTheFirstRead) {
    oxIPEndpoint theReceiver(nullptr, 2000);
    theReceiver.itsKind = oxNetEndpoint::kKindUDP;
    ASSERT_EQ(theReceiver.startListen(0, kLoopback), oxErr_noError);

    oxIPEndpoint theSender(nullptr, 2000);
    theSender.itsKind = oxNetEndpoint::kKindUDP;
    ASSERT_EQ(theSender.connect(kLoopback, theReceiver.getListenPort()), oxErr_noError);
    uint8_t theBuffer[16];
    uint32_t theLength = sizeof(theBuffer);
    EXPECT_EQ(theSender.read(theBuffer, theLength), oxErr_noPeer);
    ASSERT_EQ(theSender.write("ping", 4), oxErr_noError);
    ASSERT_EQ(theSender.flush(), oxErr_noError);
    EXPECT_EQ(theSender.itsBytesWritten, 4U);
    EXPECT_TRUE(theSender.setRemoteAddress(kLoopback));
}

TEST(IPEndpoint, NetworkLibraryCountsUses) {
    const int theBefore = oxIPEndpoint::networkLibraryUseCount();
    EXPECT_TRUE(oxIPEndpoint::startNetworkLibrary());
    EXPECT_EQ(oxIPEndpoint::networkLibraryUseCount(), theBefore + 1);
    EXPECT_TRUE(oxIPEndpoint::stopNetworkLibrary());
    EXPECT_EQ(oxIPEndpoint::networkLibraryUseCount(), theBefore);
    EXPECT_TRUE(oxIPEndpoint::isTeredoName("Microsoft teredo Tunneling Adapter"));
}

}  // namespace
