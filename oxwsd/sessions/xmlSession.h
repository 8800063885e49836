#pragma once
// One login session with the central server: who logged in, to which server, how, and
// the session's own connection over which all of its commands go.
//
// Sessions are only held through shared pointers (the session map holds one, each request
// that works with the session another). The connection is shared the same way: a request
// takes its own reference for the time of one exchange, so a re-login on another thread
// may replace the session's connection without pulling it away from under that request.
// The last holder of a connection stops and joins its thread.
//
// A connection that may still carry a command the central server did not answer in time
// is retired: the session lets go of it (the requests that hold it keep it until they are
// done), stays valid, and its next command logs in again over a new connection. A session
// whose credentials the central server refuses is ended: it lets go of its connection and
// wipes its password, and no request can use it any more. The sessions opened with the same
// credentials share a mark of them, which tells each of them of that refusal before its own
// re-login would send them again.
//
// Re-logins of a session run one at a time (takeReloginTurn): the first request that
// needs one logs in, the others wait for it and then use the connection it leaves.
//
// The password is kept only encrypted, under a key text made of the login name, the
// creation time and a secret of this process. The idle timer is a time stamp on the
// session clock (monotonic milliseconds) that any thread may restart.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "admission/xmlRefusedCredentials.h"
#include "util/oxDateTime.h"

class oxEvent;
class oxNetObjectHandler;
class oxSingleEvent;

class xmlSession {
public:
    // How the credentials of the session came (the same values as xmlConnection::authType).
    enum authentication : int32_t { none = 0, basic = 1, negotiate = 2 };

    // Milliseconds on a clock that only goes forward; the default reads CLOCK_MONOTONIC.
    using Clock = std::function<int64_t()>;
    using Connection = std::shared_ptr<oxNetObjectHandler>;

    // Id and password empty, no connection; the idle timer starts now and the creation
    // time is the local time now. A null clock is the monotonic clock.
    xmlSession(const std::string& inServer, uint16_t inPort, const std::string& inLoginName, int32_t inAuthentication,
               bool inSingleSignOn, bool inReplaceControlCharacters, Clock inClock = {});
    // Lets go of the connection (its thread is joined when this was the last holder).
    ~xmlSession();
    xmlSession(const xmlSession&) = delete;
    xmlSession& operator=(const xmlSession&) = delete;

    // Expired when the whole seconds since the last use exceed the time-out.
    bool isExpired(uint32_t inTimeoutSeconds) const;
    // Without a connection and without a re-login due: never connected, let go of, or ended.
    bool isDisconnected() const;
    // Restarts the idle timer.
    void touch();
    // Milliseconds since the last use (0 when the clock stands before it).
    int64_t idleMilliseconds() const;

    // The connection as it is now (null: none, or retired); the caller's reference keeps
    // it alive.
    Connection getConnection() const;
    // Replaces the connection without stopping anything; returns the previous one.
    Connection setConnection(Connection inConnection);
    // Drops the session's reference to its connection.
    void disconnect();
    // Lets go of the connection when it is still the session's (another request may have
    // replaced it meanwhile): the session's next command logs in again. Returns what the
    // session let go of, for the caller to release after any lock of its own.
    Connection retireConnection(const Connection& inConnection);
    // The central server refused the session's credentials: the session lets go of its
    // connection (returned as by retireConnection) and of its password, for good.
    Connection end();
    bool hasEnded() const;

    // One re-login at a time. A turn that isMine is the caller's to log in with; it ends
    // when it is destroyed, which wakes those that wait for it. One that is not the
    // caller's came after another request's re-login ended (or the wait ran out): the
    // caller looks at the session's connection again.
    class ReloginTurn {
    public:
        ReloginTurn() = default;
        ReloginTurn(ReloginTurn&& ioOther) noexcept;
        ReloginTurn& operator=(ReloginTurn&&) = delete;
        ReloginTurn(const ReloginTurn&) = delete;
        ReloginTurn& operator=(const ReloginTurn&) = delete;
        ~ReloginTurn();
        bool isMine() const { return itsSession != nullptr; }

    private:
        friend class xmlSession;
        xmlSession* itsSession = nullptr;
        std::shared_ptr<oxSingleEvent> itsDone;
    };
    // The turn when no re-login of the session runs; otherwise waits until the one under
    // way ends, at most inWaitMs (-1: no limit) and not past the stop event (may be null).
    ReloginTurn takeReloginTurn(int32_t inWaitMs, oxEvent* inStop);

    // Stores the password encrypted under the session's key text; getPassword decrypts it
    // (empty once the session has ended).
    void setPassword(const std::string& inPlain);
    std::string getPassword() const;
    // The key text of the stored password: derived from the login name and the creation
    // time, built afresh for every use and never stored.
    std::string getKeyText() const;

    // Set once, before the session is published in the session map.
    void setId(const std::string& inId) { itsId = inId; }
    const std::string& getId() const { return itsId; }
    // The user whose shares the session takes (xmlSessionManager::userOf): made once, as
    // the id is, so that no request has to read the server's name again.
    void setUser(const std::string& inUser) { itsUser = inUser; }
    const std::string& getUser() const { return itsUser; }
    const std::string& getServer() const { return itsServer; }
    uint16_t getPort() const { return itsPort; }
    const std::string& getLoginName() const { return itsLoginName; }
    const std::string& getLowerLoginName() const { return itsLowerLoginName; }
    int32_t getAuthentication() const { return itsAuthentication; }
    bool isSingleSignOn() const { return itsSingleSignOn; }
    bool getReplaceControlCharacters() const { return itsReplaceControlCharacters; }
    const oxDateTime& getCreated() const { return itsCreated; }
    // The mark that the sessions opened with the same credentials share
    // (xmlRefusedCredentials): set once, before the session is published in the session map.
    void setCredentialsMark(xmlRefusedCredentials::MarkPtr inMark) { itsCredentialsMark = std::move(inMark); }
    // The central server's refusal of the session's credentials, met by another session or a
    // login with the same ones; none while they stand.
    std::optional<oxErrorMessage> credentialsRefusal() const {
        return itsCredentialsMark ? itsCredentialsMark->refusal() : std::nullopt;
    }

private:
    std::string itsId;
    std::string itsUser;
    xmlRefusedCredentials::MarkPtr itsCredentialsMark;
    // Guards the connection and its state, the re-login under way and the password; never
    // held over I/O.
    mutable std::mutex itsConnectionMutex;
    Connection itsConnection;
    bool itsRetired = false;  // no connection now: the next command logs in again
    bool itsEnded = false;
    std::shared_ptr<oxSingleEvent> itsReloginDone;  // set when the re-login under way ends
    std::string itsServer;
    uint16_t itsPort;
    std::string itsLoginName;
    std::string itsLowerLoginName;
    std::string itsPassword;  // scheme-3 text; under the mutex, as a refusal wipes it
    int32_t itsAuthentication;
    bool itsSingleSignOn;
    bool itsReplaceControlCharacters;
    Clock itsClock;
    std::atomic<int64_t> itsIdleTimer;  // start of the idle time, on the session clock
    oxDateTime itsCreated;
};
