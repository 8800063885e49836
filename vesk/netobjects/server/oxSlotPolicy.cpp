#include "netobjects/server/oxSlotPolicy.h"

#include <algorithm>
#include <compare>
#include <map>
#include <optional>
#include <vector>

namespace {

using Activity = oxSlotPolicy::Activity;
using Limits = oxSlotPolicy::Limits;
using Occupant = oxSlotPolicy::Occupant;

using Standing = oxSlotPolicy::Standing;

// Milliseconds since a byte last moved on the occupant.
int64_t waitOf(const Occupant& inOccupant, int64_t inNowMs) {
    return std::max<int64_t>(0, inNowMs - inOccupant.lastMovedMs);
}

// Where the occupant stands by what it does.
Standing standingByActivity(const Occupant& inOccupant, const Limits& inLimits, int64_t inNowMs) {
    const int64_t theWait = waitOf(inOccupant, inNowMs);
    const bool theStalled = theWait >= inLimits.longWaitMs;
    switch (inOccupant.activity) {
        case Activity::starting:
            return theWait > oxSlotPolicy::kKeptAliveMs ? Standing::waits : Standing::busy;
        case Activity::waiting:
            // One that came within an exchange has had no time to send its request yet.
            return theWait >= oxServedConnection::kExchangeMs ? Standing::waits : Standing::busy;
        case Activity::idle:
        case Activity::knownIdle:
            return theWait > oxSlotPolicy::kKeptAliveMs ? Standing::idles : Standing::recentlyAnswered;
        case Activity::strangerRelayed:
            return Standing::strangerAtCentral;
        case Activity::receiving:
            return theStalled ? Standing::idles : Standing::strangerReceiving;
        case Activity::knownReceiving:
        case Activity::answering:
            return theStalled ? Standing::idles : Standing::busy;
        case Activity::relayed:
        case Activity::knownPreparing:
            break;
    }
    return Standing::busy;
}

// Whether giving its slot up cuts a stranger's request under way off.
bool isCutOff(Standing inStanding) {
    return inStanding == Standing::strangerAtCentral || inStanding == Standing::strangerReceiving;
}

// Whether the class is released (asked to close after its next answer) rather than closed.
bool isReleased(Standing inStanding) {
    return inStanding == Standing::recentlyAnswered || inStanding == Standing::busy;
}

// Where the occupant stands for a newcomer (inKnownNewcomer: a known client's).
Standing standingOf(const Occupant& inOccupant, bool inKnownNewcomer, const Limits& inLimits, int64_t inNowMs) {
    if (inOccupant.loggedIn) return Standing::kept;
    const Standing theStanding = standingByActivity(inOccupant, inLimits, inNowMs);
    if (inOccupant.known) {
        return isReleased(theStanding) || !inKnownNewcomer ? Standing::kept : Standing::fromKnownAddress;
    }
    // Asked once: it closes after its next answer already.
    return isReleased(theStanding) && inOccupant.releasing ? Standing::kept : theStanding;
}

// For the choice by the steps toward the login: how long the occupant has waited, or
// nothing when it may not be closed for room (logged in, relayed, or an answer that moves).
std::optional<int64_t> waitBeforeLogin(const Occupant& inOccupant, const Limits& inLimits, int64_t inNowMs) {
    if (inOccupant.loggedIn || inOccupant.activity == Activity::relayed ||
        inOccupant.activity == Activity::knownPreparing) {
        return std::nullopt;
    }
    const int64_t theWait = waitOf(inOccupant, inNowMs);
    if (inOccupant.activity == Activity::answering && theWait < inLimits.longWaitMs) return std::nullopt;
    return theWait;
}

// Of two occupants that may go, the one with the greater rank goes first: the earlier
// class, then the address holding more slots, then the longer wait.
struct Rank {
    int order = 0;  // the class's place in the order, negated
    uint64_t crowd = 0;
    int64_t waitMs = 0;

    auto operator<=>(const Rank&) const = default;
};

// The place of a class in the order in which its connections give their slots up to the
// newcomer. For a known client's newcomer, a stranger's login at the central server comes
// after a stranger's body on its way: a body costs its client only a send again, while a
// login cut off is one that the central server was checking, and one account's new
// connections taking logins' slots one after the other would let no stranger log in.
int placeOf(Standing inStanding, bool inKnownClient) {
    const int thePlace = 2 * static_cast<int>(inStanding);
    return inKnownClient && inStanding == Standing::strangerAtCentral
               ? 2 * static_cast<int>(Standing::strangerReceiving) + 1
               : thePlace;
}

// The occupants as the rules count them.
class Room {
public:
    Room(const oxSlotPolicy::Newcomer& inNewcomer, std::span<const Occupant> inOccupants, const Limits& inLimits,
         int64_t inNowMs)
        : itsNewcomer(inNewcomer), itsOccupants(inOccupants), itsLimits(inLimits), itsNowMs(inNowMs) {
        for (const Occupant& theOccupant : inOccupants) {
            itsAddresses.push_back(theOccupant.address.countedAddress(inLimits.ipv6PrefixLength));
        }
    }

    // Whether the occupant takes a share of its counted address: it has not logged in and
    // is no exempt peer.
    bool takesShare(size_t inIndex) const { return !itsOccupants[inIndex].loggedIn && !itsOccupants[inIndex].exempt; }

    // Whether the occupant takes a share of the counted address.
    bool takesShareOf(size_t inIndex, const oxIPv6& inCounted) const {
        return takesShare(inIndex) && itsAddresses[inIndex] == inCounted;
    }

    // The slots that connections before login hold under the counted address.
    uint64_t heldBy(const oxIPv6& inCounted) const {
        uint64_t theHeld = 0;
        for (size_t i = 0; i < itsOccupants.size(); ++i) {
            if (takesShareOf(i, inCounted)) ++theHeld;
        }
        return theHeld;
    }

    // The decision for a full rule: of the occupants it counts, the first in the order of
    // classes, the crowded address and the longest wait first; else, when newcomers may
    // wait, a connection to close after its next answer or a wait; else a refusal.
    template <typename Counts>
    oxSlotPolicy::Decision makeRoom(oxSlotPolicy::Rule inRule, Counts inCounts) const {
        std::map<oxIPv6, uint64_t> theHeld;
        for (size_t i = 0; i < itsOccupants.size(); ++i) {
            if (inCounts(i) && takesShare(i)) ++theHeld[itsAddresses[i]];
        }
        const auto rankOf = [&](size_t i, Standing inStanding) {
            return Rank{-placeOf(inStanding, itsNewcomer.known), takesShare(i) ? theHeld[itsAddresses[i]] : 0,
                        waitOf(itsOccupants[i], itsNowMs)};
        };
        const uint64_t theOwnCrowd = itsNewcomer.exempt ? 0 : theHeld[newcomerAddress()];
        // The first in the order of classes of those that may go for this newcomer; for a
        // known client's, one that frees its slot at once before one that is released.
        struct Choice {
            Rank rank;
            size_t index = 0;
            Standing standing = Standing::kept;
        };
        std::optional<Choice> theBest;
        std::optional<Choice> theBestReleased;
        for (size_t i = 0; i < itsOccupants.size(); ++i) {
            if (!inCounts(i)) continue;
            const Standing theStanding = standingOf(itsOccupants[i], itsNewcomer.known, itsLimits, itsNowMs);
            if (!mayGo(theStanding, i)) continue;
            if (isCutOff(theStanding) && !mayCutOff(inRule, theStanding, i, theHeld, theOwnCrowd)) continue;
            const Rank theRank = rankOf(i, theStanding);
            auto& theChoice = itsNewcomer.known && releases(theStanding, i) ? theBestReleased : theBest;
            if (!theChoice || theRank > theChoice->rank) theChoice = Choice{theRank, i, theStanding};
        }
        if (!theBest) theBest = theBestReleased;
        using Verdict = oxSlotPolicy::Verdict;
        if (theBest) {
            return {releases(theBest->standing, theBest->index) ? Verdict::release : Verdict::replace, inRule,
                    theBest->index, theBest->standing};
        }
        return {itsLimits.newcomerWaitMs > 0 ? Verdict::wait : Verdict::refuse, inRule, 0};
    }

    // Where newcomers may wait, a stranger's request under way is cut off only where that
    // leaves the addresses' shares more even: the newcomer's address, once admitted, holds
    // fewer slots than the victim's then. Crowds that keep more connections than there are
    // slots would otherwise cut each other's logins off in turn, every one of them answered
    // by nobody. A body on its way costs the central server nothing: it also goes where the
    // shares stay as even, the newcomer's address, once admitted, holding no more than the
    // victim's: else many addresses holding one slot each with bodies that trickle would keep
    // every newcomer out, and those holding two each every second connection of an address
    // (a browser's, a NAT's). An address at its own share still gives way to itself.
    // A known client's newcomer cuts a stranger's request off whatever the shares: a login
    // whose password nobody has checked yet, or a body on its way, takes no slot that a
    // known user needs (else one login held at a slow central server from each of many
    // addresses would keep every known client out).
    bool mayCutOff(oxSlotPolicy::Rule inRule, Standing inStanding, size_t inIndex,
                   const std::map<oxIPv6, uint64_t>& inHeld, uint64_t inOwnCrowd) const {
        if (itsLimits.newcomerWaitMs <= 0 || inRule == oxSlotPolicy::Rule::perAddress) return true;
        if (itsNewcomer.exempt || !takesShare(inIndex)) return true;
        if (itsNewcomer.known) return true;
        const uint64_t theVictimCrowd = inHeld.at(itsAddresses[inIndex]);
        if (inStanding == Standing::strangerReceiving) return inOwnCrowd + 1 <= theVictimCrowd;
        return inOwnCrowd + 2 <= theVictimCrowd;
    }

    oxIPv6 newcomerAddress() const { return itsNewcomer.address.countedAddress(itsLimits.ipv6PrefixLength); }

    // A stranger's connection kept alive after its answer has no request under way: a known
    // client's newcomer closes it at once instead of waiting for the stranger's next request
    // (should that request's head be whole by then, it is answered 503 as any request cut
    // off for room is).
    bool isStrangersKeptAlive(Standing inStanding, size_t inIndex) const {
        return inStanding == Standing::recentlyAnswered && itsOccupants[inIndex].activity == Activity::idle;
    }

    // Whether the occupant, going for this newcomer, is released rather than closed.
    bool releases(Standing inStanding, size_t inIndex) const {
        return isReleased(inStanding) && !(itsNewcomer.known && isStrangersKeptAlive(inStanding, inIndex));
    }

    // Whether a connection of the class may give its slot up to the newcomer: one that costs
    // nothing under way to any; a request under way, or a release, only to a newcomer whose
    // request has begun and that waits for no release yet (where newcomers cannot wait, a
    // request under way to any, and none is released). A known client's newcomer that waits
    // for a release may still cut a stranger's request off, or close a stranger's
    // connection kept alive.
    bool mayGo(Standing inStanding, size_t inIndex) const {
        switch (inStanding) {
            case Standing::waits:
            case Standing::idles:
                return true;
            case Standing::kept:
                return false;
            default:
                break;
        }
        if (itsLimits.newcomerWaitMs <= 0) return !isReleased(inStanding);
        if (itsNewcomer.known && (isCutOff(inStanding) || isStrangersKeptAlive(inStanding, inIndex))) return true;
        return itsNewcomer.hasSent && !itsNewcomer.awaitsRelease;
    }

    // The decision for a full rule by the steps toward the login (Limits::beforeLogin):
    // of the occupants it counts that may go, as oxLoginSlotChoice chooses; or a refusal.
    template <typename Counts>
    oxSlotPolicy::Decision chooseBeforeLogin(oxSlotPolicy::Rule inRule, Counts inCounts) const {
        std::map<oxIPv6, uint64_t> theHeld;
        // The last step of any connection before login of each address.
        std::map<oxIPv6, int64_t> theLastSteps;
        for (size_t i = 0; i < itsOccupants.size(); ++i) {
            if (inCounts(i) && takesShare(i)) ++theHeld[itsAddresses[i]];
            if (!takesShare(i)) continue;
            const auto [theEntry, theNew] = theLastSteps.emplace(itsAddresses[i], itsOccupants[i].lastMovedMs);
            if (!theNew) theEntry->second = std::max(theEntry->second, itsOccupants[i].lastMovedMs);
        }
        std::vector<oxLoginSlotChoice::Candidate> theCandidates;
        for (size_t i = 0; i < itsOccupants.size(); ++i) {
            const Occupant& theOccupant = itsOccupants[i];
            if (!inCounts(i) || (theOccupant.known && !itsNewcomer.known)) continue;
            const std::optional<int64_t> theWait = waitBeforeLogin(theOccupant, itsLimits, itsNowMs);
            if (!theWait) continue;
            const bool theShare = takesShare(i);
            const int64_t theAddressWait =
                theShare ? std::max<int64_t>(0, itsNowMs - theLastSteps[itsAddresses[i]]) : *theWait;
            theCandidates.push_back(
                {i, theShare ? theHeld[itsAddresses[i]] : 0, *theWait, theAddressWait, theOccupant.known});
        }
        uint64_t theOwnCrowd = 0;
        if (!itsNewcomer.exempt) {
            const auto theOwn = theHeld.find(newcomerAddress());
            if (theOwn != theHeld.end()) theOwnCrowd = theOwn->second;
        }
        const std::optional<size_t> theVictim = itsLimits.beforeLogin->choose(theCandidates, theOwnCrowd);
        if (!theVictim) return {oxSlotPolicy::Verdict::refuse, inRule, 0};
        return {oxSlotPolicy::Verdict::replace, inRule, *theVictim,
                itsOccupants[*theVictim].known ? Standing::fromKnownAddress : Standing::waits};
    }

    // The decision for a full rule, by the choice the limits name.
    template <typename Counts>
    oxSlotPolicy::Decision decideFull(oxSlotPolicy::Rule inRule, Counts inCounts) const {
        return itsLimits.beforeLogin ? chooseBeforeLogin(inRule, inCounts) : makeRoom(inRule, inCounts);
    }

private:
    const oxSlotPolicy::Newcomer& itsNewcomer;
    std::span<const Occupant> itsOccupants;
    const Limits& itsLimits;
    int64_t itsNowMs;
    std::vector<oxIPv6> itsAddresses;
};

}  // namespace

uint32_t oxSlotPolicy::tenthReserved(uint32_t inTotal) { return inTotal < 2 ? 0 : std::max<uint32_t>(1, inTotal / 10); }

oxSlotPolicy::Decision oxSlotPolicy::decide(const Newcomer& inNewcomer, std::span<const Occupant> inOccupants,
                                            const Limits& inLimits, int64_t inNowMs) {
    const Room theRoom(inNewcomer, inOccupants, inLimits, inNowMs);
    if (inLimits.perAddress > 0 && !inNewcomer.exempt) {
        const oxIPv6 theCounted = inNewcomer.address.countedAddress(inLimits.ipv6PrefixLength);
        if (theRoom.heldBy(theCounted) >= inLimits.perAddress) {
            return theRoom.decideFull(Rule::perAddress, [&](size_t i) { return theRoom.takesShareOf(i, theCounted); });
        }
    }
    if (inOccupants.size() >= inLimits.total) {
        return theRoom.decideFull(Rule::total, [](size_t) { return true; });
    }
    const auto theNotLoggedIn = [&](size_t i) { return !inOccupants[i].loggedIn; };
    uint64_t thePending = 0;
    for (size_t i = 0; i < inOccupants.size(); ++i) thePending += theNotLoggedIn(i) ? 1 : 0;
    if (!inNewcomer.known && thePending + inLimits.reserved >= inLimits.total) {
        return theRoom.decideFull(Rule::reserved, theNotLoggedIn);
    }
    return {};
}
