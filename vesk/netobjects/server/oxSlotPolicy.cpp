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

// How long the occupant has waited, or nothing when it may not be closed for room.
std::optional<int64_t> waitOf(const Occupant& inOccupant, const Limits& inLimits, int64_t inNowMs) {
    if (inOccupant.loggedIn || inOccupant.activity == Activity::relayed) return std::nullopt;
    const int64_t theWait = std::max<int64_t>(0, inNowMs - inOccupant.lastMovedMs);
    // An answer that still moves is progress, not waiting.
    if (inOccupant.activity == Activity::answering && theWait < inLimits.longWaitMs) return std::nullopt;
    return theWait;
}

// Where an occupant that may give its slot up stands: of those a rule counts, the one
// with the greatest rank goes first. The keys weigh in this order.
struct Rank {
    // A stranger's connection goes before one from a known address (a central server in
    // its handshake), however long either waited.
    bool stranger = false;
    // A wait of the long wait or more goes before every shorter one.
    bool longWait = false;
    // For a short wait, how readily it gives way: a connection that merely waits (2),
    // a stranger's request at the central server (1), one whose request's body arrives
    // (0). Long waits all count as merely waiting.
    int yields = 0;
    // For a long wait, and for a stranger's request at the central server: the slots that
    // connections before login hold under its address, so that a crowd (its logins too)
    // gives way before a single client (0 otherwise, and for exempt peers).
    uint64_t crowd = 0;
    // For a short wait: of those that merely wait, one that trickles a request head goes
    // before the others (a kept-alive connection idle since its last answer), however
    // much longer they waited.
    bool trickles = false;
    // Milliseconds since a byte last moved on it: the longer, the sooner.
    int64_t waitMs = 0;

    auto operator<=>(const Rank&) const = default;
};

// How readily a connection with a short wait gives way (Rank::yields).
int yieldsOf(Activity inActivity) {
    if (inActivity == Activity::receiving) return 0;
    return inActivity == Activity::strangerRelayed ? 1 : 2;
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

    // The decision for a full rule: of the occupants it counts, the one that waited
    // longest, those of long waits from the most crowded address first, those of known
    // addresses last and only for a known newcomer; or a refusal.
    template <typename Counts>
    oxSlotPolicy::Decision makeRoom(oxSlotPolicy::Rule inRule, Counts inCounts) const {
        std::map<oxIPv6, uint64_t> theHeld;
        for (size_t i = 0; i < itsOccupants.size(); ++i) {
            if (inCounts(i) && takesShare(i)) ++theHeld[itsAddresses[i]];
        }
        std::optional<std::pair<Rank, size_t>> theBest;
        for (size_t i = 0; i < itsOccupants.size(); ++i) {
            const Occupant& theOccupant = itsOccupants[i];
            if (!inCounts(i) || (theOccupant.known && !itsNewcomer.known)) continue;
            const std::optional<int64_t> theWait = waitOf(theOccupant, itsLimits, itsNowMs);
            if (!theWait) continue;
            const bool theLong = *theWait >= itsLimits.longWaitMs;
            const bool theStranger = theOccupant.activity == Activity::strangerRelayed;
            const uint64_t theCrowd = (theLong || theStranger) && takesShare(i) ? theHeld[itsAddresses[i]] : 0;
            const Rank theRank{.stranger = !theOccupant.known,
                               .longWait = theLong,
                               .yields = theLong ? 2 : yieldsOf(theOccupant.activity),
                               .crowd = theCrowd,
                               .trickles = !theLong && theOccupant.activity == Activity::trickling,
                               .waitMs = *theWait};
            if (!theBest || theRank > theBest->first) theBest.emplace(theRank, i);
        }
        if (!theBest) return {oxSlotPolicy::Verdict::refuse, inRule, 0};
        return {oxSlotPolicy::Verdict::replace, inRule, theBest->second};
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
            const std::optional<int64_t> theWait = waitOf(theOccupant, itsLimits, itsNowMs);
            if (!theWait) continue;
            const bool theShare = takesShare(i);
            const int64_t theAddressWait =
                theShare ? std::max<int64_t>(0, itsNowMs - theLastSteps[itsAddresses[i]]) : *theWait;
            theCandidates.push_back(
                {i, theShare ? theHeld[itsAddresses[i]] : 0, *theWait, theAddressWait, theOccupant.known});
        }
        uint64_t theOwnCrowd = 0;
        if (!itsNewcomer.exempt) {
            const auto theOwn = theHeld.find(itsNewcomer.address.countedAddress(itsLimits.ipv6PrefixLength));
            if (theOwn != theHeld.end()) theOwnCrowd = theOwn->second;
        }
        const std::optional<size_t> theVictim = itsLimits.beforeLogin->choose(theCandidates, theOwnCrowd);
        if (!theVictim) return {oxSlotPolicy::Verdict::refuse, inRule, 0};
        return {oxSlotPolicy::Verdict::replace, inRule, *theVictim};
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
