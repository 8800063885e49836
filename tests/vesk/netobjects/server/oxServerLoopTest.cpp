// The accept loop of the server frame as a process: the test daemon serves a few net
// object types over the secure channel to the independent Python peer, refuses
// connections beyond "MaxCurrentConnections" with 1030, refuses connections it has no
// descriptors for with a short log, and stops in order on SIGTERM.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "net/oxTCPEndpoint.h"
#include "oxConnectionFlood.h"
#include "oxDaemonRunner.h"
#include "oxFreePort.h"
#include "oxPeerProcess.h"
#include "oxSyscallTracer.h"
#include "oxTestSupport.h"
#include "oxWaitingClients.h"

namespace {

using oxtest::DaemonProcess;

bool contains(const std::string& inText, const std::string& inPart) { return inText.find(inPart) != std::string::npos; }

class oxServerLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DaemonProcess::adoptOrphans(); }

    void SetUp() override {
        itsData = itsDir.file("data");
        std::filesystem::create_directories(itsData);
        std::filesystem::create_directories(itsDir.file("root/var/run"));
    }

    // Starts the daemon on a free port and waits until it listens there.
    std::unique_ptr<DaemonProcess> startListening(const std::string& inScript = "serve") {
        std::unique_ptr<DaemonProcess> theDaemon;
        itsPort = oxtest::startOnFreePort([&](uint16_t inPort) {
            itsPort = inPort;
            theDaemon = start(inScript);
            return oxtest::awaitListening([&] { return contains(logOf(*theDaemon), listeningLine()); },
                                          [&] { return theDaemon->hasEnded(); }, [&] { return logOf(*theDaemon); },
                                          oxtest::kDaemonPatience);
        });
        return theDaemon;
    }

    // Starts the daemon on itsPort.
    std::unique_ptr<DaemonProcess> start(const std::string& inScript = "serve") {
        std::vector<std::string> theArguments{"-f", "-d",        itsData, "-ll5",
                                              "-a", "127.0.0.1", "-p",    std::to_string(itsPort)};
        if (!itsLogFile.empty()) theArguments.insert(theArguments.end(), {"-lf", itsLogFile});
        std::map<std::string, std::string> theEnvironment = itsEnvironment;
        theEnvironment.insert({{"OX_TEST_SYSTEM_ROOT", itsDir.file("root")}, {"OX_TEST_SCRIPT", inScript}});
        return std::make_unique<DaemonProcess>(itsDir, theArguments, theEnvironment);
    }

    // Its log: the console (its standard error), or itsLogFile when that is set.
    std::string logOf(const DaemonProcess& inDaemon) const {
        return itsLogFile.empty() ? inDaemon.err() : oxtest::readIfExists(itsLogFile);
    }

    bool waitForLog(DaemonProcess& ioDaemon, const std::string& inText) {
        return oxtest::waitUntil([&] { return contains(ioDaemon.err(), inText); });
    }

    std::string listeningLine() const { return "Listening started on port [" + std::to_string(itsPort) + "]."; }

    oxtest::PeerProcess client(const std::vector<std::string>& inSteps) {
        std::vector<std::string> theArguments{"client", "--port", std::to_string(itsPort)};
        theArguments.insert(theArguments.end(), inSteps.begin(), inSteps.end());
        return oxtest::PeerProcess("netobject_peer.py", theArguments);
    }

    oxtest::TempDir itsDir;
    std::string itsData;
    uint16_t itsPort = 0;
    // When set, the daemon logs into this file (whose lines name their level).
    std::string itsLogFile;
    // More variables for the daemon's environment.
    std::map<std::string, std::string> itsEnvironment;
};

}  // namespace

TEST_F(oxServerLoopTest, ServesThePythonPeerOverTheSecureChannel) {
    auto theDaemon = startListening();
    ASSERT_NE(itsPort, 0) << theDaemon->err();
    EXPECT_TRUE(contains(theDaemon->err(), "Starting listening on port [" + std::to_string(itsPort) + "]."));
    EXPECT_TRUE(contains(theDaemon->err(), listeningLine() + " Addresses: [127.0.0.1]."));

    oxtest::PeerProcess thePeer = client({"connect", "keepalive", "unknown", "authority", "open", "xml", "big"});
    const std::string theConnect = thePeer.readLine();
    EXPECT_EQ(theConnect.rfind("CONNECT 769 1 12 1 0 {", 0), 0u) << theConnect;
    EXPECT_EQ(thePeer.readLine(), "KEEPALIVE 0x08");
    EXPECT_EQ(thePeer.readLine(),
              "REPLY 2 17185 0x08 771 Request of type \"17185\" is not supported. The server and the client might be "
              "incompatible.");
    const std::string theAuthority = thePeer.readLine();
    EXPECT_EQ(theAuthority.rfind("REPLY 3 32788 0x08 770 Invalid authority for user", 0), 0u) << theAuthority;
    EXPECT_EQ(thePeer.readLine(), "REPLY 4 3 0x08 0 cba");
    EXPECT_EQ(thePeer.readLine(), "XML <a id=\"1\">x<b>y</b></a>");
    EXPECT_EQ(thePeer.readLine(), "BIG 0 match 5000");
    EXPECT_EQ(thePeer.readLine(), "DONE");

    // The GUID was made once and stored: a second connection sees the same.
    const std::string theGUID = theConnect.substr(theConnect.find('{'));
    EXPECT_TRUE(contains(oxtest::readFile(itsData + "/preferences.cfg"), theGUID));
    oxtest::PeerProcess theSecond = client({"connect"});
    EXPECT_EQ(theSecond.readLine(), "CONNECT 769 1 12 1 0 " + theGUID);

    theDaemon->signal(SIGTERM);
    const oxtest::DaemonEnd theEnd = theDaemon->wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_EQ(theEnd.exitCode, 0);
    const std::string theLog = theDaemon->err();
    EXPECT_TRUE(contains(theLog, "Connection request from [127.0.0.1]. Currently 0 connection(s) open.")) << theLog;
    EXPECT_TRUE(contains(theLog, "Starting net handler for [127.0.0.1]."));
    EXPECT_TRUE(contains(theLog, "Listening stopped on port [" + std::to_string(itsPort) + "]."));
}

TEST_F(oxServerLoopTest, UnencryptedClientIsServedOnlyWhenThePreferenceAllowsIt) {
    auto theDaemon = startListening();
    ASSERT_NE(itsPort, 0) << theDaemon->err();

    oxtest::PeerProcess theRefused = client({"--plain", "connect"});
    EXPECT_EQ(theRefused.readLine().rfind("ERROR", 0), 0u);
    // Counted, as a stranger's failed handshakes are, with the cause of the last.
    EXPECT_TRUE(waitForLog(*theDaemon,
                           "Secure handshakes failed: 1 since the last such line, most from [127.0.0.1] "
                           "(1); the last: [127.0.0.1:"));
    EXPECT_TRUE(contains(theDaemon->err(), "]: the peer does not encrypt.")) << theDaemon->err();

    // Read again at the next handshake: no restart needed.
    const std::string thePreferences = itsData + "/preferences.cfg";
    oxtest::writeFile(thePreferences, "<AllowUnencryptedChannel value=\"1\" />\n");
    std::filesystem::last_write_time(thePreferences,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    oxtest::PeerProcess theAllowed = client({"--plain", "connect"});
    EXPECT_EQ(theAllowed.readLine().rfind("CONNECT 769 1 12 1 0 {", 0), 0u);
    EXPECT_EQ(theAllowed.readLine(), "DONE");
    // The client named with its port.
    EXPECT_TRUE(contains(theDaemon->err(), "Secure channel with \"127.0.0.1:")) << theDaemon->err();
    EXPECT_TRUE(contains(theDaemon->err(), "\" runs unencrypted (AllowUnencryptedChannel is on).")) << theDaemon->err();

    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theDaemon->wait().exitCode, 0);
}

// The slot is held by a peer that has logged in, which is never closed for room.
TEST_F(oxServerLoopTest, ConnectionBeyondTheLimitIsRefusedWith1030) {
    oxtest::writeFile(itsData + "/preferences.cfg", "<MaxCurrentConnections value=\"1\" />\n");
    auto theDaemon = startListening();
    ASSERT_NE(itsPort, 0) << theDaemon->err();

    oxtest::PeerProcess theFirst = client({"connect", "login", "hold"});
    EXPECT_EQ(theFirst.readLine().rfind("CONNECT 769", 0), 0u);
    EXPECT_EQ(theFirst.readLine(), "LOGIN 0");
    oxtest::PeerProcess theSecond = client({"refused"});
    EXPECT_EQ(theSecond.readLine(), "REFUSED 1030");
    EXPECT_TRUE(waitForLog(*theDaemon,
                           "Connections rejected, no slot free: 1 since the last such line, most from "
                           "[127.0.0.1] (1)."));
    EXPECT_TRUE(contains(theDaemon->err(), "Currently 1 connection(s) open."));

    // The open connection ends with the daemon.
    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theFirst.readLine(), "CLOSED");
    EXPECT_EQ(theDaemon->wait().exitCode, 0);
}

// A peer that has not logged in gives its slot up to a newcomer from another address
// when all are taken, however recent its last step.
TEST_F(oxServerLoopTest, AConnectionBeforeLoginGivesItsSlotToANewcomer) {
    oxtest::writeFile(itsData + "/preferences.cfg", "<MaxCurrentConnections value=\"1\" />\n");
    auto theDaemon = startListening();
    ASSERT_NE(itsPort, 0) << theDaemon->err();

    oxtest::PeerProcess theFirst = client({"--together", "connect", "hold"});
    EXPECT_EQ(theFirst.readLine().rfind("CONNECT 769", 0), 0u);
    oxtest::PeerProcess theSecond = client({"--source", "127.0.0.2", "--together", "connect", "hold"});
    EXPECT_EQ(theSecond.readLine().rfind("CONNECT 769", 0), 0u);
    EXPECT_EQ(theFirst.readLine(), "CLOSED");
    EXPECT_TRUE(waitForLog(*theDaemon,
                           "Connection from [127.0.0.1] closed: it has not logged in, and [127.0.0.2] "
                           "needs its slot."));
    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theSecond.readLine(), "CLOSED");
    EXPECT_EQ(theDaemon->wait().exitCode, 0);
}

// After its handshake a peer must open a Connect or a Login within "ConnectGraceTime";
// one that did is not held to it, and no other packet counts: the peer that says nothing
// sends a keep-alive and data for an object that does not exist. Each peer's packets go
// out in one write with the last message of its handshake: they are there when the
// handshake ends, however long a loaded machine keeps the peer from running.
TEST_F(oxServerLoopTest, APeerThatSaysNothingAfterItsHandshakeIsClosed) {
    oxtest::writeFile(itsData + "/preferences.cfg", "<ConnectGraceTime value=\"1\" />\n");
    auto theDaemon = startListening();
    ASSERT_NE(itsPort, 0) << theDaemon->err();

    oxtest::PeerProcess theTalking = client({"--together", "connect", "hold"});
    EXPECT_EQ(theTalking.readLine().rfind("CONNECT 769", 0), 0u);
    oxtest::PeerProcess theSilent = client({"--together", "ignored", "refused"});
    EXPECT_EQ(theSilent.readLine(), "REFUSED 258");
    EXPECT_TRUE(waitForLog(*theDaemon, "within 1000 ms of its handshake: connection closed."));
    // Its own second has passed too: the talking one is still open.
    EXPECT_EQ(oxtest::occurrences(theDaemon->err(), "of its handshake: connection closed."), 1u);
    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theTalking.readLine(), "CLOSED");
    EXPECT_EQ(theDaemon->wait().exitCode, 0);
}

TEST_F(oxServerLoopTest, PortInUseEndsWithExitCode100AndNoStopLine) {
    oxTCPEndpoint theBlocker(nullptr, 1000);
    ASSERT_EQ(theBlocker.startListen(0, oxIPv6("127.0.0.1")), oxErr_noError);
    itsPort = theBlocker.getListenPort();
    auto theDaemon = start();
    const oxtest::DaemonEnd theEnd = theDaemon->wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_EQ(theEnd.exitCode, 100);
    const std::string theLog = theDaemon->err();
    EXPECT_TRUE(contains(theLog, "Unable to create endpoint. Port might be in use.")) << theLog;
    EXPECT_FALSE(contains(theLog, "Listening stopped"));
}

TEST_F(oxServerLoopTest, SilentClientHoldsOnlyItsOwnThread) {
    auto theDaemon = startListening();
    ASSERT_NE(itsPort, 0) << theDaemon->err();
    oxTCPEndpoint theSilent(nullptr, 5000);
    ASSERT_EQ(theSilent.connect(oxIPv6("127.0.0.1"), itsPort), oxErr_noError);
    ASSERT_TRUE(waitForLog(*theDaemon, "Currently 0 connection(s) open."));

    oxtest::PeerProcess thePeer = client({"connect"});
    EXPECT_EQ(thePeer.readLine().rfind("CONNECT 769", 0), 0u);
    EXPECT_TRUE(contains(theDaemon->err(), "Currently 1 connection(s) open."));

    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theDaemon->wait().exitCode, 0);
}

// A listening socket that was shut down stays readable and every accept on it fails: the
// loop pauses between failures instead of spinning, and a stop still ends it at once.
TEST_F(oxServerLoopTest, AcceptThatKeepsFailingNeitherSpinsNorDelaysTheStop) {
    auto theDaemon = startListening("serve-broken");
    const std::string theFailure = "Unexpected error while accepting endpoint.";
    ASSERT_TRUE(waitForLog(*theDaemon, theFailure)) << theDaemon->err();

    // A measuring window, not a synchronisation: a spinning loop logs thousands of lines
    // in it, a pausing one about twenty, fewer on a slow machine.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(oxtest::occurrences(theDaemon->err(), theFailure), 200u);

    theDaemon->signal(SIGTERM);
    const oxtest::DaemonEnd theEnd = theDaemon->wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_EQ(theEnd.exitCode, 0);
}

// Linux hands a new connection's pending network error to accept (strace gives three
// such errors here): that connection is gone, the listener is not. No failure is logged,
// and the connection that waits is served.
TEST_F(oxServerLoopTest, AnAcceptThatReportsTheConnectionsOwnErrorIsNoListenerFailure) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    auto theDaemon = startListening();
    ASSERT_NE(itsPort, 0) << theDaemon->err();
    oxtest::SyscallTracer theTracer;
    ASSERT_NO_FATAL_FAILURE(theTracer.attach(
        theDaemon->pid(), {"-e", "trace=accept4", "-e", "inject=accept4:error=EPROTO:when=1..3", "-o", "/dev/null"}));

    oxtest::PeerProcess thePeer = client({"connect"});
    EXPECT_EQ(thePeer.readLine().rfind("CONNECT 769", 0), 0u);
    // strace lets the daemon go before it stops (a leak check does not run under a tracer).
    EXPECT_TRUE(theTracer.end());
    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theDaemon->wait().exitCode, 0);
    EXPECT_FALSE(contains(theDaemon->err(), "Unexpected error while accepting endpoint")) << theDaemon->err();
}

// A wait for connections that ends without one and without a failure (its time was up,
// or every connection that waited was turned away, as under a flood of addresses under
// penalty) is no failure: nothing is logged, and the loop waits again at once.
TEST_F(oxServerLoopTest, AnAcceptWaitThatEndsWithoutAConnectionIsNoFailure) {
    auto theDaemon = startListening("serve-early-ends");
    ASSERT_NE(itsPort, 0) << theDaemon->err();
    for (int i = 0; i < 3; ++i) {
        oxtest::PeerProcess thePeer = client({"connect"});
        EXPECT_EQ(thePeer.readLine().rfind("CONNECT 769", 0), 0u);
    }
    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theDaemon->wait().exitCode, 0);
    EXPECT_FALSE(contains(theDaemon->err(), "Unexpected error while accepting endpoint")) << theDaemon->err();
}

// With no descriptor left, the connections that come are refused (closed) as they come,
// and the log says so at most once a second, with the number refused since the line
// before, instead of a line or two for each.
TEST_F(oxServerLoopTest, ShortageOfDescriptorsRefusesWithAtMostOneLineASecond) {
    // The slots are not what runs out here.
    oxtest::writeFile(
        itsData + "/preferences.cfg",
        "<MaxCurrentConnections value=\"1000\" />\n<MaxConnectionsPerAddressBeforeLogin value=\"1000\" />\n");
    // A file whose lines name their level. The sanitizer of the test build checks types with
    // descriptors of its own and, finding none, reports what is no fault: it goes on here.
    itsLogFile = itsDir.file("daemon.log");
    const char* theSanitizer = std::getenv("UBSAN_OPTIONS");
    itsEnvironment["UBSAN_OPTIONS"] = std::string(theSanitizer ? theSanitizer : "") + ":halt_on_error=0";
    auto theDaemon = startListening();
    ASSERT_NE(itsPort, 0) << logOf(*theDaemon);
    // A few descriptors more than the daemon holds now: a few connections get a thread.
    const std::string theDescriptors = "/proc/" + std::to_string(theDaemon->pid()) + "/fd";
    const auto theLimit = static_cast<rlim_t>(
        std::distance(std::filesystem::directory_iterator(theDescriptors), std::filesystem::directory_iterator()) + 8);
    const rlimit theLimits{theLimit, theLimit};
    ASSERT_EQ(::prlimit(theDaemon->pid(), RLIMIT_NOFILE, &theLimits, nullptr), 0);
    const size_t theLogStart = logOf(*theDaemon).size();
    const auto theStart = std::chrono::steady_clock::now();

    constexpr size_t kConnections = 200;
    oxtest::WaitingClients theClients(itsPort, kConnections);
    const size_t theRefusedAtLeast = kConnections - theLimit;
    EXPECT_TRUE(oxtest::waitUntil([&] { return theClients.closed() >= theRefusedAtLeast; })) << theClients.closed();
    // The refusals counted in the shortage lines: the last line comes within a second.
    const auto theLines = [&] { return oxtest::splitLines(logOf(*theDaemon).substr(theLogStart)); };
    const auto theCounted = [&] {
        static const std::regex kShortage(
            "Out of file descriptors: ([0-9]+) connection\\(s\\) refused since the last such line");
        size_t theSum = 0;
        for (const std::string& theLine : theLines()) {
            std::smatch theMatch;
            if (std::regex_search(theLine, theMatch, kShortage)) theSum += std::stoul(theMatch[1]);
        }
        return theSum;
    };
    EXPECT_TRUE(oxtest::waitUntil([&] { return theCounted() >= theRefusedAtLeast; })) << theCounted();
    const auto theSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - theStart);
    EXPECT_LE(theCounted(), kConnections);
    // Errors and notices alike: at most one a second.
    size_t theSevere = 0;
    for (const std::string& theLine : theLines()) {
        theSevere += contains(theLine, " error ") || contains(theLine, " notice ") ? 1 : 0;
    }
    EXPECT_LE(theSevere, static_cast<size_t>(theSeconds.count()) + 1) << logOf(*theDaemon).substr(theLogStart);

    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theDaemon->wait().exitCode, 0);
}

// A flood of connections whose secure handshake fails leaves at most one line a second of
// each kind, with the count since the last line, the address seen most and the cause of
// the last failure, never a line for each: after a few failures the address is under
// penalty and its connections are refused as they are accepted, and counted as such.
TEST_F(oxServerLoopTest, AFloodOfFailedHandshakesLeavesAtMostOneLineASecond) {
    oxtest::writeFile(
        itsData + "/preferences.cfg",
        "<MaxCurrentConnections value=\"1000\" />\n<MaxConnectionsPerAddressBeforeLogin value=\"1000\" />\n");
    itsLogFile = itsDir.file("daemon.log");
    auto theDaemon = startListening();
    ASSERT_NE(itsPort, 0) << logOf(*theDaemon);
    const size_t theLogStart = logOf(*theDaemon).size();
    const auto theLog = [&] { return logOf(*theDaemon).substr(theLogStart); };
    const std::string kFailed = "Secure handshakes failed";
    const std::string kRefused = "Connections refused, the address is under penalty";
    const std::string kPenalties = "Penalties for connections that ended without a login";
    const auto theCounted = [&] {
        return oxtest::countingLines(theLog(), kFailed).counted + oxtest::countingLines(theLog(), kRefused).counted;
    };
    const auto theStart = std::chrono::steady_clock::now();

    // Each closed in order once its bytes are out: they wait for the daemon, whose handshake
    // fails on them (a reset could reach it first, and leave nothing to shake hands with).
    const size_t theFlood =
        oxtest::floodConnections(itsPort, "127.0.0.1", "GARBAGE!!!", std::chrono::milliseconds(1000), 200, false);
    EXPECT_TRUE(oxtest::waitUntil([&] { return theCounted() >= theFlood / 2; }, std::chrono::seconds(120))) << theLog();
    // The lines come on the daemon's time: until they count the penalty and the refusals
    // that followed it (checked below), and what they say is judged against the seconds
    // passed until then.
    oxtest::waitUntil([&] {
        const std::string theNow = theLog();
        return oxtest::countingLines(theNow, kPenalties).counted >= 1 &&
               oxtest::countingLines(theNow, kRefused).counted > 10 * oxtest::countingLines(theNow, kFailed).counted;
    });
    const auto theSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - theStart).count();
    const std::string theFinal = theLog();
    const oxtest::CountingLines theFailed = oxtest::countingLines(theFinal, kFailed);
    const oxtest::CountingLines theRefused = oxtest::countingLines(theFinal, kRefused);
    const oxtest::CountingLines thePenalties = oxtest::countingLines(theFinal, kPenalties);
    std::cerr << theFlood << " connections: " << theFailed.lines << " line(s) counting " << theFailed.counted
              << " failed, " << theRefused.lines << " counting " << theRefused.counted << " refused; " << theSeconds
              << " s\n";
    EXPECT_GT(theFlood, 100u);
    EXPECT_LE(theFailed.counted + theRefused.counted, theFlood);
    // Those that took a thread are few: the rest were turned away.
    EXPECT_GE(thePenalties.counted, 1u);
    EXPECT_GT(theRefused.counted, 10 * theFailed.counted) << theFinal;
    for (const oxtest::CountingLines& theKind : {theFailed, theRefused, thePenalties}) {
        EXPECT_LE(theKind.lines, static_cast<size_t>(theSeconds) + 1);
    }
    EXPECT_TRUE(contains(theFinal, "since the last such line, most from [127.0.0.1] (")) << theFinal;
    EXPECT_TRUE(contains(theFinal, "; the last: [127.0.0.1:")) << theFinal;
    size_t theSevere = 0;
    for (const std::string& theLine : oxtest::splitLines(theFinal)) {
        theSevere += contains(theLine, " error ") || contains(theLine, " notice ") || contains(theLine, " warning ");
    }
    EXPECT_LE(theSevere, theFailed.lines + theRefused.lines + thePenalties.lines + 2) << theFinal;

    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theDaemon->wait().exitCode, 0);
}

// A connection whose thread cannot be started is closed; the server keeps serving, and
// the thread that never ran holds no slot.
TEST_F(oxServerLoopTest, ConnectionWhoseThreadCannotStartIsClosedAndTheLoopGoesOn) {
    auto theDaemon = startListening("serve-failing-start");
    ASSERT_NE(itsPort, 0) << theDaemon->err();
    oxtest::PeerProcess theFirst = client({"connect"});
    EXPECT_EQ(theFirst.readLine().rfind("ERROR", 0), 0u);
    ASSERT_TRUE(waitForLog(*theDaemon, "Unable to handle the connection: ")) << theDaemon->err();

    oxtest::PeerProcess theSecond = client({"connect"});
    EXPECT_EQ(theSecond.readLine().rfind("CONNECT 769", 0), 0u);
    EXPECT_EQ(oxtest::occurrences(theDaemon->err(), "Currently 0 connection(s) open."), 2u) << theDaemon->err();

    theDaemon->signal(SIGTERM);
    const oxtest::DaemonEnd theEnd = theDaemon->wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_EQ(theEnd.exitCode, 0);
}
