#include "netobjects/server/oxPendingRefusals.h"

#include <algorithm>
#include <utility>

void oxPendingRefusals::add(oxWaitingNewcomers::Newcomer&& inNewcomer, int64_t inRetryAfterSeconds, int64_t inNowMs,
                            const Answer& inAnswer) {
    if (!inNewcomer.endpoint) return;
    if (itsPending.size() >= kMost) {
        settle(itsPending.front(), inNowMs, true, inAnswer);
        itsPending.erase(itsPending.begin());
    }
    if (itsPending.empty()) itsLastLookMs = inNowMs;
    itsPending.push_back({std::move(inNewcomer), inRetryAfterSeconds, inNowMs, 0});
}

bool oxPendingRefusals::settle(Pending& ioPending, int64_t inNowMs, bool inLast, const Answer& inAnswer) {
    if (ioPending.newcomer.endpoint->hasPeerLeft()) return true;
    const bool theTimeUp = inLast || inNowMs - ioPending.sinceMs >= kHeadWaitMs;
    // Only bytes that came since its head was last found not whole may complete it.
    const uint32_t theWaiting = ioPending.newcomer.endpoint->netInputSize();
    if (theWaiting != 0 && (theWaiting != ioPending.lookedBytes || theWaiting == UINT32_MAX)) {
        if (inAnswer(ioPending.newcomer, ioPending.retryAfterSeconds) == Outcome::answered) return true;
        ioPending.lookedBytes = theWaiting;
    }
    return theTimeUp;
}

void oxPendingRefusals::look(int64_t inNowMs, const Answer& inAnswer) {
    itsLastLookMs = inNowMs;
    std::erase_if(itsPending, [&](Pending& ioPending) { return settle(ioPending, inNowMs, false, inAnswer); });
}

int32_t oxPendingRefusals::msUntilLook(int64_t inNowMs) const {
    if (itsPending.empty()) return -1;
    return static_cast<int32_t>(std::clamp<int64_t>(itsLastLookMs + kLookIntervalMs - inNowMs, 0, kLookIntervalMs));
}
