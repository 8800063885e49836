// The web daemon's server object in process: its options, its usage text and the settings
// it reads from the preference file. The process itself (listening, the connection limit,
// the local socket, stopping) is tested by the end-to-end suite in tests/oxwsd/e2e.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messages/oxResourceError.h"
#include "net/oxServedConnection.h"
#include "net/oxTCPEndpoint.h"
#include "netobjects/oxNetObjectHandler.h"
#include "oxDescriptorShortage.h"
#include "oxHTTPTestSupport.h"
#include "oxLogCapture.h"
#include "oxLoopbackPair.h"
#include "oxTestSupport.h"
#include "protocols/oxHTTPMessage.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxProperties.h"
#include "util/oxStream.h"
#include "util/oxSystemRoot.h"
#include "xmlServer.h"

namespace {

oxProcess::OptionList options(const std::vector<std::string>& inWords) {
    oxProcess::OptionList theList;
    for (const std::string& theWord : inWords) theList.push_back({theWord, false});
    return theList;
}

class xmlServerTest : public ::testing::Test {
protected:
    xmlServer itsServer{xmlServer::makeNames(), xmlServer::kDefaultPort, xmlServer::kMaxConnections};
};

TEST_F(xmlServerTest, OwnOptionsComeFirstThenTheFrame) {
    auto theList = options({"-HTTP", "-web", "/srv/www", "-All", "-p", "8112", "-4"});
    ASSERT_TRUE(itsServer.handleOptions(theList));
    for (const auto& theOption : theList) EXPECT_TRUE(theOption.used) << theOption.word;
    EXPECT_TRUE(itsServer.isHTTPMode());
    EXPECT_EQ(itsServer.getWebDirectory(), "/srv/www");
    EXPECT_TRUE(itsServer.isAllAdapters());
    EXPECT_EQ(itsServer.getPort(), 8112);
    EXPECT_EQ(itsServer.getAddressFamily(), 2);
}

TEST_F(xmlServerTest, PortZeroSelectsTheLocalSocket) {
    for (const std::vector<std::string>& theWords :
         {std::vector<std::string>{"-p", "0"}, std::vector<std::string>{"-p0"},
          std::vector<std::string>{"-P", "0", "-6"}}) {
        xmlServer theServer(xmlServer::makeNames(), xmlServer::kDefaultPort, xmlServer::kMaxConnections);
        auto theList = options(theWords);
        ASSERT_TRUE(theServer.handleOptions(theList)) << theWords[0];
        EXPECT_EQ(theServer.getPort(), 0) << theWords[0];
        for (const auto& theOption : theList) EXPECT_TRUE(theOption.used) << theOption.word;
    }
    EXPECT_EQ(itsServer.getPort(), xmlServer::kDefaultPort);
    oxSystemRoot::setPrefix("/tmp/root");
    EXPECT_EQ(xmlServer::getLocalSocketPath(), "/tmp/root/tmp/.oxxmlint");
    oxSystemRoot::setPrefix("");
    EXPECT_EQ(xmlServer::getLocalSocketPath(), "/tmp/.oxxmlint");
}

TEST_F(xmlServerTest, RefusedOptionsEndTheStart) {
    oxtest::LogCapture theLog;
    auto theList = options({"-web", "-all"});
    EXPECT_FALSE(itsServer.handleOptions(theList));
    EXPECT_TRUE(theLog.has(0, "Option \"web\" requires an argument."));
    auto theWithout = options({"-web"});
    EXPECT_FALSE(itsServer.handleOptions(theWithout));
    // The frame still refuses a port that is no number.
    auto thePort = options({"-p", "http"});
    EXPECT_FALSE(itsServer.handleOptions(thePort));
}

TEST_F(xmlServerTest, UsageFollowsTheVersionBanner) {
    testing::internal::CaptureStdout();
    itsServer.printUsage();
    const std::string theOutput = testing::internal::GetCapturedStdout();
    const std::string& theName = oxStream::getApplicationName();
    const std::string theUsage = "usage: " + theName +
                                 " [-ll <level>][-p <port>][-4|-6][-http][-all][-u<user>][-g<group>][-v][-h]\n\n"
                                 "where:  ll<level> Sets log level. Possible levels from 0 - 5 (default 3).\n"
                                 "                  Log level 0 logs only errors, level 5 logs everything.\n"
                                 "        p<port>   Set port number to listen to.\n"
                                 "        4         IPv4 only.\n"
                                 "        6         IPv6 only.\n"
                                 "        u<user>   Specifies the user name or user id that the program should\n"
                                 "                  run as.\n"
                                 "        g<group>  Specifies the group name or group id that the program should\n"
                                 "                  run as.\n"
                                 "        http      Run as HTTP/1.1 server.\n"
                                 "        all       Listen on all adapters, not just on localhost.\n"
                                 "        v         Prints out version information.\n"
                                 "        h         Prints this help screen.\n\n"
                                 "example: " +
                                 theName + " -p 9876 -http\n\n";
    EXPECT_EQ(theOutput, itsServer.getUsageBanner() + theUsage);
}

TEST_F(xmlServerTest, PreferenceKeysAreReadWithTheirDefaultsAndRanges) {
    struct Case {
        std::map<std::string, std::string> keys;
        bool readable;
        std::string basePath;
        uint32_t header;
        uint32_t content;
        uint32_t stop;
    };
    const std::vector<Case> theCases = {
        {{}, true, "", 16, 30720, 60},
        {{{"MaxHeaderSize", "0"}, {"MaxContentSize", "600000"}, {"BasePath", "/oxws/"}, {"StopTimeout", "0"}},
         true,
         "/oxws",
         1,
         512000,
         0},
        {{{"maxheadersize", "500"}, {"MaxContentSize", "0"}, {"basepath", "/oxws//"}, {"stoptimeout", "9999"}},
         true,
         "/oxws/",
         100,
         1,
         3600},
        {{{"MaxHeaderSize", "40"}, {"BasePath", "/oxws"}, {"StopTimeout", "5"}}, false, "", 16, 30720, 60},
    };
    for (const Case& theCase : theCases) {
        itsServer.readSettings(oxProperties(theCase.keys), theCase.readable, "/");
        EXPECT_EQ(itsServer.getBasePath(), theCase.basePath);
        EXPECT_EQ(itsServer.getMaxHeaderSizeKB(), theCase.header);
        EXPECT_EQ(itsServer.getMaxContentSizeKB(), theCase.content);
        EXPECT_EQ(itsServer.getStopTimeout(), theCase.stop);
        EXPECT_EQ(itsServer.getPrincipalName(), "/");
        const auto theSettings = itsServer.getHandlerSettings();
        EXPECT_EQ(theSettings->basePath, theCase.basePath);
        EXPECT_EQ(theSettings->maxHeaderSizeKB, theCase.header);
        EXPECT_EQ(theSettings->maxContentSizeKB, theCase.content);
    }
    itsServer.readSettings(oxProperties(std::map<std::string, std::string>{{"PrincipalName", "HTTP/ws@EXAMPLE"}}), true,
                           "/");
    EXPECT_EQ(itsServer.getPrincipalName(), "HTTP/ws@EXAMPLE");
}

// The slots, the strangers' shares of the request budget and the failed-login pauses count
// IPv6 clients by the one prefix length that the preference file names (the default: /64).
TEST_F(xmlServerTest, OnePrefixLengthCountsIPv6ClientsEverywhere) {
    class Limits : public xmlServer {
    public:
        Limits() : xmlServer(xmlServer::makeNames(), xmlServer::kDefaultPort, xmlServer::kMaxConnections) {}
        using xmlServer::fixCountingPrefix;
        using xmlServer::getSlotLimits;
    };
    const oxIPv6 theHost("2001:db8:1:2::7");
    const oxIPv6 theNeighbour("2001:db8:1:2::8");
    for (const auto& [thePrefix, theOneNetwork] :
         std::vector<std::pair<std::string, bool>>{{"", true}, {"128", false}}) {
        SCOPED_TRACE("IPv6PrefixLength " + thePrefix);
        std::map<std::string, std::string> theKeys;
        if (!thePrefix.empty()) theKeys["IPv6PrefixLength"] = thePrefix;
        Limits theServer;
        // The frame fixes it at its start, before the daemon's own keys are read.
        theServer.fixCountingPrefix(oxProperties(theKeys));
        theServer.readSettings(oxProperties(theKeys), true, "/");
        EXPECT_EQ(theServer.getSlotLimits().ipv6PrefixLength, theOneNetwork ? 64u : 128u);
        xmlRequestBudget& theBudget = *theServer.getHandlerSettings()->requestBudget;
        xmlRequestBudget::Charge theCharge = theBudget.open(theHost);
        ASSERT_EQ(theCharge.raiseTo(1000), xmlRequestBudget::Outcome::taken);
        EXPECT_EQ(theBudget.getHeldBy(theNeighbour), theOneNetwork ? 1000u : 0u);
        // A pause of the host's failed logins pauses its neighbour only where they count as one.
        xmlLoginPenalty& thePenalty = xmlSessionManager::instance().getLoginPenalty();
        for (uint32_t i = 0; i < xmlLoginPenalty::kFailures; ++i) {
            xmlLoginPenalty::Attempt theAttempt;
            ASSERT_EQ(thePenalty.beginLogin(theHost, theAttempt, {}), 0);
            theAttempt.fail();
        }
        EXPECT_EQ(thePenalty.pauseOf(theNeighbour) > 0, theOneNetwork);
    }
}

TEST_F(xmlServerTest, AuthorizationMethodsChooseTheChallenge) {
    oxtest::LogCapture theLog;
    itsServer.readSettings(
        oxProperties(std::map<std::string, std::string>{{"AuthorizationMethods", "basic, NTLM ,Kerberos"}}), true, "/");
    EXPECT_TRUE(itsServer.isBasicEnabled());
    EXPECT_EQ(itsServer.getAuthenticateHeader(), "Basic realm=\"Tavelin\"");
    EXPECT_TRUE(itsServer.getHandlerSettings()->basicEnabled);
    EXPECT_EQ(itsServer.getHandlerSettings()->authenticateHeader, "Basic realm=\"Tavelin\"");
    EXPECT_TRUE(theLog.linesAt(0).empty());

    itsServer.readSettings(oxProperties(std::map<std::string, std::string>{{"AuthorizationMethods", "Digest"}}), true,
                           "/");
    EXPECT_FALSE(itsServer.isBasicEnabled());
    EXPECT_EQ(itsServer.getAuthenticateHeader(), "");
    EXPECT_TRUE(theLog.has(0, "Unknown Authorization method \"Digest\" defined in preference file."));

    itsServer.readSettings(oxProperties(std::map<std::string, std::string>{{"AuthorizationMethods", "Digest"}}), false,
                           "/");
    EXPECT_TRUE(itsServer.isBasicEnabled());
}

TEST_F(xmlServerTest, TrustedProxiesAndAllowedOriginsReplaceTheirDefaults) {
    oxtest::LogCapture theLog;
    oxHTTPMessage theFormPost;
    theFormPost.method = httpPost;
    theFormPost.headers.set("Origin", "https://app.example");
    const std::string kOwn = "http://ws.example:8111";
    itsServer.readSettings(oxProperties(std::map<std::string, std::string>{}), true, "/");
    EXPECT_TRUE(itsServer.getHandlerSettings()->trustedProxies.isTrusted(oxIPv6(127, 0, 0, 1)));
    EXPECT_TRUE(itsServer.getHandlerSettings()->allowedOrigins.isForeignSimpleRequest(theFormPost, kOwn));
    itsServer.readSettings(
        oxProperties(std::map<std::string, std::string>{{"TrustedProxies", "192.0.2.10, proxy.example"},
                                                        {"AllowedOrigins", "https://app.example, app.example"}}),
        true, "/");
    const auto theSettings = itsServer.getHandlerSettings();
    EXPECT_TRUE(theSettings->trustedProxies.isTrusted(oxIPv6(192, 0, 2, 10)));
    EXPECT_FALSE(theSettings->trustedProxies.isTrusted(oxIPv6(127, 0, 0, 1)));
    EXPECT_TRUE(theLog.has(0, "Unknown trusted proxy \"proxy.example\" defined in preference file."));
    EXPECT_FALSE(theSettings->allowedOrigins.isForeignSimpleRequest(theFormPost, kOwn));
    EXPECT_TRUE(theLog.has(0, "Unknown allowed origin \"app.example\" defined in preference file."));
    EXPECT_TRUE(theLog.has(5, "Allowed origins: \"https://app.example, app.example\""));
}

// A preference file that cannot be read at start trusts no proxy and allows no foreign
// origin, whatever its lists say, and says so at level 0.
TEST_F(xmlServerTest, ListsThatCannotBeReadAllowNoOne) {
    oxtest::LogCapture theLog;
    oxHTTPMessage theFormPost;
    theFormPost.method = httpPost;
    theFormPost.headers.set("Origin", "https://app.example");
    itsServer.readSettings(
        oxProperties(std::map<std::string, std::string>{{"TrustedProxies", "*"}, {"AllowedOrigins", "*"}}), false, "/");
    const auto theSettings = itsServer.getHandlerSettings();
    for (const oxIPv6& thePeer : {oxIPv6(127, 0, 0, 1), oxIPv6(192, 0, 2, 10), oxIPv6()}) {
        EXPECT_FALSE(theSettings->trustedProxies.isTrusted(thePeer)) << thePeer.toString(true);
    }
    EXPECT_TRUE(theSettings->allowedOrigins.isForeignSimpleRequest(theFormPost, "http://ws.example:8111"));
    for (const char* theKey : {"TrustedProxies", "AllowedOrigins"}) {
        EXPECT_TRUE(theLog.has(0, std::string("The preference file cannot be read and \"") + theKey +
                                      "\" was never read from it: the list allows no one until it can."))
            << theKey;
    }
}

// The server as its accept loop uses it.
class LoopServer : public xmlServer {
public:
    LoopServer() : xmlServer(makeNames(), kDefaultPort, kMaxConnections) {}
    using xmlServer::makeConnectionThread;
    using xmlServer::refuseForResources;
};

// A connection whose thread gets no descriptor stays with the accept loop, which refuses
// it in the connection's protocol: 503 with the reason over HTTP; in the length-prefixed
// mode, whose clients read no HTTP, it is closed without a byte.
TEST(xmlServerShortage, ConnectionWithoutAThreadIsRefusedInItsProtocol) {
    const struct {
        bool http;
        std::string answer;
    } kCases[] = {
        {true, "HTTP/1.1 503 The daemon is out of resources: no file descriptor is left. Try again later.\r\n"},
        {false, ""},
    };
    LoopServer theServer;
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.http ? "HTTP" : "length-prefixed");
        theServer.setHTTPMode(theCase.http);
        // Once with descriptors to spare: a thread that is never started (and the sanitizer
        // sees the types of what follows, see DescriptorShortage).
        oxtest::LoopbackPair theServed;
        oxAdmission::Newcomer theServedNewcomer;
        theServedNewcomer.endpoint = std::move(theServed.server);
        EXPECT_NE(theServer.makeConnectionThread(theServedNewcomer), nullptr);
        oxtest::LoopbackPair thePair;
        oxhttptest::Client theClient(thePair.client.getSocket());
        oxAdmission::Newcomer theNewcomer;
        theNewcomer.endpoint = std::move(thePair.server);
        std::pair<int, std::string> theError;
        {
            oxtest::DescriptorShortage theShortage;
            theError = oxtest::thrown([&] { theServer.makeConnectionThread(theNewcomer); });
        }
        EXPECT_EQ(theError.first, oxErr_resFull) << theError.second;
        ASSERT_NE(theNewcomer.endpoint, nullptr) << "the endpoint went with the thread that could not be made";
        theServer.refuseForResources(std::move(theNewcomer.endpoint), oxResourceError::descriptors());
        const std::string theAnswer = theClient.readToClose();
        EXPECT_EQ(theAnswer.substr(0, theCase.answer.size()), theCase.answer);
        if (!theCase.http) {
            EXPECT_EQ(theAnswer.find("HTTP/"), std::string::npos) << theAnswer;
        }
    }
}

// A newcomer that waits for a slot, as the accept loop looks at it: its client behind the
// trusted proxy counts under its own address, not the proxy's share-free one, and its request
// is a known client's only while its user's connections hold fewer slots than its share (an
// eighth of the limit); beyond it, the newcomer stands as a stranger's.
class NewcomerServer : public xmlServer {
public:
    NewcomerServer() : xmlServer(makeNames(), kDefaultPort, kMaxConnections) {
        readSettings(oxProperties(), true, "/");
        xmlSessionManager::instance().setConnectHook([](const std::string&, uint16_t, oxNetRequest&, std::string&, bool,
                                                        const oxDeadline&) -> xmlSession::Connection {
            return std::make_shared<oxNetObjectHandler>(nullptr, std::make_unique<oxTCPEndpoint>(nullptr, -1), false,
                                                        oxNetObjectHandler::kDefaultMaxPacket);
        });
    }
    ~NewcomerServer() override {
        xmlSessionManager::instance().removeAllSessions();
        xmlSessionManager::instance().setConnectHook(nullptr);
    }
    using xmlServer::getNewcomerJudge;
    using xmlServer::makeConnectionThread;
    using xmlServer::userSlotShare;

    // A session of the user demo (its central server's connection made by the hook above).
    std::string addDemoSession() {
        xmlConnection theCredentials;
        theCredentials.loginName = "demo";
        theCredentials.setPassword("demo");
        return xmlSessionManager::instance().addSession("", xmlSessionManager::kCentralPort, theCredentials, false);
    }

    // What the judge that the server hands to the frame makes of the newcomer's bytes.
    void lookAtBytes(oxWaitingNewcomers::Newcomer& ioNewcomer) { getNewcomerJudge()->lookAtBytes(ioNewcomer); }

    // The newcomer of a connection whose client sent the bytes, looked at once they came.
    oxWaitingNewcomers::Newcomer looked(oxtest::LoopbackPair& ioPair, const std::string& inBytes) {
        oxhttptest::Client(ioPair.client.getSocket()).send(inBytes);
        EXPECT_TRUE(oxtest::waitUntil([&] { return ioPair.server->hasInputWaiting(); }, std::chrono::seconds(30)));
        const oxIPv6 thePeer = ioPair.server->itsRemoteAddress;
        oxWaitingNewcomers::Newcomer theNewcomer{std::move(ioPair.server), describePeer(thePeer), thePeer, "peer"};
        lookAtBytes(theNewcomer);
        return theNewcomer;
    }
};

TEST(xmlServerNewcomers, ClientBehindAProxyCountsAsItselfAndAUsersPriorityEndsAtItsShare) {
    NewcomerServer theServer;
    const std::string theSession = theServer.addDemoSession();
    const std::string theUser = xmlSessionManager::instance().getSessionUser(theSession);
    const std::string theKnownGet = "GET /api/dnsZones?session=" + theSession + " HTTP/1.1\r\nHost: ws\r\n";

    oxtest::LoopbackPair theProxied;
    oxWaitingNewcomers::Newcomer theNewcomer =
        theServer.looked(theProxied, theKnownGet + "X-Forwarded-For: 198.51.100.7\r\n\r\n");
    EXPECT_EQ(theNewcomer.peer.address, oxIPv6(198, 51, 100, 7));
    EXPECT_FALSE(theNewcomer.peer.exempt);
    EXPECT_TRUE(theNewcomer.peer.known);
    oxtest::LoopbackPair theOwn;
    theNewcomer = theServer.looked(theOwn, "GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\n\r\n");
    EXPECT_EQ(theNewcomer.peer.address, oxtest::kLoopback);
    EXPECT_TRUE(theNewcomer.peer.exempt);
    EXPECT_FALSE(theNewcomer.peer.known);

    EXPECT_EQ(theServer.userSlotShare(), 25u);
    oxtest::LoopbackPair theKnown;
    theNewcomer = theServer.looked(theKnown, theKnownGet + "\r\n");
    ASSERT_TRUE(theNewcomer.peer.known);
    // The user's connections come to hold its share: a stranger's at the next look.
    std::vector<xmlUserShare::Ticket> theHeld;
    for (uint32_t i = 0; i < theServer.userSlotShare(); ++i) {
        theHeld.push_back(theServer.getHandlerSettings()->userSlots->hold(theUser));
    }
    theServer.lookAtBytes(theNewcomer);
    EXPECT_FALSE(theNewcomer.peer.known);
    theHeld.pop_back();
    theServer.lookAtBytes(theNewcomer);
    EXPECT_TRUE(theNewcomer.peer.known);
}

// One user's burst of new connections, looked at together before any of their threads has
// read its request (an accept round takes every connection that waits, then places them):
// only its share goes first, and those that went keep their places in the share from their
// look on, through their threads' start, until their threads hold them.
TEST(xmlServerNewcomers, AUsersBurstOfNewConnectionsGoesFirstOnlyWithinItsShare) {
    NewcomerServer theServer;
    const std::string theSession = theServer.addDemoSession();
    const std::string theKnownGet = "GET /api/dnsZones?session=" + theSession + " HTTP/1.1\r\nHost: ws\r\n\r\n";

    const uint32_t theShare = theServer.userSlotShare();
    std::deque<oxtest::LoopbackPair> thePairs;
    std::vector<oxWaitingNewcomers::Newcomer> theBurst;
    for (uint32_t i = 0; i < theShare; ++i) {
        theBurst.push_back(theServer.looked(thePairs.emplace_back(), theKnownGet));
        EXPECT_TRUE(theBurst.back().peer.known) << i;
    }
    oxWaitingNewcomers::Newcomer theBeyond = theServer.looked(thePairs.emplace_back(), theKnownGet);
    EXPECT_FALSE(theBeyond.peer.known) << "a connection beyond the share went first";

    // The burst placed: its threads made, not run yet; the newcomers are gone.
    std::vector<std::unique_ptr<oxThread>> theThreads;
    for (oxWaitingNewcomers::Newcomer& theNewcomer : theBurst) {
        theThreads.push_back(theServer.makeConnectionThread(theNewcomer));
    }
    theBurst.clear();
    theServer.lookAtBytes(theBeyond);
    EXPECT_FALSE(theBeyond.peer.known) << "the placed connections' places in the share were given back";
    theThreads.pop_back();
    theServer.lookAtBytes(theBeyond);
    EXPECT_TRUE(theBeyond.peer.known);
}

// The thread made for a newcomer takes over what the judge found: a known client's request
// seen waiting counts as a known client's until the thread has read it, however long a busy
// host takes to start that thread; a stranger's connection is merely starting.
TEST(xmlServerNewcomers, TheThreadOfAKnownClientsNewcomerCountsItsRequestAsAKnownClients) {
    NewcomerServer theServer;
    const std::string theSession = theServer.addDemoSession();
    const auto theActivity = [&](const std::string& inRequest) {
        oxtest::LoopbackPair thePair;
        oxWaitingNewcomers::Newcomer theNewcomer = theServer.looked(thePair, inRequest);
        const std::unique_ptr<oxThread> theThread = theServer.makeConnectionThread(theNewcomer);
        return dynamic_cast<const oxServedConnection&>(*theThread).getProgress().activity;
    };
    EXPECT_EQ(theActivity("GET /api/dnsZones?session=" + theSession + " HTTP/1.1\r\nHost: ws\r\n\r\n"),
              oxServedConnection::Activity::knownReceiving);
    EXPECT_EQ(theActivity("GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\n\r\n"), oxServedConnection::Activity::starting);
}

// A newcomer that gets no slot, or that waits at the stop, hears its refusal, and the judge
// notes the bytes of the request that its client announced, which its connection takes as it
// lingers: its head and its body's announced length (of a body in chunks, the head alone).
TEST(xmlServerNewcomers, ItsRefusalNotesTheBytesOfTheRequestForItsLinger) {
    NewcomerServer theServer;
    const std::string theHead = "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Length: 4194304\r\n\r\n";
    const std::string theChunked = "POST /json HTTP/1.1\r\nHost: ws\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string theGet = "GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\n\r\n";
    const struct {
        const char* what;
        std::string bytes;
        bool stopping;
        uint64_t requestBytes;
    } kRows[] = {
        {"an upload, no slot", theHead + "{\"jsonrpc\":", false, theHead.size() + 4194304},
        {"an upload, the stop", theHead, true, theHead.size() + 4194304},
        {"a body in chunks", theChunked + "5\r\n{\"a\":", false, theChunked.size()},
        {"no body", theGet, false, theGet.size()},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.what);
        oxtest::LoopbackPair thePair;
        oxWaitingNewcomers::Newcomer theNewcomer = theServer.looked(thePair, theRow.bytes);
        const std::shared_ptr<xmlNewcomerJudge>& theJudge = theServer.getNewcomerJudge();
        ASSERT_TRUE(theRow.stopping ? theJudge->answerStopping(theNewcomer) : theJudge->answerNoRoom(theNewcomer, 2));
        EXPECT_EQ(theNewcomer.requestBytes, theRow.requestBytes);
        const std::string theAnswer = oxhttptest::Client(thePair.client.getSocket()).readExactly(12);
        EXPECT_EQ(theAnswer, "HTTP/1.1 503");
    }
}

// The judge that the server hands to the frame holds nothing of the server: the frame, which
// outlives the daemon's part of the object, may keep it, and it still judges.
TEST(xmlServerNewcomers, ItsJudgeOutlivesTheServer) {
    auto theServer = std::make_unique<NewcomerServer>();
    const std::shared_ptr<xmlNewcomerJudge> theJudge = theServer->getNewcomerJudge();
    theServer.reset();
    for (const bool theForwarded : {false, true}) {
        SCOPED_TRACE(theForwarded ? "behind the trusted proxy" : "from its own address");
        oxtest::LoopbackPair thePair;
        oxhttptest::Client(thePair.client.getSocket())
            .send(std::string("GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\n") +
                  (theForwarded ? "X-Forwarded-For: 198.51.100.7\r\n" : "") + "\r\n");
        ASSERT_TRUE(oxtest::waitUntil([&] { return thePair.server->hasInputWaiting(); }));
        oxWaitingNewcomers::Newcomer theNewcomer;
        theNewcomer.endpoint = std::move(thePair.server);
        theNewcomer.peer = {oxtest::kLoopback, false, true};
        theJudge->lookAtBytes(theNewcomer);
        EXPECT_EQ(theNewcomer.peer.address, theForwarded ? oxIPv6(198, 51, 100, 7) : oxtest::kLoopback);
        EXPECT_EQ(theNewcomer.peer.exempt, !theForwarded);
        EXPECT_FALSE(theNewcomer.peer.known);
    }
}

TEST(xmlServerCentral, ServerNamesMayCarryAPort) {
    struct Case {
        std::string name;
        bool split;
        std::string host;
        uint16_t port;
    };
    const std::vector<Case> theCases = {
        {"central.example:4000", true, "central.example", 4000},
        {"192.0.2.1:1231", true, "192.0.2.1", 1231},
        {"[2001:db8::7]:4000", true, "2001:db8::7", 4000},
        {"central.example", false, "", 1231},
        {"2001:db8::7", false, "", 1231},
        {"[2001:db8::7]", false, "", 1231},
        {"central.example:0", false, "", 1231},
        {"central.example:70000", false, "", 1231},
        {"central.example:", false, "", 1231},
        {":4000", false, "", 1231},
    };
    for (const Case& theCase : theCases) {
        std::string theHost;
        uint16_t thePort = 1231;
        EXPECT_EQ(xmlSessionManager::splitServerName(theCase.name, theHost, thePort), theCase.split) << theCase.name;
        EXPECT_EQ(theHost, theCase.host) << theCase.name;
        EXPECT_EQ(thePort, theCase.port) << theCase.name;
    }
}

}  // namespace
