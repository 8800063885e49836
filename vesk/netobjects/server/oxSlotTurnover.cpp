/*
 * Keeps the times of recent slot frees, in all and per counted address, and turns them into a
 * Retry-After in seconds. noteFreed appends to the overall history and, when the address has or
 * gets an entry, to its own; each history holds at most kKept times. freesOf bounds the addresses
 * per family and drops quiet ones through forgetQuiet; noteFreed also calls forgetQuiet once the
 * map has doubled since its last look. secondsUntil only reads, scaling the pace of the recent
 * frees by the count asked for.
 */
#include "netobjects/server/oxSlotTurnover.h"

#include <algorithm>

void oxSlotTurnover::note(Frees& ioFrees, int64_t inNowMs) {
    // Oldest at the front: the seventeenth push drops the first, and back() is the latest.
    ioFrees.push_back(inNowMs);
    while (ioFrees.size() > kKept) ioFrees.pop_front();
}

void oxSlotTurnover::noteFreed(const oxIPv6* inCounted, int64_t inNowMs) {
    note(itsAll, inNowMs);
    // A free with no counted address goes into the overall history only.
    if (!inCounted) return;
    // Null when the family is full: the free then counts in all only.
    if (Frees* theFrees = freesOf(*inCounted, inNowMs)) note(*theFrees, inNowMs);
    // Looked at whenever the map has doubled since: the work stays in proportion to the frees.
    if (itsByAddress.size() >= 2 * std::max<size_t>(itsAddressesLooked, 32)) forgetQuiet(inNowMs);
}

oxSlotTurnover::Frees* oxSlotTurnover::freesOf(const oxIPv6& inCounted, int64_t inNowMs) {
    const auto theFound = itsByAddress.find(inCounted);
    if (theFound != itsByAddress.end()) return &theFound->second;
    const size_t theFamily = familyOf(inCounted);
    // A full family is swept at most once per kFullLookIntervalMs, so new addresses arriving at a
    // full family do not scan the map on every free.
    if (itsFamilyCounts[theFamily] >= kMostAddresses && inNowMs >= itsNextFullLookMs) {
        itsNextFullLookMs = inNowMs + kFullLookIntervalMs;
        forgetQuiet(inNowMs);
    }
    // Still full after a sweep, or between sweeps: the address is not kept.
    if (itsFamilyCounts[theFamily] >= kMostAddresses) return nullptr;
    ++itsFamilyCounts[theFamily];
    return &itsByAddress[inCounted];
}

void oxSlotTurnover::forgetQuiet(int64_t inNowMs) {
    std::erase_if(itsByAddress, [this, inNowMs](const auto& inEntry) {
        // back() is never taken on an empty history: each entry freesOf creates gets its first
        // time from noteFreed at once.
        const bool theQuiet = inNowMs - inEntry.second.back() >= kWindowMs;
        if (theQuiet) --itsFamilyCounts[familyOf(inEntry.first)];
        return theQuiet;
    });
    // The new baseline for the doubling check in noteFreed.
    itsAddressesLooked = itsByAddress.size();
}

int64_t oxSlotTurnover::secondsUntil(const oxIPv6* inCounted, uint64_t inCount, int64_t inWaitedMs,
                                     int64_t inNowMs) const {
    const Frees* theFrees = &itsAll;
    if (inCounted) {
        const auto theEntry = itsByAddress.find(*inCounted);
        // An address with no entry has no pace and falls back to the waited time.
        theFrees = theEntry == itsByAddress.end() ? nullptr : &theEntry->second;
    }
    int64_t theMs = inWaitedMs;
    if (theFrees) {
        // Times are oldest first, so the first one inside the window starts the recent run.
        const auto theFirst = std::find_if(theFrees->begin(), theFrees->end(),
                                           [inNowMs](int64_t inTime) { return inNowMs - inTime < kWindowMs; });
        const auto theRecent = static_cast<uint64_t>(theFrees->end() - theFirst);
        if (theRecent > 0) {
            // The frees spread over the time since the oldest of them, a second at least.
            const int64_t theSpan = std::max<int64_t>(1000, inNowMs - *theFirst);
            // Example: 4 recent frees over 20 s and inCount 3 give 3 * 20000 / 4 = 15000 ms; an
            // inCount of 0 counts as 1.
            theMs = static_cast<int64_t>(std::max<uint64_t>(inCount, 1) * static_cast<uint64_t>(theSpan) / theRecent);
        }
    }
    // Rounds up to whole seconds: 1500 ms gives 2, 0 gives 1, and anything over 60 s gives 60.
    return std::clamp<int64_t>((theMs + 999) / 1000, 1, kMostSeconds);
}
