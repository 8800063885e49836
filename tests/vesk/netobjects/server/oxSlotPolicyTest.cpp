// How the accept loop shares out its slots: which newcomer gets a slot, which waiting
// connection gives its slot up, and who is refused, as one table of situations.
#include "netobjects/server/oxSlotPolicy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Decision = oxSlotPolicy::Decision;
using Occupant = oxSlotPolicy::Occupant;
using Rule = oxSlotPolicy::Rule;
using Verdict = oxSlotPolicy::Verdict;

const oxIPv6 kA(127, 0, 0, 2);
const oxIPv6 kB(127, 0, 0, 3);
const oxIPv6 kC(127, 0, 0, 4);

// Waiting for a request since the given time.
Occupant waiting(const oxIPv6& inAddress, int64_t inSince) { return {inAddress, false, inSince}; }
// Serving a request, or a connection that is never closed early.
Occupant busy(const oxIPv6& inAddress) { return {inAddress, false, std::nullopt}; }
Occupant loggedIn(const oxIPv6& inAddress) { return {inAddress, true, std::nullopt}; }

std::vector<Occupant> repeat(const Occupant& inOccupant, size_t inCount) {
    return std::vector<Occupant>(inCount, inOccupant);
}

std::vector<Occupant> join(std::vector<Occupant> inFirst, const std::vector<Occupant>& inSecond) {
    inFirst.insert(inFirst.end(), inSecond.begin(), inSecond.end());
    return inFirst;
}

struct Case {
    std::string name;
    oxSlotPolicy::Newcomer newcomer;
    std::vector<Occupant> occupants;
    oxSlotPolicy::Limits limits;
    Decision expected;
};

TEST(SlotPolicy, DecidesEachSituation) {
    // The web daemon's limits: 200 in all, 32 per address, nothing kept for known peers.
    const oxSlotPolicy::Limits kWeb{200, 32, 0};
    // The agent's: 100 in all, 5 per address before login, a tenth kept for known peers.
    const oxSlotPolicy::Limits kAgent{100, 5, 10};
    // Each from an address of its own; the one at 120 has waited longest, and the waits
    // grow shorter away from it on both sides.
    const std::vector<Occupant> kTwoHundredAddresses = [] {
        std::vector<Occupant> theOccupants;
        for (int i = 0; i < 200; ++i) {
            theOccupants.push_back(waiting(oxIPv6(10, 0, i / 256, i % 256), 1000 + std::abs(i - 120)));
        }
        return theOccupants;
    }();
    const Case kCases[] = {
        {"a free slot", {kA}, {waiting(kA, 5), busy(kB)}, kWeb, {Verdict::admit, Rule::none, 0}},
        {"the address is full: its longest waiting goes",
         {kA},
         join(repeat(waiting(kA, 50), 30), {waiting(kB, 1), waiting(kA, 40), busy(kA)}),
         kWeb,
         {Verdict::replace, Rule::perAddress, 31}},
        {"the address is full of requests being served: refused",
         {kA},
         join(repeat(busy(kA), 32), {waiting(kB, 1)}),
         kWeb,
         {Verdict::refuse, Rule::perAddress, 0}},
        {"a trusted proxy has no limit per address",
         {kA, false, true},
         repeat(busy(kA), 150),
         kWeb,
         {Verdict::admit, Rule::none, 0}},
        {"no limit per address when it is 0", {kA}, repeat(busy(kA), 150), {200, 0, 0}, {Verdict::admit, Rule::none, 0}},
        {"all full from 200 addresses: the longest waiting of all goes",
         {kA},
         kTwoHundredAddresses,
         kWeb,
         {Verdict::replace, Rule::total, 120}},
        {"all full and only the last one waits",
         {kA},
         join(repeat(busy(kB), 199), {waiting(kC, 99999)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"all full, every request being served: refused",
         {kA},
         repeat(busy(kB), 200),
         kWeb,
         {Verdict::refuse, Rule::total, 0}},
        {"the agent: five before login from one address are enough",
         {kA, true},
         repeat(busy(kA), 5),
         kAgent,
         {Verdict::refuse, Rule::perAddress, 0}},
        {"the agent: logged-in connections of the address do not count",
         {kA},
         join(repeat(loggedIn(kA), 20), repeat(busy(kA), 4)),
         kAgent,
         {Verdict::admit, Rule::none, 0}},
        {"the agent: the last tenth is kept for known addresses",
         {kC},
         join(repeat(busy(kA), 5), join(repeat(busy(kB), 5), repeat(busy(oxIPv6(10, 0, 0, 1)), 80))),
         {100, 100, 10},
         {Verdict::refuse, Rule::reserved, 0}},
        {"the agent: the kept tenth is reached: the longest waiting before login goes, not a logged-in one",
         {kC},
         join(join(repeat(busy(oxIPv6(10, 0, 0, 1)), 45), {waiting(kB, 300), waiting(kB, 200)}),
              join(repeat(busy(oxIPv6(10, 0, 0, 1)), 43), {Occupant{kA, true, 100}})),
         {100, 100, 10},
         {Verdict::replace, Rule::reserved, 46}},
        {"the agent: a known address gets a kept slot",
         {kC, true},
         repeat(busy(kA), 90),
         {100, 100, 10},
         {Verdict::admit, Rule::none, 0}},
        {"the agent: logged-in peers fill slots without touching the kept ones",
         {kC},
         join(repeat(loggedIn(kA), 80), repeat(busy(kB), 5)),
         kAgent,
         {Verdict::admit, Rule::none, 0}},
        {"the agent: every slot taken, none closable: 1030 for a known address too",
         {kC, true},
         repeat(loggedIn(kA), 100),
         kAgent,
         {Verdict::refuse, Rule::total, 0}},
        {"a limit of one keeps nothing back: the first peer gets in",
         {kA},
         {},
         {1, 5, oxSlotPolicy::tenthReserved(1)},
         {Verdict::admit, Rule::none, 0}},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.name);
        const Decision theDecision = oxSlotPolicy::decide(theCase.newcomer, theCase.occupants, theCase.limits);
        EXPECT_EQ(theDecision.verdict, theCase.expected.verdict);
        EXPECT_EQ(theDecision.rule, theCase.expected.rule);
        if (theCase.expected.verdict == Verdict::replace) {
            EXPECT_EQ(theDecision.victim, theCase.expected.victim);
        }
    }
}

TEST(SlotPolicy, KeepsATenthForKnownAddresses) {
    const std::pair<uint32_t, uint32_t> kTenths[] = {{1, 0}, {2, 1}, {9, 1}, {10, 1}, {100, 10}, {105, 10}};
    for (const auto& [theTotal, theReserved] : kTenths) {
        EXPECT_EQ(oxSlotPolicy::tenthReserved(theTotal), theReserved) << theTotal;
    }
}

}  // namespace
