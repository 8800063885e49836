#pragma once
// How a server shares out its connection slots, so that no single client, and no crowd
// of peers that have not logged in, can take every one of them. A connection just
// accepted (the newcomer) is weighed against the connections that hold a slot:
//  1. One address holds at most `perAddress` slots with connections that have not logged
//     in (0: no such limit). An exempt address (a trusted proxy, behind which every
//     client has the proxy's address) has no such limit.
//  2. All connections together hold at most `total` slots.
//  3. The last `reserved` slots are kept for known addresses (from which a peer has
//     logged in before): a newcomer from any other address gets no slot while the
//     connections that have not logged in fill the rest.
// Where a limit is reached, the connection that has waited longest for a complete
// request (of that address for the first rule, of all that have not logged in for the
// third, of all for the second) gives its slot up; a connection that serves a request,
// or one that cannot be closed early, is never chosen. Without such a connection the
// newcomer is refused.
//
// The policy only decides; the server closes the chosen connection and starts or refuses
// the newcomer's. It holds no state and is safe from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "util/oxIPv6.h"

class oxSlotPolicy {
public:
    struct Limits {
        uint32_t total = 0;
        uint32_t perAddress = 0;
        uint32_t reserved = 0;
    };
    // A connection that holds a slot.
    struct Occupant {
        oxIPv6 address;
        bool loggedIn = false;
        // Set when it waits for a complete request and may be closed to make room: the
        // start of that wait (monotonic milliseconds).
        std::optional<int64_t> waitingSince;
    };
    struct Newcomer {
        oxIPv6 address;
        bool known = false;   // a peer has logged in from this address before
        bool exempt = false;  // no limit per address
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

    static Decision decide(const Newcomer& inNewcomer, std::span<const Occupant> inOccupants, const Limits& inLimits);

    // A tenth of the limit, one at least, for a limit of two or more; none for a limit of
    // one (a first central server must get in).
    static uint32_t tenthReserved(uint32_t inTotal);
};
