/*
 * A test base for the session manager that keeps time and connections under the test's control.
 * The constructor sets the manager's clock to read itsNow, which only advanceMs moves, and
 * installs the connect hook. login builds a credentials record and passes it to addSession. The
 * hook fills itsCalls under itsCallsMutex, and calls() reads it back. Tests arrange state through
 * these helpers and then query itsManager.
 */
#pragma once
// A session manager on a clock the test moves and a connect hook that opens nothing: every
// kept connection is one shared handler that never runs, so thousands of sessions cost no
// threads. The hook records what it was asked and can be told to refuse.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messages/oxException.h"
#include "net/oxTCPEndpoint.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetRequest.h"
#include "sessions/xmlSessionManager.h"
#include "threads/oxThread.h"
#include "util/oxProperties.h"

namespace oxtest {

class SessionFixture : public ::testing::Test {
protected:
    // One entry per connect-hook call; request holds only the request's name.
    struct ConnectCall {
        std::string server;
        uint16_t port;
        std::string request;
        bool oneShot;
    };

    SessionFixture()
        : itsHandler(std::make_shared<oxNetObjectHandler>(nullptr, std::make_unique<oxTCPEndpoint>(nullptr, -1), false,
                                                          oxNetObjectHandler::kDefaultMaxPacket)) {
        itsManager.setClock([this] { return itsNow.load(); });
        itsManager.setConnectHook([this](const std::string& inServer, uint16_t inPort, oxNetRequest& ioRequest,
                                         std::string& outReference, bool inOneShot,
                                         const oxDeadline&) -> xmlSession::Connection {
            {
                std::lock_guard<std::mutex> theLock(itsCallsMutex);
                // Recorded before the refusal check, so refused attempts also appear in calls().
                itsCalls.push_back({inServer, inPort, ioRequest.getName(), inOneShot});
            }
            // A nonzero itsRefusal becomes the thrown error code; zero lets the connection
            // through.
            if (itsRefusal.load() != 0) throw oxException(itsRefusal.load(), "Refused by the test.");
            outReference = itsReference;
            // One-shot exchanges keep no connection, so they get nullptr. Kept ones all share
            // itsHandler, so its use_count is one (the fixture's own) plus each stored session
            // holding it.
            return inOneShot ? nullptr : itsHandler;
        });
    }
    ~SessionFixture() override { itsManager.removeAllSessions(); }

    void setPreferences(const std::map<std::string, std::string>& inPreferences) {
        itsManager.setPreferences(oxProperties(inPreferences), false);
    }
    // A record with Basic (or other) credentials for the server.
    static xmlConnection credentials(const std::string& inLogin, const std::string& inPassword,
                                     const std::string& inServer = "", int32_t inAuth = xmlSession::basic) {
        xmlConnection theConnection;
        theConnection.loginName = inLogin;
        theConnection.setPassword(inPassword);
        theConnection.server = inServer;
        theConnection.authType = inAuth;
        return theConnection;
    }
    std::string login(const std::string& inLogin, const std::string& inPassword, const std::string& inServer = "",
                      int32_t inAuth = xmlSession::basic) {
        xmlConnection theRecord = credentials(inLogin, inPassword, inServer, inAuth);
        // Always goes to the central port, with control-character replacement left off.
        return itsManager.addSession(inServer, xmlSessionManager::kCentralPort, theRecord, false);
    }
    std::vector<ConnectCall> calls() {
        std::lock_guard<std::mutex> theLock(itsCallsMutex);
        // Returns a copy, so callers never hold the lock while hook threads append.
        return itsCalls;
    }
    void advanceMs(int64_t inMs) { itsNow.fetch_add(inMs); }

    std::atomic<int64_t> itsNow{1000000};
    std::atomic<int> itsRefusal{0};
    std::string itsReference = "{guid} - 10.5.7 - 4160";
    std::shared_ptr<oxNetObjectHandler> itsHandler;
    std::mutex itsCallsMutex;
    std::vector<ConnectCall> itsCalls;
    // Declared last so it is destroyed first, while the mutex, call list and handler that its hook
    // refers to still exist.
    xmlSessionManager itsManager;
};

}  // namespace oxtest
