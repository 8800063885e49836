#pragma once
// Which connection gives its slot up to a newcomer at a server of a protocol with a login
// (oxSlotPolicy::Limits::beforeLogin), in place of the longest wait. Before its login a
// connection's progress is its steps toward the login, each counted once (for the net
// object protocol oxLoginMilestones); its wait is the time since its last step. Of the
// connections that the full rule counts and the policy lets go:
//  - one whose address (IPv6: network) holds no more connections before login than the
//    newcomer's goes only while its address is quiet: none of the address's connections
//    took a step within kStepWindowMs. A crowd gives way to a lighter address at any
//    time, but an address that fills its share closes none of its own connections while
//    one of them is logging in (a central server takes a step every round trip): its
//    newcomer is refused instead, and a burst of newcomers cannot churn out a peer that
//    is logging in;
//  - strangers go before connections from known addresses;
//  - of those, the ones of the address holding the most go first;
//  - of these, one is drawn at random, each with a chance in proportion to its wait (as
//    OpenSSH's MaxStartups drops at random), so that neither a peer that has just taken
//    a step nor one that an attacker could foresee is the one that goes.
// The random source is the kernel's unless a test gives another. Safe from any thread
// when the random source is.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

class oxLoginSlotChoice {
public:
    // A step this recent means a peer of the address is taking its steps now: a central
    // server's come a round trip apart.
    static constexpr int64_t kStepWindowMs = 1000;

    // A number drawn evenly from 0 to inBound - 1 (inBound is at least 1).
    using Random = std::function<uint64_t(uint64_t inBound)>;

    // A connection that the rule counts and that may be closed for room.
    struct Candidate {
        size_t index = 0;    // the occupant's place, handed back when it is chosen
        uint64_t crowd = 0;  // connections before login of its address (0: it has no share)
        int64_t waitMs = 0;  // since its last step
        // Since the last step of any connection before login of its address (its own
        // wait when it has no share).
        int64_t addressWaitMs = 0;
        bool known = false;  // from an address that has logged in before
    };

    explicit oxLoginSlotChoice(Random inRandom = &kernelRandom) : itsRandom(std::move(inRandom)) {}

    // The index of the candidate that goes, or nothing when none may (the newcomer is
    // then refused). inNewcomerCrowd: the connections before login of the newcomer's
    // address (0 for a peer that has no share).
    std::optional<size_t> choose(std::span<const Candidate> inCandidates, uint64_t inNewcomerCrowd) const;

    // The production source: getrandom(2), without bias.
    static uint64_t kernelRandom(uint64_t inBound);

private:
    Random itsRandom;
};
