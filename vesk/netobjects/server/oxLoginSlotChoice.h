#pragma once
// Which connection gives its slot up to a newcomer at a server of a protocol with a login
// (oxSlotPolicy::Limits::beforeLogin), in place of the longest wait. Before its login a
// connection's progress is its steps toward the login, each counted once (for the net
// object protocol oxLoginMilestones); its wait is the time since its last step. Of the
// connections that the full rule counts and the policy lets go:
//  - one that took a step within kStepWindowMs is taking its first steps now: it goes
//    only when its address (IPv6: network) holds more connections before login than the
//    newcomer's. A crowd gives way to a lighter address, but an address that fills its
//    own share cannot churn out its own peers that are logging in: its newcomer is
//    refused instead;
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
    // A step this recent means the peer is taking its steps now: a central server's come
    // a round trip apart.
    static constexpr int64_t kStepWindowMs = 2000;

    // A number drawn evenly from 0 to inBound - 1 (inBound is at least 1).
    using Random = std::function<uint64_t(uint64_t inBound)>;

    // A connection that the rule counts and that may be closed for room.
    struct Candidate {
        size_t index = 0;      // the occupant's place, handed back when it is chosen
        uint64_t crowd = 0;    // connections before login of its address (0: it has no share)
        int64_t waitMs = 0;    // since its last step
        bool known = false;    // from an address that has logged in before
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
