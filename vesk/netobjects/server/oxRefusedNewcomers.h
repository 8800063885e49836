#pragma once
// What becomes of newcomers refused for want of a slot, on the accepting thread and without a
// thread of their own, where the server answers such a refusal (its answer for no room, once
// the request's head is whole): one whose head is whole is answered at once and lingers
// until its client has read the answer and sent the rest of its request
// (oxLingeringRefusals, which makes room by its oldest when full); one whose head has not
// come is kept until its head comes (oxPendingRefusals). So no refused newcomer that sent a
// whole head in time is closed without its answer. A server that
// answers nothing is handed the newcomer back, to refuse as it can (a thread of its own). One
// kept for its head may, once the head is whole, go back to the server's slots instead
// (Readmit: a known client's, refused before its bytes had come to tell so).
// Used by the accept loop alone.

#include <cstdint>
#include <functional>
#include <optional>

#include "netobjects/server/oxLingeringRefusals.h"
#include "netobjects/server/oxPendingRefusals.h"
#include "netobjects/server/oxWaitingNewcomers.h"

class oxRefusedNewcomers {
public:
    // The server's answer for no room: true when any of it went out (the head was whole).
    using Answer = std::function<bool(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t inRetryAfterSeconds)>;

    // Asked of a kept newcomer whose head came, before it is answered: true when the server
    // takes it back for its slots after all.
    using Readmit = std::function<bool(oxWaitingNewcomers::Newcomer& ioNewcomer)>;

    // inAnswer: the server's answer; inAnswers: whether it answers at all (else every
    // newcomer is handed back); inReadmit: none when no newcomer goes back.
    oxRefusedNewcomers(Answer inAnswer, std::function<bool()> inAnswers, Readmit inReadmit = Readmit());

    // Refuses the newcomer, to be told to come again in inRetryAfterSeconds: answered, or kept
    // until it can be; handed back when the server answers nothing.
    std::optional<oxWaitingNewcomers::Newcomer> refuse(oxWaitingNewcomers::Newcomer&& inNewcomer,
                                                       int64_t inRetryAfterSeconds, int64_t inNowMs);
    // Answers the kept ones whose head came, closes those whose time is up and the lingering
    // ones that are done, when their looks are due.
    void look(int64_t inNowMs);
    // Milliseconds until the next look is due; -1 while none is kept.
    int32_t msUntilLook(int64_t inNowMs) const;
    // Writes inAnswer to the newcomer, whose connection then lingers until its client has it
    // (room is made for it): false when inAnswer wrote nothing (its head not whole).
    bool answerToLinger(oxWaitingNewcomers::Newcomer& ioNewcomer,
                        const std::function<bool(oxWaitingNewcomers::Newcomer&)>& inAnswer, int64_t inNowMs);
    // At the stop: the kept ones whose head has come by now hear their refusal (or go back to
    // the server, inReadmit), the others are closed; the answered ones linger on.
    void settleKept(int64_t inNowMs);
    // The server stops: the answered ones linger only while that is worth it (oxStopLinger).
    void beginStop(int64_t inNowMs) { itsLingering.beginStop(inNowMs); }
    size_t lingering() const { return itsLingering.size(); }
    size_t pending() const { return itsPending.size(); }
    // Closes every one of them.
    void clear();

private:
    oxPendingRefusals::Outcome answer(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t inRetryAfterSeconds);

    const Answer itsAnswer;
    const std::function<bool()> itsAnswers;
    const Readmit itsReadmit;
    oxLingeringRefusals itsLingering;
    oxPendingRefusals itsPending;
    const oxPendingRefusals::Answer itsPendingAnswer = [this](oxWaitingNewcomers::Newcomer& ioNewcomer,
                                                              int64_t inRetryAfterSeconds) {
        if (itsReadmit && itsReadmit(ioNewcomer)) return oxPendingRefusals::Outcome::answered;
        return answer(ioNewcomer, inRetryAfterSeconds);
    };
};
