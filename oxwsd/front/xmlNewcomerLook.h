#pragma once
// What the first bytes of a connection that waits for a slot tell the slots, read without
// taking one (oxHTTPHeadPeek) on the server's accept loop, which holds such connections
// without a thread:
// - behind a trusted proxy, the client that its request's head names (xmlClientAddress),
//   under whose address the connection counts as that client's own would;
// - whether the request is a known client's, as the connection's own head decision finds it
//   (xmlHeadDecision::clientOf: a live session named in its query, Basic credentials that
//   match a stored session or that the central server accepted lately), or by a live
//   session that the body names where its form may name one (SOAP, JSON-RPC), found as
//   admission finds it (xmlBodySession::measure) in the body's first kStrangerContentSize
//   bytes, however long the body; and whose, the user that the known client's share of the
//   slots counts.
//   Nothing goes to the central server, and nothing is logged: the connection's thread
//   reads the request again;
// - for one that gets no slot, its answer: 503 with "Retry-After" in the request's form
//   (xmlRefusal::noRoom), written without waiting into the new connection's empty send
//   buffer.
// A request whose head is not whole yet tells nothing. What the looks learnt is kept on the
// newcomer (Seen), and together they cost what its bytes cost, once: a look copies nothing
// unless more bytes came, the head is read once, when whole (then its credentials are
// wiped), and the body once, when whole or as large as a stranger's may be.

#include <cstdint>
#include <memory>
#include <string>

#include "admission/xmlUserShare.h"
#include "front/myHTTPSettings.h"
#include "netobjects/server/oxWaitingNewcomers.h"
#include "protocols/oxHTTPHeadPeek.h"
#include "util/oxIPv6.h"

class oxNetEndpoint;
class xmlRefusal;
class xmlSessionManager;

class xmlNewcomerLook {
public:
    struct Client {
        oxIPv6 address;          // the peer, or the client a trusted proxy forwards
        bool forwarded = false;  // named by a trusted proxy's head
        bool known = false;      // a known client's request
        std::string user;        // whose, when known (xmlSessionManager::userOf)
    };

    // What the looks at one newcomer learnt, kept on it from look to look.
    class Seen : public oxWaitingNewcomers::Notes {
    public:
        const Client& client() const { return itsClient; }
        const oxHTTPHeadPeek& peek() const { return itsPeek; }
        // The place in its user's share of the slots that a known client's newcomer holds
        // from the look that let it go first (xmlNewcomerJudge::lookAtBytes) until its
        // connection's thread takes it over; given back when the newcomer goes otherwise.
        xmlUserShare::Ticket& userPlace() { return itsUserPlace; }

    private:
        friend class xmlNewcomerLook;
        oxHTTPHeadPeek itsPeek;
        Client itsClient;
        xmlUserShare::Ticket itsUserPlace;
        bool itsHeadTold = false;
        bool itsBodyTold = false;
    };

    xmlNewcomerLook(std::shared_ptr<const myHTTPSettings> inSettings, xmlSessionManager& ioManager);

    // What the connection's reader would take of a head and of the body behind it.
    oxHTTPHeadPeek::Limits limits() const;
    // Looks at what came on the endpoint since the last look: true when it told more of the
    // client (ioSeen.client()).
    bool look(oxNetEndpoint& ioEndpoint, Seen& ioSeen) const;
    // Who sends the request that the peek holds (its head whole, its body as far as it was
    // read); inPeerText: the peer's address and port as logged.
    Client identify(const oxIPv6& inPeer, const std::string& inPeerText, const oxHTTPHeadPeek& inPeek) const;
    // Answers the request that waits on the endpoint (looked at once more), telling it to
    // try again in inRetryAfterSeconds, with what the endpoint takes at once: true when any
    // of the answer went out, false when none did or no whole head waits there.
    bool answerNoRoom(oxNetEndpoint& ioEndpoint, Seen& ioSeen, int64_t inRetryAfterSeconds) const;
    // The same with another refusal (the server's stop: xmlRefusal::stopping).
    bool answerWith(oxNetEndpoint& ioEndpoint, Seen& ioSeen, const xmlRefusal& inRefusal) const;

private:
    // Who sends the request of the head.
    Client clientOfHead(const oxIPv6& inPeer, const std::string& inPeerText, const oxHTTPMessage& inHead) const;
    // A known client's by the live session that the body names, when it names one.
    void takeBodySession(Client& ioClient, const oxHTTPHeadPeek& inPeek) const;
    // The user of a live session that the body names, where the route of its head may name
    // one there; empty for none.
    std::string userOfBodySession(const oxHTTPHeadPeek& inPeek) const;

    std::shared_ptr<const myHTTPSettings> itsSettings;
    xmlSessionManager& itsManager;
};
