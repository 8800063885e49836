/*
 * Turns any negative limit into no deadline and merges a step's own bound with the time left.
 */
#include "util/oxDeadline.h"

#include <algorithm>

oxDeadline::oxDeadline(int32_t inLimitMs) : itsStart(1), itsLimitMs(inLimitMs < 0 ? -1 : inLimitMs) {}

int32_t oxDeadline::cap(int32_t inBoundMs) const {
    const int32_t theLeft = msLeft();
    // Example: 200 ms left and a bound of 500 give 200, and no bound gives 200.
    if (theLeft < 0) return inBoundMs < 0 ? -1 : inBoundMs;
    return inBoundMs < 0 ? theLeft : std::min(inBoundMs, theLeft);
}
