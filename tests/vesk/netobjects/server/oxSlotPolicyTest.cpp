// How the accept loop shares out its slots: which newcomer gets a slot, which connection
// gives its slot up, and who is refused, as one table of situations.
#include "netobjects/server/oxSlotPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using Activity = oxSlotPolicy::Activity;
using Decision = oxSlotPolicy::Decision;
using Occupant = oxSlotPolicy::Occupant;
using Rule = oxSlotPolicy::Rule;
using Verdict = oxSlotPolicy::Verdict;

const oxIPv6 kA(127, 0, 0, 2);
const oxIPv6 kB(127, 0, 0, 3);
const oxIPv6 kC(127, 0, 0, 4);
const oxIPv6 kD(127, 0, 0, 5);

// The time of every decision; the waits of the occupants count up to it.
constexpr int64_t kNow = 5000;

// Waiting for a request, the last byte moved at the given time.
Occupant waiting(const oxIPv6& inAddress, int64_t inLastMoved) {
    return {inAddress, false, Activity::waiting, inLastMoved};
}
// Trickling a request head; its last step (before the head's first byte) at the given time.
Occupant trickling(const oxIPv6& inAddress, int64_t inLastMoved) {
    return {inAddress, false, Activity::trickling, inLastMoved};
}
// Receiving a request whose last byte came at the given time.
Occupant receiving(const oxIPv6& inAddress, int64_t inLastMoved) {
    return {inAddress, false, Activity::receiving, inLastMoved};
}
// Writing an answer whose last byte moved at the given time.
Occupant answering(const oxIPv6& inAddress, int64_t inLastMoved) {
    return {inAddress, false, Activity::answering, inLastMoved};
}
// A request at the central server: never closed for room, however long ago a byte moved.
Occupant busy(const oxIPv6& inAddress) { return {inAddress, false, Activity::relayed, 0}; }
// A stranger's request (a login) at the central server since the given time.
Occupant stranger(const oxIPv6& inAddress, int64_t inLastMoved) {
    return {inAddress, false, Activity::strangerRelayed, inLastMoved};
}
Occupant loggedIn(const oxIPv6& inAddress) { return {inAddress, true, Activity::waiting, 0}; }
// The occupant from an address from which a peer has logged in before.
Occupant ofKnown(Occupant inOccupant) {
    inOccupant.known = true;
    return inOccupant;
}
// The occupant from a trusted proxy.
Occupant ofProxy(Occupant inOccupant) {
    inOccupant.exempt = true;
    return inOccupant;
}
// An address of the text form.
oxIPv6 address(const char* inText) { return oxIPv6(inText); }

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

// Each case decided as it expects.
void expectDecisions(std::span<const Case> inCases) {
    for (const Case& theCase : inCases) {
        SCOPED_TRACE(theCase.name);
        const Decision theDecision = oxSlotPolicy::decide(theCase.newcomer, theCase.occupants, theCase.limits, kNow);
        EXPECT_EQ(theDecision.verdict, theCase.expected.verdict);
        EXPECT_EQ(theDecision.rule, theCase.expected.rule);
        if (theCase.expected.verdict == Verdict::replace) {
            EXPECT_EQ(theDecision.victim, theCase.expected.victim);
        }
    }
}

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
         join(repeat(busy(kB), 199), {waiting(kC, kNow)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"an answer that still moves is no waiting: the one idle for a moment goes",
         {kA},
         join(repeat(answering(kB, kNow - 9999), 199), {waiting(kC, kNow - 1)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"every answer still moves: refused",
         {kA},
         repeat(answering(kB, kNow - 9999), 200),
         kWeb,
         {Verdict::refuse, Rule::total, 0}},
        {"an answer stalled for the long wait waits like an idle connection",
         {kA},
         join(join(repeat(answering(kB, kNow - 10001), 3), {answering(kB, kNow - 10500)}),
              repeat(waiting(kC, kNow - 9000), 196)),
         kWeb,
         {Verdict::replace, Rule::total, 3}},
        {"an upload whose bytes keep coming outlasts a burst of connections that send nothing",
         {kD},
         join({receiving(kA, kNow - 250)}, join(repeat(waiting(kB, kNow - 50), 100), repeat(waiting(kC, kNow - 60), 99))),
         kWeb,
         {Verdict::replace, Rule::total, 101}},
        {"uploads alone: the one whose bytes came longest ago goes",
         {kD},
         join(repeat(receiving(kA, kNow - 250), 150), join({receiving(kB, kNow - 900)}, repeat(busy(kC), 49))),
         kWeb,
         {Verdict::replace, Rule::total, 150}},
        {"a head trickled since its connection came (its last step) goes before a kept-alive connection idle "
         "since a later answer",
         {kD},
         join(join(repeat(busy(kB), 180), repeat(waiting(kC, kNow - 300), 19)), {trickling(kA, kNow - 2000)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"a trickled head goes before kept-alive connections idle for longer, however new its connection",
         {kD},
         join(join(repeat(waiting(kC, kNow - 9000), 99), {trickling(kA, kNow - 100)}), repeat(waiting(kB, kNow - 300), 100)),
         kWeb,
         {Verdict::replace, Rule::total, 99}},
        {"of trickled heads, the one whose connection took its last step longest ago goes",
         {kD},
         join(repeat(trickling(kA, kNow - 100), 120), join({trickling(kB, kNow - 400)}, repeat(waiting(kC, kNow - 900), 79))),
         kWeb,
         {Verdict::replace, Rule::total, 120}},
        {"an upload outlasts trickled heads",
         {kD},
         join({receiving(kA, kNow - 5000)}, repeat(trickling(kB, kNow - 50), 199)),
         kWeb,
         {Verdict::replace, Rule::total, 1}},
        {"a long wait goes before a trickled head",
         {kD},
         join(repeat(trickling(kB, kNow - 9999), 199), {waiting(kA, kNow - 10000)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"an upload stalled for the long wait goes before connections idle for less",
         {kD},
         join(repeat(waiting(kB, kNow - 9000), 199), {receiving(kA, kNow - 10000)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"long waits first: a crowded address gives way before a longer wait elsewhere",
         {kD},
         join(join(repeat(waiting(kB, kNow - 11000), 3), {waiting(kB, kNow - 12000)}),
              join(repeat(waiting(kB, kNow - 11000), 146), join({waiting(kC, kNow - 60000)}, repeat(busy(kA), 49)))),
         kWeb,
         {Verdict::replace, Rule::total, 3}},
        {"any long wait goes before a short one, whatever its address holds",
         {kA},
         join(repeat(waiting(kB, kNow - 9999), 199), {waiting(kC, kNow - 10000)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"IPv6: the addresses of one network share the limit of one address",
         {address("2001:db8:0:1::99")},
         join({waiting(address("2001:db8:0:2::1"), 1)},
              [] {
                  std::vector<Occupant> theNetwork;
                  for (int i = 1; i <= 32; ++i) {
                      theNetwork.push_back(waiting(address(("2001:db8:0:1::" + std::to_string(i)).c_str()), 100 + i));
                  }
                  return theNetwork;
              }()),
         kWeb,
         {Verdict::replace, Rule::perAddress, 1}},
        {"IPv6 prefix 128: every address counts alone",
         {address("2001:db8:0:1::99")},
         repeat(waiting(address("2001:db8:0:1::1"), 1), 32),
         {200, 32, 0, 128},
         {Verdict::admit, Rule::none, 0}},
        {"IPv6 prefix 48: a wider network is one address",
         {address("2001:db8:0:ffff::1")},
         repeat(busy(address("2001:db8::1")), 32),
         {200, 32, 0, 48},
         {Verdict::refuse, Rule::perAddress, 0}},
        {"IPv4 counts by address, mapped or not, whatever the IPv6 prefix",
         {address("::ffff:10.0.0.99")},
         repeat(busy(oxIPv6(10, 0, 0, 1)), 32),
         {200, 32, 0, 120},
         {Verdict::admit, Rule::none, 0}},
        {"IPv4 from the same address is counted as one",
         {address("::ffff:10.0.0.1")},
         repeat(busy(oxIPv6(10, 0, 0, 1)), 32),
         kWeb,
         {Verdict::refuse, Rule::perAddress, 0}},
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
              join(repeat(busy(oxIPv6(10, 0, 0, 1)), 43), {loggedIn(kA)})),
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
        {"the agent: 30 addresses fill the slots before login: a central server from a new one gets the longest idle's",
         {address("127.0.0.200")},
         join({loggedIn(oxIPv6(127, 0, 0, 1))},
              [] {
                  std::vector<Occupant> theSilent;
                  for (int i = 0; i < 90; ++i) {
                      theSilent.push_back(waiting(oxIPv6(127, 0, 0, static_cast<uint8_t>(2 + i % 30)), 4000 - (i == 40)));
                  }
                  return theSilent;
              }()),
         kAgent,
         {Verdict::replace, Rule::reserved, 41}},
        {"the agent: among long waits before login, the address with the most goes first, never a logged-in one",
         {kC},
         join(join(repeat(loggedIn(kA), 50), repeat(waiting(kB, kNow - 10000), 45)),
              join({waiting(address("127.0.0.9"), kNow - 50000)}, repeat(waiting(kB, kNow - 10000), 4))),
         kAgent,
         {Verdict::replace, Rule::total, 50}},
        {"the agent: a stranger never takes the slot of a known address logging in, however long it waits",
         {kC},
         join(join({ofKnown(waiting(kA, 0))}, repeat(waiting(oxIPv6(10, 0, 0, 1), 4000), 45)),
              join({waiting(kB, 3000)}, repeat(waiting(oxIPv6(10, 0, 0, 1), 4000), 43))),
         {100, 100, 10},
         {Verdict::replace, Rule::reserved, 46}},
        {"the agent: only known addresses are logging in: a stranger is refused",
         {kC},
         join(repeat(ofKnown(waiting(kA, 0)), 5), repeat(ofKnown(waiting(kB, 0)), 85)),
         {100, 100, 10},
         {Verdict::refuse, Rule::reserved, 0}},
        {"the agent: a known newcomer takes a stranger's slot before a known one's, however shorter its wait",
         {kA, true},
         join(join(repeat(loggedIn(kD), 97), {ofKnown(waiting(kA, 0))}), {waiting(kB, 4000), ofKnown(waiting(kB, 0))}),
         kAgent,
         {Verdict::replace, Rule::total, 98}},
        {"the agent: a known newcomer whose share its own address fills takes the longest waiting of them",
         {kA, true},
         join(repeat(ofKnown(waiting(kA, 3000)), 2), join({ofKnown(waiting(kA, 1000))}, repeat(ofKnown(waiting(kA, 2000)), 2))),
         kAgent,
         {Verdict::replace, Rule::perAddress, 2}},
        {"a trusted proxy's connections take no share of its IPv6 network",
         {address("2001:db8:0:1::99")},
         repeat(ofProxy(busy(address("2001:db8:0:1::1"))), 150),
         kWeb,
         {Verdict::admit, Rule::none, 0}},
        {"a host in a trusted proxy's network with its share full gives up its own, not the proxy's",
         {address("2001:db8:0:1::99")},
         join(repeat(ofProxy(waiting(address("2001:db8:0:1::1"), 0)), 100),
              join({waiting(address("2001:db8:0:1::5"), 200)}, repeat(waiting(address("2001:db8:0:1::5"), 300), 31))),
         kWeb,
         {Verdict::replace, Rule::perAddress, 100}},
        {"among long waits a trusted proxy holds no crowd: a single client idle as long goes first",
         {kD},
         join(join(repeat(ofProxy(waiting(kA, kNow - 20000)), 150), {waiting(kC, kNow - 11000)}), repeat(busy(kB), 49)),
         kWeb,
         {Verdict::replace, Rule::total, 150}},
        {"strangers' logins at the central server: the crowded address's go first, however short their wait",
         {kD},
         join(join({stranger(kC, kNow - 2000)}, repeat(stranger(kA, kNow - 100), 99)),
              join({stranger(kB, kNow - 50)}, repeat(stranger(kB, kNow - 100), 99))),
         kWeb,
         {Verdict::replace, Rule::total, 101}},
        {"a single client's login at the central server outlasts connections that only wait",
         {kD},
         join({stranger(kC, kNow - 2000)}, join(repeat(waiting(kB, kNow - 1), 29), repeat(busy(kA), 170))),
         kWeb,
         {Verdict::replace, Rule::total, 1}},
        {"a stranger's login at the central server goes before an upload whose bytes keep coming",
         {kD},
         join({receiving(kA, kNow - 900)}, join({stranger(kC, kNow - 10)}, repeat(busy(kB), 198))),
         kWeb,
         {Verdict::replace, Rule::total, 1}},
        {"a stranger's login at the central server for the long wait is a long wait",
         {kD},
         join(repeat(waiting(kA, kNow - 9000), 199), {stranger(kC, kNow - 10000)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"a limit of one keeps nothing back: the first peer gets in",
         {kA},
         {},
         {1, 5, oxSlotPolicy::tenthReserved(1)},
         {Verdict::admit, Rule::none, 0}},
    };
    expectDecisions(kCases);
}

// A random source that always draws the same share of its bound.
oxLoginSlotChoice::Random drawAt(double inShare) {
    return [inShare](uint64_t inBound) {
        return std::min(inBound - 1, static_cast<uint64_t>(static_cast<double>(inBound) * inShare));
    };
}

// A protocol with a login: the connection that goes is drawn among the address holding
// the most, by the time since each one's last step toward its login.
TEST(SlotPolicy, ChoosesByTheStepsTowardTheLogin) {
    const oxLoginSlotChoice kDrawFirst(drawAt(0.0));
    const oxLoginSlotChoice kDrawAtAFifth(drawAt(0.2));
    const oxLoginSlotChoice kDrawAtThreeTenths(drawAt(0.3));
    const oxLoginSlotChoice kDrawHalfway(drawAt(0.5));
    // 10 in all, 5 per address before login, the last one kept for known addresses.
    const auto limits = [](const oxLoginSlotChoice& inChoice) {
        oxSlotPolicy::Limits theLimits{10, 5, 1};
        theLimits.beforeLogin = &inChoice;
        return theLimits;
    };
    // A step that has just been taken, and one long ago.
    const auto stepping = [](const oxIPv6& inAddress) { return waiting(inAddress, kNow - 100); };
    const auto stopped = [](const oxIPv6& inAddress) { return waiting(inAddress, kNow - 9000); };
    const oxIPv6 kNetwork1Host2 = address("2001:db8:0:1::2");
    const Case kCases[] = {
        {"a crowd gives way to a new address, however recent its steps; the draw picks among its connections",
         {kD},
         join(join(repeat(stopped(kA), 3), repeat(stopped(kB), 2)), repeat(stepping(kC), 4)),
         limits(kDrawHalfway),
         {Verdict::replace, Rule::reserved, 7}},
        {"the chances follow the waits: 800 of 1000 + 3000 falls on the shorter wait",
         {kD},
         join(repeat(loggedIn(kB), 8), {waiting(kA, kNow - 999), waiting(kA, kNow - 2999)}),
         limits(kDrawAtAFifth),
         {Verdict::replace, Rule::total, 8}},
        {"the chances follow the waits: 1200 of 1000 + 3000 falls on the longer wait",
         {kD},
         join(repeat(loggedIn(kB), 8), {waiting(kA, kNow - 999), waiting(kA, kNow - 2999)}),
         limits(kDrawAtThreeTenths),
         {Verdict::replace, Rule::total, 9}},
        {"an address that fills its share closes none of its own while one of them takes its steps: refused",
         {kA},
         join(repeat(stopped(kA), 4), {stepping(kA)}),
         limits(kDrawFirst),
         {Verdict::refuse, Rule::perAddress, 0}},
        {"... once none of them has taken a step for a while, one of them goes, drawn by the waits",
         {kA},
         join({waiting(kA, kNow - oxLoginSlotChoice::kStepWindowMs)}, repeat(stopped(kA), 4)),
         limits(kDrawHalfway),
         {Verdict::replace, Rule::perAddress, 2}},
        {"a newcomer whose address holds as many as the most takes only from a quiet address, a lighter one if need be",
         {kB},
         join(join(repeat(stepping(kB), 3), repeat(stepping(kC), 3)), join(repeat(stopped(kD), 2), {stepping(kA)})),
         limits(kDrawHalfway),
         {Verdict::replace, Rule::reserved, 7}},
        {"strangers go before connections from known addresses, however recent their steps",
         {kA, true},
         join(join(repeat(loggedIn(kD), 7), {ofKnown(stopped(kA))}), {stepping(kB), ofKnown(stopped(kB))}),
         limits(kDrawFirst),
         {Verdict::replace, Rule::total, 8}},
        {"... and however crowded the known address: its connections come first in the draw, a stranger goes",
         {kC, true},
         join(join(repeat(loggedIn(kD), 7), repeat(ofKnown(stopped(kA)), 2)), {stepping(kB)}),
         limits(kDrawFirst),
         {Verdict::replace, Rule::total, 9}},
        {"a stranger never takes the slot of a known address: refused",
         {kC},
         join(repeat(ofKnown(stopped(kA)), 5), repeat(ofKnown(stopped(kB)), 4)),
         limits(kDrawFirst),
         {Verdict::refuse, Rule::reserved, 0}},
        {"IPv6: the hosts of one network are one crowd",
         {address("2001:db8:0:9::1")},
         join(join({stepping(address("2001:db8:0:1::1")), stepping(kNetwork1Host2), stepping(kNetwork1Host2)},
                   {stepping(address("2001:db8:0:1::3"))}),
              join(repeat(stopped(address("2001:db8:0:2::1")), 2), repeat(stopped(address("2001:db8:0:3::1")), 3))),
         limits(kDrawFirst),
         {Verdict::replace, Rule::reserved, 0}},
        {"logged-in connections are never drawn: refused",
         {kC, true},
         repeat(loggedIn(kA), 10),
         limits(kDrawHalfway),
         {Verdict::refuse, Rule::total, 0}},
        {"a free slot is a free slot",
         {kA},
         repeat(stepping(kB), 3),
         limits(kDrawHalfway),
         {Verdict::admit, Rule::none, 0}},
    };
    expectDecisions(kCases);
}

// The kernel's draws stay below their bound and reach every value.
TEST(SlotPolicy, TheKernelDrawsEveryValueBelowTheBound) {
    std::set<uint64_t> theDrawn;
    for (int i = 0; i < 300; ++i) {
        const uint64_t theDraw = oxLoginSlotChoice::kernelRandom(3);
        ASSERT_LT(theDraw, 3u);
        theDrawn.insert(theDraw);
    }
    EXPECT_EQ(theDrawn.size(), 3u);
    EXPECT_EQ(oxLoginSlotChoice::kernelRandom(1), 0u);
}

TEST(SlotPolicy, KeepsATenthForKnownAddresses) {
    const std::pair<uint32_t, uint32_t> kTenths[] = {{1, 0}, {2, 1}, {9, 1}, {10, 1}, {100, 10}, {105, 10}};
    for (const auto& [theTotal, theReserved] : kTenths) {
        EXPECT_EQ(oxSlotPolicy::tenthReserved(theTotal), theReserved) << theTotal;
    }
}

}  // namespace
