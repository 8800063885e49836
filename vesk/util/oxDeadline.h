#pragma once
// The end of a wait that spans several steps (a connect, its handshake, a request on the
// new connection): made once from a time limit, after which each step asks what is left of
// it. On the monotonic clock, as oxTimer.

#include <cstdint>

#include "util/oxTimer.h"

class oxDeadline {
public:
    // No deadline: every step keeps its own bound.
    oxDeadline() = default;
    // Ends inLimitMs from now; a negative limit is no deadline.
    explicit oxDeadline(int32_t inLimitMs);

    bool isSet() const { return itsLimitMs >= 0; }
    // Milliseconds left: -1 without a deadline, 0 once it has passed.
    int32_t msLeft() const { return itsStart.msLeft(itsLimitMs); }
    bool hasPassed() const { return msLeft() == 0; }
    // The shorter of a step's own bound (inBoundMs; negative: none) and what is left; -1
    // when neither bounds the step.
    int32_t cap(int32_t inBoundMs) const;

private:
    oxTimer itsStart;
    int32_t itsLimitMs = -1;
};
