#pragma once
// How a server shares out its connection slots, so that no single client, and no crowd
// of peers that have not logged in, can take every one of them. A connection just
// accepted (the newcomer) is weighed against the connections that hold a slot:
//  1. One address holds at most `perAddress` slots with connections that have not logged
//     in (0: no such limit). An exempt peer (a trusted proxy, behind which every client
//     has the proxy's address) has no such limit, and its connections count toward no
//     address's share: not toward that of the other hosts of its IPv6 network either.
//  2. All connections together hold at most `total` slots.
//  3. The last `reserved` slots are kept for known clients (by their address: a peer has
//     logged in from it before): any other newcomer gets no slot while the connections that
//     have not logged in fill the rest.
// IPv4 peers are counted by address, IPv6 peers by their first `ipv6PrefixLength` bits:
// one network hands its hosts many addresses, and they count as one.
//
// Where a limit is reached, one of the connections the rule counts gives its slot up. Each
// falls into one class, and the classes give way in this order (within a class, the
// address holding the most slots first, exempt peers holding none, then the connection on
// which nothing has moved for longest):
//  1. it merely waits: nothing of a request is whole since it came a whole exchange ago or
//     more (oxServedConnection::kExchangeMs: it is silent, or its first head arrives), or a
//     head has been arriving on it for as long (trickled);
//  2. it idles: kept alive after an answer and idle for more than kKeptAliveMs, or a request
//     on which nothing has moved for `longWaitMs` (an answer its client does not read, a
//     body that stopped coming);
//  (the server counts one of these, or a stranger's kept alive that a known client's
//  newcomer would close at once, on which its client's bytes wait unread as one whose thread
//  has not begun: oxAdmission::decide; an answer that does not move stays in class 2);
//  3. kept alive, it answered within kKeptAliveMs: its client may send its next request any
//     moment, and a close now could cut that off unanswered. It is released: asked to close
//     after its next answer ("Connection: close"), and the newcomer waits for that slot;
//  4. a stranger's request is at the central server (a login whose password is not checked
//     yet);
//  5. a stranger's request's body arrives;
//  6. it comes from a known address (a central server before its login): only for a known
//     newcomer;
//  7. it is busy with a request that is never cut off (relayed to the central server for a
//     session, a known client's body to come or arriving, a known client's request the
//     server works on before its answer, an answer that moves), or came
//     within a whole exchange, or its thread has not begun to serve it yet (up to
//     kKeptAliveMs: a busy host's delay is no fault of its client): it is released.
// A connection that has logged in never gives its slot up, nor one released already.
// Classes 1 and 2 go for any newcomer; the others, which cut a request off or make the
// newcomer wait, only for a newcomer whose request has begun to arrive and that waits for no
// release (within kKeptAliveMs of asking for one). Where the limits let newcomers wait
// (`newcomerWaitMs`), a stranger's request under way (classes 4 and 5) is cut off only
// where that leaves the addresses' shares more even (the newcomer's address, once admitted,
// holds fewer slots than the victim's then), for a newcomer of its address at its share,
// or, a body arriving (5), where the shares stay as even (the newcomer's address, once
// admitted, holds no more slots than the victim's did); a newcomer that finds none to
// close or release waits for a slot to free without a thread of its own (the server holds
// it, oxWaitingNewcomers): a newcomer that has sent nothing never cuts a request off, and
// clients behind one address or a proxy that keep more connections than they have slots
// take turns without losing a request. Where newcomers may not wait, classes 4 to 6 go for
// any newcomer, none is released, and a newcomer that finds none to close is refused.
//
// A newcomer is a known client's (Peer::known) when its address is known (a peer has logged in
// from it before), or when its request names a live session or brings the credentials of one
// (the server says whether it is, and a user's new connections beyond its share of the slots
// are strangers' to it). A known client's newcomer goes before strangers: any stranger's connection gives its slot
// up to it whatever the shares, a stranger's connection kept alive at once, not after its
// next answer, and a stranger's body on its way before a stranger's request at the central
// server (class 5 before class 4 for it: a login cut off is one the central server was
// checking, and one account's new connections that took such slots one after the other
// would let no stranger log in); a connection that frees its slot at once goes before one
// that is only asked to close after its next answer. Its waiting for such a release keeps
// it from nothing that may be closed.
//
// A server of a protocol with a login chooses the connection that gives its slot up by
// the steps its peers have taken toward their logins instead (Limits::beforeLogin,
// oxLoginSlotChoice); the rules, and who may be chosen at all, are the same.
//
// The policy only decides; the server closes the chosen connection and starts or refuses
// the newcomer's. It holds no state and is safe from any thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/oxServedConnection.h"
#include "netobjects/server/oxLoginSlotChoice.h"
#include "util/oxIPv6.h"

class oxSlotPolicy {
public:
    static constexpr int64_t kDefaultLongWaitMs = 10000;
    // A connection kept alive that answered this recently is never closed for a newcomer.
    static constexpr int64_t kKeptAliveMs = 1000;

    struct Limits {
        uint32_t total = 0;
        uint32_t perAddress = 0;
        uint32_t reserved = 0;
        // IPv6 peers in one network of this prefix count as one address (128: each alone).
        uint32_t ipv6PrefixLength = oxIPv6::kDefaultCountedPrefixLength;
        // A request on which nothing has moved this long has stalled: its connection idles.
        int64_t longWaitMs = kDefaultLongWaitMs;
        // Set for a protocol with a login: it chooses the connection that goes, and the
        // occupants' last moves are their peers' last steps toward their logins. Not owned.
        const oxLoginSlotChoice* beforeLogin = nullptr;
        // How long a newcomer for which no connection may be closed waits for a slot (0:
        // it is refused at once).
        int64_t newcomerWaitMs = 0;
    };
    using Activity = oxServedConnection::Activity;
    // Who a peer is, as the rules see it.
    struct Peer {
        oxIPv6 address;
        // A known client's: a peer has logged in from this address before, or (a newcomer)
        // the server found its request a known client's.
        bool known = false;
        bool exempt = false;  // a trusted proxy: no limit per address, no share of one
    };
    struct Newcomer : Peer {
        // Its request has begun to arrive.
        bool hasSent = false;
        // A connection was asked to close after its next answer for it, within kKeptAliveMs:
        // it waits for that slot.
        bool awaitsRelease = false;
    };
    // A connection that holds a slot.
    struct Occupant {
        oxIPv6 address;
        bool loggedIn = false;
        Activity activity = Activity::waiting;
        // When a byte last moved on it (monotonic milliseconds).
        int64_t lastMovedMs = 0;
        // From a known address (a peer has logged in from it before).
        bool known = false;
        bool exempt = false;
        // Asked to close after its next answer.
        bool releasing = false;
    };
    enum class Verdict {
        admit,    // a free slot
        replace,  // the slot of occupants[victim], which is to be closed
        release,  // occupants[victim] is to close after its next answer; the newcomer waits
        wait,     // the newcomer waits for a slot
        refuse,
    };
    // Which rule refused the newcomer or chose the victim.
    enum class Rule { none, perAddress, total, reserved };
    // The classes of connections, in the order in which they give their slots up (see
    // above); `kept` ones never do.
    enum class Standing : uint8_t {
        waits,
        idles,
        recentlyAnswered,
        strangerAtCentral,
        strangerReceiving,
        fromKnownAddress,
        busy,
        kept,
    };
    struct Decision {
        Verdict verdict = Verdict::admit;
        Rule rule = Rule::none;
        size_t victim = 0;
        // The class of the connection chosen (a choice by the steps toward the login:
        // fromKnownAddress or waits).
        Standing standing = Standing::kept;
    };

    // inNowMs: the monotonic clock in milliseconds, the time the waits are measured to.
    static Decision decide(const Newcomer& inNewcomer, std::span<const Occupant> inOccupants, const Limits& inLimits,
                           int64_t inNowMs);

    // A tenth of the limit, one at least, for a limit of two or more; none for a limit of
    // one (a first central server must get in).
    static uint32_t tenthReserved(uint32_t inTotal);
};
