// How the accept loop shares out its slots: which newcomer gets a slot, which connection
// gives its slot up, and who is refused, as one table of situations.
#include "netobjects/server/oxSlotPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

// Merely waiting: nothing of a request whole since it came, or a head trickled; the last
// byte moved (or its last step) at the given time.
Occupant waiting(const oxIPv6& inAddress, int64_t inLastMoved) {
    return {inAddress, false, Activity::waiting, inLastMoved};
}
// Kept alive after an answer that went out at the given time.
Occupant idle(const oxIPv6& inAddress, int64_t inLastMoved) { return {inAddress, false, Activity::idle, inLastMoved}; }
// Kept alive after the answer to a known client's request, which went out at the given time.
Occupant knownIdle(const oxIPv6& inAddress, int64_t inLastMoved) {
    return {inAddress, false, Activity::knownIdle, inLastMoved};
}
// Receiving a stranger's request whose last byte came at the given time.
Occupant receiving(const oxIPv6& inAddress, int64_t inLastMoved) {
    return {inAddress, false, Activity::receiving, inLastMoved};
}
// Receiving a known client's request (its body to come, or arriving) since the given time.
Occupant knownReceiving(const oxIPv6& inAddress, int64_t inLastMoved) {
    return {inAddress, false, Activity::knownReceiving, inLastMoved};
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
// The occupant asked to close after its next answer.
Occupant ofReleasing(Occupant inOccupant) {
    inOccupant.releasing = true;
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

// A newcomer whose request has begun to arrive, for which no connection was asked to
// close yet.
oxSlotPolicy::Newcomer sending(const oxIPv6& inAddress, bool inExempt = false) {
    return {{inAddress, false, inExempt}, true, false};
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
        if (theCase.expected.verdict == Verdict::replace || theCase.expected.verdict == Verdict::release) {
            EXPECT_EQ(theDecision.victim, theCase.expected.victim);
        }
    }
}

// The web daemon's limits: 200 in all, 32 per address, nothing kept for known peers, and
// a newcomer waits for a slot when none may be made.
oxSlotPolicy::Limits webLimits() {
    oxSlotPolicy::Limits theLimits{200, 32, 0};
    theLimits.newcomerWaitMs = 2000;
    return theLimits;
}

// The classes of connections in the order they give their slots up, each pair side by side
// in a full house, for a newcomer whose request has begun: the earlier class goes whatever
// the waits and the addresses say (it has waited less, and its address holds fewer slots:
// the earlier one's holds one request relayed for a session beside it, the later one's two). A kept-alive connection
// idles once it has not answered for more than a second; one that answered within the
// second is asked to close after its next answer (released), and so is, last, one busy with
// a request that is never cut off; a request under way that has not moved for the long wait
// (10 s) idles too.
TEST(SlotPolicy, ConnectionsGiveTheirSlotsUpInTheStatedOrder) {
    oxSlotPolicy::Limits theFive = webLimits();
    theFive.total = 5;
    struct Row {
        const char* name;
        Occupant first;  // goes, or is released
        Occupant second;
    };
    const Row kRows[] = {
        {"a new connection that sent nothing before one idle after an answer", waiting(kA, kNow - 100),
         idle(kB, kNow - 60000)},
        {"a trickled head before one idle after an answer", waiting(kA, kNow - 100), idle(kB, kNow - 1001)},
        {"a new connection that sent nothing before a stranger's login at the central server", waiting(kA, kNow - 100),
         stranger(kB, kNow - 60000)},
        {"one idle for more than a second before one that answered within it", idle(kA, kNow - 1001),
         idle(kB, kNow - 1000)},
        {"an answer its client has not read for the long wait before one that answered within the second",
         answering(kA, kNow - 10000), idle(kB, kNow - 1000)},
        {"a stranger's upload stalled for the long wait, likewise", receiving(kA, kNow - 10000), idle(kB, kNow - 1000)},
        {"a known client's upload stalled for the long wait, likewise", knownReceiving(kA, kNow - 10000),
         idle(kB, kNow - 1000)},
        {"one that answered within the second (released) before a stranger's login at the central server",
         idle(kA, kNow - 10), stranger(kB, kNow - 60000)},
        {"a stranger's login at the central server before a stranger's upload", stranger(kA, kNow - 10),
         receiving(kB, kNow - 9999)},
        {"a stranger's upload before a known client's", receiving(kA, kNow - 10), knownReceiving(kB, kNow - 9999)},
        {"a stranger's upload before an answer that moves", receiving(kA, kNow - 10), answering(kB, kNow - 9999)},
        {"a stranger's upload before a request relayed for a session", receiving(kA, kNow - 10), busy(kB)},
        {"one that answered within the second before a request relayed for a session (both released)",
         idle(kA, kNow - 10), busy(kB)},
    };
    for (const Row& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        const bool theReleased =
            theRow.first.activity == Activity::idle && theRow.first.lastMovedMs >= kNow - oxSlotPolicy::kKeptAliveMs;
        const Verdict theExpected = theReleased ? Verdict::release : Verdict::replace;
        for (const bool theSwapped : {false, true}) {
            const std::vector<Occupant> theOccupants =
                theSwapped ? std::vector<Occupant>{theRow.second, busy(kA), busy(kB), busy(kB), theRow.first}
                           : std::vector<Occupant>{theRow.first, busy(kA), busy(kB), busy(kB), theRow.second};
            const Decision theDecision = oxSlotPolicy::decide(sending(kD), theOccupants, theFive, kNow);
            EXPECT_EQ(theDecision.verdict, theExpected);
            EXPECT_EQ(theDecision.victim, theSwapped ? 4U : 0U);
        }
    }
}

// For a newcomer, what is never closed, and what happens then. A connection kept alive that
// answered within the last second is only asked to close after its next answer, and a
// request under way is cut off only once none such is left; both only for a newcomer whose
// request has begun to arrive. Any other newcomer waits for a slot, and so does one for
// which a connection was asked to close.
TEST(SlotPolicy, ANewcomerWaitsOrHasAConnectionReleasedWhereNoneMayBeClosed) {
    oxSlotPolicy::Limits theThree = webLimits();
    theThree.total = 3;
    oxSlotPolicy::Limits theRefusing = theThree;
    theRefusing.newcomerWaitMs = 0;
    oxSlotPolicy::Newcomer theAwaiting = sending(kD);
    theAwaiting.awaitsRelease = true;
    const Case kCases[] = {
        {"a silent newcomer waits for connections that answered within the last second",
         {{kD}},
         {idle(kA, kNow - 1000), idle(kB, kNow - 10), idle(kC, kNow - 500)},
         theThree,
         {Verdict::wait, Rule::total, 0}},
        {"... and never cuts a request under way off",
         {{kD}},
         {idle(kA, kNow - 1000), stranger(kB, kNow - 9000), receiving(kC, kNow - 500)},
         theThree,
         {Verdict::wait, Rule::total, 0}},
        {"a newcomer that sends has the one used least recently asked to close after its next answer",
         sending(kD),
         {idle(kA, kNow - 10), idle(kB, kNow - 1000), idle(kC, kNow - 500)},
         theThree,
         {Verdict::release, Rule::total, 1}},
        {"... of the address holding the most first",
         sending(kD),
         {idle(kA, kNow - 10), idle(kB, kNow - 1000), idle(kA, kNow - 5)},
         theThree,
         {Verdict::release, Rule::total, 0}},
        {"... never one asked already",
         sending(kD),
         {idle(kA, kNow - 10), ofReleasing(idle(kB, kNow - 1000)), idle(kC, kNow - 500)},
         theThree,
         {Verdict::release, Rule::total, 2}},
        {"... and with none left, a stranger's request under way is cut off",
         sending(kD),
         {ofReleasing(idle(kA, kNow - 10)), stranger(kB, kNow - 10), receiving(kB, kNow - 9000)},
         theThree,
         {Verdict::replace, Rule::total, 1}},
        {"... only where the shares of the addresses grow more even: the newcomer's, admitted, holds fewer",
         sending(kD),
         {ofReleasing(idle(kA, kNow - 10)), stranger(kB, kNow - 10), stranger(kC, kNow - 9000)},
         theThree,
         {Verdict::wait, Rule::total, 0}},
        {"... but a stranger's body on its way goes for a newcomer of an address that holds no slot",
         sending(kD),
         {ofReleasing(idle(kA, kNow - 10)), stranger(kB, kNow - 10), receiving(kC, kNow - 9000)},
         theThree,
         {Verdict::replace, Rule::total, 2}},
        {"... not for one of an address that holds one",
         sending(kA),
         {ofReleasing(idle(kA, kNow - 10)), stranger(kB, kNow - 10), receiving(kC, kNow - 9000)},
         theThree,
         {Verdict::wait, Rule::total, 0}},
        {"... and for one of an address that holds one where the body's address holds two (a second connection)",
         sending(kA),
         {ofReleasing(idle(kA, kNow - 10)), stranger(kB, kNow - 10), receiving(kC, kNow - 9000),
          receiving(kC, kNow - 10)},
         [&] {
             oxSlotPolicy::Limits theLimits = theThree;
             theLimits.total = 4;
             return theLimits;
         }(),
         {Verdict::replace, Rule::total, 2}},
        {"... so crowds that keep more connections than there are slots do not cut each other off",
         sending(kB),
         {stranger(kA, kNow - 10), stranger(kA, kNow - 20), stranger(kB, kNow - 10), stranger(kB, kNow - 20),
          stranger(kC, kNow - 30)},
         [&] {
             oxSlotPolicy::Limits theLimits = theThree;
             theLimits.total = 5;
             return theLimits;
         }(),
         {Verdict::wait, Rule::total, 0}},
        {"... while a newcomer of an address holding fewer cuts the most crowded one's off",
         sending(kC),
         {stranger(kA, kNow - 10), stranger(kA, kNow - 20), stranger(kB, kNow - 10), stranger(kB, kNow - 20),
          stranger(kB, kNow - 30), ofProxy(stranger(kD, kNow - 40))},
         [&] {
             oxSlotPolicy::Limits theLimits = theThree;
             theLimits.total = 6;
             return theLimits;
         }(),
         {Verdict::replace, Rule::total, 4}},
        {"... and an address at its own share gives way to itself",
         sending(kA),
         {stranger(kA, kNow - 10), stranger(kA, kNow - 20), stranger(kB, kNow - 30)},
         [&] {
             oxSlotPolicy::Limits theLimits = theThree;
             theLimits.total = 200;
             theLimits.perAddress = 2;
             return theLimits;
         }(),
         {Verdict::replace, Rule::perAddress, 1}},
        {"a newcomer for which a connection was asked to close waits for it",
         theAwaiting,
         {idle(kA, kNow - 10), stranger(kB, kNow - 10), receiving(kC, kNow - 9000)},
         theThree,
         {Verdict::wait, Rule::total, 0}},
        {"only requests that are never cut off: one is released, the one on which nothing moved for longest",
         sending(kD),
         {busy(kA), knownReceiving(kB, kNow - 9999), answering(kC, kNow - 9998)},
         theThree,
         {Verdict::release, Rule::total, 1}},
        {"... a stranger's request is cut off first",
         sending(kD),
         {busy(kA), stranger(kB, kNow - 10), answering(kB, kNow - 9998)},
         theThree,
         {Verdict::replace, Rule::total, 1}},
        {"... and with every one released already, the newcomer waits",
         sending(kD),
         {ofReleasing(busy(kA)), ofReleasing(idle(kB, kNow - 10)), ofReleasing(answering(kC, kNow - 9998))},
         theThree,
         {Verdict::wait, Rule::total, 0}},
        {"a connection that has logged in is never released",
         sending(kD),
         {loggedIn(kA), loggedIn(kB), loggedIn(kC)},
         theThree,
         {Verdict::wait, Rule::total, 0}},
        {"its own address full: one of the address is released",
         sending(kA),
         {idle(kA, kNow - 10), busy(kA), idle(kB, kNow - 1000)},
         [&] {
             oxSlotPolicy::Limits theLimits = theThree;
             theLimits.total = 200;
             theLimits.perAddress = 2;
             return theLimits;
         }(),
         {Verdict::release, Rule::perAddress, 0}},
        {"a connection that can be closed is closed at once, however the newcomer came",
         {{kD}},
         {idle(kA, kNow - 10), waiting(kB, kNow - 100), stranger(kC, kNow - 500)},
         theThree,
         {Verdict::replace, Rule::total, 1}},
        {"where newcomers may not wait, none is released and a request under way is cut off for any newcomer",
         {{kD}},
         {idle(kA, kNow - 10), stranger(kB, kNow - 1000), idle(kC, kNow - 500)},
         theRefusing,
         {Verdict::replace, Rule::total, 1}},
        {"... and with none such, the newcomer is refused",
         sending(kD),
         {idle(kA, kNow - 10), idle(kB, kNow - 1000), idle(kC, kNow - 500)},
         theRefusing,
         {Verdict::refuse, Rule::total, 0}},
        {"a trusted proxy's newcomer and connections take their turns alike",
         sending(kA, true),
         {ofProxy(idle(kA, kNow - 90)), ofProxy(idle(kA, kNow - 95)), ofProxy(busy(kA))},
         theThree,
         {Verdict::release, Rule::total, 1}},
    };
    expectDecisions(kCases);
}

// Who the newcomer is, against each class of connection that might give its slot up. In a
// full house of four, the connection of the row (address B, which holds it and one more)
// stands beside three that are already asked to close after their next answer (B's other
// one and two of address E): only the row's connection may go or be released. A known
// client's newcomer takes the slot of any stranger's request under way (a body arriving, a
// login at the central server) whatever the shares, and of a stranger's connection kept
// alive that answered within the last second at once, even while it waits for a release;
// it never cuts a known client's
// request, nor closes a known client's connection kept alive. A trusted proxy's connection counts toward the client
// that its request's head named, as that client's own connection would, and only one that has named none yet counts
// toward nobody.
TEST(SlotPolicy, EachKindOfNewcomerAgainstEachClass) {
    const oxIPv6 kE(127, 0, 0, 6);
    const oxIPv6 kProxy(127, 0, 0, 1);
    oxSlotPolicy::Limits theFour = webLimits();
    theFour.total = 4;
    const auto known = [](oxSlotPolicy::Newcomer inNewcomer) {
        inNewcomer.known = true;
        return inNewcomer;
    };
    oxSlotPolicy::Newcomer theKnownAwaiting = known(sending(kD));
    theKnownAwaiting.awaitsRelease = true;
    struct Kind {
        const char* name;
        oxSlotPolicy::Newcomer newcomer;
    };
    const Kind kKinds[] = {
        {"a stranger that has sent nothing", {{kD}}},
        {"a stranger whose address holds no slot", sending(kD)},
        {"a stranger whose address holds two", sending(kE)},
        {"a known client whose address holds two", known(sending(kE))},
        {"a trusted proxy's newcomer whose head names no client yet", sending(kProxy, true)},
        {"a known client that waits for a release", theKnownAwaiting},
    };
    constexpr size_t kKindCount = std::size(kKinds);
    // R: the row's connection closed for it; L: released for it; W: it waits.
    struct Row {
        const char* name;
        Occupant candidate;
        const char* verdicts;  // one letter for each kind
    };
    const Row kRows[] = {
        {"merely waits", waiting(kB, kNow - 100), "RRRRRR"},
        {"idle for more than a second", idle(kB, kNow - 1001), "RRRRRR"},
        {"a stranger's connection that answered within the last second", idle(kB, kNow - 10), "WLLRLR"},
        {"a known client's connection that answered within the last second", knownIdle(kB, kNow - 10), "WLLLLW"},
        {"a known client's connection idle for more than a second", knownIdle(kB, kNow - 1001), "RRRRRR"},
        {"a stranger's login at the central server", stranger(kB, kNow - 10), "WRWRRR"},
        {"a stranger's body arriving", receiving(kB, kNow - 10), "WRWRRR"},
        {"a stranger's login on a proxy's connection that named no client", ofProxy(stranger(kProxy, kNow - 10)),
         "WRRRRR"},
        {"a known client's body arriving", knownReceiving(kB, kNow - 10), "WLLLLW"},
        {"a known client's command at the central server", busy(kB), "WLLLLW"},
    };
    for (const Row& theRow : kRows) {
        ASSERT_EQ(std::strlen(theRow.verdicts), kKindCount);
        const std::vector<Occupant> theHouse{theRow.candidate, ofReleasing(busy(kB)), ofReleasing(busy(kE)),
                                             ofReleasing(busy(kE))};
        for (size_t theKind = 0; theKind < kKindCount; ++theKind) {
            SCOPED_TRACE(std::string(theRow.name) + ", for " + kKinds[theKind].name);
            const Decision theDecision = oxSlotPolicy::decide(kKinds[theKind].newcomer, theHouse, theFour, kNow);
            switch (theRow.verdicts[theKind]) {
                case 'R':
                    EXPECT_EQ(theDecision.verdict, Verdict::replace);
                    EXPECT_EQ(theDecision.victim, 0U);
                    break;
                case 'L':
                    EXPECT_EQ(theDecision.verdict, Verdict::release);
                    EXPECT_EQ(theDecision.victim, 0U);
                    break;
                default:
                    EXPECT_EQ(theDecision.verdict, Verdict::wait);
                    break;
            }
        }
    }
}

// A known client's newcomer takes a slot that frees at once before it has one released,
// whatever the order of the classes says (a stranger's connection kept alive frees at once
// for it); a stranger's keeps that order. And where its own
// address holds its share, a known client's newcomer takes the slot of one of its address's
// strangers as any newcomer of the address does.
TEST(SlotPolicy, AKnownClientsNewcomerTakesASlotThatFreesAtOnce) {
    oxSlotPolicy::Limits theThree = webLimits();
    theThree.total = 3;
    oxSlotPolicy::Newcomer theKnown = sending(kD);
    theKnown.known = true;
    const std::vector<Occupant> theHouse{knownIdle(kA, kNow - 10), receiving(kB, kNow - 10), busy(kC)};
    const Case kCases[] = {
        {"a stranger has the one that answered within the second released",
         sending(kD),
         theHouse,
         theThree,
         {Verdict::release, Rule::total, 0}},
        {"a known client takes the stranger's body arriving",
         theKnown,
         theHouse,
         theThree,
         {Verdict::replace, Rule::total, 1}},
        {"a stranger's login at the central server goes for a known client at once, before a release",
         theKnown,
         {knownIdle(kA, kNow - 10), stranger(kB, kNow - 10), busy(kC)},
         theThree,
         {Verdict::replace, Rule::total, 1}},
        {"with no stranger's request, a known client has one released",
         theKnown,
         {knownIdle(kA, kNow - 10), knownReceiving(kB, kNow - 10), busy(kC)},
         theThree,
         {Verdict::release, Rule::total, 0}},
        {"a stranger's connection kept alive goes for a known client at once, before a stranger's body",
         theKnown,
         {knownIdle(kA, kNow - 10), receiving(kB, kNow - 10), idle(kC, kNow - 10)},
         theThree,
         {Verdict::replace, Rule::total, 2}},
    };
    expectDecisions(kCases);
}

// For a known client's newcomer a stranger's body on its way gives its slot up before a
// stranger's login at the central server, however long the login has waited there and
// however many slots its address holds: one account's new connections that took the logins'
// slots one after the other would let no stranger log in. A stranger's connection kept alive
// goes before both; a login goes once no body is left. A stranger's newcomer keeps the order
// of the classes (a login before a body, where it may cut either off).
TEST(SlotPolicy, AKnownClientsNewcomerTakesABodysSlotBeforeALogins) {
    oxSlotPolicy::Limits theFive = webLimits();
    theFive.total = 5;
    oxSlotPolicy::Newcomer theKnown = sending(kD);
    theKnown.known = true;
    const Case kCases[] = {
        {"a body before logins that waited longer, of a more crowded address",
         theKnown,
         {stranger(kA, kNow - 3000), stranger(kA, kNow - 3000), stranger(kA, kNow - 3000), receiving(kB, kNow - 10),
          busy(kC)},
         theFive,
         {Verdict::replace, Rule::total, 3}},
        {"a stranger's connection kept alive before a body and a login",
         theKnown,
         {stranger(kA, kNow - 3000), receiving(kB, kNow - 3000), idle(kC, kNow - 10), busy(kC), busy(kC)},
         theFive,
         {Verdict::replace, Rule::total, 2}},
        {"a login once no body is left",
         theKnown,
         {stranger(kA, kNow - 10), knownReceiving(kB, kNow - 3000), busy(kC), busy(kC), busy(kC)},
         theFive,
         {Verdict::replace, Rule::total, 0}},
        {"a stranger of the logins' address at its share: a login first",
         sending(kA),
         {stranger(kA, kNow - 10), receiving(kA, kNow - 3000), busy(kC), busy(kC), busy(kC)},
         [&] {
             oxSlotPolicy::Limits theTwoEach = theFive;
             theTwoEach.perAddress = 2;
             return theTwoEach;
         }(),
         {Verdict::replace, Rule::perAddress, 0}},
    };
    expectDecisions(kCases);
}

TEST(SlotPolicy, DecidesEachSituation) {
    const oxSlotPolicy::Limits kWeb = webLimits();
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
        {"a free slot", {{kA}}, {waiting(kA, 5), busy(kB)}, kWeb, {Verdict::admit, Rule::none, 0}},
        {"the address is full: its longest waiting goes",
         {{kA}},
         join(repeat(waiting(kA, 50), 30), {waiting(kB, 1), waiting(kA, 40), busy(kA)}),
         kWeb,
         {Verdict::replace, Rule::perAddress, 31}},
        {"the address is full of requests being served: the newcomer waits",
         {{kA}},
         join(repeat(busy(kA), 32), {waiting(kB, 1)}),
         kWeb,
         {Verdict::wait, Rule::perAddress, 0}},
        {"a trusted proxy has no limit per address",
         {{kA, false, true}},
         repeat(busy(kA), 150),
         kWeb,
         {Verdict::admit, Rule::none, 0}},
        {"no limit per address when it is 0",
         {{kA}},
         repeat(busy(kA), 150),
         {200, 0, 0},
         {Verdict::admit, Rule::none, 0}},
        {"all full from 200 addresses: the longest waiting of all goes",
         {{kA}},
         kTwoHundredAddresses,
         kWeb,
         {Verdict::replace, Rule::total, 120}},
        {"all full, and the only one that merely waits came within a whole exchange: the newcomer waits",
         {{kA}},
         join(repeat(busy(kB), 199), {waiting(kC, kNow - oxServedConnection::kExchangeMs + 1)}),
         kWeb,
         {Verdict::wait, Rule::total, 0}},
        {"all full, and the only one that is not served came a second ago, its thread not yet started: the "
         "newcomer waits",
         {{kA}},
         join(repeat(busy(kB), 199), {{kC, false, Activity::starting, kNow - oxSlotPolicy::kKeptAliveMs}}),
         kWeb,
         {Verdict::wait, Rule::total, 0}},
        {"... once its thread has not started for longer, it merely waits",
         {{kA}},
         join(repeat(busy(kB), 199), {{kC, false, Activity::starting, kNow - oxSlotPolicy::kKeptAliveMs - 1}}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"all full and only the last one waits",
         {{kA}},
         join(repeat(busy(kB), 199), {waiting(kC, kNow - oxServedConnection::kExchangeMs)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"an answer that still moves is no waiting: the one idle for a moment goes",
         {{kA}},
         join(repeat(answering(kB, kNow - 9999), 199), {waiting(kC, kNow - 100)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"every answer still moves: the newcomer waits",
         {{kA}},
         repeat(answering(kB, kNow - 9999), 200),
         kWeb,
         {Verdict::wait, Rule::total, 0}},
        {"an answer stalled for the long wait idles like a kept-alive connection: the longest goes",
         {{kA}},
         join(join(repeat(answering(kB, kNow - 10001), 3), {answering(kB, kNow - 10500)}),
              repeat(idle(kB, kNow - 9000), 196)),
         kWeb,
         {Verdict::replace, Rule::total, 3}},
        {"an upload whose bytes keep coming outlasts a burst of connections that send nothing, the crowded "
         "address's first",
         {{kD}},
         join({receiving(kA, kNow - 250)},
              join(repeat(waiting(kB, kNow - 150), 100), repeat(waiting(kC, kNow - 160), 99))),
         kWeb,
         {Verdict::replace, Rule::total, 1}},
        {"uploads of one address alone: the one whose bytes came longest ago goes",
         sending(kD),
         join(repeat(receiving(kA, kNow - 250), 150), join({receiving(kA, kNow - 900)}, repeat(busy(kC), 49))),
         kWeb,
         {Verdict::replace, Rule::total, 150}},
        {"a known client's upload outlasts everything that may be closed",
         sending(kD),
         join({knownReceiving(kA, kNow - 9000)}, join(repeat(receiving(kB, kNow - 10), 100), repeat(busy(kC), 99))),
         kWeb,
         {Verdict::replace, Rule::total, 1}},
        {"a trickled head goes before kept-alive connections idle since an older answer, however new its connection",
         {{kD}},
         join(join(repeat(busy(kB), 180), repeat(idle(kC, kNow - 3000), 19)), {waiting(kA, kNow - 100)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"a trickled head goes before kept-alive connections idle for longer, of a crowded address too",
         {{kD}},
         join(join(repeat(idle(kC, kNow - 9000), 99), {waiting(kA, kNow - 100)}), repeat(idle(kB, kNow - 1300), 100)),
         kWeb,
         {Verdict::replace, Rule::total, 99}},
        {"of trickled heads of one address, the one whose connection took its last step longest ago goes",
         {{kD}},
         join(repeat(waiting(kA, kNow - 100), 120), join({waiting(kA, kNow - 400)}, repeat(idle(kC, kNow - 900), 79))),
         kWeb,
         {Verdict::replace, Rule::total, 120}},
        {"an upload outlasts trickled heads",
         {{kD}},
         join({receiving(kA, kNow - 5000)}, repeat(waiting(kB, kNow - 150), 199)),
         kWeb,
         {Verdict::replace, Rule::total, 1}},
        {"a crowd's trickled heads go before a single client's longer wait",
         {{kD}},
         join(repeat(waiting(kB, kNow - 9999), 199), {waiting(kA, kNow - 10000)}),
         kWeb,
         {Verdict::replace, Rule::total, 0}},
        {"an upload stalled for the long wait idles: before its address's connections idle for less",
         {{kD}},
         join(repeat(idle(kB, kNow - 9000), 199), {receiving(kB, kNow - 10000)}),
         kWeb,
         {Verdict::replace, Rule::total, 199}},
        {"a crowded address gives way before a longer wait elsewhere",
         {{kD}},
         join(join(repeat(waiting(kB, kNow - 11000), 3), {waiting(kB, kNow - 12000)}),
              join(repeat(waiting(kB, kNow - 11000), 146), join({waiting(kC, kNow - 60000)}, repeat(busy(kA), 49)))),
         kWeb,
         {Verdict::replace, Rule::total, 3}},
        {"... among idle connections too",
         {{kA}},
         join(repeat(idle(kB, kNow - 1500), 199), {idle(kC, kNow - 60000)}),
         kWeb,
         {Verdict::replace, Rule::total, 0}},
        {"IPv6: the addresses of one network share the limit of one address",
         {{address("2001:db8:0:1::99")}},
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
         {{address("2001:db8:0:1::99")}},
         repeat(waiting(address("2001:db8:0:1::1"), 1), 32),
         {200, 32, 0, 128},
         {Verdict::admit, Rule::none, 0}},
        {"IPv6 prefix 48: a wider network is one address",
         {{address("2001:db8:0:ffff::1")}},
         repeat(busy(address("2001:db8::1")), 32),
         {200, 32, 0, 48},
         {Verdict::refuse, Rule::perAddress, 0}},
        {"IPv4 counts by address, mapped or not, whatever the IPv6 prefix",
         {{address("::ffff:10.0.0.99")}},
         repeat(busy(oxIPv6(10, 0, 0, 1)), 32),
         {200, 32, 0, 120},
         {Verdict::admit, Rule::none, 0}},
        {"IPv4 from the same address is counted as one",
         {{address("::ffff:10.0.0.1")}},
         repeat(busy(oxIPv6(10, 0, 0, 1)), 32),
         kWeb,
         {Verdict::wait, Rule::perAddress, 0}},
        {"all full, every request being served: the newcomer waits",
         {{kA}},
         repeat(busy(kB), 200),
         kWeb,
         {Verdict::wait, Rule::total, 0}},
        {"the agent: five before login from one address are enough",
         {{kA, true}},
         repeat(busy(kA), 5),
         kAgent,
         {Verdict::refuse, Rule::perAddress, 0}},
        {"the agent: logged-in connections of the address do not count",
         {{kA}},
         join(repeat(loggedIn(kA), 20), repeat(busy(kA), 4)),
         kAgent,
         {Verdict::admit, Rule::none, 0}},
        {"the agent: the last tenth is kept for known addresses",
         {{kC}},
         join(repeat(busy(kA), 5), join(repeat(busy(kB), 5), repeat(busy(oxIPv6(10, 0, 0, 1)), 80))),
         {100, 100, 10},
         {Verdict::refuse, Rule::reserved, 0}},
        {"the agent: the kept tenth is reached: the longest waiting before login goes, not a logged-in one",
         {{kC}},
         join(join(repeat(busy(oxIPv6(10, 0, 0, 1)), 45), {waiting(kB, 300), waiting(kB, 200)}),
              join(repeat(busy(oxIPv6(10, 0, 0, 1)), 43), {loggedIn(kA)})),
         {100, 100, 10},
         {Verdict::replace, Rule::reserved, 46}},
        {"the agent: a known address gets a kept slot",
         {{kC, true}},
         repeat(busy(kA), 90),
         {100, 100, 10},
         {Verdict::admit, Rule::none, 0}},
        {"the agent: logged-in peers fill slots without touching the kept ones",
         {{kC}},
         join(repeat(loggedIn(kA), 80), repeat(busy(kB), 5)),
         kAgent,
         {Verdict::admit, Rule::none, 0}},
        {"the agent: every slot taken, none closable: 1030 for a known address too",
         {{kC, true}},
         repeat(loggedIn(kA), 100),
         kAgent,
         {Verdict::refuse, Rule::total, 0}},
        {"the agent: 30 addresses fill the slots before login: a central server from a new one gets the longest idle's",
         {{address("127.0.0.200")}},
         join({loggedIn(oxIPv6(127, 0, 0, 1))},
              [] {
                  std::vector<Occupant> theSilent;
                  for (int i = 0; i < 90; ++i) {
                      theSilent.push_back(
                          waiting(oxIPv6(127, 0, 0, static_cast<uint8_t>(2 + i % 30)), 4000 - (i == 40)));
                  }
                  return theSilent;
              }()),
         kAgent,
         {Verdict::replace, Rule::reserved, 41}},
        {"the agent: among long waits before login, the address with the most goes first, never a logged-in one",
         {{kC}},
         join(join(repeat(loggedIn(kA), 50), repeat(waiting(kB, kNow - 10000), 45)),
              join({waiting(address("127.0.0.9"), kNow - 50000)}, repeat(waiting(kB, kNow - 10000), 4))),
         kAgent,
         {Verdict::replace, Rule::total, 50}},
        {"the agent: a stranger never takes the slot of a known address logging in, however long it waits",
         {{kC}},
         join(join({ofKnown(waiting(kA, 0))}, repeat(busy(oxIPv6(10, 0, 0, 1)), 45)),
              join({waiting(kB, 3000)}, repeat(busy(oxIPv6(10, 0, 0, 1)), 43))),
         {100, 100, 10},
         {Verdict::replace, Rule::reserved, 46}},
        {"the agent: only known addresses are logging in: a stranger is refused",
         {{kC}},
         join(repeat(ofKnown(waiting(kA, 0)), 5), repeat(ofKnown(waiting(kB, 0)), 85)),
         {100, 100, 10},
         {Verdict::refuse, Rule::reserved, 0}},
        {"the agent: a known newcomer takes a stranger's slot before a known one's, however shorter its wait",
         {{kA, true}},
         join(join(repeat(loggedIn(kD), 97), {ofKnown(waiting(kA, 0))}), {waiting(kB, 4000), ofKnown(waiting(kB, 0))}),
         kAgent,
         {Verdict::replace, Rule::total, 98}},
        {"the agent: a known newcomer whose share its own address fills takes the longest waiting of them",
         {{kA, true}},
         join(repeat(ofKnown(waiting(kA, 3000)), 2),
              join({ofKnown(waiting(kA, 1000))}, repeat(ofKnown(waiting(kA, 2000)), 2))),
         kAgent,
         {Verdict::replace, Rule::perAddress, 2}},
        {"a trusted proxy's connections take no share of its IPv6 network",
         {{address("2001:db8:0:1::99")}},
         repeat(ofProxy(busy(address("2001:db8:0:1::1"))), 150),
         kWeb,
         {Verdict::admit, Rule::none, 0}},
        {"a host in a trusted proxy's network with its share full gives up its own, not the proxy's",
         {{address("2001:db8:0:1::99")}},
         join(repeat(ofProxy(waiting(address("2001:db8:0:1::1"), 0)), 100),
              join({waiting(address("2001:db8:0:1::5"), 200)}, repeat(waiting(address("2001:db8:0:1::5"), 300), 31))),
         kWeb,
         {Verdict::replace, Rule::perAddress, 100}},
        {"a trusted proxy holds no crowd: a single client idle as long goes first",
         {{kD}},
         join(join(repeat(ofProxy(waiting(kA, kNow - 20000)), 150), {waiting(kC, kNow - 11000)}), repeat(busy(kB), 49)),
         kWeb,
         {Verdict::replace, Rule::total, 150}},
        {"strangers' logins at the central server: the crowded address's go first, however short their wait",
         sending(kD),
         join(join({stranger(kC, kNow - 2000)}, repeat(stranger(kA, kNow - 100), 99)),
              join({stranger(kB, kNow - 50)}, repeat(stranger(kB, kNow - 100), 99))),
         kWeb,
         {Verdict::replace, Rule::total, 101}},
        {"a single client's login at the central server outlasts connections that only wait",
         {{kD}},
         join({stranger(kC, kNow - 2000)}, join(repeat(waiting(kB, kNow - 100), 29), repeat(busy(kA), 170))),
         kWeb,
         {Verdict::replace, Rule::total, 1}},
        {"a stranger's login at the central server goes before an upload whose bytes keep coming",
         sending(kD),
         join({receiving(kA, kNow - 900)},
              join({stranger(kC, kNow - 10), stranger(kC, kNow - 5)}, repeat(busy(kB), 197))),
         kWeb,
         {Verdict::replace, Rule::total, 1}},
        {"a stranger's login at the central server however long outlasts connections that only wait",
         {{kD}},
         join(repeat(waiting(kA, kNow - 9000), 199), {stranger(kC, kNow - 10000)}),
         kWeb,
         {Verdict::replace, Rule::total, 0}},
        {"a limit of one keeps nothing back: the first peer gets in",
         {{kA}},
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
