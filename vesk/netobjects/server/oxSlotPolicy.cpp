#include "netobjects/server/oxSlotPolicy.h"

#include <algorithm>

namespace {

using Occupant = oxSlotPolicy::Occupant;

// The decision for a full rule: the longest waiting of the occupants the rule counts, or
// a refusal.
template <typename Counts>
oxSlotPolicy::Decision makeRoom(std::span<const Occupant> inOccupants, oxSlotPolicy::Rule inRule, Counts inCounts) {
    std::optional<size_t> theVictim;
    for (size_t i = 0; i < inOccupants.size(); ++i) {
        const Occupant& theOccupant = inOccupants[i];
        if (!inCounts(theOccupant) || !theOccupant.waitingSince) continue;
        if (!theVictim || *theOccupant.waitingSince < *inOccupants[*theVictim].waitingSince) theVictim = i;
    }
    if (!theVictim) return {oxSlotPolicy::Verdict::refuse, inRule, 0};
    return {oxSlotPolicy::Verdict::replace, inRule, *theVictim};
}

}  // namespace

uint32_t oxSlotPolicy::tenthReserved(uint32_t inTotal) { return inTotal < 2 ? 0 : std::max<uint32_t>(1, inTotal / 10); }

oxSlotPolicy::Decision oxSlotPolicy::decide(const Newcomer& inNewcomer, std::span<const Occupant> inOccupants,
                                            const Limits& inLimits) {
    const auto theSameAddress = [&inNewcomer](const Occupant& inOccupant) {
        return !inOccupant.loggedIn && inOccupant.address == inNewcomer.address;
    };
    if (inLimits.perAddress > 0 && !inNewcomer.exempt) {
        const auto theHeld = static_cast<uint64_t>(std::count_if(inOccupants.begin(), inOccupants.end(), theSameAddress));
        if (theHeld >= inLimits.perAddress) return makeRoom(inOccupants, Rule::perAddress, theSameAddress);
    }
    if (inOccupants.size() >= inLimits.total) {
        return makeRoom(inOccupants, Rule::total, [](const Occupant&) { return true; });
    }
    const auto theNotLoggedIn = [](const Occupant& inOccupant) { return !inOccupant.loggedIn; };
    const auto thePending = static_cast<uint64_t>(std::count_if(inOccupants.begin(), inOccupants.end(), theNotLoggedIn));
    if (!inNewcomer.known && thePending + inLimits.reserved >= inLimits.total) {
        return makeRoom(inOccupants, Rule::reserved, theNotLoggedIn);
    }
    return {};
}
