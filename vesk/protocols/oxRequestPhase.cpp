#include "protocols/oxRequestPhase.h"

#include "util/oxClock.h"

oxRequestPhase::oxRequestPhase() : itsState(pack(waiting, oxClock::monotonicMilliseconds())) {}

uint64_t oxRequestPhase::pack(Phase inPhase, int64_t inSince) {
    return (static_cast<uint64_t>(inSince < 0 ? 0 : inSince) << kPhaseBits) | inPhase;
}

bool oxRequestPhase::change(Phase inFrom, Phase inTo, int64_t inSince) {
    uint64_t theState = itsState.load();
    while ((theState & kPhaseMask) == inFrom) {
        if (itsState.compare_exchange_weak(theState, pack(inTo, inSince))) return true;
    }
    return false;
}

bool oxRequestPhase::beginWaiting() {
    const int64_t theNow = oxClock::monotonicMilliseconds();
    // A connection that never served (its first wait) keeps the start of that wait.
    return change(serving, waiting, theNow) || (itsState.load() & kPhaseMask) == waiting;
}

bool oxRequestPhase::beginServing() { return change(waiting, serving, 0); }

bool oxRequestPhase::claimForClosing() { return change(waiting, closing, 0); }

bool oxRequestPhase::isClosing() const { return (itsState.load() & kPhaseMask) == closing; }

std::optional<int64_t> oxRequestPhase::getWaitingSince() const {
    const uint64_t theState = itsState.load();
    if ((theState & kPhaseMask) != waiting) return std::nullopt;
    return static_cast<int64_t>(theState >> kPhaseBits);
}
