#include "netobjects/server/oxRefusedNewcomers.h"

#include <algorithm>
#include <utility>

#include "util/oxClock.h"

oxRefusedNewcomers::oxRefusedNewcomers(Answer inAnswer, std::function<bool()> inAnswers, Readmit inReadmit)
    : itsAnswer(std::move(inAnswer)), itsAnswers(std::move(inAnswers)), itsReadmit(std::move(inReadmit)) {}

std::optional<oxWaitingNewcomers::Newcomer> oxRefusedNewcomers::refuse(oxWaitingNewcomers::Newcomer&& inNewcomer,
                                                                       int64_t inRetryAfterSeconds, int64_t inNowMs) {
    if (!itsAnswers()) return std::move(inNewcomer);
    if (answer(inNewcomer, inRetryAfterSeconds) == oxPendingRefusals::Outcome::answered) return std::nullopt;
    // Its client may be about to send the request whose answer this is: the connection is
    // not closed under it before its head has had the time to come.
    itsPending.add(std::move(inNewcomer), inRetryAfterSeconds, inNowMs, itsPendingAnswer);
    return std::nullopt;
}

oxPendingRefusals::Outcome oxRefusedNewcomers::answer(oxWaitingNewcomers::Newcomer& ioNewcomer,
                                                      int64_t inRetryAfterSeconds) {
    const auto theAnswer = [&](oxWaitingNewcomers::Newcomer& ioAnswered) {
        return itsAnswer(ioAnswered, inRetryAfterSeconds);
    };
    return answerToLinger(ioNewcomer, theAnswer, oxClock::monotonicMilliseconds())
               ? oxPendingRefusals::Outcome::answered
               : oxPendingRefusals::Outcome::headNotWhole;
}

bool oxRefusedNewcomers::answerToLinger(oxWaitingNewcomers::Newcomer& ioNewcomer,
                                        const std::function<bool(oxWaitingNewcomers::Newcomer&)>& inAnswer,
                                        int64_t inNowMs) {
    // An answer is written only where its connection can linger until its client has it.
    itsLingering.makeRoom(inNowMs);
    if (!inAnswer(ioNewcomer)) return false;
    itsLingering.add(std::move(ioNewcomer.endpoint), inNowMs, ioNewcomer.requestBytes);
    return true;
}

void oxRefusedNewcomers::settleKept(int64_t inNowMs) {
    itsPending.look(inNowMs, itsPendingAnswer);
    itsPending.clear();
}

void oxRefusedNewcomers::look(int64_t inNowMs) {
    if (itsPending.msUntilLook(inNowMs) == 0) itsPending.look(inNowMs, itsPendingAnswer);
    if (itsLingering.msUntilLook(inNowMs) == 0) itsLingering.look(inNowMs);
}

int32_t oxRefusedNewcomers::msUntilLook(int64_t inNowMs) const {
    const int32_t thePending = itsPending.msUntilLook(inNowMs);
    const int32_t theLingering = itsLingering.msUntilLook(inNowMs);
    if (thePending < 0) return theLingering;
    if (theLingering < 0) return thePending;
    return std::min(thePending, theLingering);
}

void oxRefusedNewcomers::clear() {
    itsPending.clear();
    itsLingering.clear();
}
