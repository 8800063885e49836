#pragma once
// What the daemon decides from a request's head alone, once it is whole and before any
// byte of its body is read, in one place and by one entry (decide):
// - a body in a content coding other than "identity" is refused (415, "Accept-Encoding:
//   identity"): the daemon reads and relays bodies as they were sent;
// - who the client is: the credentials the head carries (Basic, taken once for the
//   request), with the client's address and kind as its command's own login would send
//   them, and its standing with the session layer (xmlClientIdentity);
// - credentials that only a login proves: their paused address hears 429 whatever the
//   body; before a body larger than a login needs is read they are logged in, once for the
//   request (its command then finds the session on the connection and logs in no more),
//   and the login's refusal, or any other failure of it, is the request's answer, its body
//   unread;
// - a known client's body to come keeps its connection's slot from the whole head on,
//   while its user holds no more than its share of such bodies (xmlUserShare); for the
//   connection slots, Basic credentials that the central server accepted lately make a
//   known client too, though they log in as any other;
// - how far the body may be read (xmlRequestAdmission::admitBody);
// - where Basic is enabled, whether the challenge (401, "WWW-Authenticate") comes in place
//   of the answer of a body or tree too large: for a command that needs a session and comes
//   without credentials or one. Only what is too large for a stranger is challenged.
// The handler writes every answer: the refusal that a decision carries goes out in the
// request's form (xmlRefusal), the body unread. What the head carried stays here for the
// rest of the request.
//
// One per connection, used by its thread alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "admission/xmlClientAddress.h"
#include "admission/xmlRequestAdmission.h"
#include "admission/xmlUserShare.h"
#include "front/myHTTPSettings.h"
#include "protocols/oxHTTP.h"
#include "requests/xmlRefusal.h"
#include "requests/xmlRelayMarker.h"
#include "requests/xmlRequestTarget.h"
#include "sessions/xmlClientIdentity.h"
#include "sessions/xmlConnection.h"

class xmlSessionManager;

class xmlHeadDecision {
public:
    // The "x-ox-agent" of the platform's web application begins so.
    static constexpr const char* kWebAppAgent = "Tavelin Web App";

    // A request's whole head, as the connection sees it.
    struct Head {
        const oxHTTPMessage& message;
        const xmlRequestTarget& target;
        // Who the request comes from: the peer, or behind trusted proxies the hop they saw.
        const xmlClientAddress& client;
        // The peer is a trusted proxy, whose forwarding headers are believed.
        bool fromProxy = false;
    };
    // What a head tells of its client.
    struct Client {
        // The credentials, with the client's address and kind as its command's own login
        // would send them.
        xmlConnection record;
        xmlClientIdentity::Standing standing = xmlClientIdentity::Standing::stranger;
        // The credentials may be logged in for the request (a command's route, no page of
        // another origin sent them).
        bool mayLogIn = false;
        std::string session;  // of a known client
        // Credentials that only a login proves, which the central server accepted lately
        // (xmlClientIdentity::acceptedUser): the client is known to the connection slots.
        bool acceptedLately = false;
        // Whose request it is for the connection slots (xmlSessionManager::userOf): a known
        // client's user, or that of credentials accepted lately; empty for a stranger.
        std::string user;
        // The request is a known client's for the connection slots.
        bool knownToSlots() const { return standing == xmlClientIdentity::Standing::known || acceptedLately; }
    };
    struct Decision {
        // The most bytes the body may bring; nothing when the request is refused.
        std::optional<uint32_t> bodyLimit;
        // Without a body limit: the answer, the body unread.
        std::optional<xmlRefusal> refusal;
        // A known client's body is to come: the connection keeps its slot for it.
        bool keepsSlot = false;
        // Whose request it is for the connection slots (Client::user), and the session that
        // told it (empty when none did).
        std::string user;
        std::string session;
    };

    // inSettings: the connection's; ioAdmission: the budget of the connection's requests;
    // ioConnection: the connection's request context, which a login before the body
    // changes; inMaxContentSize: the largest body anyone may send.
    xmlHeadDecision(std::shared_ptr<const myHTTPSettings> inSettings, xmlSessionManager& ioManager,
                    xmlRequestAdmission& ioAdmission, xmlConnection& ioConnection, uint32_t inMaxContentSize);

    // The decision on a head; the time a login spends in line and at the central server is
    // marked on ioMarker. Lets oxException 257 (cut off for room or by the stop) pass. The
    // request's time at the central server starts anew (xmlConnection::centralDeadline): a
    // login here takes its part of it, and the command after the body has what is left.
    Decision decide(const Head& inHead, xmlRelayMarker& ioMarker);

    // --- The rest of the request ---------------------------------------------------------
    // The credentials as the head carried them, once (its log lines went out once).
    std::optional<xmlConnection> takeHeadCredentials() { return std::exchange(itsHeadCredentials, std::nullopt); }
    // The challenge comes in place of the answer of a body too large for a stranger, or of
    // a tree likewise.
    bool challengesBody() const { return itsChallengesBody; }
    bool challengesTree() const { return itsChallengesTree; }
    // The body is whole, or the connection ends: it keeps no slot of its user's share.
    void bodyDone() { itsKnownUpload = {}; }
    // The request's Basic credentials are ones that the central server accepted lately: its
    // time at the central server, a login too, keeps its slot as a known client's does.
    bool isAcceptedLately() const { return itsAcceptedLately; }

    // Who the client of the head is (inConnection: the connection's context as its last
    // request left it), asking the central server nothing; inLogged false: nothing is logged
    // (a look at a request whose own thread reads it later).
    static Client clientOf(const myHTTPSettings& inSettings, xmlSessionManager& ioManager, const Head& inHead,
                           const oxHTTP::QueryMap& inQuery, const xmlConnection& inConnection, bool inLogged = true);
    // Whether the request comes from the platform's web application ("x-ox-agent").
    static bool isWebApp(const oxHTTPMessage& inMessage);
    // The request context of the request's own credentials (construction values without
    // them); refused, unknown and malformed ones are logged.
    xmlConnection credentialsOf(const oxHTTPMessage& inMessage) const {
        return credentialsOf(*itsSettings, inMessage, &itsManager.getUnusedCredentials());
    }
    // The same under the settings; credentials not used are counted on ioLogged, and with
    // none nothing is logged (a look at a request whose own thread reads it later).
    static xmlConnection credentialsOf(const myHTTPSettings& inSettings, const oxHTTPMessage& inMessage,
                                       xmlUnusedCredentials* ioLogged);
    // The request carries Basic credentials that a browser added by itself for a page of
    // another origin (xmlOriginCheck).
    bool sentByForeignPage(const oxHTTPMessage& inMessage, const xmlRequestTarget& inTarget,
                           const xmlConnection& inRecord, bool inFromProxy) const {
        return sentByForeignPage(*itsSettings, inMessage, inTarget, inRecord, inFromProxy);
    }
    static bool sentByForeignPage(const myHTTPSettings& inSettings, const oxHTTPMessage& inMessage,
                                  const xmlRequestTarget& inTarget, const xmlConnection& inRecord, bool inFromProxy);

private:
    // Credentials that only a login proves; the refusal when the login did not open a
    // session.
    std::optional<xmlRefusal> admitCredentials(const Head& inHead, const oxHTTP::QueryMap& inQuery, Client& ioClient,
                                               xmlRelayMarker& ioMarker);
    bool challengesTooLarge(const Head& inHead, const Client& inClient) const;
    // Whether the known client's body to come may keep the slot (its user's share).
    bool keepSlotForBody(const std::string& inUser);
    static void takeBasicCredentials(std::string_view inValue, xmlConnection& outRecord,
                                     xmlUnusedCredentials* ioLogged);

    const std::shared_ptr<const myHTTPSettings> itsSettings;
    xmlSessionManager& itsManager;
    xmlClientIdentity itsIdentity;
    xmlRequestAdmission& itsAdmission;
    xmlConnection& itsConnection;
    const uint32_t itsMaxContentSize;
    std::optional<xmlConnection> itsHeadCredentials;
    // Held while a known client's body, still to come or arriving, keeps this slot.
    xmlUserShare::Ticket itsKnownUpload;
    bool itsChallengesBody = false;
    bool itsChallengesTree = false;
    bool itsAcceptedLately = false;
};
