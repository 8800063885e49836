// Connections to the central server, relaying over a session with re-login, and the WSDL
// models of the central servers.

#include <algorithm>
#include <mutex>
#include <optional>

#include "base/oxCryptor.h"
#include "base/oxWSExceptions.h"
#include "central/cenNReqGetWSDLInstance.h"
#include "central/cenNReqLogin.h"
#include "central/ewNResMessage.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "messages/oxExceptions.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetRequest.h"
#include "netobjects/oxServerInfo.h"
#include "sessions/xmlServerName.h"
#include "sessions/xmlSessionManager.h"
#include "threads/oxThread.h"
#include "util/oxDeadline.h"
#include "util/oxIPv6.h"
#include "util/oxWSDL.h"

namespace {

// Errors after which a session's connection is given up and the session logs in again:
// no code, a broken connection, incoming requests disabled, and a handler that ended
// between the connection check and the send.
bool givesUpConnection(uint16_t inCode) {
    return inCode == oxErr_noError || inCode == oxErr_netBroken || inCode == oxErr_incomingDisabled ||
           inCode == oxErr_handlerNotRunning;
}

// A failed request certainly did not run when the central server refused it before
// running it (incoming requests disabled), or when no byte of it was written.
bool certainlyNotRun(const oxException& inError, const oxNetRequest& inRequest) {
    return inError.errorMessage.getErrorValue() == oxErr_incomingDisabled || inRequest.itsPacketsSent == 0;
}

// An error on the way to the central server that it did not answer (inAnswered false) is
// raised as the link's failure when it is one.
void raiseLinkFailure(const oxException& inError, bool inAnswered) {
    if (!inAnswered && ox::ws::GatewayFailure::isLinkError(inError.errorMessage.getErrorValue())) {
        throw ox::ws::GatewayFailure(inError.errorMessage);
    }
}

// The gateway's time-out of a request: no answer to it came within its deadline.
ox::ws::GatewayFailure answerTimeout(const oxNetRequest& inRequest) {
    return ox::ws::GatewayFailure::timeoutOf(inRequest.getName());
}

// After a wait for another request's re-login: a thread told to stop, or a request whose
// time ran out meanwhile, goes no further.
void checkAfterWaiting(oxEvent* inStop, const oxDeadline& inDeadline, const oxNetRequest& inRequest) {
    if (inStop && inStop->isSet()) throw oxException(oxErr_stopped);
    if (inDeadline.hasPassed()) throw answerTimeout(inRequest);
}

// What is left of the request's deadline; the gateway's time-out when nothing is.
int32_t timeLeft(const oxDeadline& inDeadline, const oxNetRequest& inRequest) {
    const int32_t theLeft = inDeadline.msLeft();
    if (theLeft == 0) throw answerTimeout(inRequest);
    return theLeft;
}

// Runs the request on the connection by the deadline. The central server's answer, an
// error included, comes as it is; a connection that broke, or no answer in time, raises
// the link's failure (ox::ws::GatewayFailure).
void exchange(oxNetObjectHandler& ioConnection, oxNetRequest& ioRequest, const oxDeadline& inDeadline) {
    const int32_t theLeft = timeLeft(inDeadline, ioRequest);
    try {
        ioConnection.executeRequest(&ioRequest, theLeft);
    } catch (const oxException& inError) {
        raiseLinkFailure(inError, ioRequest.getState() == oxNOS_error);
        throw;
    }
}

// How long a connection to the central server may stay quiet before it is given up: the
// protocol's bound, and never less than a command's deadline and a keep-alive interval more,
// so that a command's own deadline always ends before its link is judged dead.
int32_t silenceLimitFor(int32_t inCentralTimeoutMs) {
    return std::max(oxNetObjectHandler::kDefaultReceiveTimeoutMs,
                    inCentralTimeoutMs + oxNetObjectHandler::kDefaultKeepAliveMs);
}

}  // namespace

bool xmlSessionManager::splitServerName(const std::string& inName, std::string& outHost, uint16_t& ioPort) {
    std::string theHost;
    std::string thePortText;
    const size_t theColon = inName.rfind(':');
    if (theColon == std::string::npos) return false;
    if (inName.front() == '[') {
        // "[2001:db8::7]:1231"
        if (theColon == 0 || inName[theColon - 1] != ']') return false;
        theHost = inName.substr(1, theColon - 2);
    } else {
        // One colon: a name or IPv4 address with its port; more: a bare IPv6 address.
        if (inName.find(':') != theColon) return false;
        theHost = inName.substr(0, theColon);
    }
    thePortText = inName.substr(theColon + 1);
    uint16_t thePort = 0;
    if (theHost.empty() || !oxStringUtils::toUInt16(thePortText.c_str(), thePort) || thePort == 0) return false;
    outHost = theHost;
    ioPort = thePort;
    return true;
}

std::string xmlSessionManager::canonicalServer(const std::string& inName) { return xmlServerName(inName).canonical(); }

std::string xmlSessionManager::canonicalServer(const std::string& inName, uint16_t inPort) {
    return xmlServerName(inName, inPort).canonical();
}

std::string xmlSessionManager::makeReference(const oxServerInfo& inInfo) {
    return inInfo.itsGUIDText + " - " + inInfo.itsVersionText + " - " + std::to_string(inInfo.itsProtocolVersion);
}

oxDeadline xmlSessionManager::startDeadline() const { return oxDeadline(getCentralTimeoutMs()); }

oxDeadline xmlSessionManager::requestDeadline(xmlConnection& ioRecord) const {
    return ioRecord.centralDeadline.deadline(getCentralTimeoutMs());
}

xmlSession::Connection xmlSessionManager::connect(const std::string& inServer, uint16_t inPort, oxNetRequest& ioRequest,
                                                  std::string& outReference, bool inOneShot,
                                                  const oxDeadline& inDeadline) {
    outReference.clear();
    const std::string theServer = centralServerFor(inServer);
    if (itsConnectHook) return itsConnectHook(theServer, inPort, ioRequest, outReference, inOneShot, inDeadline);
    return connectToCentral(theServer, inPort, ioRequest, outReference, inOneShot, getCentralTimeoutMs(), inDeadline);
}

xmlSession::Connection xmlSessionManager::connectToCentral(const std::string& inServer, uint16_t inPort,
                                                           oxNetRequest& ioRequest, std::string& outReference,
                                                           bool inOneShot, int32_t inCentralTimeoutMs,
                                                           const oxDeadline& inDeadline) {
    outReference.clear();
    std::string theHost = inServer;
    uint16_t thePort = inPort;
    splitServerName(inServer, theHost, thePort);
    oxServerInfo theInfo;
    std::unique_ptr<oxNetObjectHandler> theHandler;
    try {
        theHandler = oxNetObjectHandler::connectToAnyServer(theHost, oxIPv6(), thePort, inServer,
                                                            oxThread::getCurrentThread()->getStopEvent(), 0, theInfo,
                                                            true, inDeadline);
    } catch (const oxException& inError) {
        // The connect, its handshake or its Connect ran out of the request's time.
        if (inError.errorMessage.getErrorValue() == oxErr_timeout) throw answerTimeout(ioRequest);
        raiseLinkFailure(inError, false);
        throw;
    }
    if (!theHandler) return nullptr;
    // On failure the handler leaves with the exception: its destructor stops and joins it.
    std::string theReference = makeReference(theInfo);
    theHandler->setFactoryTable({{kMessageType, [](uint16_t) -> oxNetObject* { return new ewNResMessage(); }}});
    // The Login tells the central server the time this side waits for an answer, as it
    // always has; the link itself is given up only after a longer silence.
    theHandler->setReceiveTimeout(inCentralTimeoutMs);
    theHandler->setSilenceLimit(silenceLimitFor(inCentralTimeoutMs));
    exchange(*theHandler, ioRequest, inDeadline);
    outReference = std::move(theReference);
    if (inOneShot) {
        oxNetObjectHandler::disconnect(theHandler.get());
        return nullptr;
    }
    return xmlSession::Connection(std::move(theHandler));
}

bool xmlSessionManager::relogin(const SessionPtr& inSession, const xmlConnection& inConnection,
                                const oxDeadline& inDeadline) {
    oxEvent* theStop = oxThread::getCurrentThread()->getStopEvent();
    const xmlSession::ReloginTurn theTurn = inSession->takeReloginTurn(inDeadline.msLeft(), theStop);
    // That re-login's connection is there to be looked at, or the session ended with the
    // refusal of a re-login that ran before this one took its turn.
    if (!theTurn.isMine() || inSession->hasEnded()) return false;
    // Refused already, at another session's re-login or a login with the same credentials:
    // the session ends asking nobody, so it neither waits for a turn among its address's
    // logins nor counts as one of them.
    endIfRefusedAlready(*inSession);
    inSession->touch();
    std::string thePassword = inSession->getPassword();
    cenNReqLogin theLogin(inSession->getLoginName(), thePassword, inConnection.clientType, inConnection.clientAddress,
                          inSession->isSingleSignOn());
    bool theRefusedMeanwhile = false;
    std::optional<oxErrorMessage> theSharedRefusal;
    try {
        // A re-login is a login of the request's client: a paused address is refused at
        // once, and the central server's refusal counts against it, once.
        const xmlLoginPenalty::Patience thePatience{timeLeft(inDeadline, theLogin), theStop};
        const int64_t thePauseMs = itsLoginPenalty->runLogin(inConnection.clientSource(), thePatience, [&] {
            // Refused while this one waited for its turn: not sent, and no login of the address.
            theRefusedMeanwhile = inSession->credentialsRefusal().has_value();
            if (!theRefusedMeanwhile) theSharedRefusal = logInAgain(inSession, theLogin, thePassword, inDeadline);
        });
        if (thePauseMs > 0) throw ox::ws::TooManyFailedLogins::forPause(thePauseMs);
        if (theSharedRefusal) throw oxException(*theSharedRefusal);
        if (theRefusedMeanwhile) endIfRefusedAlready(*inSession);
    } catch (...) {
        oxCryptor::wipe(thePassword);
        throw;
    }
    oxCryptor::wipe(thePassword);
    return true;
}

void xmlSessionManager::endIfRefusedAlready(xmlSession& ioSession) {
    const std::optional<oxErrorMessage> theRefusal = ioSession.credentialsRefusal();
    if (!theRefusal) return;
    endRefusedSession(ioSession, theRefusal->getErrorValue(), " for another session");
    throw oxException(*theRefusal);
}

std::optional<oxErrorMessage> xmlSessionManager::logInAgain(const SessionPtr& inSession, oxNetRequest& ioLogin,
                                                            const std::string& inPassword,
                                                            const oxDeadline& inDeadline) {
    // The new connection is logged in and carries the model before it replaces the old one.
    // A failure on the way closes it: the session keeps the old connection, broken or
    // retired, and its next command logs in again; only a refusal of the credentials ends it.
    std::string theReference;
    xmlSession::Connection theNew;
    try {
        theNew = connect(inSession->getServer(), inSession->getPort(), ioLogin, theReference, false, inDeadline);
    } catch (const oxException& inError) {
        if (oxIsLoginRefusal(inError.errorMessage.getErrorValue())) {
            // The credentials that opened the session are refused now: no longer accepted
            // lately, no other session sends them again, and the session ends with them.
            const xmlAcceptedCredentials::Credentials theCredentials{inSession->getLoginName(), inPassword};
            itsAccepted.noteRefused(inSession->getUser(), theCredentials);
            const bool theFirst = itsRefused.noteRefused(inSession->getUser(), theCredentials, inError.errorMessage);
            endRefusedSession(*inSession, inError.errorMessage.getErrorValue(), "");
            // Refused to another re-login or a login with the same credentials while this
            // one was under way: one refusal of them, which counted there.
            if (!theFirst) return inError.errorMessage;
        }
        throw;
    }
    // Abandoned because this thread is stopping: nothing to replace.
    if (!theNew) return std::nullopt;
    loadModel(*inSession, theNew.get(), theReference, inDeadline);
    // The old connection is released here unless a request still holds it.
    xmlSession::Connection theOld = inSession->setConnection(std::move(theNew));
    theOld.reset();
    return std::nullopt;
}

void xmlSessionManager::endRefusedSession(xmlSession& ioSession, uint16_t inCode, const char* inWhere) {
    const xmlSession::Connection theOld = ioSession.end();
    removeSession(ioSession.getId());
    oxInfoLog::log(3, "A session of \"%s\" ended: the central server \"%s\" refused its credentials%s (%u).",
                   ioSession.getLoginName().c_str(), serverOf(ioSession).c_str(), inWhere, unsigned{inCode});
}

bool xmlSessionManager::send(xmlConnection& ioConnection, oxNetRequest& ioRequest) {
    const SessionPtr theSession = getSession(ioConnection.sessionId);
    if (!theSession || !isValid(*theSession)) return false;
    theSession->touch();

    // A re-login on the way takes its time out of the request's.
    const oxDeadline theDeadline = requestDeadline(ioConnection);
    // Two tries at most, the second over the connection of a re-login.
    for (int theTry = 1;; ++theTry) {
        // This exchange's own reference: a re-login on another thread may replace the
        // session's connection meanwhile without taking this one away.
        xmlSession::Connection theConnection = theSession->getConnection();
        // Ended by another request's refused re-login: the session is gone.
        if (theSession->hasEnded()) return false;
        // A command that may have reached the central server is never sent again: the
        // client, which knows whether it may be repeated, decides.
        bool theMayHaveRun = false;
        if (theConnection && theConnection->isConnected()) {
            ioRequest.itsPacketsSent = 0;
            try {
                exchange(*theConnection, ioRequest, theDeadline);
                theSession->touch();
                return true;
            } catch (const oxException& inError) {
                const uint16_t theCode = inError.errorMessage.getErrorValue();
                // The central server may still run it and answer late: no other command goes
                // over that connection, and the session's next one logs in again.
                if (theCode == oxErr_timeout) theSession->retireConnection(theConnection);
                if (!givesUpConnection(theCode)) throw;
                // Refused unrun again after a re-login: the session is sound, the central
                // server takes no commands now. The client hears that, not a lost session.
                if (theCode == oxErr_incomingDisabled && theTry == 2) throw;
                theMayHaveRun = !certainlyNotRun(inError, ioRequest);
                theSession->touch();
            }
        }

        // The old connection goes with the re-login; whoever holds it last stops it.
        theConnection.reset();
        if (theMayHaveRun) {
            // The client learns that its command may have run, whatever the re-login says.
            try {
                relogin(theSession, ioConnection, theDeadline);
            } catch (const oxException& inError) {
                oxInfoLog::log(2, "Re-login to \"%s\" failed: %s", serverOf(*theSession).c_str(), inError.what());
            }
            throw ox::ws::GatewayFailure(oxErrorMessage(oxErr_netBroken, oxNetObjectHandler::kBrokenText));
        }
        // Neither try ran: the link failed, not the session, which stays; its next command
        // connects again.
        if (theTry == 2) {
            throw ox::ws::GatewayFailure(ox::ex::UnableToConnectToServer(serverOf(*theSession)).errorMessage);
        }
        if (!relogin(theSession, ioConnection, theDeadline)) {
            // Another request's re-login ran meanwhile: this one looks at what it left, as
            // the same try, unless it may not go on.
            checkAfterWaiting(oxThread::getCurrentThread()->getStopEvent(), theDeadline, ioRequest);
            --theTry;
        }
        ioRequest.resetState();
    }
}

// --- WSDL models -----------------------------------------------------------------------

void xmlSessionManager::getCurrentWSDL(std::shared_ptr<oxWSDL>& outModel, std::string& outReference) const {
    std::shared_lock theLock(itsWSDLLock);
    outModel = itsCurrentWSDL;
    outReference = itsCurrentReference;
}

void xmlSessionManager::setCurrentWSDL(std::shared_ptr<oxWSDL> inModel, const std::string& inReference) {
    std::shared_ptr<oxWSDL> theOld;
    std::unique_lock theLock(itsWSDLLock);
    theOld.swap(itsCurrentWSDL);
    itsCurrentWSDL = std::move(inModel);
    itsCurrentReference = inReference;
}

bool xmlSessionManager::findServerModel(const std::string& inServer, std::shared_ptr<oxWSDL>& outModel,
                                        std::string& outReference) const {
    if (isDefaultServer(inServer)) {
        getCurrentWSDL(outModel, outReference);
        return outModel != nullptr;
    }
    const std::string theServer = canonicalServer(inServer);
    std::shared_lock theLock(itsWSDLLock);
    const auto theEntry = itsServerModels.find(theServer);
    if (theEntry == itsServerModels.end()) return false;
    outModel = theEntry->second.model;
    outReference = theEntry->second.reference;
    return true;
}

std::shared_ptr<oxWSDL> xmlSessionManager::findModelByReference(const std::string& inReference) const {
    std::shared_lock theLock(itsWSDLLock);
    if (itsCurrentWSDL && oxStringUtils::equalString(itsCurrentReference, inReference, false)) return itsCurrentWSDL;
    for (const auto& [theServer, theEntry] : itsServerModels) {
        if (oxStringUtils::equalString(theEntry.reference, inReference, false)) return theEntry.model;
    }
    return nullptr;
}

void xmlSessionManager::storeServerModel(const std::string& inServer, std::shared_ptr<oxWSDL> inModel,
                                         const std::string& inReference) {
    if (isDefaultServer(inServer)) {
        setCurrentWSDL(std::move(inModel), inReference);
        return;
    }
    const std::string theServer = canonicalServer(inServer);
    std::shared_ptr<oxWSDL> theDropped;
    std::unique_lock theLock(itsWSDLLock);
    auto theEntry = itsServerModels.find(theServer);
    if (theEntry == itsServerModels.end() && itsServerModels.size() >= kMaxServerModels) {
        auto theOldest = itsServerModels.begin();
        for (auto theOther = itsServerModels.begin(); theOther != itsServerModels.end(); ++theOther) {
            if (theOther->second.stored < theOldest->second.stored) theOldest = theOther;
        }
        theDropped = std::move(theOldest->second.model);
        itsServerModels.erase(theOldest);
    }
    ServerModel& theModel = itsServerModels[theServer];
    if (!theDropped) theDropped = std::move(theModel.model);
    theModel.model = std::move(inModel);
    theModel.reference = inReference;
    theModel.stored = ++itsModelsStored;
}

void xmlSessionManager::loadWSDLIfNeeded(const SessionPtr& inSession, const std::string& inReference) {
    loadWSDLIfNeeded(inSession, inReference, startDeadline());
}

void xmlSessionManager::loadWSDLIfNeeded(const SessionPtr& inSession, const std::string& inReference,
                                         const oxDeadline& inDeadline) {
    const xmlSession::Connection theConnection = inSession->getConnection();
    const auto logFailure = [&](const oxException& inError) {
        oxInfoLog::log(0, "Error retrieving a new WSDL from server: \"%s\": %s", serverOf(*inSession).c_str(),
                       inError.what());
    };
    try {
        loadModel(*inSession, theConnection && !isExpired(*inSession) ? theConnection.get() : nullptr, inReference,
                  inDeadline);
    } catch (const ox::ws::GatewayFailure& inFailure) {
        logFailure(inFailure);
        // Its time ran out: the login that brings the model has failed as the gateway's, and
        // the connection, whose late answer may still come, carries nothing else. A link
        // that broke leaves the login standing as a refusal does: its next command finds
        // the connection broken and logs in again within its own time.
        if (inFailure.errorMessage.getErrorValue() == oxErr_timeout) {
            inSession->retireConnection(theConnection);
            throw ox::ws::GatewayFailure::timeoutOf("Login");
        }
    } catch (const oxException& inError) {
        // Refused by the central server: the login stands, and its commands fetch the model
        // for themselves.
        logFailure(inError);
    }
}

void xmlSessionManager::loadModel(xmlSession& ioSession, oxNetObjectHandler* inConnection,
                                  const std::string& inReference, const oxDeadline& inDeadline) {
    const std::string& theServer = ioSession.getServer();
    std::shared_ptr<oxWSDL> theModel;
    std::string theReference;
    if (findServerModel(theServer, theModel, theReference) && !theReference.empty() &&
        oxStringUtils::equalString(theReference, inReference, false)) {
        return;
    }
    // Another name of a server whose model is known already.
    if (!inReference.empty()) {
        if (std::shared_ptr<oxWSDL> theKnown = findModelByReference(inReference)) {
            storeServerModel(theServer, std::move(theKnown), inReference);
            return;
        }
    }
    if (!inConnection) return;

    ioSession.touch();
    oxInfoLog::log(
        5, "xmlSessionManager::loadWSDLIfNeeded - retrieving a new WSDL from server: \"%s\" with reference \"%s\"",
        serverOf(ioSession).c_str(), inReference.c_str());
    auto theNew = std::make_shared<oxWSDL>();
    cenNReqGetWSDLInstance theRequest(theNew, 1);
    exchange(*inConnection, theRequest, inDeadline);
    storeServerModel(theServer, std::move(theNew), inReference);
}

std::shared_ptr<oxWSDL> xmlSessionManager::fetchWSDL(const std::string& inServer) {
    return fetchWSDL(inServer, startDeadline());
}

std::shared_ptr<oxWSDL> xmlSessionManager::fetchWSDL(const std::string& inServer, const oxDeadline& inDeadline) {
    const std::string theServer = centralServerFor(inServer);
    // Built only when no model is kept: every relayed command asks for the model, and an
    // empty model is a whole document.
    std::shared_ptr<oxWSDL> theModel;
    std::string theKeptReference;
    if (findServerModel(theServer, theModel, theKeptReference)) return theModel;

    // Fetched for this call only: a model is kept only after a login.
    theModel = std::make_shared<oxWSDL>();
    cenNReqGetWSDLInstance theRequest(theModel, 1);
    std::string theReference;
    connect(theServer, kCentralPort, theRequest, theReference, true, inDeadline);
    oxInfoLog::log(5,
                   "xmlSessionManager::getWSDL - retrieved a temporary WSDL from server: \"%s\" with reference \"%s\"",
                   canonicalServer(theServer).c_str(), theReference.c_str());
    return theModel;
}

std::shared_ptr<oxWSDL> xmlSessionManager::getWSDL(const std::string& inServer) {
    try {
        return fetchWSDL(inServer);
    } catch (const oxException& inError) {
        return failedModel(inServer, inError);
    }
}

std::shared_ptr<oxWSDL> xmlSessionManager::modelFor(const std::string& inServer, const oxDeadline& inDeadline) {
    try {
        return fetchWSDL(inServer, inDeadline);
    } catch (const ox::ws::GatewayFailure&) {
        throw;
    } catch (const oxException& inError) {
        return failedModel(inServer, inError);
    }
}

std::shared_ptr<oxWSDL> xmlSessionManager::failedModel(const std::string& inServer, const oxException& inError) const {
    const std::string theServer = canonicalServer(inServer.empty() ? getDefaultServer() : inServer);
    oxInfoLog::log(0, "Error retrieving a temporary WSDL from server: \"%s\": %s", theServer.c_str(), inError.what());
    // A model that failed half-way is not handed out.
    return std::make_shared<oxWSDL>();
}
