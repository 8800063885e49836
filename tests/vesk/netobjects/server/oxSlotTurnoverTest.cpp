// How soon a slot is likely to free, for the Retry-After of a client that finds none.
#include "netobjects/server/oxSlotTurnover.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const oxIPv6 kA(10, 0, 0, 1);
const oxIPv6 kB(10, 0, 0, 2);

// The seconds that as many slots as wait, and the client's own, take to free at the pace
// of the last frees of the pool (an address's share, or all slots); a pool that freed none
// within the window is given the time the client has waited. At least a second, at most a
// minute.
TEST(SlotTurnover, TellsTheTimeThatTheSlotsBeforeTheClientTakeToFree) {
    struct Row {
        const char* name;
        std::vector<std::pair<const oxIPv6*, int64_t>> frees;  // (address or null, time)
        const oxIPv6* pool;
        uint64_t count;
        int64_t waitedMs;
        int64_t now;
        int64_t expected;
    };
    const int64_t kT = 1000000;
    const Row kRows[] = {
        {"none freed: the wait so far, rounded up", {}, nullptr, 1, 4500, kT, 5},
        {"none freed and no wait: a second", {}, nullptr, 1, 0, kT, 1},
        {"four frees over eight seconds: two seconds a slot",
         {{&kA, kT - 8000}, {&kA, kT - 6000}, {&kB, kT - 4000}, {&kA, kT - 2000}},
         nullptr,
         3,
         0,
         kT,
         6},
        {"an address's own pool: its frees alone",
         {{&kA, kT - 8000}, {&kB, kT - 6000}, {&kB, kT - 4000}, {&kB, kT - 2000}},
         &kA,
         1,
         0,
         kT,
         8},
        {"an address that freed none: the wait so far", {{&kB, kT - 2000}}, &kA, 1, 3000, kT, 3},
        {"frees older than the window count for nothing", {{&kA, kT - 61000}}, nullptr, 1, 2000, kT, 2},
        {"many frees within a second: a second at least",
         {{&kA, kT - 10}, {&kA, kT - 5}, {&kA, kT - 1}},
         nullptr,
         1,
         0,
         kT,
         1},
        {"a long line: a minute at most", {{&kA, kT - 10000}}, nullptr, 100, 0, kT, 60},
        {"an exempt peer's slot counts in all only", {{nullptr, kT - 1000}}, &kA, 1, 1000, kT, 1},
    };
    for (const Row& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        oxSlotTurnover theTurnover;
        for (const auto& [theAddress, theTime] : theRow.frees) theTurnover.noteFreed(theAddress, theTime);
        EXPECT_EQ(theTurnover.secondsUntil(theRow.pool, theRow.count, theRow.waitedMs, theRow.now), theRow.expected);
    }
}

// Only the last frees make the pace: a pool that turned over fast a while ago and slowly
// now is told the slow pace.
TEST(SlotTurnover, ThePaceIsThatOfTheLastFrees) {
    oxSlotTurnover theTurnover;
    const int64_t kNow = 100000;
    for (int64_t i = 0; i < 50; ++i) theTurnover.noteFreed(&kA, kNow - 50000 + i);
    const auto kKept = static_cast<int64_t>(oxSlotTurnover::kKept);
    for (int64_t i = 0; i < kKept; ++i) theTurnover.noteFreed(&kA, kNow - 2000 * (kKept - i));
    // The last 16 came 2 s apart, over 32 s: two slots in 4 s.
    EXPECT_EQ(theTurnover.secondsUntil(&kA, 2, 0, kNow), 4);
}

// The addresses kept are bounded per family: a flood of frees from ever new IPv6 networks
// keeps at most kMostAddresses of them, leaves the IPv4 addresses their room, and once the
// flood's networks have been quiet for the window new ones are kept again.
TEST(SlotTurnover, KeepsABoundedNumberOfAddressesOfEachFamily) {
    oxSlotTurnover theTurnover;
    const int64_t kNow = 100000;
    const auto networkOf = [](uint32_t inNumber) {
        oxIPv6::Bytes theBytes = oxIPv6("fd00::").getBytes();
        theBytes[4] = static_cast<uint8_t>(inNumber >> 8);
        theBytes[5] = static_cast<uint8_t>(inNumber);
        return oxIPv6(theBytes);
    };
    const uint32_t kFlood = 2 * oxSlotTurnover::kMostAddresses;
    for (uint32_t i = 0; i < kFlood; ++i) {
        const oxIPv6 theNetwork = networkOf(i);
        theTurnover.noteFreed(&theNetwork, kNow + i / 16);
    }
    EXPECT_LE(theTurnover.addressCount(), oxSlotTurnover::kMostAddresses);
    // An IPv4 address is kept all the same: its own pace counts.
    theTurnover.noteFreed(&kA, kNow + 1000);
    theTurnover.noteFreed(&kA, kNow + 3000);
    EXPECT_EQ(theTurnover.secondsUntil(&kA, 1, 0, kNow + 5000), 2);
    // A new network finds no room: its client is told what it waited.
    const oxIPv6 theLate = networkOf(kFlood);
    theTurnover.noteFreed(&theLate, kNow + 3000);
    EXPECT_EQ(theTurnover.secondsUntil(&theLate, 1, 7000, kNow + 3000), 7);
    // Once the flood's networks are quiet, room again.
    const int64_t kLater = kNow + 3000 + oxSlotTurnover::kWindowMs;
    theTurnover.noteFreed(&theLate, kLater);
    theTurnover.noteFreed(&theLate, kLater + 4000);
    EXPECT_EQ(theTurnover.secondsUntil(&theLate, 1, 0, kLater + 4000), 2);
    EXPECT_LE(theTurnover.addressCount(), 2U);
}

}  // namespace
