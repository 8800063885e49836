/*
 * Keeps one session's connection state, password and idle time, with one mutex guarding the
 * connection pointer, the retired and ended flags, the running re-login and the password. A
 * connection is installed by setConnection, let go of by retireConnection only while the caller's
 * reference is still the current one, and let go of for good by end. takeReloginTurn lets at most
 * one caller create itsReloginDone; that turn's destructor clears it and sets the event, waking
 * the waiters. The password is stored encrypted, under a key text rebuilt on every use.
 */
#include "sessions/xmlSession.h"

#include "base/oxCryptor.h"
#include "netobjects/oxNetObjectHandler.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxSingleEvent.h"
#include "threads/oxThread.h"
#include "util/oxClock.h"
#include "util/oxStringUtils.h"

xmlSession::xmlSession(const std::string& inServer, uint16_t inPort, const std::string& inLoginName,
                       int32_t inAuthentication, bool inSingleSignOn, bool inReplaceControlCharacters, Clock inClock)
    : itsServer(inServer),
      itsPort(inPort),
      itsLoginName(inLoginName),
      itsLowerLoginName(oxStringUtils::toLower(inLoginName)),
      itsAuthentication(inAuthentication),
      itsSingleSignOn(inSingleSignOn),
      itsReplaceControlCharacters(inReplaceControlCharacters),
      itsClock(inClock ? std::move(inClock) : Clock(&oxClock::monotonicMilliseconds)),
      itsIdleTimer(itsClock()),
      itsCreated(true, false) {}

xmlSession::~xmlSession() {
    disconnect();
    oxCryptor::wipe(itsPassword);
}

// Whole seconds by integer division: with a time-out of 1, 1999 ms idle gives 1 > 1, false, and
// the session expires only from 2000 ms.
bool xmlSession::isExpired(uint32_t inTimeoutSeconds) const {
    return idleMilliseconds() / 1000 > static_cast<int64_t>(inTimeoutSeconds);
}

bool xmlSession::isDisconnected() const {
    std::lock_guard<std::mutex> theLock(itsConnectionMutex);
    return itsConnection == nullptr && !itsRetired;
}

void xmlSession::touch() { itsIdleTimer.store(itsClock()); }

// The clock is read before the stamp, so a touch on another thread in between can leave the stamp
// ahead of the reading; the difference is then negative and reported as 0.
int64_t xmlSession::idleMilliseconds() const {
    const int64_t theIdle = itsClock() - itsIdleTimer.load();
    return theIdle > 0 ? theIdle : 0;
}

xmlSession::Connection xmlSession::getConnection() const {
    std::lock_guard<std::mutex> theLock(itsConnectionMutex);
    return itsConnection;
}

xmlSession::Connection xmlSession::setConnection(Connection inConnection) {
    std::lock_guard<std::mutex> theLock(itsConnectionMutex);
    itsConnection.swap(inConnection);
    // A new connection, even null from disconnect, cancels a pending re-login mark.
    itsRetired = false;
    return inConnection;
}

xmlSession::Connection xmlSession::retireConnection(const Connection& inConnection) {
    std::lock_guard<std::mutex> theLock(itsConnectionMutex);
    // A request holding a connection that a re-login has already replaced gets null and changes
    // nothing.
    if (!inConnection || itsConnection != inConnection) return nullptr;
    // An ended session is not marked retired, so isDisconnected reports it as disconnected.
    itsRetired = !itsEnded;
    return std::move(itsConnection);
}

xmlSession::Connection xmlSession::end() {
    std::lock_guard<std::mutex> theLock(itsConnectionMutex);
    itsEnded = true;
    itsRetired = false;
    oxCryptor::wipe(itsPassword);
    return std::move(itsConnection);
}

bool xmlSession::hasEnded() const {
    std::lock_guard<std::mutex> theLock(itsConnectionMutex);
    return itsEnded;
}

xmlSession::ReloginTurn::ReloginTurn(ReloginTurn&& ioOther) noexcept
    : itsSession(ioOther.itsSession), itsDone(std::move(ioOther.itsDone)) {
    ioOther.itsSession = nullptr;
}

xmlSession::ReloginTurn::~ReloginTurn() {
    if (!itsSession) return;
    {
        // The event is cleared under the lock before it is set, so a woken waiter that asks again
        // finds no re-login and can take the next turn.
        std::lock_guard<std::mutex> theLock(itsSession->itsConnectionMutex);
        itsSession->itsReloginDone.reset();
    }
    itsDone->set();
}

xmlSession::ReloginTurn xmlSession::takeReloginTurn(int32_t inWaitMs, oxEvent* inStop) {
    ReloginTurn theTurn;
    std::shared_ptr<oxSingleEvent> theDone;
    {
        std::lock_guard<std::mutex> theLock(itsConnectionMutex);
        // The first caller creates the event and owns the turn that will set it.
        if (!itsReloginDone) {
            itsReloginDone = std::make_shared<oxSingleEvent>();
            theTurn.itsSession = this;
            theTurn.itsDone = itsReloginDone;
            return theTurn;
        }
        theDone = itsReloginDone;
    }
    // Another request logs in: no lock is held while this one waits for it.
    oxMultiEvent theWake(theDone.get(), inStop);
    oxThread::waitUntilSet(inWaitMs, &theWake);
    // An empty turn, whether the re-login ended, the wait ran out or inStop was set.
    return theTurn;
}

void xmlSession::disconnect() {
    // The old reference is released here, after the pointer's lock: when it was the last
    // one, the connection's thread is stopped and joined.
    Connection theOld = setConnection(nullptr);
}

void xmlSession::setPassword(const std::string& inPlain) {
    // Encrypted before the lock is taken, so the cipher never runs under it.
    std::string theStored = oxCryptor::encrypt(inPlain, getKeyText());
    std::lock_guard<std::mutex> theLock(itsConnectionMutex);
    itsPassword.swap(theStored);
}

std::string xmlSession::getPassword() const {
    std::string theStored;
    {
        std::lock_guard<std::mutex> theLock(itsConnectionMutex);
        // An ended session gives an empty password without decrypting anything.
        if (itsEnded) return std::string();
        theStored = itsPassword;
    }
    std::string thePlain = oxCryptor::decrypt(theStored, getKeyText());
    // The local copy of the encrypted text is wiped once it has been decrypted.
    oxCryptor::wipe(theStored);
    return thePlain;
}

std::string xmlSession::getKeyText() const {
    // A fixed date format: the calling thread's preference must not change the key.
    return oxCryptor::sessionKeyText(itsLoginName + itsCreated.toString(1, true, false, true));
}
