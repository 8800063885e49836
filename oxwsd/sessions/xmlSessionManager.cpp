// Settings, sessions, limits, lookup and expiry of the session manager.

#include "sessions/xmlSessionManager.h"

#include <mutex>
#include <vector>

#include "base/oxCryptor.h"
#include "central/cenNReqLogin.h"
#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "messages/oxMessage.h"
#include "sessions/xmlServerName.h"
#include "util/oxClock.h"

xmlSessionManager& xmlSessionManager::instance() {
    static xmlSessionManager theManager;
    return theManager;
}

xmlSessionManager::xmlSessionManager() : itsClock(&oxClock::monotonicMilliseconds) { itsCleanupTimer.store(now()); }

xmlSessionManager::~xmlSessionManager() { removeAllSessions(); }

void xmlSessionManager::setClock(xmlSession::Clock inClock) {
    itsClock = inClock ? std::move(inClock) : xmlSession::Clock(&oxClock::monotonicMilliseconds);
    itsCleanupTimer.store(now());
}

void xmlSessionManager::setConnectHook(ConnectHook inHook) { itsConnectHook = std::move(inHook); }

// --- Settings --------------------------------------------------------------------------

void xmlSessionManager::setPreferences(const oxProperties& inPreferences, bool inSSOEnabled,
                                       uint32_t inIPv6PrefixLength) {
    itsLoginPenalty = makeLoginPenalty(inIPv6PrefixLength);
    const std::string theAllowed = inPreferences.getString(kAllowedCentralServersKey, std::string());
    std::string theDefaultServer;
    const auto theMaxUserSessions =
        static_cast<uint32_t>(inPreferences.getUInt(kMaxUserSessionsKey, kDefaultMaxUserSessions, 0, 0xFFFFFFFFu));
    itsSlots.setMaxPerUser(theMaxUserSessions);
    {
        std::unique_lock theLock(itsSettingsLock);
        itsPreferences = inPreferences;
        itsSessionTimeout.store(inPreferences.getUInt(kSessionTimeoutKey, kDefaultSessionTimeout, 1, 0xFFFFFFFFu));
        itsCentralTimeoutMs.store(static_cast<int32_t>(
            inPreferences.getUInt(kCentralTimeoutKey, kCentralReceiveTimeoutMs / 1000, 1, kMaxCentralTimeout) * 1000));
        itsDefaultServer = inPreferences.getString(kDefaultCentralServerKey, kDefaultCentralServer);
        const xmlServerName theDefault(itsDefaultServer);
        itsCanonicalDefault = theDefault.canonical();
        itsDefaultConnection = theDefault.forConnection();
        itsFixedCentralServer = inPreferences.getBool(kFixedCentralServerKey, false);
        itsAllowedServers.clear();
        for (const std::string_view theName : oxStringUtils::listItems(theAllowed, ',', oxStringUtils::kWhiteSpace)) {
            itsAllowedServers.insert(theName == kAnyServer ? std::string(theName)
                                                           : canonicalServer(std::string(theName)));
        }
        itsSSOEnabled = inSSOEnabled;
        theDefaultServer = itsDefaultServer;
    }
    oxInfoLog::log(5, "Default server: \"%s\"", canonicalServer(theDefaultServer).c_str());
    oxInfoLog::logMessage(
        4, oxMessage("Maximum open sessions per user (MaxUserSessions): $i.", 'i', std::to_string(theMaxUserSessions)));
    oxInfoLog::logMessage(
        4, oxMessage("Setting session timeout to $i seconds.", 'i', std::to_string(itsSessionTimeout.load())));
    oxInfoLog::logMessage(
        4, oxMessage("Central server time-out: $i seconds.", 'i', std::to_string(itsCentralTimeoutMs.load() / 1000)));
}

bool xmlSessionManager::setSessionTimeout(int32_t inSeconds) {
    const uint32_t theSeconds = static_cast<uint32_t>(inSeconds);
    oxInfoLog::logMessage(4, oxMessage("Setting session timeout to $i seconds.", 'i', std::to_string(theSeconds)));
    itsSessionTimeout.store(theSeconds == 0 ? 1 : theSeconds);
    return true;
}

std::string xmlSessionManager::getDefaultServer() const {
    std::shared_lock theLock(itsSettingsLock);
    return itsDefaultServer;
}

uint32_t xmlSessionManager::getMaxUserSessions() const { return itsSlots.getMaxPerUser(); }

bool xmlSessionManager::isSSOEnabled() const {
    std::shared_lock theLock(itsSettingsLock);
    return itsSSOEnabled;
}

bool xmlSessionManager::isFixedCentralServer() const {
    std::shared_lock theLock(itsSettingsLock);
    return itsFixedCentralServer;
}

oxProperties xmlSessionManager::getPreferences() const {
    std::shared_lock theLock(itsSettingsLock);
    return itsPreferences;
}

std::string xmlSessionManager::centralServerFor(const std::string& inRequested) const {
    {
        // The default server's connection name comes with most requests (a session's server):
        // it is always allowed, and it is its own connection name.
        std::shared_lock theLock(itsSettingsLock);
        if (inRequested.empty() || inRequested == itsDefaultConnection) return itsDefaultConnection;
    }
    // Judged in the one form that every spelling of the server has, and connected to by the
    // name that reaches the server of that form.
    const xmlServerName theName(inRequested);
    const std::string theServer = theName.canonical();
    std::shared_lock theLock(itsSettingsLock);
    if (itsFixedCentralServer) return itsDefaultConnection;
    // Only the servers an operator listed ("*" for any): a client's "server" must not make
    // the daemon connect wherever it names.
    if (itsAllowedServers.count(kAnyServer) != 0 || itsAllowedServers.count(theServer) != 0 ||
        theServer == itsCanonicalDefault) {
        return theName.forConnection();
    }
    throw oxException(oxErr_accessNotAllowed, kServerNotAllowedText, 's', inRequested);
}

bool xmlSessionManager::isDefaultServer(const std::string& inServer) const {
    if (inServer.empty()) return true;
    std::string theDefault;
    {
        std::shared_lock theLock(itsSettingsLock);
        // The name a connection to it is made with comes most often: a session's server.
        if (inServer == itsDefaultConnection) return true;
        theDefault = itsCanonicalDefault;
    }
    return canonicalServer(inServer) == theDefault;
}

bool xmlSessionManager::isNamedServer(const std::string& inServer) const {
    if (isDefaultServer(inServer)) return true;
    const std::string theServer = canonicalServer(inServer);
    std::shared_lock theLock(itsSettingsLock);
    return itsAllowedServers.count(theServer) != 0;
}

// --- Sessions --------------------------------------------------------------------------

namespace {

// The user a session's slot is counted for (MaxUserSessions' count, not userOf).
xmlSessionSlots::UserKey slotUserOf(const xmlSession& inSession) {
    return {inSession.getAuthentication(), inSession.getLowerLoginName()};
}

}  // namespace

void xmlSessionManager::releaseSlots(const std::vector<SessionPtr>& inRemoved) {
    for (const SessionPtr& theSession : inRemoved) {
        if (theSession) itsSlots.release(slotUserOf(*theSession));
    }
}

namespace {

// 1030 for a login that a session limit refuses.
void throwRefusal(xmlSessionSlots::Refusal inRefusal, const std::string& inServer, const std::string& inLoginName) {
    if (inRefusal == xmlSessionSlots::Refusal::userLimit) {
        throw oxException(oxErr_tooManyConnections, xmlSessionManager::kUserLimitText, 's', inServer, 'u', inLoginName);
    }
    if (inRefusal == xmlSessionSlots::Refusal::totalLimit) {
        throw oxException(oxErr_tooManyConnections, xmlSessionManager::kTotalLimitText, 's', inServer);
    }
}

}  // namespace

void xmlSessionManager::checkSessionLimits(const std::string& inServer, uint16_t inPort,
                                           const xmlConnection& inConnection) const {
    std::size_t theCount = 0;
    std::size_t theTotal = 0;
    const xmlSessionSlots::Refusal theRefusal =
        itsSlots.check({inConnection.authType, oxStringUtils::toLower(inConnection.loginName)}, theCount, theTotal);
    oxInfoLog::log(5, "xmlSessionManager::addSession - server: %s, user: %s - active sessions: %i, total: %i",
                   canonicalServer(inServer, inPort).c_str(), inConnection.loginName.c_str(),
                   static_cast<int>(theCount), static_cast<int>(theTotal));
    throwRefusal(theRefusal, inServer, inConnection.loginName);
}

xmlSessionSlots::Reservation xmlSessionManager::takeSessionSlot(const xmlSession& inSession) {
    xmlSessionSlots::Reservation theReservation;
    std::size_t theCount = 0;
    std::size_t theTotal = 0;
    const xmlSessionSlots::Refusal theRefusal =
        itsSlots.reserve(slotUserOf(inSession), theReservation, theCount, theTotal);
    if (theRefusal != xmlSessionSlots::Refusal::none) {
        oxInfoLog::log(5,
                       "xmlSessionManager::addSession - server: %s, user: %s - the limit was reached during "
                       "the login (active sessions: %i, total: %i); its central session is ended",
                       serverOf(inSession).c_str(), inSession.getLoginName().c_str(), static_cast<int>(theCount),
                       static_cast<int>(theTotal));
        throwRefusal(theRefusal, inSession.getServer(), inSession.getLoginName());
    }
    return theReservation;
}

std::string xmlSessionManager::addSession(const std::string& inServer, uint16_t inPort, xmlConnection& ioConnection,
                                          bool inReplaceControlCharacters) {
    removeExpiredSessions();
    const std::string theServer = centralServerFor(inServer);
    // Only stored sessions count: a login under way, whatever its password, holds no slot.
    checkSessionLimits(theServer, inPort, ioConnection);

    // The login and the model it may bring are steps of the record's request: whatever it
    // did at the central server before (its turn among its address's logins, a fetch) took
    // its time out of theirs, and its command after them takes what they leave.
    const oxDeadline theDeadline = requestDeadline(ioConnection);
    cenNReqLogin theLogin(ioConnection.loginName, ioConnection.password, ioConnection.clientType,
                          ioConnection.clientAddress, ioConnection.singleSignOn);
    std::string theReference;
    xmlSession::Connection theConnection = logIn(theServer, inPort, theLogin, ioConnection, theReference, theDeadline);

    auto theSession = std::make_shared<xmlSession>(theServer, inPort, ioConnection.loginName, ioConnection.authType,
                                                   ioConnection.singleSignOn, inReplaceControlCharacters, itsClock);
    theSession->setConnection(std::move(theConnection));
    theSession->setPassword(ioConnection.password);
    const std::string theId = oxCryptor::rand_string(kSessionIdLength);
    // The id and the user are the session's before others can see it in the map.
    theSession->setId(theId);
    theSession->setUser(userOf(theServer, ioConnection.loginName));
    theSession->setCredentialsMark(
        itsRefused.markOf(theSession->getUser(), {ioConnection.loginName, ioConnection.password}));
    // The limits are checked again as the session is stored, now that the central server
    // has accepted the login: one that finds them reached leaves with its session, whose
    // connection, the central session just opened, is closed with it.
    xmlSessionSlots::Reservation theSlot = takeSessionSlot(*theSession);
    itsSessions.insert(theId, theSession);
    // The slot is the stored session's now; it is given back when the session leaves the map.
    theSlot.keep();
    try {
        loadWSDLIfNeeded(theSession, theReference, theDeadline);
    } catch (...) {
        removeSession(theId);
        throw;
    }
    return theId;
}

xmlSession::Connection xmlSessionManager::logIn(const std::string& inServer, uint16_t inPort, oxNetRequest& ioLogin,
                                                const xmlConnection& inConnection, std::string& outReference,
                                                const oxDeadline& inDeadline) {
    const std::string theUser = userOf(inServer, inConnection.loginName);
    const xmlAcceptedCredentials::Credentials theCredentials{inConnection.loginName, inConnection.password};
    xmlSession::Connection theConnection;
    try {
        theConnection = connect(inServer, inPort, ioLogin, outReference, false, inDeadline);
    } catch (const oxException& inError) {
        // The same name and password refused, whatever carried them, are no longer good.
        if (oxIsLoginRefusal(inError.errorMessage.getErrorValue())) {
            itsAccepted.noteRefused(theUser, theCredentials);
            itsRefused.noteRefused(theUser, theCredentials, inError.errorMessage);
        }
        throw;
    }
    if (inConnection.authType == xmlSession::basic && theConnection) {
        itsAccepted.noteAccepted(
            theUser, theCredentials, now(), int64_t{getSessionTimeout()} * 1000,
            isNamedServer(inServer) ? xmlAcceptedCredentials::Server::named : xmlAcceptedCredentials::Server::unnamed);
    }
    return theConnection;
}

std::string xmlSessionManager::acceptedUserOf(const xmlConnection& inRecord) const {
    if (inRecord.authType != xmlSession::basic || inRecord.loginName.empty()) return std::string();
    std::string theUser = userOf(lookupServer(inRecord.server), inRecord.loginName);
    if (!itsAccepted.isAccepted(theUser, {inRecord.loginName, inRecord.password}, now())) theUser.clear();
    return theUser;
}

void xmlSessionManager::findSession(xmlConnection& ioConnection) {
    OX_ASSERT(ioConnection.sessionId.empty());
    OX_ASSERT(ioConnection.authType == xmlSession::basic || ioConnection.authType == xmlSession::negotiate);
    ioConnection.server = lookupServer(ioConnection.server);

    // Candidates by name, server (whatever its spelling: the user holds its canonical form)
    // and kind under the lock; their passwords are decrypted after it, so the lock is not
    // held over the cipher.
    const std::string theUser = userOf(ioConnection.server, ioConnection.loginName);
    std::vector<SessionPtr> theCandidates;
    itsSessions.forEach([&](const std::string&, const SessionPtr& inSession) {
        if (inSession->getLoginName() == ioConnection.loginName && inSession->getUser() == theUser &&
            inSession->getAuthentication() == ioConnection.authType && isValid(*inSession)) {
            theCandidates.push_back(inSession);
        }
    });
    std::vector<SessionPtr> theMatches;
    for (const SessionPtr& theSession : theCandidates) {
        // Credentials that the central server has refused since prove nothing: the request
        // logs in with them as any other would, and hears the refusal.
        if (theSession->credentialsRefusal()) continue;
        std::string thePassword = theSession->getPassword();
        if (oxCryptor::equalConstantTime(thePassword, ioConnection.password)) theMatches.push_back(theSession);
        oxCryptor::wipe(thePassword);
    }
    if (theMatches.empty()) return;

    // The newest wins: start with the greatest id, then take any later-created one in id order.
    SessionPtr thePick = theMatches.back();
    for (std::size_t theIndex = 0; theIndex + 1 < theMatches.size(); ++theIndex) {
        if (theMatches[theIndex]->getCreated() > thePick->getCreated()) thePick = theMatches[theIndex];
    }
    ioConnection.sessionId = thePick->getId();
}

std::string xmlSessionManager::lookupServer(const std::string& inServer) const {
    std::string theServer = inServer.empty() ? std::string() : xmlServerName(inServer).forConnection();
    std::shared_lock theLock(itsSettingsLock);
    return theServer.empty() || itsFixedCentralServer ? itsDefaultConnection : theServer;
}

bool xmlSessionManager::isValid(const xmlSession& inSession) const {
    return !inSession.isDisconnected() && !isExpired(inSession);
}

xmlSessionManager::SessionPtr xmlSessionManager::getSession(const std::string& inId) const {
    SessionPtr theSession;
    itsSessions.find(inId, theSession);
    return theSession;
}

bool xmlSessionManager::isValidSession(const std::string& inId) const {
    const SessionPtr theSession = getSession(inId);
    return theSession && isValid(*theSession);
}

bool xmlSessionManager::touchSession(const std::string& inId) {
    const SessionPtr theSession = getSession(inId);
    if (!theSession || !isValid(*theSession)) return false;
    theSession->touch();
    return true;
}

std::string xmlSessionManager::userOf(const std::string& inServer, const std::string& inLoginName) {
    // A canonical server holds no "/".
    return canonicalServer(inServer) + '/' + oxStringUtils::toLower(inLoginName);
}

std::string xmlSessionManager::getSessionUser(const std::string& inId) const {
    const SessionPtr theSession = getSession(inId);
    return theSession && isValid(*theSession) ? theSession->getUser() : std::string();
}

std::string xmlSessionManager::getSessionLoginName(const std::string& inId) const {
    const SessionPtr theSession = getSession(inId);
    return theSession ? theSession->getLoginName() : std::string();
}

bool xmlSessionManager::getReplaceControlCharacters(const std::string& inId) const {
    const SessionPtr theSession = getSession(inId);
    return theSession && theSession->getReplaceControlCharacters();
}

void xmlSessionManager::removeSession(const std::string& inId) {
    // The session leaves the map under the lock and is let go of after it.
    releaseSlots({itsSessions.erase(inId)});
}

void xmlSessionManager::removeConnectionSession(xmlConnection& ioConnection) {
    removeSession(ioConnection.sessionId);
    ioConnection.sessionId.clear();
}

void xmlSessionManager::letGoOfSession(xmlConnection& ioConnection) {
    if (!ioConnection.sessionId.empty() && !ioConnection.sessionBorrowed) removeSession(ioConnection.sessionId);
    ioConnection.sessionId.clear();
    ioConnection.sessionBorrowed = true;
}

void xmlSessionManager::removeAllSessions() {
    std::vector<SessionPtr> theRemoved;
    for (auto& [theId, theSession] : itsSessions.clear()) theRemoved.push_back(std::move(theSession));
    releaseSlots(theRemoved);
}

void xmlSessionManager::removeExpiredSessions() {
    const int64_t theNow = now();
    const int64_t theElapsed = theNow - itsCleanupTimer.load();
    if (theElapsed < static_cast<int64_t>(getSessionTimeout()) * 250 && itsSessions.size() < kMaxSessions) return;
    releaseSlots(
        itsSessions.eraseIf([this](const std::string&, const SessionPtr& inSession) { return !isValid(*inSession); }));
    itsCleanupTimer.store(now());
}
