#pragma once
// Who the client of a request is, as the session layer knows it, and the one way a
// request's credentials are logged in. The front end asks once a request's head is whole,
// before any byte of its body is read (it never logs in from inside the HTTP reader);
// request dispatch logs in through it too, so that a request's credentials reach the
// central server at most once:
// - identify tells from what the request carries, asking the central server nothing,
//   whether its client holds a live session, brings Basic credentials that only a login
//   can prove, or is a stranger.
// - openSession takes credentials to the central server through the failed-login pause
//   (xmlLoginPenalty): a paused address hears TooManyFailedLogins at once, a login beyond
//   those its address may have under way waits for its turn (ended early by the calling
//   thread's stop), and only the central server's refusal counts against the address. The
//   turn is the request's first step at the central server: the turn, the login and the
//   request's command after it end within one deadline (xmlSessionManager::
//   requestDeadline). The time in line and at the central server is marked on the
//   request's relay marker.
// - logIn is openSession for the Basic credentials of a request whose body is yet to be
//   read: the session belongs to the connection, as one its command would have opened,
//   and the command finds it there and logs in no more.
//
// Used by the thread of the request; the session manager does its own locking.

#include <cstdint>
#include <string>

#include "requests/xmlRelayMarker.h"
#include "sessions/xmlSessionManager.h"

class xmlClientIdentity {
public:
    enum class Standing {
        // The query names a live session, the Basic credentials are those of a stored
        // session, or (without credentials) the connection's last request ran under one and
        // came from the same client address.
        known,
        // Basic credentials that match no session: only a login can prove them.
        credentials,
        stranger,
    };

    explicit xmlClientIdentity(xmlSessionManager& ioManager) : itsManager(ioManager) {}

    // inRequest: the credentials as the request carries them; inConnection: the
    // connection's context as its last request left it. outSession, where given, receives
    // the id of the session of a known client.
    Standing identify(const xmlConnection& inRequest, const xmlSessionManager::QueryMap& inQuery,
                      const xmlConnection& inConnection, std::string* outSession = nullptr) const;
    // The user of the request's Basic credentials (inRequest: as it carries them) when the
    // central server accepted them lately (xmlSessionManager::acceptedUserOf), else empty.
    std::string acceptedUser(const xmlConnection& inRequest, const xmlSessionManager::QueryMap& inQuery) const;
    // Opens a session for the record's credentials (xmlSessionManager::addSession) and
    // returns its id, by the deadline of the record's request. The wait for a turn and the
    // login are marked on inMarker with inStanding; a stranger's login cut off there (its
    // connection closed for room) raises 257, and a session that the central server opened
    // for it all the same is ended. Raises ox::ws::TooManyFailedLogins while the address is
    // paused, 258 when no turn came in time, and the login's own failures.
    std::string openSession(xmlConnection& ioRecord, bool inReplaceControlCharacters, xmlRelayMarker* inMarker,
                            xmlRelayMarker::Standing inStanding);
    // Raises ox::ws::TooManyFailedLogins while the address of the record's client is paused.
    void refuseIfPaused(const xmlConnection& inRecord) const;
    // Logs in the Basic credentials of a request (inRequest: as it carries them, with its
    // client's address and kind) as a stranger's login: the session becomes the
    // connection's own, the session it held before let go of. Failures as openSession's;
    // the connection is unchanged then.
    void logIn(xmlConnection inRequest, const xmlSessionManager::QueryMap& inQuery, xmlConnection& ioConnection,
               xmlRelayMarker* inMarker);

private:
    // The credentials compared under the server that a login would go to, as the
    // connection compares them.
    xmlConnection withLoginServer(xmlConnection inRequest, const xmlSessionManager::QueryMap& inQuery) const;

    xmlSessionManager& itsManager;
};
