// The connecting side against the independent Python peer playing a central server over
// the secure channel: the Connect exchange with its version check, refusals, requests on
// the made connection, and multi-address connects.

#include <gtest/gtest.h>

#include <atomic>

#include "net/oxIPEndpoint.h"
#include "netobjects/oxServerInfo.h"
#include "oxNetTestObjects.h"
#include "oxPeerProcess.h"
#include "oxTestThread.h"
#include "oxTimeScale.h"
#include "threads/oxSingleEvent.h"

using namespace oxnettest;

namespace {

// The loopback address here is given in text form.
const oxIPv6 kLoopback("127.0.0.1");

// Builds the peer's arguments with "server" first and returns the process object by value; callers
// read its port before connecting.
oxtest::PeerProcess startServer(const std::vector<std::string>& inOptions) {
    std::vector<std::string> theArguments{"server"};
    theArguments.insert(theArguments.end(), inOptions.begin(), inOptions.end());
    return oxtest::PeerProcess("netobject_peer.py", theArguments);
}

// Connects as the server named "central", the name the error texts quote, and returns the
// exception's message. A connect that succeeds drops the handler and returns an empty message
// whose value is 0.
oxErrorMessage connectFailure(uint16_t inPort, uint16_t inOwnVersion, oxEvent* inCancel = nullptr) {
    oxServerInfo theInfo;
    try {
        oxNetObjectHandler::connectToServer("", kLoopback, inPort, "central", inCancel, inOwnVersion, theInfo, true);
    } catch (const oxException& theException) {
        return theException.errorMessage;
    }
    return oxErrorMessage();
}

// Installs a resolver for one test. On destruction it removes the resolver and sets the connect
// times back to 5000 and 60000, so a test that changes the connect times uses it even when it
// passes nullptr.
class ResolverGuard {
public:
    explicit ResolverGuard(oxIPEndpoint::Resolver inResolver) { oxIPEndpoint::setResolver(std::move(inResolver)); }
    ~ResolverGuard() {
        oxIPEndpoint::setResolver(nullptr);
        oxNetObjectHandler::setConnectTimes(5000, 60000);
    }
};

}  // namespace

// Server and client both run version 769, and the info record carries the values the peer reports
// about itself.
TEST(oxNetConnect, ConnectsToThePythonServerAndRunsRequests) {
    oxtest::PeerProcess thePeer("netobject_peer.py", {"server", "--version", "769"});
    const uint16_t thePort = thePeer.readPort();
    oxServerInfo theInfo;
    auto theHandler =
        oxNetObjectHandler::connectToServer("", kLoopback, thePort, "central", nullptr, 769, theInfo, true);
    ASSERT_TRUE(theHandler);
    EXPECT_TRUE(theHandler->isConnected());
    EXPECT_EQ(theInfo.itsProtocolVersion, 769);
    EXPECT_EQ(theInfo.itsPlatformText, "Python peer");
    EXPECT_EQ(theInfo.itsBuildNumber, 7u);
    EXPECT_EQ(theInfo.itsGUIDText, "{peer}");

    // Request 3 comes back with its text reversed: 3000 'a' then 'z' becomes 'z' then 3000 'a'.
    BlobRequest theRequest(3, std::string(3000, 'a') + "z");
    theHandler->executeRequest(&theRequest);
    EXPECT_EQ(theRequest.itsAnswer, "z" + std::string(3000, 'a'));
    // An unknown request code throws, and the request keeps oxErr_unsupportedRequest as its error
    // code.
    BlobRequest theUnknown(0x8042, "?");
    EXPECT_THROW(theHandler->executeRequest(&theUnknown), oxException);
    EXPECT_EQ(theUnknown.getErrorCode(), oxErr_unsupportedRequest);

    // After disconnect the peer prints DONE.
    oxNetObjectHandler::disconnect(theHandler.get());
    EXPECT_FALSE(theHandler->isConnected());
    EXPECT_EQ(thePeer.readLine(), "DONE");
}

TEST(oxNetConnect, VersionCheckRefusesOtherVersionsUnlessTheOwnIsZero) {
    struct Case {
        uint16_t serverVersion;
        uint16_t ownVersion;
        uint16_t code;
        std::string text;
    };
    // Server 4160 against own 769 gives the text that the server is newer. Server 769 against own
    // 4160 gives the text naming the server as older. Own version 0 accepts 4160 and connects, so
    // connectFailure returns value 0 and no text.
    const Case theCases[] = {
        {4160, 769, oxErr_versionMismatch,
         "The server is a newer version. Please download a new program from Kestrane."},
        {769, 4160, oxErr_versionMismatch,
         "The client is a newer version than the server \"central\". Please download a new program from Kestrane."},
        {4160, 0, 0, ""},
    };
    for (const Case& theCase : theCases) {
        oxtest::PeerProcess thePeer = startServer({"--version", std::to_string(theCase.serverVersion)});
        const oxErrorMessage theError = connectFailure(thePeer.readPort(), theCase.ownVersion);
        EXPECT_EQ(theError.getErrorValue(), theCase.code);
        // getText is compared only for a message that is not empty.
        EXPECT_EQ(theError.isEmpty() ? std::string() : theError.getText(), theCase.text);
    }
}

// A peer with --short-info sends a shortened server record. The connect still succeeds, with
// updatable true, an empty version text and build 0.
TEST(oxNetConnect, ShortServerRecordIsAccepted) {
    oxtest::PeerProcess thePeer = startServer({"--short-info", "--version", "769"});
    const uint16_t thePort = thePeer.readPort();
    oxServerInfo theInfo;
    auto theHandler =
        oxNetObjectHandler::connectToServer("", kLoopback, thePort, "central", nullptr, 769, theInfo, false);
    EXPECT_TRUE(theInfo.itsUpdatable);
    EXPECT_EQ(theInfo.itsVersionText, "");
    EXPECT_EQ(theInfo.itsBuildNumber, 0u);
}

TEST(oxNetConnect, RefusalAndConnectFailuresHaveTheirCodes) {
    // The peer refuses the Connect, which surfaces as oxErr_tooManyConnections with its text.
    oxtest::PeerProcess thePeer = startServer({"--refuse"});
    oxErrorMessage theError = connectFailure(thePeer.readPort(), 0);
    EXPECT_EQ(theError.getErrorValue(), oxErr_tooManyConnections);
    EXPECT_EQ(theError.getText(), "Unable to connect to the server \"central\". Too many open connections.");

    // Nothing listens on the port any more.
    oxTCPEndpoint theProbe(nullptr, 1000);
    // Binding port 0 and then closing gives a port on which nothing listens, so connecting there
    // fails with oxErr_netConnect.
    ASSERT_EQ(theProbe.startListen(0, kLoopback), oxErr_noError);
    const uint16_t theClosedPort = theProbe.getListenPort();
    theProbe.close();
    theError = connectFailure(theClosedPort, 0);
    EXPECT_EQ(theError.getErrorValue(), oxErr_netConnect);
    EXPECT_EQ(theError.getText(), "Unable to connect to the server \"central\".");
}

TEST(oxNetConnect, AServerThatNeverAnswersTheConnectRequestIsGivenUp) {
    oxtest::PeerProcess thePeer = startServer({"--ignore-connect"});
    const uint16_t thePort = thePeer.readPort();
    ResolverGuard theGuard(nullptr);  // puts the connect times back
    // The third connect time bounds the wait for the Connect answer, as the deadline test below
    // sets it to 60 s. Here it is 300 ms, so the connect gives up with oxErr_netConnect and
    // withdraws the request, which the peer reports.
    oxNetObjectHandler::setConnectTimes(5000, 60000, 300);
    // Should the wait never end, the watchdog cancels it: 257 instead of 515.
    oxSingleEvent theCancel;
    oxTestThread theWatchdog([&] {
        if (oxThread::waitForEvent(kPatienceMs, oxThread::getCurrentThread()->getStopEvent())) theCancel.set();
    });
    theWatchdog.start();
    const oxErrorMessage theError = connectFailure(thePort, 0, &theCancel);
    EXPECT_EQ(theError.getErrorValue(), oxErr_netConnect);
    EXPECT_EQ(theError.getText(), "Unable to connect to the server \"central\".");
    EXPECT_EQ(thePeer.readLine(), "IGNORED 1");
    EXPECT_EQ(thePeer.readLine(), "CANCELLED 1");  // the request was withdrawn
}

TEST(oxNetConnect, AnyServerTriesEveryAddressAndTakesTheOneThatAnswers) {
    oxtest::PeerProcess thePeer = startServer({"--version", "4160"});
    const uint16_t thePort = thePeer.readPort();
    ResolverGuard theGuard([](const std::string& inHost) -> std::vector<oxIPv6> {
        if (inHost == "pair.test") return {oxIPv6("127.0.0.3"), oxIPv6("127.0.0.1"), oxIPv6("127.0.0.1")};
        throw oxException(oxErr_hostNotFound, "not found");
    });
    oxNetObjectHandler::setConnectTimes(200, 30000);  // ends as soon as one answers
    oxServerInfo theInfo;
    auto theHandler =
        oxNetObjectHandler::connectToAnyServer("pair.test", oxIPv6(), thePort, "central", nullptr, 0, theInfo, true);
    ASSERT_TRUE(theHandler);
    EXPECT_EQ(theInfo.itsProtocolVersion, 4160);
    EXPECT_EQ(theHandler->getPeer(), "127.0.0.1:" + std::to_string(thePort));

    try {
        // A name the resolver does not know: its oxErr_hostNotFound reaches the caller with the
        // text about locating the server.
        oxNetObjectHandler::connectToAnyServer("nowhere.test", oxIPv6(), thePort, "central", nullptr, 0, theInfo, true);
        ADD_FAILURE() << "no exception";
    } catch (const oxException& theException) {
        EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_hostNotFound);
        EXPECT_EQ(theException.errorMessage.getText(), "Unable to locate the server \"central\".");
    }
}

TEST(oxNetConnect, AnyServerGivesUpWith515WhenNoAddressAnswers) {
    oxTCPEndpoint theProbe(nullptr, 1000);
    ASSERT_EQ(theProbe.startListen(0, kLoopback), oxErr_noError);
    const uint16_t theClosedPort = theProbe.getListenPort();
    theProbe.close();
    // All three addresses have nothing on the closed port. With connect times 100 and 600 every
    // attempt fails, and the call ends with oxErr_netConnect, the 515 of the test's name.
    ResolverGuard theGuard([](const std::string&) -> std::vector<oxIPv6> {
        return {oxIPv6("127.0.0.2"), oxIPv6("127.0.0.3"), oxIPv6("127.0.0.4")};
    });
    oxNetObjectHandler::setConnectTimes(100, 600);
    oxServerInfo theInfo;
    try {
        oxNetObjectHandler::connectToAnyServer("three.test", oxIPv6(), theClosedPort, "central", nullptr, 0, theInfo,
                                               true);
        ADD_FAILURE() << "no exception";
    } catch (const oxException& theException) {
        EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_netConnect);
    }
}

TEST(oxNetConnect, AConnectEndsWithTheCallersDeadlineWhereTheServerSaysNothing) {
    // A listener that never accepts: the TCP connect completes in its backlog, and the
    // secure channel's handshake waits for a word that never comes (its own bound: 15 s).
    // And a server that handshakes but never answers the Connect (its own bound here: 60 s).
    // Within a deadline of 300 ms each ends with it, 258. A watchdog cancels a connect that
    // waits for its own bound instead, long before that bound ends: 257 or 515 then.
    oxTCPEndpoint theSilent(nullptr, 1000);
    ASSERT_EQ(theSilent.startListen(0, kLoopback), oxErr_noError);
    oxtest::PeerProcess thePeer = startServer({"--ignore-connect"});
    const uint16_t thePeerPort = thePeer.readPort();
    ResolverGuard theGuard(nullptr);  // puts the connect times back
    oxNetObjectHandler::setConnectTimes(5000, 60000, 60000);
    const struct {
        const char* what;
        uint16_t port;
    } kRows[] = {{"no handshake", theSilent.getListenPort()}, {"no Connect answer", thePeerPort}};
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.what);
        oxSingleEvent theCancel;
        oxTestThread theWatchdog([&] {
            if (oxThread::waitForEvent(oxtest::TimeScale::scaledMs(1000), oxThread::getCurrentThread()->getStopEvent()))
                theCancel.set();
        });
        theWatchdog.start();
        oxServerInfo theInfo;
        try {
            oxNetObjectHandler::connectToServer("", kLoopback, theRow.port, "central", &theCancel, 0, theInfo, true,
                                                oxDeadline(300));
            ADD_FAILURE() << "no exception";
        } catch (const oxException& theException) {
            EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_timeout);
            EXPECT_EQ(theException.errorMessage.getText(), "The server \"central\" did not answer in time.");
        }
    }
    // Only the second row reached the peer, which reports one ignored Connect and its withdrawal.
    EXPECT_EQ(thePeer.readLine(), "IGNORED 1");
    EXPECT_EQ(thePeer.readLine(), "CANCELLED 1");  // the Connect was withdrawn
    // A deadline that has passed already tries nothing.
    oxServerInfo theInfo;
    EXPECT_THROW(oxNetObjectHandler::connectToAnyServer("127.0.0.1", oxIPv6(), thePeerPort, "central", nullptr, 0,
                                                        theInfo, true, oxDeadline(0)),
                 oxException);
}

TEST(oxNetConnect, AnyServerLooksItsNameUpWithinTheDeadlineAndTheCancel) {
    // A name service that does not answer (until its thread is stopped): the look-up ends
    // with the caller's deadline (258), or with the cancel (257), never with the resolver.
    std::atomic<bool> theResolverAnswered{false};
    // The resolver sleeps kPatienceMs and sets theResolverAnswered only if the sleep runs to its
    // end. The flag is still false after the cancel, which shows the look-up was left without
    // waiting for the resolver.
    ResolverGuard theGuard([&](const std::string&) -> std::vector<oxIPv6> {
        if (oxThread::sleep(kPatienceMs)) theResolverAnswered = true;
        return {kLoopback};
    });
    const auto failureOf = [](oxEvent* inCancel, const oxDeadline& inDeadline) {
        oxServerInfo theInfo;
        try {
            oxNetObjectHandler::connectToAnyServer("silent.test", oxIPv6(), 1231, "central", inCancel, 0, theInfo, true,
                                                   inDeadline);
        } catch (const oxException& theException) {
            return theException.errorMessage;
        }
        return oxErrorMessage();
    };
    // A 300 ms deadline without a cancel event ends the look-up with oxErr_timeout.
    const oxErrorMessage theTimeout = failureOf(nullptr, oxDeadline(300));
    EXPECT_EQ(theTimeout.getErrorValue(), oxErr_timeout);
    EXPECT_EQ(theTimeout.getText(), "The server \"central\" did not answer in time.");

    oxSingleEvent theCancel;
    // The canceller sets the event while the test thread waits in the look-up. No deadline is
    // given, so only the cancel can end it, with oxErr_stopped.
    oxSetWhenWaiting theCanceller(theCancel, oxThread::getWaitingThread());
    theCanceller.start();
    EXPECT_EQ(failureOf(&theCancel, oxDeadline()).getErrorValue(), oxErr_stopped);
    EXPECT_FALSE(theResolverAnswered.load());

    // A link-local address with its zone is reached by its text, within the deadline too.
    oxServerInfo theInfo;
    try {
        // The sleeping resolver is still installed; with oxDeadline(0) the call ends with
        // oxErr_timeout.
        oxNetObjectHandler::connectToAnyServer("fe80::1%lo", oxIPv6(), 1231, "central", nullptr, 0, theInfo, true,
                                               oxDeadline(0));
        ADD_FAILURE() << "no exception";
    } catch (const oxException& theException) {
        EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_timeout);
    }
}
