#pragma once
// How soon a slot is likely to free, for the "Retry-After" of a client that finds none: the
// server notes every slot that frees, by the address (IPv6: network) it was counted under
// and in all, and a client is told the time that as many slots as wait before it, and its
// own, take to free at the pace of the last ones (the last kKept within kWindowMs). A pool
// that freed none within the window is told the time the client has waited already (a
// client cut off for room: the time a newcomer waits for a slot): a slot that has not freed
// in that time is not likely to free much sooner. 1 to kMostSeconds.
//
// The addresses are bounded as the penalties' sources are: at most kMostAddresses of each
// family are kept, those that freed nothing within the window going first (looked for at
// most once a second while a family is full); a new address that finds no room is not kept:
// its frees count in all only, and its client is told what it has waited. So a flood of
// connections that close from ever new networks grows nothing beyond the bound.
// Used by the accept loop alone.

#include <array>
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
    // Addresses kept of each family.
    static constexpr size_t kMostAddresses = 4096;
    // While a family is full, its quiet addresses are looked for at most this often.
    static constexpr int64_t kFullLookIntervalMs = 1000;

    // A slot freed; inCounted null for one that counted toward no address (an exempt peer's).
    void noteFreed(const oxIPv6* inCounted, int64_t inNowMs);
    // Seconds until inCount slots of the pool (the counted address's share; null: all
    // slots) are likely to have freed; inWaitedMs: how long the client has waited already.
    int64_t secondsUntil(const oxIPv6* inCounted, uint64_t inCount, int64_t inWaitedMs, int64_t inNowMs) const;
    // How many addresses are kept.
    size_t addressCount() const { return itsByAddress.size(); }

private:
    using Frees = std::deque<int64_t>;  // the times, oldest first
    static void note(Frees& ioFrees, int64_t inNowMs);
    static size_t familyOf(const oxIPv6& inAddress) { return inAddress.isIPv4() ? 0 : 1; }
    // The frees of the address, a new entry when its family has room; null when it has none.
    Frees* freesOf(const oxIPv6& inCounted, int64_t inNowMs);
    // Drops the addresses that freed nothing within the window.
    void forgetQuiet(int64_t inNowMs);

    Frees itsAll;
    std::map<oxIPv6, Frees> itsByAddress;
    // The addresses kept of each family (IPv4, IPv6).
    std::array<size_t, 2> itsFamilyCounts{};
    // The address count at the last look for quiet ones, and when a full family may next
    // have its quiet ones looked for.
    size_t itsAddressesLooked = 0;
    int64_t itsNextFullLookMs = 0;
};
