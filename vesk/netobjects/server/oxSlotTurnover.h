#pragma once
// How soon a slot is likely to free, for the "Retry-After" of a client that finds none: the
// server notes every slot that frees, by the address (IPv6: network) it was counted under
// and in all, and a client is told the time that as many slots as wait before it, and its
// own, take to free at the pace of the last ones (the last kKept within kWindowMs). A pool
// that freed none within the window is told the time the client has waited already (a
// client cut off for room: the time a newcomer waits for a slot): a slot that has not freed
// in that time is not likely to free much sooner. 1 to kMostSeconds.
// Used by the accept loop alone.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

#include "util/oxIPv6.h"

class oxSlotTurnover {
public:
    static constexpr size_t kKept = 16;
    static constexpr int64_t kWindowMs = 60000;
    static constexpr int64_t kMostSeconds = 60;

    // A slot freed; inCounted null for one that counted toward no address (an exempt peer's).
    void noteFreed(const oxIPv6* inCounted, int64_t inNowMs);
    // Seconds until inCount slots of the pool (the counted address's share; null: all
    // slots) are likely to have freed; inWaitedMs: how long the client has waited already.
    int64_t secondsUntil(const oxIPv6* inCounted, uint64_t inCount, int64_t inWaitedMs, int64_t inNowMs) const;

private:
    using Frees = std::deque<int64_t>;  // the times, oldest first
    static void note(Frees& ioFrees, int64_t inNowMs);
    // Drops the addresses that freed nothing within the window.
    void forgetQuiet(int64_t inNowMs);

    Frees itsAll;
    std::map<oxIPv6, Frees> itsByAddress;
    // The address count at the last look for quiet ones.
    size_t itsAddressesLooked = 0;
};
