#include "sessions/xmlClientIdentity.h"

#include "base/oxWSExceptions.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "threads/oxThread.h"

xmlClientIdentity::Standing xmlClientIdentity::identify(const xmlConnection& inRequest,
                                                        const xmlSessionManager::QueryMap& inQuery,
                                                        const xmlConnection& inConnection,
                                                        std::string* outSession) const {
    const auto known = [outSession](const std::string& inId) {
        if (outSession) *outSession = inId;
        return Standing::known;
    };
    std::string theId;
    if (xmlSessionManager::getQueryParameter(inQuery, "session", theId) && itsManager.isValidSession(theId)) {
        return known(theId);
    }
    const bool theHeld = !inConnection.sessionId.empty() && itsManager.isValidSession(inConnection.sessionId);
    if (inRequest.authType != xmlSession::basic) {
        // Behind a proxy one connection carries the requests of many clients: the session
        // of its last request is this one's only when it comes from the same client.
        // One text is one address: only texts that differ (a port, a spelling) are read.
        const bool theSameClient = inRequest.clientAddress == inConnection.clientAddress ||
                                   inRequest.clientSource() == inConnection.clientSource();
        return inRequest.authType == xmlSession::none && theHeld && theSameClient ? known(inConnection.sessionId)
                                                                                  : Standing::stranger;
    }
    xmlConnection theRequest = withLoginServer(inRequest, inQuery);
    if (theHeld && inConnection.sameCredentials(theRequest)) return known(inConnection.sessionId);
    itsManager.findSession(theRequest);
    return theRequest.sessionId.empty() ? Standing::credentials : known(theRequest.sessionId);
}

std::string xmlClientIdentity::acceptedUser(const xmlConnection& inRequest,
                                            const xmlSessionManager::QueryMap& inQuery) const {
    if (inRequest.authType != xmlSession::basic) return std::string();
    return itsManager.acceptedUserOf(withLoginServer(inRequest, inQuery));
}

std::string xmlClientIdentity::openSession(xmlConnection& ioRecord, bool inReplaceControlCharacters,
                                           xmlRelayMarker* inMarker, xmlRelayMarker::Standing inStanding) {
    std::string theId;
    // A login waiting for its turn waits as it would at the central server: a stranger's
    // may be closed for room meanwhile, which stops the thread and so ends the wait. Its
    // wait is a step of its request, which the login after it shares the deadline with.
    xmlRelayMarker::Scope theScope(inMarker, inStanding);
    const xmlLoginPenalty::Patience thePatience{itsManager.requestDeadline(ioRecord).msLeft(),
                                                oxThread::getCurrentThread()->getStopEvent()};
    const int64_t thePauseMs = itsManager.getLoginPenalty().runLogin(ioRecord.clientSource(), thePatience, [&] {
        theId = itsManager.addSession(ioRecord.server, xmlSessionManager::kCentralPort, ioRecord,
                                      inReplaceControlCharacters);
    });
    const bool theKept = theScope.end();
    if (thePauseMs > 0) throw ox::ws::TooManyFailedLogins::forPause(thePauseMs);
    if (!theKept) {
        // Closed to make room while the central server accepted it: the client never
        // learns of the session, and its central session ends with it.
        itsManager.removeSession(theId);
        throw oxException(oxErr_stopped);
    }
    return theId;
}

void xmlClientIdentity::refuseIfPaused(const xmlConnection& inRecord) const {
    const int64_t thePauseMs = itsManager.getLoginPenalty().pauseOf(inRecord.clientSource());
    if (thePauseMs > 0) throw ox::ws::TooManyFailedLogins::forPause(thePauseMs);
}

void xmlClientIdentity::logIn(xmlConnection inRequest, const xmlSessionManager::QueryMap& inQuery,
                              xmlConnection& ioConnection, xmlRelayMarker* inMarker) {
    xmlConnection theRequest = withLoginServer(std::move(inRequest), inQuery);
    theRequest.sessionId = openSession(theRequest, false, inMarker, xmlRelayMarker::Standing::stranger);
    itsManager.letGoOfSession(ioConnection);
    theRequest.sessionBorrowed = false;
    ioConnection = theRequest;
}

xmlConnection xmlClientIdentity::withLoginServer(xmlConnection inRequest,
                                                 const xmlSessionManager::QueryMap& inQuery) const {
    if (inRequest.server.empty()) xmlSessionManager::getQueryParameter(inQuery, "server", inRequest.server);
    inRequest.server = itsManager.lookupServer(inRequest.server);
    return inRequest;
}
