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
        {"four frees over eight seconds: two seconds a slot", {{&kA, kT - 8000}, {&kA, kT - 6000}, {&kB, kT - 4000},
                                                               {&kA, kT - 2000}}, nullptr, 3, 0, kT, 6},
        {"an address's own pool: its frees alone", {{&kA, kT - 8000}, {&kB, kT - 6000}, {&kB, kT - 4000},
                                                   {&kB, kT - 2000}}, &kA, 1, 0, kT, 8},
        {"an address that freed none: the wait so far", {{&kB, kT - 2000}}, &kA, 1, 3000, kT, 3},
        {"frees older than the window count for nothing", {{&kA, kT - 61000}}, nullptr, 1, 2000, kT, 2},
        {"many frees within a second: a second at least", {{&kA, kT - 10}, {&kA, kT - 5}, {&kA, kT - 1}},
         nullptr, 1, 0, kT, 1},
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

}  // namespace
