// Many threads on one session manager against the stand-in central server while it drops
// connections: logins, commands (some on one shared session, so that re-logins race),
// lookups, logouts and sweeps. Nothing may crash, leak a connection or race (this test
// also runs under ThreadSanitizer).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "central/cenNReqXMLCommand.h"
#include "messages/oxException.h"
#include "netobjects/oxNetObjectHandler.h"
#include "oxCentralStandin.h"
#include "oxTestSupport.h"
#include "oxTestThread.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxProperties.h"

namespace {

constexpr int kWorkers = 6;
constexpr int kRounds = 6;
constexpr int kSharers = 2;
constexpr int kSharedSends = 10;

class xmlSessionThreads : public ::testing::Test {
protected:
    xmlSessionThreads() {
        // A time-out of one second makes sessions expire and sweeps run while they are used.
        itsManager.setPreferences(
            oxProperties(std::map<std::string, std::string>{
                {"DefaultCentralServer", "127.0.0.1"}, {"SessionTimeout", "1"}, {"MaxUserSessions", "1000"}}),
            false);
    }

    xmlConnection credentials() const {
        xmlConnection theRecord;
        theRecord.loginName = "demo";
        theRecord.setPassword("demo");
        theRecord.authType = xmlSession::basic;
        return theRecord;
    }
    // Sends one command over the session the record names; failures of the moment (a
    // dropped connection, a session that expired or was swept) are part of the test.
    void sendCommand(xmlConnection& ioRecord) {
        TiXmlDocument theRequest;
        theRequest.LinkEndChild(new TiXmlElement("Body"))->LinkEndChild(new TiXmlElement("GetDNSZones"));
        TiXmlDocument theAnswer;
        TiXmlNode* theBody = theAnswer.LinkEndChild(new TiXmlElement("Body"));
        cenNReqXMLCommand theCommand(theRequest.RootElement(), theBody, 1);
        try {
            if (itsManager.send(ioRecord, theCommand)) itsAnswered.fetch_add(1);
        } catch (const oxException&) {
        }
    }
    void work() {
        for (int theRound = 0; theRound < kRounds; ++theRound) {
            xmlConnection theRecord = credentials();
            try {
                theRecord.sessionId = itsManager.addSession("", itsStandin.port(), theRecord, false);
            } catch (const oxException&) {
                continue;
            }
            sendCommand(theRecord);
            xmlConnection theLookup = credentials();
            itsManager.findSession(theLookup);
            itsManager.touchSession(theLookup.sessionId);
            itsManager.getSessionLoginName(theLookup.sessionId);
            itsManager.removeSession(theRecord.sessionId);
        }
    }

    oxtest::CentralStandin itsStandin;
    xmlSessionManager itsManager;
    std::atomic<int> itsAnswered{0};
};

TEST_F(xmlSessionThreads, loginsCommandsLookupsLogoutsAndSweepsWhileConnectionsDrop) {
    xmlConnection theShared = credentials();
    theShared.sessionId = itsManager.addSession("", itsStandin.port(), theShared, false);
    const xmlSessionManager::SessionPtr theSharedSession = itsManager.getSession(theShared.sessionId);

    std::atomic<bool> theDone{false};
    std::vector<std::unique_ptr<oxTestThread>> theThreads;
    for (int theIndex = 0; theIndex < kWorkers; ++theIndex) {
        theThreads.push_back(std::make_unique<oxTestThread>([this] { work(); }, "worker"));
    }
    for (int theIndex = 0; theIndex < kSharers; ++theIndex) {
        theThreads.push_back(std::make_unique<oxTestThread>(
            [&] {
                xmlConnection theRecord = theShared;
                for (int theSend = 0; theSend < kSharedSends; ++theSend) sendCommand(theRecord);
            },
            "sharer"));
    }
    // Drops a connection after every few requests the stand-in sees, paced by its record.
    auto theDropper = std::make_unique<oxTestThread>(
        [&] {
            for (int theSeen = 4; !theDone.load(); theSeen += 6) {
                itsStandin.control("wait-requests " + std::to_string(theSeen) + " 2000");
                itsStandin.control("drop 2");
            }
        },
        "dropper");
    auto theSweeper = std::make_unique<oxTestThread>(
        [&] {
            while (!theDone.load()) {
                itsManager.removeExpiredSessions();
                itsManager.getSessionCount();
                oxThread::waitForEvent(20, nullptr);
            }
        },
        "sweeper");
    for (auto& theThread : theThreads) theThread->start();
    theDropper->start();
    theSweeper->start();
    for (auto& theThread : theThreads) theThread->join(false);
    theDone = true;
    theDropper->join(false);
    theSweeper->join(false);

    EXPECT_GT(itsAnswered.load(), 0);
    itsStandin.control("drop -1");
    itsManager.removeAllSessions();
    EXPECT_EQ(itsManager.getSessionCount(), 0u);
    // Every connection ends once its last holder lets go: here the test's shared session.
    EXPECT_EQ(theSharedSession.use_count(), 1);
    theSharedSession->disconnect();
    EXPECT_EQ(itsStandin.control("wait-connections 0 30000"), "{\"ok\": true, \"open\": 0}");
    // The per-user count went back to zero with the sessions.
    itsManager.setPreferences(oxProperties(std::map<std::string, std::string>{{"DefaultCentralServer", "127.0.0.1"},
                                                                              {"MaxUserSessions", "1"}}),
                              false);
    xmlConnection theLast = credentials();
    EXPECT_NO_THROW(itsManager.addSession("", itsStandin.port(), theLast, false));
}

}  // namespace

TEST_F(xmlSessionThreads, commandsThatFindTheirConnectionBrokenTogetherLogInAgainOnce) {
    // One re-login of a session at a time: the others wait for it and take its connection.
    itsManager.setPreferences(oxProperties(std::map<std::string, std::string>{{"DefaultCentralServer", "127.0.0.1"}}),
                              false);
    xmlConnection theShared = credentials();
    theShared.sessionId = itsManager.addSession("", itsStandin.port(), theShared, false);
    const xmlSession::Connection theOld = itsManager.getSession(theShared.sessionId)->getConnection();
    itsStandin.control("hangup");
    ASSERT_TRUE(oxtest::waitUntil([&] { return !theOld->isConnected(); }, std::chrono::seconds(30)));
    itsStandin.control("clear");
    std::vector<std::unique_ptr<oxTestThread>> theThreads;
    for (int theIndex = 0; theIndex < kWorkers; ++theIndex) {
        theThreads.push_back(std::make_unique<oxTestThread>(
            [&] {
                xmlConnection theRecord = theShared;
                sendCommand(theRecord);
            },
            "sender"));
    }
    for (auto& theThread : theThreads) theThread->start();
    for (auto& theThread : theThreads) theThread->join(false);
    EXPECT_EQ(itsAnswered.load(), kWorkers);
    const std::vector<std::string> theNames = itsStandin.requestNames();
    EXPECT_EQ(std::count(theNames.begin(), theNames.end(), "Login"), 1);
    EXPECT_EQ(std::count(theNames.begin(), theNames.end(), "XMLCommand"), kWorkers);
}
