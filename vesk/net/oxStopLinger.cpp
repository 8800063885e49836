#include "net/oxStopLinger.h"

#include <algorithm>
#include <limits>

int64_t oxStopLinger::endOf(int64_t inStopMs, int64_t inStopEndMs) {
    if (inStopMs > std::numeric_limits<int64_t>::max() - kMostMs) return inStopEndMs;
    return std::min(inStopEndMs, inStopMs + kMostMs);
}

oxStopLinger::oxStopLinger(int64_t inNowMs, int64_t inEndMs, uint64_t inLeft)
    : itsSinceMs(inNowMs), itsEndMs(inEndMs), itsLeft(inLeft) {}

bool oxStopLinger::goesOn(int64_t inNowMs) const {
    if (itsTaken >= itsLeft || inNowMs >= itsEndMs) return false;
    const int64_t theLingered = inNowMs - itsSinceMs;
    if (theLingered < kPaceMs) return true;
    // What comes by the end at the pace of what came so far (in floating point: a rough
    // forecast, which no product of two counts can overflow).
    const double theToCome =
        static_cast<double>(itsTaken) * static_cast<double>(itsEndMs - inNowMs) / static_cast<double>(theLingered);
    return theToCome >= static_cast<double>(itsLeft - itsTaken);
}

int64_t oxStopLinger::msLeft(int64_t inNowMs) const { return std::max<int64_t>(0, itsEndMs - inNowMs); }
