// Sessions without a central server: expiry on the session clock, the per-user and total
// limits, matching credentials to a session, the sweep, removal, the letting-go rule of
// the request context and the choice of central server on every path that names one.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/oxWSExceptions.h"
#include "central/cenNReqGetWSDLInstance.h"
#include "messages/oxErrorCodes.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"
#include "sessions/xmlSessionFixture.h"
#include "util/oxClock.h"
#include "util/oxDeadline.h"
#include "util/oxWSDL.h"

namespace {

std::atomic<std::time_t> gWallNow{1767225600};  // 2026-01-01 00:00:00 UTC
std::time_t testWallClock() { return gWallNow.load(); }

class xmlSessions : public oxtest::SessionFixture {
protected:
    xmlSessions() {
        // Clients may name any server here; the choice of server has a test of its own.
        setPreferences({{"AllowedCentralServers", "*"}});
        // The model is known, so logins fetch none.
        itsManager.setCurrentWSDL(std::make_shared<oxWSDL>(), itsReference);
        oxClock::setWallSource(&testWallClock);
    }
    ~xmlSessions() override { oxClock::setWallSource(nullptr); }
};

TEST_F(xmlSessions, expiryAtTheBoundary) {
    const std::string theId = login("alice", "pw");
    advanceMs(1200900);
    EXPECT_TRUE(itsManager.isValidSession(theId));  // 1200.9 s: 1200 whole seconds
    advanceMs(100);
    EXPECT_FALSE(itsManager.isValidSession(theId));  // 1201 s
    EXPECT_FALSE(itsManager.touchSession(theId));
    EXPECT_NE(itsManager.getSession(theId), nullptr);  // still stored until a sweep
}

TEST_F(xmlSessions, touchRestartsTheIdleTimerOtherQueriesDoNot) {
    const std::string theId = login("alice", "pw");
    advanceMs(1000000);
    EXPECT_TRUE(itsManager.touchSession(theId));
    advanceMs(1000000);
    EXPECT_TRUE(itsManager.isValidSession(theId));
    EXPECT_EQ(itsManager.getSessionLoginName(theId), "alice");
    advanceMs(201000);
    EXPECT_FALSE(itsManager.isValidSession(theId));
}

TEST_F(xmlSessions, centralTimeoutIsReadInSecondsWithinItsRange) {
    const std::vector<std::pair<std::string, int32_t>> theCases = {
        {"", 240000}, {"5", 5000}, {"0", 1000}, {"3600", 3600000}, {"3601", 3600000}, {"five", 240000}};
    for (const auto& [theValue, theMs] : theCases) {
        if (theValue.empty()) {
            setPreferences({});
        } else {
            setPreferences({{"CentralTimeout", theValue}});
        }
        EXPECT_EQ(itsManager.getCentralTimeoutMs(), theMs) << theValue;
    }
}

TEST_F(xmlSessions, timeoutOfZeroIsOneSecond) {
    setPreferences({{"SessionTimeout", "0"}});
    EXPECT_EQ(itsManager.getSessionTimeout(), 1u);
    const std::string theId = login("alice", "pw");
    advanceMs(1999);
    EXPECT_TRUE(itsManager.isValidSession(theId));
    advanceMs(1);
    EXPECT_FALSE(itsManager.isValidSession(theId));

    EXPECT_TRUE(itsManager.setSessionTimeout(600));
    EXPECT_EQ(itsManager.getSessionTimeout(), 600u);
    itsManager.setSessionTimeout(0);
    EXPECT_EQ(itsManager.getSessionTimeout(), 1u);
    // A time-out beyond 32 signed bits keeps its unsigned value, and the arithmetic holds.
    itsManager.setSessionTimeout(-1);
    EXPECT_EQ(itsManager.getSessionTimeout(), 4294967295u);
    EXPECT_TRUE(itsManager.isValidSession(theId));
}

TEST_F(xmlSessions, perUserLimitCountsNamesIgnoringCaseAndAcrossServers) {
    for (int theIndex = 0; theIndex < 25; ++theIndex) {
        login(theIndex % 2 ? "Alice" : "ALICE", "pw", theIndex % 3 ? "" : "other.example");
    }
    EXPECT_EQ(oxtest::thrown([&] { login("alice", "pw"); }),
              std::make_pair(1030, std::string("Unable to connect to the server \"localhost\". Too many open "
                                               "connections for user \"alice\".")));
    // Negotiate sessions of the same name count apart; another user is not affected.
    EXPECT_NO_THROW(login("alice", "", "", xmlSession::negotiate));
    EXPECT_NO_THROW(login("bob", "pw"));
    EXPECT_EQ(itsManager.getSessionCount(), 27u);
}

TEST_F(xmlSessions, maxUserSessionsZeroRefusesEveryLoginBeforeConnecting) {
    setPreferences({{"MaxUserSessions", "0"}});
    EXPECT_EQ(oxtest::thrown([&] { login("alice", "pw"); }).first, 1030);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(itsManager.getSessionCount(), 0u);
}

TEST_F(xmlSessions, refusedLoginStoresNothing) {
    login("alice", "pw");
    itsRefusal = 16397;
    EXPECT_EQ(oxtest::thrown([&] { login("alice", "wrong"); }).first, 16397);
    EXPECT_EQ(itsManager.getSessionCount(), 1u);
}

// The first inHeld logins stay at the central server until the test lets them go, and
// are then refused there as wrong passwords when inRefuse says so; every login accepted
// gets a connection of its own.
class xmlSessionsAtCentral : public xmlSessions {
protected:
    void holdLogins(int inHeld, bool inRefuse) {
        itsManager.setConnectHook([this, inHeld, inRefuse](const std::string&, uint16_t, oxNetRequest&,
                                                           std::string& outReference, bool,
                                                           const oxDeadline&) -> xmlSession::Connection {
            std::unique_lock<std::mutex> theLock(itsMutex);
            const bool theHeld = itsArrived++ < inHeld;
            ++itsAtCentral;
            itsChange.notify_all();
            itsChange.wait_for(theLock, std::chrono::seconds(30), [&] { return itsOpen || !theHeld; });
            --itsAtCentral;
            if (theHeld && inRefuse) throw oxException(16394, "Invalid user name or password.");
            outReference = itsReference;
            itsOpened.push_back(std::make_shared<oxNetObjectHandler>(
                nullptr, std::make_unique<oxTCPEndpoint>(nullptr, -1), false, oxNetObjectHandler::kDefaultMaxPacket));
            return itsOpened.back();
        });
    }
    // Logs alice in on a thread of its own; its error code goes to itsCodes.
    void startLogin(const std::string& inPassword) {
        itsLogins.emplace_back([this, inPassword] {
            const int theCode = oxtest::thrown([&] { login("alice", inPassword); }).first;
            std::lock_guard<std::mutex> theLock(itsMutex);
            ++itsCodes[theCode];
            itsChange.notify_all();
        });
    }
    // Waits until every one of inCount logins is at the central server or has ended; how
    // many are at the central server then.
    int atCentralOnceUnderWay(int inCount) {
        std::unique_lock<std::mutex> theLock(itsMutex);
        itsChange.wait_for(theLock, std::chrono::seconds(30), [&] {
            int theEnded = 0;
            for (const auto& [theCode, theCount] : itsCodes) theEnded += theCount;
            return itsAtCentral + theEnded == inCount;
        });
        return itsAtCentral;
    }
    void open() {
        {
            std::lock_guard<std::mutex> theLock(itsMutex);
            itsOpen = true;
            itsChange.notify_all();
        }
        for (std::thread& theLogin : itsLogins) theLogin.join();
        itsLogins.clear();
    }
    // How many of the opened connections the session manager still holds.
    std::size_t connectionsKept() {
        std::lock_guard<std::mutex> theLock(itsMutex);
        return static_cast<std::size_t>(std::count_if(itsOpened.begin(), itsOpened.end(),
                                                      [](const auto& inOpened) { return inOpened.use_count() > 1; }));
    }
    ~xmlSessionsAtCentral() override {
        if (!itsLogins.empty()) open();
        itsManager.removeAllSessions();
    }

    std::mutex itsMutex;
    std::condition_variable itsChange;
    int itsArrived = 0;
    int itsAtCentral = 0;
    bool itsOpen = false;
    std::map<int, int> itsCodes;  // error code (0: none) -> logins that ended with it
    std::vector<xmlSession::Connection> itsOpened;
    std::vector<std::thread> itsLogins;
};

TEST_F(xmlSessionsAtCentral, parallelLoginsOfOneUserNeverPassTheLimit) {
    setPreferences({{"AllowedCentralServers", "*"}, {"MaxUserSessions", "3"}});
    holdLogins(30, false);
    // A login under way holds no slot: all thirty are at the central server together.
    for (int theIndex = 0; theIndex < 30; ++theIndex) startLogin("pw");
    EXPECT_EQ(atCentralOnceUnderWay(30), 30);
    open();
    // Once accepted, three are stored; the others are refused and their connections closed.
    EXPECT_EQ(itsCodes, (std::map<int, int>{{0, 3}, {1030, 27}}));
    EXPECT_EQ(itsManager.getSessionCount(), 3u);
    EXPECT_EQ(connectionsKept(), 3u);
}

TEST_F(xmlSessionsAtCentral, wrongPasswordsUnderWayLeaveTheUserItsSessions) {
    setPreferences({{"AllowedCentralServers", "*"}, {"MaxUserSessions", "3"}});
    holdLogins(10, true);
    for (int theIndex = 0; theIndex < 10; ++theIndex) startLogin("wrong");
    EXPECT_EQ(atCentralOnceUnderWay(10), 10);
    // The right password gets every session of the limit while the wrong ones wait.
    for (int theIndex = 0; theIndex < 3; ++theIndex) EXPECT_NO_THROW(login("alice", "pw"));
    EXPECT_EQ(oxtest::thrown([&] { login("alice", "pw"); }).first, 1030);
    open();
    EXPECT_EQ(itsCodes, (std::map<int, int>{{16394, 10}}));
    EXPECT_EQ(itsManager.getSessionCount(), 3u);
    // The refused fourth login never reached the central server.
    EXPECT_EQ(itsArrived, 13);
}

TEST_F(xmlSessions, aFailedLoginGivesItsSlotBack) {
    setPreferences({{"AllowedCentralServers", "*"}, {"MaxUserSessions", "1"}});
    itsRefusal = 16394;
    for (int theTry = 0; theTry < 3; ++theTry) EXPECT_EQ(oxtest::thrown([&] { login("alice", "pw"); }).first, 16394);
    itsRefusal = 0;
    const std::string theId = login("alice", "pw");
    EXPECT_EQ(oxtest::thrown([&] { login("alice", "pw"); }).first, 1030);
    // So does a session that leaves the map.
    itsManager.removeSession(theId);
    EXPECT_NO_THROW(login("alice", "pw"));
}

TEST_F(xmlSessions, totalLimitAndTheSweepAtTheLimit) {
    setPreferences({{"MaxUserSessions", "4294967295"}});
    std::string theFirst;
    for (size_t theIndex = 0; theIndex < xmlSessionManager::kMaxSessions; ++theIndex) {
        const std::string theId = login("user" + std::to_string(theIndex % 500), "pw");
        if (theIndex == 0) theFirst = theId;
    }
    EXPECT_EQ(oxtest::thrown([&] { login("newcomer", "pw"); }),
              std::make_pair(1030, std::string("Unable to connect to the server \"localhost\". Too many open "
                                               "connections.")));
    // At the limit the sweep runs at every login: a session without connection goes at once.
    itsManager.getSession(theFirst)->disconnect();
    EXPECT_NO_THROW(login("newcomer", "pw"));
    EXPECT_EQ(itsManager.getSession(theFirst), nullptr);
    EXPECT_EQ(itsManager.getSessionCount(), xmlSessionManager::kMaxSessions);
}

TEST_F(xmlSessions, sweepRunsOnceAQuarterOfTheTimeout) {
    setPreferences({{"SessionTimeout", "100"}});
    const std::string theOld = login("alice", "pw");
    advanceMs(101000);
    const std::string theSecond = login("bob", "pw");  // sweeps: the first has expired
    EXPECT_EQ(itsManager.getSession(theOld), nullptr);

    itsManager.getSession(theSecond)->disconnect();
    advanceMs(24999);
    login("carol", "pw");  // within a quarter of the time-out of the last sweep
    EXPECT_NE(itsManager.getSession(theSecond), nullptr);
    advanceMs(1);
    login("dave", "pw");
    EXPECT_EQ(itsManager.getSession(theSecond), nullptr);
    EXPECT_EQ(itsManager.getSessionCount(), 2u);
}

TEST_F(xmlSessions, findSessionPicksTheNewestMatch) {
    const std::string theOlder = login("alice", "pw");
    gWallNow += 5;
    const std::string theNewer = login("alice", "pw");
    login("alice", "other");
    login("Alice", "pw");
    login("alice", "pw", "other.example");
    login("alice", "pw", "", xmlSession::negotiate);

    xmlConnection theRecord = credentials("alice", "pw");
    itsManager.findSession(theRecord);
    EXPECT_EQ(theRecord.sessionId, theNewer);
    EXPECT_EQ(theRecord.server, "localhost");  // completed with the default server

    // Without the newer one the older matches; nothing is touched by the lookup.
    itsManager.removeSession(theNewer);
    advanceMs(1000);
    xmlConnection theSecond = credentials("alice", "pw", "localhost");
    itsManager.findSession(theSecond);
    EXPECT_EQ(theSecond.sessionId, theOlder);
    advanceMs(1200000);
    EXPECT_FALSE(itsManager.isValidSession(theOlder));
}

TEST_F(xmlSessions, findSessionTable) {
    login("alice", "secret");
    login("bob", "pw", "other.example", xmlSession::negotiate);
    struct row {
        const char* itsName;
        xmlConnection itsRecord;
        bool itsFound;
    };
    const row kRows[] = {
        {"exact", credentials("alice", "secret"), true},
        {"name in another case", credentials("Alice", "secret"), false},
        {"password one character off", credentials("alice", "secreT"), false},
        {"empty password", credentials("alice", ""), false},
        {"other server", credentials("alice", "secret", "other.example"), false},
        {"negotiate record, basic session", credentials("alice", "secret", "", xmlSession::negotiate), false},
        {"negotiate on its server", credentials("bob", "pw", "other.example", xmlSession::negotiate), true},
    };
    for (const row& theRow : kRows) {
        xmlConnection theRecord = theRow.itsRecord;
        itsManager.findSession(theRecord);
        EXPECT_EQ(!theRecord.sessionId.empty(), theRow.itsFound) << theRow.itsName;
    }
}

TEST_F(xmlSessions, findSessionSkipsExpiredAndDisconnectedSessions) {
    const std::string theDisconnected = login("alice", "pw");
    itsManager.getSession(theDisconnected)->disconnect();
    xmlConnection theRecord = credentials("alice", "pw");
    itsManager.findSession(theRecord);
    EXPECT_TRUE(theRecord.sessionId.empty());

    itsManager.removeAllSessions();
    const std::string theExpired = login("alice", "pw");
    advanceMs(1201000);
    itsManager.findSession(theRecord);
    EXPECT_TRUE(theRecord.sessionId.empty());
    EXPECT_NE(itsManager.getSession(theExpired), nullptr);  // stored until the next sweep
}

TEST_F(xmlSessions, queriesOfUnknownIds) {
    xmlConnection theRecord = credentials("alice", "pw");
    const std::string theId = itsManager.addSession("", xmlSessionManager::kCentralPort, theRecord, true);
    EXPECT_TRUE(itsManager.getReplaceControlCharacters(theId));
    itsManager.removeSession("no-such-id");
    EXPECT_EQ(itsManager.getSessionCount(), 1u);
    EXPECT_EQ(itsManager.getSessionLoginName("no-such-id"), "");
    EXPECT_FALSE(itsManager.getReplaceControlCharacters("no-such-id"));
    EXPECT_FALSE(itsManager.touchSession("no-such-id"));
    EXPECT_FALSE(itsManager.isValidSession(""));
}

TEST_F(xmlSessions, sessionIdsAreFreshUrlSafeTexts) {
    const std::string theFirst = login("alice", "pw");
    const std::string theSecond = login("alice", "pw");
    EXPECT_NE(theFirst, theSecond);
    for (const std::string& theId : {theFirst, theSecond}) {
        ASSERT_EQ(theId.size(), 42u);
        EXPECT_EQ(theId.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        EXPECT_EQ(itsManager.getSession(theId)->getId(), theId);
    }
}

TEST_F(xmlSessions, removalReleasesTheConnections) {
    const std::string theFirst = login("alice", "pw");
    login("bob", "pw");
    EXPECT_EQ(itsHandler.use_count(), 3);
    xmlConnection theRecord;
    theRecord.sessionId = theFirst;
    itsManager.removeConnectionSession(theRecord);
    EXPECT_TRUE(theRecord.sessionId.empty());
    EXPECT_EQ(itsHandler.use_count(), 2);
    itsManager.removeAllSessions();
    EXPECT_EQ(itsManager.getSessionCount(), 0u);
    EXPECT_EQ(itsHandler.use_count(), 1);
    EXPECT_FALSE(itsManager.isValidSession(theFirst));
}

TEST_F(xmlSessions, lettingGoRemovesOnlyAnOwnedSession) {
    const std::string theOwned = login("alice", "pw");
    const std::string theBorrowed = login("bob", "pw");
    xmlConnection theRecord;
    theRecord.sessionId = theBorrowed;
    itsManager.letGoOfSession(theRecord);
    EXPECT_TRUE(theRecord.sessionId.empty());
    EXPECT_TRUE(theRecord.sessionBorrowed);
    EXPECT_NE(itsManager.getSession(theBorrowed), nullptr);

    theRecord.sessionId = theOwned;
    theRecord.sessionBorrowed = false;
    itsManager.letGoOfSession(theRecord);
    EXPECT_TRUE(theRecord.sessionId.empty());
    EXPECT_TRUE(theRecord.sessionBorrowed);
    EXPECT_EQ(itsManager.getSession(theOwned), nullptr);

    // An empty id with the flag cleared removes nothing and resets the flag.
    theRecord.sessionBorrowed = false;
    itsManager.letGoOfSession(theRecord);
    EXPECT_TRUE(theRecord.sessionBorrowed);
    EXPECT_EQ(itsManager.getSessionCount(), 1u);
}

TEST_F(xmlSessions, loginRequestGoesToTheCentralPort) {
    login("alice", "pw", "central.example");
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].server, "central.example");
    EXPECT_EQ(calls()[0].port, 1231);
    EXPECT_EQ(calls()[0].request, "Login");
    EXPECT_FALSE(calls()[0].oneShot);
}

// Which server each path reaches under each setting: the hook sees the server it would
// connect to, or the request is refused with 1028 before anything connects. The paths: a
// login naming its server (the Login command's "server", the query's "server" and Basic
// credentials all open sessions this way) and a one-shot exchange (service documents,
// pre-login information, external authentication).
TEST_F(xmlSessions, centralServerChoiceOnEveryPath) {
    const std::map<std::string, std::string> kSettings[] = {
        {{"DefaultCentralServer", "home.example"}},
        {{"DefaultCentralServer", "home.example"}, {"FixedCentralServer", "1"}},
        {{"DefaultCentralServer", "home.example"}, {"AllowedCentralServers", "a.example, B.example"}},
        {{"DefaultCentralServer", "home.example"}, {"AllowedCentralServers", "a.example, *"}},
    };
    // The server reached under no list (only the default), the fixed, the allowed-list and
    // the open ("*") settings; "" is refused.
    struct row {
        std::string itsRequested;
        std::string itsExpected[4];
    };
    // The list is matched, and the connection made, in the server's one form: a spelling
    // reaches what that form may reach, with its port where it names one.
    const row kRows[] = {
        {"", {"home.example", "home.example", "home.example", "home.example"}},
        {"a.example", {"", "home.example", "a.example", "a.example"}},
        {"b.EXAMPLE", {"", "home.example", "b.example", "b.example"}},
        {"B.example.:1231", {"", "home.example", "b.example:1231", "b.example:1231"}},
        {"b.example:1232", {"", "home.example", "", "b.example:1232"}},
        {"HOME.example.", {"home.example", "home.example", "home.example", "home.example"}},
        {"evil.example", {"", "home.example", "", "evil.example"}},
        {"a.example.evil.example", {"", "home.example", "", "a.example.evil.example"}},
    };
    for (size_t theSetting = 0; theSetting < 4; ++theSetting) {
        setPreferences(kSettings[theSetting]);
        for (const row& theRow : kRows) {
            for (const bool theOneShot : {false, true}) {
                itsCalls.clear();
                const std::string theCase =
                    std::to_string(theSetting) + " " + theRow.itsRequested + (theOneShot ? " one-shot" : " login");
                std::pair<int, std::string> theError{0, ""};
                if (theOneShot) {
                    cenNReqGetWSDLInstance theRequest(std::make_shared<oxWSDL>(), 1);
                    std::string theReference;
                    theError = oxtest::thrown([&] {
                        itsManager.connect(theRow.itsRequested, 1231, theRequest, theReference, true,
                                           oxDeadline(itsManager.getCentralTimeoutMs()));
                    });
                } else {
                    theError = oxtest::thrown([&] { login("alice", "pw", theRow.itsRequested); });
                }
                const std::string& theExpected = theRow.itsExpected[theSetting];
                if (theExpected.empty()) {
                    EXPECT_EQ(theError.first, oxErr_accessNotAllowed) << theCase;
                    EXPECT_TRUE(calls().empty()) << theCase;
                } else {
                    EXPECT_EQ(theError.first, 0) << theCase << ": " << theError.second;
                    ASSERT_EQ(calls().size(), 1u) << theCase;
                    EXPECT_EQ(calls()[0].server, theExpected) << theCase;
                }
            }
        }
        itsManager.removeAllSessions();
    }
}

// A log line names a central server in its one form, however the client spelt it: its port
// given once, never glued to another.
TEST_F(xmlSessions, logLinesNameAServerInItsOneForm) {
    setPreferences({{"DefaultCentralServer", "Home.Example."}, {"AllowedCentralServers", "*"}});
    const std::pair<std::string, std::string> kSpellings[] = {
        {"127.0.0.1:35395", "127.0.0.1:35395"},
        {"127.00.0.1", "127.0.0.1:1231"},
        {"Central.Example.", "central.example:1231"},
        {"[::ffff:127.0.0.1]:4000", "127.0.0.1:4000"},
        {"", "home.example:1231"},
    };
    for (const auto& [theSpelling, theForm] : kSpellings) {
        oxtest::LogCapture theLog;
        login("alice", "pw", theSpelling);
        EXPECT_TRUE(theLog.has(5, "xmlSessionManager::addSession - server: " + theForm + ", user: alice - "))
            << theSpelling;
        itsManager.removeAllSessions();
    }
    oxtest::LogCapture theLog;
    setPreferences({{"DefaultCentralServer", "Home.Example."}});
    EXPECT_TRUE(theLog.has(5, "Default server: \"home.example:1231\""));
}

TEST_F(xmlSessions, modelsComeOnlyFromServersAClientMayChoose) {
    setPreferences({{"DefaultCentralServer", "home.example"}, {"AllowedCentralServers", "a.example"}});
    // The default server's model is known; a refused name fetches nothing and gets an
    // empty model; an allowed one is fetched over a one-shot connection.
    oxtest::LogCapture theLog;
    EXPECT_NE(itsManager.getWSDL("HOME.example"), nullptr);
    EXPECT_NE(itsManager.getWSDL("evil.example"), nullptr);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(theLog.has(0, "Error retrieving a temporary WSDL from server: \"evil.example:1231\""));
    itsManager.getWSDL("a.example");
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].server, "a.example");
    EXPECT_TRUE(calls()[0].oneShot);
    EXPECT_EQ(calls()[0].request, "GetWSDLInstance");
}

TEST_F(xmlSessions, basicCredentialsMatchOnlyTheFixedServer) {
    setPreferences({{"DefaultCentralServer", "home.example"}, {"FixedCentralServer", "1"}});
    const std::string theId = login("alice", "pw", "evil.example");
    EXPECT_EQ(itsManager.getSession(theId)->getServer(), "home.example");
    xmlConnection theRecord = credentials("alice", "pw", "evil.example");
    itsManager.findSession(theRecord);
    EXPECT_EQ(theRecord.server, "home.example");
    EXPECT_EQ(theRecord.sessionId, theId);
}

// Relaying over a session whose connection is not open, nor the one its re-login brings:
// neither try is sent, and the failure is the link's, not the session's. The gateway's 515
// is raised, the session stays with the connection of its re-login, and its next command
// logs in again.
TEST_F(xmlSessions, aCommandThatNoConnectionCarriesIsTheGatewaysFailureAndTheSessionStays) {
    xmlConnection theRecord = credentials("alice", "pw");
    theRecord.sessionId = login("alice", "pw");
    theRecord.clientType = clientJSONRPC;
    std::vector<xmlSession::Connection> theNew;
    itsManager.setConnectHook(
        [&](const std::string&, uint16_t, oxNetRequest& ioRequest, std::string& outReference, bool, const oxDeadline&) {
            EXPECT_EQ(ioRequest.getName(), "Login");
            outReference = itsReference;
            theNew.push_back(std::make_shared<oxNetObjectHandler>(nullptr, std::make_unique<oxTCPEndpoint>(nullptr, -1),
                                                                  false, oxNetObjectHandler::kDefaultMaxPacket));
            return theNew.back();
        });
    const std::pair<int, std::string> theUnreachable{515, "Unable to connect to the server \"localhost:1231\"."};
    for (std::size_t theCommand = 1; theCommand <= 2; ++theCommand) {
        SCOPED_TRACE(theCommand);
        theRecord.centralDeadline.reset();  // each command is a request of its own
        cenNReqGetWSDLInstance theRequest(std::make_shared<oxWSDL>(), 1);
        bool theGateway = false;
        try {
            itsManager.send(theRecord, theRequest);
        } catch (const ox::ws::GatewayFailure& inFailure) {
            theGateway = true;
            EXPECT_EQ(std::make_pair(int{inFailure.errorMessage.getErrorValue()}, inFailure.errorMessage.getText()),
                      theUnreachable);
            EXPECT_EQ(inFailure.getStatus(), 502);
        }
        EXPECT_TRUE(theGateway);
        ASSERT_EQ(theNew.size(), theCommand);  // one re-login for each command
        EXPECT_TRUE(itsManager.isValidSession(theRecord.sessionId));
        EXPECT_EQ(itsManager.getSession(theRecord.sessionId)->getConnection(), theNew.back());
    }
    EXPECT_EQ(itsHandler.use_count(), 1);  // the first connection was let go of
    EXPECT_EQ(theNew[0].use_count(), 1);
}

TEST_F(xmlSessions, refusedReloginRaisesAndEndsTheSession) {
    // The password that the central server refuses now is never sent again: the session
    // ends, lets go of its connection and wipes the password.
    xmlConnection theRecord = credentials("alice", "pw");
    theRecord.sessionId = login("alice", "pw");
    const xmlSessionManager::SessionPtr theSession = itsManager.getSession(theRecord.sessionId);
    itsRefusal = 16394;
    cenNReqGetWSDLInstance theRequest(std::make_shared<oxWSDL>(), 1);
    EXPECT_EQ(oxtest::thrown([&] { itsManager.send(theRecord, theRequest); }).first, 16394);
    EXPECT_EQ(itsManager.getSession(theRecord.sessionId), nullptr);
    EXPECT_TRUE(theSession->hasEnded());
    EXPECT_EQ(theSession->getConnection(), nullptr);
    EXPECT_EQ(theSession->getPassword(), "");
    EXPECT_EQ(itsHandler.use_count(), 1);  // let go of
    const std::size_t theCalls = calls().size();
    EXPECT_FALSE(itsManager.send(theRecord, theRequest));
    EXPECT_EQ(calls().size(), theCalls);
}

TEST_F(xmlSessions, sendWithoutALiveSessionIsFalse) {
    xmlConnection theRecord = credentials("alice", "pw");
    cenNReqGetWSDLInstance theRequest(std::make_shared<oxWSDL>(), 1);
    theRecord.sessionId = "unknown";
    EXPECT_FALSE(itsManager.send(theRecord, theRequest));
    theRecord.sessionId = login("alice", "pw");
    advanceMs(1201000);
    EXPECT_FALSE(itsManager.send(theRecord, theRequest));
    EXPECT_EQ(calls().size(), 1u);  // the first login only
}

}  // namespace
