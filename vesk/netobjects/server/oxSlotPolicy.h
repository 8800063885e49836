#pragma once
// How a server shares out its connection slots, so that no single client, and no crowd
// of peers that have not logged in, can take every one of them. A connection just
// accepted (the newcomer) is weighed against the connections that hold a slot:
//  1. One address holds at most `perAddress` slots with connections that have not logged
//     in (0: no such limit). An exempt peer (a trusted proxy, behind which every client
//     has the proxy's address) has no such limit, and its connections count toward no
//     address's share: not toward that of the other hosts of its IPv6 network either.
//  2. All connections together hold at most `total` slots.
//  3. The last `reserved` slots are kept for known addresses (from which a peer has
//     logged in before): a newcomer from any other address gets no slot while the
//     connections that have not logged in fill the rest.
// IPv4 peers are counted by address, IPv6 peers by their first `ipv6PrefixLength` bits:
// one network hands its hosts many addresses, and they count as one.
//
// Where a limit is reached, one of the connections the rule counts gives its slot up:
// the one that has waited longest, its wait being the time since a byte last moved on it
// (either way). A connection that has logged in, or whose request is relayed to the
// central server, is never chosen; one that writes an answer only once its answer has not
// moved for `longWaitMs`, and then like one that waits. One from a known address that has
// not logged in yet (a central server in its handshake) is chosen only for a known
// newcomer, and only when no other is left: a stranger never takes its slot. Among
// connections that have waited `longWaitMs` or more, those of the address holding the
// most slots (exempt peers hold none) go first, so that a crowd from one network gives
// way before a single client that stopped for a while. Among shorter waits, one whose
// request's body arrives goes only after every one that merely waits, however new: an
// upload whose bytes keep coming outlasts a burst of connections that send nothing. A
// head still arriving is no such progress (its connection tells the time of its last
// step, before the head's first byte), and one trickled for longer than a whole exchange
// takes goes first among those that merely wait: before a kept-alive connection idle
// since its last answer, however new the trickling connection. A stranger's request at
// the central server (a login whose password is not checked yet) goes after those that
// merely wait and before one whose request's body arrives, those of the address holding
// the most slots first: a crowd's logins give way before the login of a single client,
// and before that client, every connection that merely waits.
// Without such a connection the newcomer is refused.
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
    static constexpr uint32_t kDefaultIPv6PrefixLength = 64;
    static constexpr int64_t kDefaultLongWaitMs = 10000;

    struct Limits {
        uint32_t total = 0;
        uint32_t perAddress = 0;
        uint32_t reserved = 0;
        // IPv6 peers in one network of this prefix count as one address (128: each alone).
        uint32_t ipv6PrefixLength = kDefaultIPv6PrefixLength;
        // A wait this long makes a stalled answer closable and puts the crowded address first.
        int64_t longWaitMs = kDefaultLongWaitMs;
        // Set for a protocol with a login: it chooses the connection that goes, and the
        // occupants' last moves are their peers' last steps toward their logins. Not owned.
        const oxLoginSlotChoice* beforeLogin = nullptr;
    };
    using Activity = oxServedConnection::Activity;
    // Who a peer is, as the rules see it.
    struct Peer {
        oxIPv6 address;
        bool known = false;   // a peer has logged in from this address before
        bool exempt = false;  // a trusted proxy: no limit per address, no share of one
    };
    using Newcomer = Peer;
    // A connection that holds a slot.
    struct Occupant {
        oxIPv6 address;
        bool loggedIn = false;
        Activity activity = Activity::waiting;
        // When a byte last moved on it (monotonic milliseconds).
        int64_t lastMovedMs = 0;
        bool known = false;
        bool exempt = false;
    };
    enum class Verdict {
        admit,     // a free slot
        replace,   // the slot of occupants[victim], which is to be closed
        refuse,
    };
    // Which rule refused the newcomer or chose the victim.
    enum class Rule { none, perAddress, total, reserved };
    struct Decision {
        Verdict verdict = Verdict::admit;
        Rule rule = Rule::none;
        size_t victim = 0;
    };

    // inNowMs: the monotonic clock in milliseconds, the time the waits are measured to.
    static Decision decide(const Newcomer& inNewcomer, std::span<const Occupant> inOccupants, const Limits& inLimits,
                           int64_t inNowMs);

    // A tenth of the limit, one at least, for a limit of two or more; none for a limit of
    // one (a first central server must get in).
    static uint32_t tenthReserved(uint32_t inTotal);
};
