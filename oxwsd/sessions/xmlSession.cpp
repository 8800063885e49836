#include "sessions/xmlSession.h"

#include "base/oxCryptor.h"
#include "netobjects/oxNetObjectHandler.h"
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

bool xmlSession::isExpired(uint32_t inTimeoutSeconds) const {
    return idleMilliseconds() / 1000 > static_cast<int64_t>(inTimeoutSeconds);
}

bool xmlSession::isDisconnected() const { return getConnection() == nullptr; }

void xmlSession::touch() { itsIdleTimer.store(itsClock()); }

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
    return inConnection;
}

void xmlSession::disconnect() {
    // The old reference is released here, after the pointer's lock: when it was the last
    // one, the connection's thread is stopped and joined.
    Connection theOld = setConnection(nullptr);
}

void xmlSession::setPassword(const std::string& inPlain) { itsPassword = oxCryptor::encrypt(inPlain, getKeyText()); }

std::string xmlSession::getPassword() const { return oxCryptor::decrypt(itsPassword, getKeyText()); }

std::string xmlSession::getKeyText() const {
    // A fixed date format: the calling thread's preference must not change the key.
    return oxCryptor::sessionKeyText(itsLoginName + itsCreated.toString(1, true, false, true));
}
