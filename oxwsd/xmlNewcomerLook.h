#pragma once
// What the first bytes of a connection that waits for a slot tell the slots, read without
// taking one (oxHTTPHeadPeek) on the server's accept loop, which holds such connections
// without a thread:
// - behind a trusted proxy, the client that its request's head names (xmlClientAddress),
//   under whose address the connection counts as that client's own would;
// - whether the request is a known client's: a live session named in its query or in the
//   body that came with its head (xmlRequestAdmission reads a body so), or Basic
//   credentials that match a stored session (xmlClientIdentity). Nothing goes to the
//   central server, and nothing is logged: the connection's thread reads the request again;
// - for one that gets no slot, its answer: 503 with "Retry-After" in the request's form
//   (xmlRefusal::noRoom), written without waiting into the new connection's empty send
//   buffer.
// A request whose head is not whole yet tells nothing. Its cost is that of the bytes that
// came: a head, and at most a stranger's body.

#include <cstdint>
#include <memory>
#include <string>

#include "myHTTPSettings.h"
#include "protocols/oxHTTPHeadPeek.h"
#include "util/oxIPv6.h"

class oxNetEndpoint;
class xmlSessionManager;

class xmlNewcomerLook {
public:
    struct Client {
        oxIPv6 address;          // the peer, or the client a trusted proxy forwards
        bool forwarded = false;  // named by a trusted proxy's head
        bool known = false;      // a known client's request
    };

    xmlNewcomerLook(std::shared_ptr<const myHTTPSettings> inSettings, xmlSessionManager& ioManager);

    // What the connection's reader would take of a head and of the body behind it.
    oxHTTPHeadPeek::Limits limits() const;
    // Who sends the request whose head the peek holds whole; inPeerText: the peer's address
    // and port as logged.
    Client identify(const oxIPv6& inPeer, const std::string& inPeerText, const oxHTTPHeadPeek& inPeek) const;
    // Answers the request that waits on the endpoint, telling it to try again in
    // inRetryAfterSeconds; false when no whole head waits there or the answer could not be
    // written whole without waiting.
    bool answerNoRoom(oxNetEndpoint& ioEndpoint, int64_t inRetryAfterSeconds) const;

private:
    // A live session that the body names, where its form may name one (SOAP, JSON-RPC).
    bool namesLiveSession(const oxHTTPHeadPeek& inPeek, bool inSessionInBody) const;

    std::shared_ptr<const myHTTPSettings> itsSettings;
    xmlSessionManager& itsManager;
};
