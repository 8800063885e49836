#include "netobjects/server/oxLoginSlotChoice.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "net/oxSystemRandom.h"

namespace {

using Candidate = oxLoginSlotChoice::Candidate;

// A wait counts up to a day: the sum of the chances stays far within 64 bits.
constexpr int64_t kLongestCountedWaitMs = 24LL * 3600 * 1000;

bool mayGo(const Candidate& inCandidate, uint64_t inNewcomerCrowd) {
    return inCandidate.crowd > inNewcomerCrowd || inCandidate.addressWaitMs >= oxLoginSlotChoice::kStepWindowMs;
}

// Strangers first, then the crowd of the address.
std::pair<bool, uint64_t> precedence(const Candidate& inCandidate) { return {!inCandidate.known, inCandidate.crowd}; }

// The chance of a candidate: its wait, one millisecond at least.
uint64_t chance(const Candidate& inCandidate) {
    return static_cast<uint64_t>(std::clamp<int64_t>(inCandidate.waitMs, 0, kLongestCountedWaitMs)) + 1;
}

}  // namespace

std::optional<size_t> oxLoginSlotChoice::choose(std::span<const Candidate> inCandidates,
                                                uint64_t inNewcomerCrowd) const {
    // The precedence of those that go first.
    std::optional<std::pair<bool, uint64_t>> theFirst;
    for (const Candidate& theCandidate : inCandidates) {
        if (!mayGo(theCandidate, inNewcomerCrowd)) continue;
        if (!theFirst || precedence(theCandidate) > *theFirst) theFirst = precedence(theCandidate);
    }
    if (!theFirst) return std::nullopt;
    const auto theDrawnFrom = [&](const Candidate& inCandidate) {
        return mayGo(inCandidate, inNewcomerCrowd) && precedence(inCandidate) == *theFirst;
    };
    uint64_t theTotal = 0;
    for (const Candidate& theCandidate : inCandidates)
        theTotal += theDrawnFrom(theCandidate) ? chance(theCandidate) : 0;
    uint64_t theDraw = itsRandom(theTotal);
    for (const Candidate& theCandidate : inCandidates) {
        if (!theDrawnFrom(theCandidate)) continue;
        if (theDraw < chance(theCandidate)) return theCandidate.index;
        theDraw -= chance(theCandidate);
    }
    return std::nullopt;  // a source that draws beyond its bound
}

uint64_t oxLoginSlotChoice::kernelRandom(uint64_t inBound) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Draws at or above the last whole multiple of the bound are drawn again: every
    // remainder is as likely as any other.
    const uint64_t theLimit = kMax - kMax % inBound;
    oxSystemRandom theSource;
    uint64_t theValue = 0;
    do {
        theSource.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(&theValue), sizeof theValue);
    } while (theValue >= theLimit);
    return theValue % inBound;
}
