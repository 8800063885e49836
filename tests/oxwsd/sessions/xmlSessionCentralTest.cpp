// Sessions against the stand-in central server (tests/peer/central_standin.py): login over
// a kept connection, relaying with re-login after a broken connection (a command that may
// have run is never sent twice), errors that pass on,
// one-shot exchanges, and the WSDL models fetched when a server's reference text changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "admission/xmlLoginPenalty.h"
#include "central/cenNReqXMLCommand.h"
#include "central/cenNReqXMLCommandWithoutSession.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHandler.h"
#include "oxCentralStandin.h"
#include "oxNetworkNamespace.h"
#include "oxTestSupport.h"
#include "oxTimeScale.h"
#include "requests/xmlRelayMarker.h"
#include "sessions/xmlClientIdentity.h"
#include "sessions/xmlSessionManager.h"
#include "sessions/xmlStandinHook.h"
#include "util/oxDeadline.h"
#include "util/oxProperties.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"

namespace {

const std::string kStandinReference = "{6b0d3c52-8f4e-4b8e-9a51-0c1d2e3f4a5b} - 10.5.7 - 4160";

// One command with its answer: the command element under a Body, the answer under another.
struct Command {
    explicit Command(const char* inName) {
        itsRequest.LinkEndChild(new TiXmlElement("Body"))->LinkEndChild(new TiXmlElement(inName));
        itsAnswer.LinkEndChild(new TiXmlElement("Body"));
    }
    TiXmlElement* answer() { return itsAnswer.RootElement(); }
    TiXmlDocument itsRequest;
    TiXmlDocument itsAnswer;
};

class xmlSessionCentral : public ::testing::Test {
protected:
    xmlSessionCentral() {
        itsManager.setPreferences(
            oxProperties(std::map<std::string, std::string>{{"DefaultCentralServer", "127.0.0.1"},
                                                            {"AllowedCentralServers", "::ffff:127.0.0.1"}}),
            false);
    }
    ~xmlSessionCentral() override { itsManager.removeAllSessions(); }

    xmlConnection record(const std::string& inLogin, const std::string& inPassword, const std::string& inServer = "") {
        xmlConnection theRecord;
        theRecord.loginName = inLogin;
        theRecord.setPassword(inPassword);
        theRecord.server = inServer;
        theRecord.authType = xmlSession::basic;
        theRecord.clientType = clientJSONRPC;
        theRecord.clientAddress = "192.0.2.7";
        return theRecord;
    }
    // A record that names a new session of the demo user.
    xmlConnection loggedIn(const std::string& inServer = "") {
        xmlConnection theRecord = record("demo", "demo", inServer);
        theRecord.sessionId = itsManager.addSession(inServer, itsStandin.port(), theRecord, false);
        return theRecord;
    }
    bool send(xmlConnection& ioRecord, Command& ioCommand) {
        cenNReqXMLCommand theRequest(ioCommand.itsRequest.RootElement(), ioCommand.answer(), 1);
        return itsManager.send(ioRecord, theRequest);
    }
    size_t count(const std::string& inName) {
        const std::vector<std::string> theNames = itsStandin.requestNames();
        return static_cast<size_t>(std::count(theNames.begin(), theNames.end(), inName));
    }
    // Waits until the stand-in has exactly that many open connections.
    void expectConnections(int inOpen) {
        EXPECT_EQ(itsStandin.control("wait-connections " + std::to_string(inOpen) + " 30000"),
                  "{\"ok\": true, \"open\": " + std::to_string(inOpen) + "}");
    }
    // The stand-in closes every connection, and the sessions of the records find theirs broken.
    void breakLinks(const std::vector<const xmlConnection*>& inRecords) {
        std::vector<xmlSession::Connection> theBroken;
        for (const xmlConnection* theRecord : inRecords) {
            theBroken.push_back(itsManager.getSession(theRecord->sessionId)->getConnection());
        }
        itsStandin.control("hangup");
        for (const xmlSession::Connection& theConnection : theBroken) {
            ASSERT_TRUE(oxtest::waitUntil([&] { return !theConnection->isConnected(); }, std::chrono::seconds(30)));
        }
    }
    // A login from the source that the central server refuses, as the address counts it.
    void refuseOneLogin(const oxIPv6& inSource) {
        try {
            itsManager.getLoginPenalty().runLogin(inSource, {1000, nullptr}, [] { throw oxException(16394); });
        } catch (const oxException&) {
        }
    }
    std::string currentReference() {
        std::shared_ptr<oxWSDL> theModel;
        std::string theReference;
        itsManager.getCurrentWSDL(theModel, theReference);
        return theReference;
    }

    oxtest::CentralStandin itsStandin;
    xmlSessionManager itsManager;
};

TEST_F(xmlSessionCentral, loginOpensAKeptConnectionAndFetchesTheModelOnce) {
    xmlConnection theFirst = loggedIn();
    EXPECT_EQ(currentReference(), kStandinReference);
    std::shared_ptr<oxWSDL> theModel;
    std::string theReference;
    itsManager.getCurrentWSDL(theModel, theReference);
    ASSERT_NE(theModel, nullptr);
    EXPECT_NE(theModel->getCommandInput("GetDNSZones"), nullptr);

    xmlConnection theSecond = loggedIn();
    EXPECT_EQ(count("GetWSDLInstance"), 1u);
    EXPECT_EQ(count("Login"), 2u);
    expectConnections(2);
    // The login carried the record's client type and address.
    const std::string theBody = itsStandin.lastBody("Login");
    EXPECT_EQ(theBody.substr(0, 10), std::string("demo\0demo\0", 10));
    EXPECT_EQ(theBody.substr(10, 4), std::string("\0\0\0\5", 4));
    // The keep-alive interval (30000 ms) and the receive time-out it tells: CentralTimeout
    // (240000 ms), not the longer silence after which the daemon gives the link up.
    EXPECT_EQ(theBody.substr(14, 8), std::string("\0\0\x75\x30\0\x03\xA9\x80", 8));
    EXPECT_EQ(theBody.substr(theBody.size() - 10), std::string("192.0.2.7\0", 10));

    Command theCommand("GetDNSZones");
    EXPECT_TRUE(send(theFirst, theCommand));
    EXPECT_NE(theCommand.answer()->FirstChildElement("GetDNSZonesResponse"), nullptr);
}

TEST_F(xmlSessionCentral, refusedLoginStoresNothingAndClosesItsConnection) {
    xmlConnection theRecord = record("demo", "wrong");
    EXPECT_EQ(oxtest::thrown([&] { itsManager.addSession("", itsStandin.port(), theRecord, false); }).first, 16394);
    theRecord = record("locked", "locked");
    EXPECT_EQ(oxtest::thrown([&] { itsManager.addSession("", itsStandin.port(), theRecord, false); }),
              std::make_pair(16395, std::string("The user account is locked.")));
    EXPECT_EQ(itsManager.getSessionCount(), 0u);
    expectConnections(0);
}

TEST_F(xmlSessionCentral, aCommandThatMayHaveRunIsNeverSentAgain) {
    // Dropped once the command arrived, and half an answer before the drop: the command
    // may have run, so the client hears of the broken connection; the session has logged
    // in again and carries the next command.
    for (const char* theFault : {"drop 0", "cut"}) {
        SCOPED_TRACE(theFault);
        itsStandin.control("clear");
        xmlConnection theRecord = loggedIn();
        const xmlSession::Connection theOld = itsManager.getSession(theRecord.sessionId)->getConnection();
        itsStandin.control(theFault);
        Command theCommand("AddDNSZone");
        EXPECT_EQ(oxtest::thrown([&] { send(theRecord, theCommand); }),
                  std::make_pair(514, std::string("Network connection was unexpectedly broken.")));
        EXPECT_EQ(count("XMLCommand"), 1u);
        EXPECT_EQ(count("Login"), 2u);
        EXPECT_NE(itsManager.getSession(theRecord.sessionId)->getConnection(), theOld);
        EXPECT_FALSE(theOld->isConnected());

        Command theNext("GetDNSZones");
        EXPECT_TRUE(send(theRecord, theNext));
        EXPECT_EQ(itsStandin.outcomes("XMLCommand"),
                  (std::vector<std::string>{theFault == std::string("cut") ? "cut" : "dropped", "answered"}));
        itsManager.removeAllSessions();
    }
    expectConnections(0);
}

TEST_F(xmlSessionCentral, aConnectionFoundBrokenBeforeTheSendIsLoggedInAgainAndSent) {
    xmlConnection theRecord = loggedIn();
    const xmlSession::Connection theOld = itsManager.getSession(theRecord.sessionId)->getConnection();
    itsStandin.control("hangup");
    ASSERT_TRUE(oxtest::waitUntil([&] { return !theOld->isConnected(); }, std::chrono::seconds(30)));
    Command theCommand("AddDNSZone");
    EXPECT_TRUE(send(theRecord, theCommand));
    EXPECT_EQ(itsStandin.outcomes("XMLCommand"), std::vector<std::string>{"answered"});
    EXPECT_EQ(count("Login"), 2u);
}

TEST_F(xmlSessionCentral, aReloginThatIsRefusedAfterACommandMayHaveRunStillAnswers514) {
    xmlConnection theRecord = loggedIn();
    itsStandin.control("drop 0");
    itsStandin.control("user demo changed");
    Command theCommand("AddDNSZone");
    EXPECT_EQ(oxtest::thrown([&] { send(theRecord, theCommand); }).first, 514);
    EXPECT_EQ(itsStandin.outcomes("Login"), (std::vector<std::string>{"answered", "refused 16394"}));
    // The refusal ends the session: the next command sends no password.
    EXPECT_EQ(itsManager.getSession(theRecord.sessionId), nullptr);
    Command theNext("GetDNSZones");
    EXPECT_FALSE(send(theRecord, theNext));
    EXPECT_EQ(count("Login"), 2u);
}

// One user's sessions opened with one password: once the central server refuses it (the
// password changed since), at one session's re-login or at a login, no other session's
// re-login sends it again. Each ends with that refusal, asking the central server nothing,
// which is no failed login of the request's address: only the refusal that the central
// server gave counts, once. Later commands find no session. A session opened with the new
// password is not touched.
TEST_F(xmlSessionCentral, aRefusedPasswordIsNotSentAgainByTheSessionsThatHoldIt) {
    for (const bool theByLogin : {false, true}) {
        SCOPED_TRACE(theByLogin ? "refused at a login" : "refused at a re-login");
        itsStandin.control("user demo demo");
        std::vector<xmlConnection> theOld = {loggedIn(), loggedIn(), loggedIn()};
        // Their requests come from an address of each case's own, which the case pauses.
        for (xmlConnection& theRecord : theOld) theRecord.clientAddress = theByLogin ? "192.0.2.8" : "192.0.2.9";
        const oxIPv6 theSource = theOld.front().clientSource();
        itsStandin.control("user demo changed");
        xmlConnection theNew = record("demo", "changed");
        theNew.sessionId = itsManager.addSession("", itsStandin.port(), theNew, false);
        breakLinks({&theOld[0], &theOld[1], &theOld[2], &theNew});
        itsStandin.control("clear");
        const std::pair<int, std::string> theRefusal{16394, "Invalid user name or password."};
        if (theByLogin) {
            xmlConnection theLogin = record("demo", "demo");
            EXPECT_EQ(oxtest::thrown([&] { itsManager.addSession("", itsStandin.port(), theLogin, false); }),
                      theRefusal);
        } else {
            Command theCommand("GetDNSZones");
            EXPECT_EQ(oxtest::thrown([&] { send(theOld.front(), theCommand); }), theRefusal);
            theOld.erase(theOld.begin());
        }
        EXPECT_EQ(itsStandin.outcomes("Login"), std::vector<std::string>{"refused 16394"});
        // A request that presents them finds none of the sessions that still hold them: they
        // prove nothing, and its own login would hear the refusal.
        xmlConnection thePresented = record("demo", "demo");
        itsManager.findSession(thePresented);
        EXPECT_EQ(thePresented.sessionId, "");

        for (xmlConnection& theSibling : theOld) {
            Command theCommand("GetDNSZones");
            EXPECT_EQ(oxtest::thrown([&] { send(theSibling, theCommand); }), theRefusal);
            EXPECT_EQ(itsManager.getSession(theSibling.sessionId), nullptr);
            Command theNext("GetDNSZones");
            EXPECT_FALSE(send(theSibling, theNext));
        }
        EXPECT_EQ(count("Login"), 1u);  // the refused password went once
        EXPECT_EQ(count("XMLCommand"), 0u);

        // The address counted the refusal of its own session's re-login alone, none where a
        // login from elsewhere met it: one refused login fewer than a pause needs does not
        // pause it, the next one does.
        const uint32_t theCounted = theByLogin ? 0 : 1;
        for (uint32_t theFailure = theCounted; theFailure + 1 < xmlLoginPenalty::kFailures; ++theFailure) {
            refuseOneLogin(theSource);
        }
        EXPECT_EQ(itsManager.getLoginPenalty().pauseOf(theSource), 0);
        refuseOneLogin(theSource);
        EXPECT_GT(itsManager.getLoginPenalty().pauseOf(theSource), 0);

        Command theCommand("GetDNSZones");
        EXPECT_TRUE(send(theNew, theCommand));
        EXPECT_EQ(itsStandin.outcomes("Login"), (std::vector<std::string>{"refused 16394", "answered"}));
        itsManager.removeAllSessions();
    }
}

// Sessions of one password whose re-logins go to the central server together (an office's
// clients after the link was lost, the password changed meanwhile) meet one refusal of it:
// it counts once as a failed login of their address, whose other logins go on.
TEST_F(xmlSessionCentral, reloginsThatMeetOneRefusalTogetherCountItOnce) {
    constexpr size_t kSessions = 3;
    std::vector<xmlConnection> theOld;
    std::vector<const xmlConnection*> theRecords;
    for (size_t theIndex = 0; theIndex < kSessions; ++theIndex) theOld.push_back(loggedIn());
    for (xmlConnection& theRecord : theOld) {
        theRecord.clientAddress = "192.0.2.10";
        theRecords.push_back(&theRecord);
    }
    const oxIPv6 theSource = theOld.front().clientSource();
    itsStandin.control("user demo changed");
    breakLinks(theRecords);
    itsStandin.control("clear");
    // The central server takes its time over each login: every re-login is under way before
    // the first refusal comes back.
    itsStandin.control("delay " + std::to_string(oxtest::TimeScale::scaledMs(500)) + " " + std::to_string(kSessions) +
                       " Login");
    std::vector<std::pair<int, std::string>> theThrown(kSessions);
    std::vector<std::thread> theCommands;
    for (size_t theIndex = 0; theIndex < kSessions; ++theIndex) {
        theCommands.emplace_back([&, theIndex] {
            Command theCommand("GetDNSZones");
            theThrown[theIndex] = oxtest::thrown([&] { send(theOld[theIndex], theCommand); });
        });
    }
    for (std::thread& theCommand : theCommands) theCommand.join();
    for (const auto& theRefusal : theThrown) {
        EXPECT_EQ(theRefusal, (std::pair<int, std::string>{16394, "Invalid user name or password."}));
    }
    EXPECT_EQ(itsStandin.outcomes("Login"), std::vector<std::string>(kSessions, "refused 16394"));

    // One failed login of the address: one fewer than a pause needs after it does not pause it.
    for (uint32_t theFailure = 1; theFailure + 1 < xmlLoginPenalty::kFailures; ++theFailure) refuseOneLogin(theSource);
    EXPECT_EQ(itsManager.getLoginPenalty().pauseOf(theSource), 0);
    refuseOneLogin(theSource);
    EXPECT_GT(itsManager.getLoginPenalty().pauseOf(theSource), 0);
}

TEST_F(xmlSessionCentral, aReloginWhoseModelCannotBeLoadedLeavesTheSessionAsItWas) {
    // The central server went away and came back in a new version: the re-login loads its
    // new model, which the server refuses or drops the connection over. The command, which
    // certainly did not run, gets that failure; the session keeps its old connection and
    // logs in again for the next command.
    const struct {
        const char* fault;
        int code;
        const char* outcome;  // of the model fetch of the re-login
    } kRows[] = {
        {"fail 16430", 16430, "refused 16430"}, {"drop 2", 514, "dropped"},  // after the Connect and the Login
    };
    int theVersion = 0;
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.fault);
        xmlConnection theRecord = loggedIn();
        const xmlSession::Connection theOld = itsManager.getSession(theRecord.sessionId)->getConnection();
        itsStandin.control("clear");
        itsStandin.control("server-info {11111111-2222-3333-4444-55555555555" + std::to_string(theVersion++) + "}");
        itsStandin.control("hangup");
        ASSERT_TRUE(oxtest::waitUntil([&] { return !theOld->isConnected(); }, std::chrono::seconds(30)));
        itsStandin.control(theRow.fault);

        Command theCommand("AddDNSZone");
        EXPECT_EQ(oxtest::thrown([&] { send(theRecord, theCommand); }).first, theRow.code);
        EXPECT_EQ(itsManager.getSession(theRecord.sessionId)->getConnection(), theOld);
        EXPECT_EQ(itsStandin.outcomes("GetWSDLInstance"), std::vector<std::string>{theRow.outcome});
        EXPECT_EQ(count("Login"), 1u);
        EXPECT_EQ(count("XMLCommand"), 0u);
        expectConnections(0);  // the new connection went with the failure

        // The next command logs in again and runs.
        Command theNext("AddDNSZone");
        EXPECT_TRUE(send(theRecord, theNext));
        EXPECT_EQ(itsStandin.outcomes("XMLCommand"), std::vector<std::string>{"answered"});
        itsManager.removeAllSessions();
    }
}

TEST_F(xmlSessionCentral, commandsDisabledOnTheServerAreSentAgainAfterARelogin) {
    xmlConnection theRecord = loggedIn();
    itsStandin.control("fail 1037");
    Command theCommand("AddDNSZone");
    EXPECT_TRUE(send(theRecord, theCommand));
    EXPECT_NE(theCommand.answer()->FirstChildElement("AddDNSZoneResponse"), nullptr);
    EXPECT_EQ(itsStandin.outcomes("XMLCommand"), (std::vector<std::string>{"refused 1037", "answered"}));
    EXPECT_EQ(count("Login"), 2u);
    expectConnections(1);
}

TEST_F(xmlSessionCentral, twoRefusalsRaiseTheRefusal) {
    xmlConnection theRecord = loggedIn();
    itsStandin.control("fail 1037 2");
    Command theCommand("GetDNSZones");
    EXPECT_EQ(oxtest::thrown([&] { send(theRecord, theCommand); }).first, 1037);
    EXPECT_EQ(itsStandin.outcomes("XMLCommand"), (std::vector<std::string>{"refused 1037", "refused 1037"}));
    EXPECT_EQ(count("Login"), 2u);  // the first one and one re-login: the second refusal needs none
    // The session stays, with the connection of the re-login, and serves the next command.
    const xmlSessionManager::SessionPtr theSession = itsManager.getSession(theRecord.sessionId);
    ASSERT_NE(theSession, nullptr);
    EXPECT_TRUE(theSession->getConnection()->isConnected());
    expectConnections(1);
    Command theNext("GetDNSZones");
    EXPECT_TRUE(send(theRecord, theNext));
}

TEST_F(xmlSessionCentral, otherErrorsPassOnWithoutRelogin) {
    xmlConnection theRecord = loggedIn();
    Command theUnknown("NoSuchCommand");
    const auto theError = oxtest::thrown([&] { send(theRecord, theUnknown); });
    EXPECT_EQ(theError.first, 261);
    EXPECT_NE(theError.second.find("Unknown WSDL command"), std::string::npos);
    itsStandin.control("fail 16430");
    Command theCommand("GetDNSZones");
    EXPECT_EQ(oxtest::thrown([&] { send(theRecord, theCommand); }).first, 16430);
    EXPECT_EQ(count("Login"), 1u);
}

TEST_F(xmlSessionCentral, oneShotExchangeLeavesNothingOpen) {
    Command theCommand("web_getPreLoginInfo");
    cenNReqXMLCommandWithoutSession theRequest(theCommand.itsRequest.RootElement(), theCommand.answer(), 1);
    std::string theReference;
    const oxDeadline theDeadline(itsManager.getCentralTimeoutMs());
    EXPECT_EQ(itsManager.connect("", itsStandin.port(), theRequest, theReference, true, theDeadline), nullptr);
    EXPECT_EQ(theReference, kStandinReference);
    EXPECT_NE(theCommand.answer()->FirstChildElement("web_getPreLoginInfoResponse"), nullptr);
    expectConnections(0);
    // A failed exchange leaves nothing open either, and the reference stays empty.
    itsStandin.control("fail 16430");
    EXPECT_EQ(oxtest::thrown([&] {
                  itsManager.connect("", itsStandin.port(), theRequest, theReference, true, theDeadline);
              }).first,
              16430);
    EXPECT_TRUE(theReference.empty());
    expectConnections(0);
}

TEST_F(xmlSessionCentral, temporaryModelsBeforeTheFirstLogin) {
    // getWSDL goes to the central port; the stand-in's port stands in for it through a
    // connect hook that keeps everything else of the real connection.
    itsManager.setConnectHook([this](const std::string& inServer, uint16_t, oxNetRequest& ioRequest,
                                     std::string& outReference, bool inOneShot, const oxDeadline& inDeadline) {
        return oxtest::connectToStandin(inServer, itsStandin.port(), ioRequest, outReference, inOneShot, inDeadline);
    });
    EXPECT_NE(itsManager.getWSDL()->getCommandInput("GetDNSZones"), nullptr);
    EXPECT_NE(itsManager.getWSDL("")->getCommandInput("GetDNSZones"), nullptr);
    EXPECT_EQ(count("GetWSDLInstance"), 2u);
    EXPECT_TRUE(currentReference().empty());
    expectConnections(0);

    // A model that cannot be fetched is empty, and nothing is raised.
    itsStandin.control("fail 16430");
    EXPECT_EQ(itsManager.getWSDL()->getCommands().size(), 0u);
}

TEST_F(xmlSessionCentral, newReferenceTextFetchesAModelCaseDoesNot) {
    loggedIn();
    itsStandin.control("server-info {6B0D3C52-8F4E-4B8E-9A51-0C1D2E3F4A5B}");
    loggedIn();
    EXPECT_EQ(count("GetWSDLInstance"), 1u);
    itsStandin.control("server-info {11111111-2222-3333-4444-555555555555} 10.6.0");
    loggedIn();
    EXPECT_EQ(count("GetWSDLInstance"), 2u);
    EXPECT_EQ(currentReference(), "{11111111-2222-3333-4444-555555555555} - 10.6.0 - 4160");
}

TEST_F(xmlSessionCentral, anotherServersModelLeavesTheDefaultOneAlone) {
    itsManager.setPreferences(oxProperties(std::map<std::string, std::string>{
                                  {"DefaultCentralServer", "127.0.0.1"}, {"AllowedCentralServers", "central.example"}}),
                              false);
    // Every name reaches the stand-in.
    itsManager.setConnectHook([this](const std::string&, uint16_t, oxNetRequest& ioRequest, std::string& outReference,
                                     bool inOneShot, const oxDeadline& inDeadline) {
        return xmlSessionManager::connectToCentral("127.0.0.1", itsStandin.port(), ioRequest, outReference, inOneShot,
                                                   itsManager.getCentralTimeoutMs(), inDeadline);
    });
    loggedIn();
    std::shared_ptr<oxWSDL> theDefault = itsManager.getWSDL();
    // Another spelling of the default server is the default server.
    loggedIn("::FFFF:127.0.0.1");
    EXPECT_EQ(itsManager.getWSDL("127.00.0.1"), theDefault);
    // A server of another name shares the model it already has.
    const std::string theOtherName = "central.example";
    loggedIn(theOtherName);
    EXPECT_EQ(count("GetWSDLInstance"), 1u);
    EXPECT_EQ(itsManager.getWSDL(theOtherName), theDefault);

    itsStandin.control("server-info {11111111-2222-3333-4444-555555555555} 10.6.0");
    loggedIn(theOtherName);
    EXPECT_EQ(count("GetWSDLInstance"), 2u);
    EXPECT_EQ(currentReference(), kStandinReference);
    EXPECT_EQ(itsManager.getWSDL(), theDefault);
    EXPECT_NE(itsManager.getWSDL("Central.Example."), theDefault);
    EXPECT_NE(itsManager.getWSDL(theOtherName)->getCommandInput("GetDNSZones"), nullptr);
}

// One request has one CentralTimeout at the central server, whatever its steps: a command
// after a slow re-login, or after a login that waited long for its turn behind the logins of
// its address, has only what they left of it. The central server holds each step for 0.6 of
// that time, so that one step ends well within it and two together outlast it: the command
// ends at the request's deadline with the gateway's time-out, where a deadline of its own
// would have seen it answered.
class xmlSessionCentralDeadline : public xmlSessionCentral {
protected:
    // The stand-in is the default central server, on its own port: a login of the client
    // identity, which goes to the central port, reaches it too.
    xmlSessionCentralDeadline() {
        itsManager.setPreferences(oxProperties(std::map<std::string, std::string>{
                                      {"DefaultCentralServer", "127.0.0.1:" + std::to_string(itsStandin.port())},
                                      {"CentralTimeout", std::to_string(itsTimeoutS)}}),
                                  false);
    }
    // The next inCount requests of those names are held for 0.6 of CentralTimeout.
    void holdEach(const std::string& inNames, int inCount) {
        itsStandin.control("delay " + std::to_string(heldMs()) + " " + std::to_string(inCount) + " " + inNames);
    }
    int heldMs() const { return itsTimeoutS * 600; }

    // Grown with the machine's slowness: one held step and a new connection's login must end
    // well within it.
    const int itsTimeoutS = std::max(3, static_cast<int>(std::ceil(3 * oxtest::TimeScale::factor())));
    const std::pair<int, std::string> itsCommandLate{258, "No answer to the request \"XMLCommand\" came in time."};
};

TEST_F(xmlSessionCentralDeadline, aCommandAfterASlowReloginHasWhatTheReloginLeft) {
    xmlConnection theRecord = loggedIn();
    const xmlSession::Connection theOld = itsManager.getSession(theRecord.sessionId)->getConnection();
    itsStandin.control("hangup");
    ASSERT_TRUE(oxtest::waitUntil([&] { return !theOld->isConnected(); }, std::chrono::seconds(30)));
    itsStandin.control("clear");
    holdEach("Login,XMLCommand", 2);
    theRecord.centralDeadline.reset();  // the command is a request of its own
    Command theCommand("GetDNSZones");
    EXPECT_EQ(oxtest::thrown([&] { send(theRecord, theCommand); }), itsCommandLate);
    EXPECT_EQ(itsStandin.outcomes("Login"), std::vector<std::string>{"answered"});
    EXPECT_TRUE(itsManager.isValidSession(theRecord.sessionId));
}

TEST_F(xmlSessionCentralDeadline, aCommandAfterALongTurnHasWhatTheTurnLeft) {
    loggedIn();  // the model is known before the held steps
    // An address one refused login short of its pause has one login at the central server
    // at a time: the second one waits for the first, which the central server holds.
    xmlConnection theAhead = record("demo", "demo");
    xmlConnection theBehind = record("demo", "demo");
    theAhead.clientAddress = theBehind.clientAddress = "192.0.2.20";
    for (uint32_t theFailure = 1; theFailure < xmlLoginPenalty::kFailures; ++theFailure) {
        try {
            itsManager.getLoginPenalty().runLogin(theAhead.clientSource(), {1000, nullptr},
                                                  [] { throw oxException(16394); });
        } catch (const oxException&) {
        }
    }
    itsStandin.control("clear");
    itsStandin.control("hold 1 Login");
    xmlClientIdentity theIdentity(itsManager);
    std::thread theFirst([&] {
        oxtest::thrown([&] {
            theAhead.sessionId = theIdentity.openSession(theAhead, false, nullptr, xmlRelayMarker::Standing::stranger);
        });
    });
    EXPECT_EQ(itsStandin.control("wait-requests 2 30000"), "{\"ok\": true}");  // its Connect and Login
    // The second login's turn comes after 0.6 of its time: its command, held as long, is late.
    std::thread theRelease([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(heldMs()));  // the long turn
        holdEach("XMLCommand", 1);
        itsStandin.control("release");
    });
    EXPECT_EQ(oxtest::thrown([&] {
                  theBehind.sessionId =
                      theIdentity.openSession(theBehind, false, nullptr, xmlRelayMarker::Standing::stranger);
              }).first,
              0);
    Command theCommand("GetDNSZones");
    EXPECT_EQ(oxtest::thrown([&] { send(theBehind, theCommand); }), itsCommandLate);
    theRelease.join();
    theFirst.join();
    EXPECT_EQ(itsStandin.outcomes("Login"), (std::vector<std::string>{"answered", "answered"}));
}

TEST_F(xmlSessionCentral, removingAllSessionsEndsTheirConnections) {
    loggedIn();
    xmlConnection theHeld = loggedIn();
    const xmlSessionManager::SessionPtr theBusy = itsManager.getSession(theHeld.sessionId);
    expectConnections(2);
    itsManager.removeAllSessions();
    // A session that a request still holds keeps its connection until it is let go of.
    expectConnections(1);
    EXPECT_FALSE(itsManager.isValidSession(theHeld.sessionId));
    EXPECT_TRUE(theBusy->getConnection()->isConnected());
    theBusy->disconnect();
    expectConnections(0);
}

// A link-local central server is reached on the link that the zone of its name names, and
// the zone is part of its one form: the same address without a zone, or on another link, is
// another server, to the allowed servers and to its users. The stand-in listens on every
// address of a network namespace of the test's own, among them fe80::1 on its loopback link.
TEST(xmlSessionCentralZone, aLinkLocalServerIsReachedOnTheLinkItsZoneNames) {
    oxtest::NetworkNamespace theNamespace;
    if (!theNamespace.isEntered()) GTEST_SKIP() << "no network namespace of the test's own";
    ASSERT_TRUE(theNamespace.addIPv6Address("fe80::1", 64));
    oxtest::CentralStandin theStandin({"--host", "::"});
    const std::string thePort = std::to_string(theStandin.port());
    const std::string theServer = "[fe80::1%lo]:" + thePort;
    xmlSessionManager theManager;
    theManager.setPreferences(oxProperties(std::map<std::string, std::string>{{"DefaultCentralServer", "127.0.0.1"},
                                                                              {"AllowedCentralServers", theServer}}),
                              false);
    const auto theLogin = [&](const std::string& inServer) {
        xmlConnection theRecord;
        theRecord.loginName = "demo";
        theRecord.setPassword("demo");
        theRecord.server = inServer;
        theRecord.authType = xmlSession::basic;
        theRecord.clientType = clientJSONRPC;
        theRecord.clientAddress = "192.0.2.7";
        return theManager.addSession(inServer, xmlSessionManager::kCentralPort, theRecord, false);
    };
    // The link by its name or by its index.
    for (const std::string& theSpelling : {theServer, "[FE80:0::1%1]:" + thePort}) {
        std::string theId;
        ASSERT_EQ(oxtest::thrown([&] { theId = theLogin(theSpelling); }).first, 0) << theSpelling;
        EXPECT_EQ(theManager.getSessionUser(theId), theServer + "/demo") << theSpelling;
    }
    const std::vector<std::string> theLogins = theStandin.requestNames();
    EXPECT_EQ(std::count(theLogins.begin(), theLogins.end(), "Login"), 2);
    // No link, or another link: another server, which no operator named.
    for (const std::string& theSpelling : {"[fe80::1]:" + thePort, "[fe80::1%99999]:" + thePort}) {
        EXPECT_EQ(oxtest::thrown([&] { theLogin(theSpelling); }).first, oxErr_accessNotAllowed) << theSpelling;
    }
    theManager.removeAllSessions();
}

}  // namespace
