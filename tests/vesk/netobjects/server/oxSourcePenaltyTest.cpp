// The penalties of sources whose connections end before a login, on a clock the test
// holds: when a penalty begins, how long it lasts and doubles, what a login and a long
// quiet undo, what orderly ends cost, how the addresses of one IPv6 network are told
// apart, and that the records stay bounded however many sources come.

#include "netobjects/server/oxSourcePenalty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace {

using End = oxSourcePenalty::End;
using Probation = oxSourcePenalty::Probation;

// IPv6 addresses count in their /64.
oxSourcePenalty::Source sourceOf(const std::string& inAddress) {
    return oxSourcePenalty::Source::of(oxIPv6(inAddress), 64);
}
oxSourcePenalty::Source ipv4(const char* inAddress) { return sourceOf(inAddress); }

// An address of the IPv6 network fd00:0:0:1::/64.
oxSourcePenalty::Source neighbour(const std::string& inHost) { return sourceOf("fd00:0:0:1::" + inHost); }

const oxSourcePenalty::Source kA = ipv4("10.0.0.1");
const oxSourcePenalty::Source kB = ipv4("10.0.0.2");

// One step: a connection of the source ended before a login (the penalty that begins:
// 0 for none), a login from it, or only a look; whether it is under penalty afterwards,
// and whether it is on probation (it has had a penalty).
struct Step {
    int64_t at;
    enum { fault, orderly, login, look } what;
    oxSourcePenalty::Source source;
    int64_t penalty;
    bool penalized;
    Probation probation;
};

void runSteps(oxSourcePenalty& ioPenalty, int64_t& ioNow, std::initializer_list<Step> inSteps) {
    for (const Step& theStep : inSteps) {
        SCOPED_TRACE(std::to_string(theStep.at) + " " + theStep.source.address.toString(true));
        ioNow = theStep.at;
        if (theStep.what == Step::fault || theStep.what == Step::orderly) {
            EXPECT_EQ(
                ioPenalty.noteEnd(theStep.source, theStep.what == Step::fault ? End::fault : End::orderly).penaltyMs,
                theStep.penalty);
        } else if (theStep.what == Step::login) {
            ioPenalty.forgive(theStep.source);
        }
        EXPECT_EQ(ioPenalty.isPenalized(theStep.source), theStep.penalized);
        EXPECT_EQ(ioPenalty.probationOf(theStep.source), theStep.probation);
    }
}

TEST(oxSourcePenalty, BeginsAfterAFewFaultsAndDoublesWhileItGoesOn) {
    constexpr int64_t kFirst = oxSourcePenalty::kFirstPenaltyMs;
    constexpr Probation kNone = Probation::none;
    constexpr Probation kOn = Probation::network;
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    runSteps(thePenalty, theNow,
             {
                 {0, Step::fault, kA, 0, false, kNone},   // free
                 {10, Step::fault, kA, 0, false, kNone},  // free
                 {20, Step::look, kB, 0, false, kNone},
                 {30, Step::fault, kA, kFirst, true, kOn},  // the first penalty
                 {40, Step::look, kB, 0, false, kNone},     // another source is not touched
                 {500, Step::fault, kA, 0, true, kOn},      // an end while it lasts adds nothing
                 {30 + kFirst - 1, Step::look, kA, 0, true, kOn},
                 {30 + kFirst, Step::look, kA, 0, false, kOn},    // over, but on probation
                 {2000, Step::fault, kA, 2 * kFirst, true, kOn},  // it went on: twice as long
                 {2000 + 2 * kFirst, Step::fault, kA, 4 * kFirst, true, kOn},
                 {6000, Step::login, kA, 0, false, kNone},  // a login forgives
                 {6001, Step::fault, kA, 0, false, kNone},  // free again
                 {6002, Step::fault, kA, 0, false, kNone},
                 {6003, Step::fault, kA, kFirst, true, kOn},
                 // A long quiet once the penalty is over: forgotten, free again.
                 {6003 + kFirst + oxSourcePenalty::kForgetMs, Step::look, kA, 0, false, kNone},
                 {6003 + kFirst + oxSourcePenalty::kForgetMs, Step::fault, kA, 0, false, kNone},
             });
}

TEST(oxSourcePenalty, DoublesUpToTheLongest) {
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    int64_t theLast = 0;
    for (int i = 0; i < 40; ++i) {
        const int64_t thePenaltyMs = thePenalty.noteEnd(kA, End::fault).penaltyMs;
        if (thePenaltyMs > 0) {
            EXPECT_TRUE(theLast == 0 || thePenaltyMs == std::min(2 * theLast, oxSourcePenalty::kLongestPenaltyMs));
            theLast = thePenaltyMs;
            theNow += thePenaltyMs;
        }
    }
    EXPECT_EQ(theLast, oxSourcePenalty::kLongestPenaltyMs);
}

// A peer's orderly sessions (its Connect exchange, keep-alives, a cancel, then a close)
// cost nothing at a peer's pace, and a burst of them is taken: a central server may look
// ten times before it logs in. Only one that makes them faster than its account runs down
// (each costs a handshake) ends up under penalty, as it would for as many faults.
TEST(oxSourcePenalty, OrderlyEndsCountOnlyOnceTheyComeFasterThanTheirAccountRunsDown) {
    constexpr int64_t kEnd = oxSourcePenalty::kOrderlyEndMs;
    constexpr auto kBurst = static_cast<int>(oxSourcePenalty::kOrderlyAllowanceMs / kEnd);
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    // Ten in a row, then a login: nothing.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(thePenalty.noteEnd(kA, End::orderly).penaltyMs, 0) << i;
    EXPECT_FALSE(thePenalty.isPenalized(kA));
    thePenalty.forgive(kA);

    // One each kOrderlyEndMs, for as long as it likes.
    for (int i = 0; i < 10 * kBurst; ++i, theNow += kEnd) {
        ASSERT_EQ(thePenalty.noteEnd(kA, End::orderly).penaltyMs, 0) << i;
    }
    EXPECT_EQ(thePenalty.probationOf(kA), Probation::none);

    // As fast as it can: the burst, then what is past it counts as faults.
    theNow += oxSourcePenalty::kForgetMs;
    const auto theSessionsUntilPenalty = [&] {
        int theSessions = 1;
        while (thePenalty.noteEnd(kB, End::orderly).penaltyMs == 0 && theSessions < 10 * kBurst) {
            ++theSessions;
            theNow += 10;
        }
        return theSessions;
    };
    EXPECT_EQ(theSessionsUntilPenalty(), kBurst + static_cast<int>(oxSourcePenalty::kFreeEnds) + 1);
    EXPECT_TRUE(thePenalty.isPenalized(kB));
    // Going on once the penalty is over, it is on probation and its next penalty is longer.
    theNow += oxSourcePenalty::kFirstPenaltyMs;
    EXPECT_FALSE(thePenalty.isPenalized(kB));
    EXPECT_EQ(thePenalty.noteEnd(kB, End::orderly).penaltyMs, 2 * oxSourcePenalty::kFirstPenaltyMs);

    // Faults are not made cheaper by orderly ends beside them.
    const oxSourcePenalty::Source kC = ipv4("10.0.0.3");
    for (int i = 0; i < 5; ++i) thePenalty.noteEnd(kC, End::orderly);
    EXPECT_EQ(thePenalty.noteEnd(kC, End::fault).penaltyMs, 0);
    EXPECT_EQ(thePenalty.noteEnd(kC, End::fault).penaltyMs, 0);
    EXPECT_EQ(thePenalty.noteEnd(kC, End::fault).penaltyMs, oxSourcePenalty::kFirstPenaltyMs);
}

// An orderly end costs the time its connection held a slot, kOrderlyEndMs at least: a
// stranger that keeps five connections open almost to the login grace time and closes
// them in order, round after round, holds slots for nothing and soon ends up under
// penalty; one connection at a time held as long goes on, and a central server's short
// sessions before its login still cost nothing.
TEST(oxSourcePenalty, AnOrderlyEndCostsTheSlotTimeItHeld) {
    constexpr int64_t kHeld = 55 * 1000;
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    for (int i = 0; i < 10; ++i, theNow += 100) EXPECT_EQ(thePenalty.noteEnd(kA, End::orderly, 100).penaltyMs, 0) << i;
    EXPECT_FALSE(thePenalty.isPenalized(kA));

    const oxSourcePenalty::Source kC = ipv4("10.0.0.3");
    bool thePenalized = false;
    for (int theRound = 0; theRound < 2 && !thePenalized; ++theRound) {
        theNow += kHeld;
        for (int i = 0; i < 5; ++i)
            thePenalized = thePenalty.noteEnd(kB, End::orderly, kHeld).penaltyMs > 0 || thePenalized;
        EXPECT_EQ(thePenalty.noteEnd(kC, End::orderly, kHeld).penaltyMs, 0);
    }
    EXPECT_TRUE(thePenalized);
    EXPECT_TRUE(thePenalty.isPenalized(kB));
    for (int theRound = 0; theRound < 20; ++theRound, theNow += kHeld) {
        ASSERT_EQ(thePenalty.noteEnd(kC, End::orderly, kHeld).penaltyMs, 0) << theRound;
    }
    EXPECT_FALSE(thePenalty.isPenalized(kC));
}

// An IPv6 address pays on its own: a stranger keeps no neighbour out. Its network is
// under penalty as a whole while several of its addresses are at once, or by the ends of
// its addresses beyond those it keeps accounts for; a login forgives only its address.
TEST(oxSourcePenalty, AnIPv6AddressIsPenalizedBeforeItsNetwork) {
    constexpr int64_t kFirst = oxSourcePenalty::kFirstPenaltyMs;
    constexpr Probation kNone = Probation::none;
    constexpr Probation kOwn = Probation::address;
    const oxSourcePenalty::Source kStranger = neighbour("a");
    const oxSourcePenalty::Source kCentral = neighbour("c");
    const oxSourcePenalty::Source kOther = sourceOf("fd00:0:0:2::a");
    static_assert(oxSourcePenalty::kPenalizedNeighbours == 3, "the steps below put three under penalty");
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    runSteps(thePenalty, theNow,
             {
                 {0, Step::fault, kStranger, 0, false, kNone},
                 {1, Step::fault, kStranger, 0, false, kNone},
                 {2, Step::fault, kStranger, kFirst, true, kOwn},
                 // Its neighbour is neither turned away nor on probation, and ends of its
                 // own are free as any new address's.
                 {3, Step::look, kCentral, 0, false, kNone},
                 {4, Step::fault, kCentral, 0, false, kNone},
                 {5, Step::login, kCentral, 0, false, kNone},
                 // A second address under penalty: still only those two.
                 {10, Step::fault, neighbour("b"), 0, false, kNone},
                 {11, Step::fault, neighbour("b"), 0, false, kNone},
                 {12, Step::fault, neighbour("b"), kFirst, true, kOwn},
                 {13, Step::look, kCentral, 0, false, kNone},
                 // A third at once: the network as a whole, a new address of it too, and
                 // no other network.
                 {20, Step::fault, neighbour("d"), 0, false, kNone},
                 {21, Step::fault, neighbour("d"), 0, false, kNone},
                 {22, Step::fault, neighbour("d"), kFirst, true, kOwn},
                 {23, Step::look, kCentral, 0, true, kNone},
                 {24, Step::look, neighbour("e"), 0, true, kNone},
                 {25, Step::look, kOther, 0, false, kNone},
                 // Once fewer are under penalty, only those are.
                 {2 + kFirst, Step::look, kCentral, 0, false, kNone},
                 {2 + kFirst, Step::look, kStranger, 0, false, kOwn},
                 {12 + kFirst, Step::look, neighbour("b"), 0, false, kOwn},
                 // The stranger's login forgives it, not its neighbours.
                 {30 + kFirst, Step::login, kStranger, 0, false, kNone},
                 {30 + kFirst, Step::look, neighbour("d"), 0, false, kOwn},
             });
    // A neighbour's end comes while the network is under penalty as a whole: it adds nothing.
    theNow = 100 * kFirst;
    for (const char* theHost : {"1", "2", "3"}) {
        for (int i = 0; i <= static_cast<int>(oxSourcePenalty::kFreeEnds); ++i) {
            thePenalty.noteEnd(neighbour(theHost), End::fault);
        }
    }
    ASSERT_TRUE(thePenalty.isPenalized(kCentral));
    for (int i = 0; i <= static_cast<int>(oxSourcePenalty::kFreeEnds); ++i) {
        EXPECT_EQ(thePenalty.noteEnd(neighbour("4"), End::fault).penaltyMs, 0);
    }
    theNow += kFirst;
    EXPECT_FALSE(thePenalty.isPenalized(kCentral));
    EXPECT_EQ(thePenalty.probationOf(neighbour("4")), kNone);
}

// Whether an address counts alone is a matter of its family and the prefix: the address
// of a network's all-zero interface id is one of its addresses like any other, an IPv4
// address and an IPv6 address counted alone (prefix 128) are their own networks.
TEST(oxSourcePenalty, AnAddressCountsAloneByItsFamilyAndPrefix) {
    struct Case {
        const char* stranger;
        uint32_t prefix;
        const char* neighbour;
        bool neighbourPenalized;
    };
    for (const Case& theCase :
         {Case{"fd00:0:0:1::", 64, "fd00:0:0:1::c", false}, Case{"fd00:0:0:1::a", 64, "fd00:0:0:1::", false},
          Case{"fd00:0:0:1::", 128, "fd00:0:0:1::c", false}, Case{"10.0.0.0", 64, "10.0.0.1", false}}) {
        SCOPED_TRACE(std::string(theCase.stranger) + "/" + std::to_string(theCase.prefix));
        int64_t theNow = 0;
        oxSourcePenalty thePenalty([&theNow] { return theNow; });
        const oxSourcePenalty::Source theStranger =
            oxSourcePenalty::Source::of(oxIPv6(theCase.stranger), theCase.prefix);
        for (int i = 0; i <= static_cast<int>(oxSourcePenalty::kFreeEnds); ++i, ++theNow) {
            thePenalty.noteEnd(theStranger, End::fault);
        }
        EXPECT_TRUE(thePenalty.isPenalized(theStranger));
        const oxSourcePenalty::Source theNeighbour =
            oxSourcePenalty::Source::of(oxIPv6(theCase.neighbour), theCase.prefix);
        EXPECT_EQ(thePenalty.isPenalized(theNeighbour), theCase.neighbourPenalized);
    }
}

// Accounts are kept for a few addresses of a network; the ends of its further addresses
// count as one, the network's own: an attacker that takes a new address for every
// connection puts its network under penalty as fast as one address would be.
TEST(oxSourcePenalty, ANetworksFurtherAddressesCountAsOne) {
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    for (size_t i = 0; i < oxSourcePenalty::kAddressesPerNetwork; ++i) {
        EXPECT_EQ(thePenalty.noteEnd(neighbour(std::to_string(100 + i)), End::fault).penaltyMs, 0) << i;
    }
    for (size_t i = 0; i < oxSourcePenalty::kFreeEnds; ++i) {
        EXPECT_EQ(thePenalty.noteEnd(neighbour(std::to_string(200 + i)), End::fault).penaltyMs, 0) << i;
    }
    const oxSourcePenalty::Begun theBegun = thePenalty.noteEnd(neighbour("300"), End::fault);
    EXPECT_EQ(theBegun.penaltyMs, oxSourcePenalty::kFirstPenaltyMs);
    EXPECT_TRUE(theBegun.wholeNetwork);
    EXPECT_TRUE(thePenalty.isPenalized(neighbour("c")));
    EXPECT_TRUE(thePenalty.isPenalized(neighbour("100")));
    theNow += oxSourcePenalty::kFirstPenaltyMs;
    EXPECT_FALSE(thePenalty.isPenalized(neighbour("c")));
    EXPECT_EQ(thePenalty.probationOf(neighbour("c")), Probation::network);
    // Once the addresses with accounts are forgotten, new ones get theirs again.
    theNow += oxSourcePenalty::kForgetMs;
    EXPECT_EQ(thePenalty.probationOf(neighbour("c")), Probation::none);
    for (size_t i = 0; i <= oxSourcePenalty::kFreeEnds; ++i) thePenalty.noteEnd(neighbour("400"), End::fault);
    EXPECT_TRUE(thePenalty.isPenalized(neighbour("400")));
    EXPECT_FALSE(thePenalty.isPenalized(neighbour("c")));
}

// Addresses with neither a fault nor a penalty hold no place that a further address
// needs: after one orderly session from each of eight addresses, a ninth that fails is
// under penalty on its own, not its network. What the places given up cost goes to the
// network's account: hopping from address to address with a session each is no way
// round the allowance, the network ends up under penalty as for one address.
TEST(oxSourcePenalty, AddressesWithoutFaultsHoldNoPlaceOfTheirNetwork) {
    // Long after the clock's start: a network's account that never saw an end is as good
    // as forgotten, and must not be started again with every place given up.
    int64_t theNow = 2 * oxSourcePenalty::kForgetMs;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    for (size_t i = 0; i < oxSourcePenalty::kAddressesPerNetwork; ++i, theNow += 10) {
        EXPECT_EQ(thePenalty.noteEnd(neighbour("a" + std::to_string(i)), End::orderly).penaltyMs, 0) << i;
    }
    for (size_t i = 0; i <= oxSourcePenalty::kFreeEnds; ++i, theNow += 10)
        thePenalty.noteEnd(neighbour("b"), End::fault);
    EXPECT_TRUE(thePenalty.isPenalized(neighbour("b")));
    EXPECT_FALSE(thePenalty.isPenalized(neighbour("c")));
    EXPECT_EQ(thePenalty.probationOf(neighbour("c")), Probation::none);

    constexpr auto kBurst = static_cast<int>(oxSourcePenalty::kOrderlyAllowanceMs / oxSourcePenalty::kOrderlyEndMs);
    int theSessions = 0;
    while (!thePenalty.isPenalized(neighbour("c")) && theSessions < 10 * kBurst) {
        thePenalty.noteEnd(neighbour("d" + std::to_string(theSessions++)), End::orderly);
        theNow += 10;
    }
    EXPECT_TRUE(thePenalty.isPenalized(neighbour("c"))) << theSessions;
    EXPECT_LE(theSessions, static_cast<int>(oxSourcePenalty::kAddressesPerNetwork) + kBurst +
                               static_cast<int>(oxSourcePenalty::kFreeEnds) + 1);
}

// Addresses whose faults were all free hold no place either: eight addresses with one
// fault each and a ninth with three put the ninth under penalty, not its network, and a
// tenth new address is neither turned away nor on probation. Their faults go to the
// network's account, within its own free ones: an attacker that hops from address to
// address with a free fault or two each still puts the network under penalty soon.
TEST(oxSourcePenalty, AddressesWithOnlyFreeFaultsHoldNoPlaceOfTheirNetwork) {
    int64_t theNow = 2 * oxSourcePenalty::kForgetMs;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    for (size_t i = 0; i < oxSourcePenalty::kAddressesPerNetwork; ++i, theNow += 10) {
        EXPECT_EQ(thePenalty.noteEnd(neighbour("a" + std::to_string(i)), End::fault).penaltyMs, 0) << i;
    }
    for (size_t i = 0; i < oxSourcePenalty::kFreeEnds; ++i, theNow += 10) {
        EXPECT_EQ(thePenalty.noteEnd(neighbour("b"), End::fault).penaltyMs, 0);
    }
    const oxSourcePenalty::Begun theBegun = thePenalty.noteEnd(neighbour("b"), End::fault);
    EXPECT_EQ(theBegun.penaltyMs, oxSourcePenalty::kFirstPenaltyMs);
    EXPECT_FALSE(theBegun.wholeNetwork);
    EXPECT_TRUE(thePenalty.isPenalized(neighbour("b")));
    EXPECT_FALSE(thePenalty.isPenalized(neighbour("c")));
    EXPECT_EQ(thePenalty.probationOf(neighbour("c")), Probation::none);
    // The tenth's own fault is free as any new address's.
    EXPECT_EQ(thePenalty.noteEnd(neighbour("c"), End::fault).penaltyMs, 0);
    EXPECT_FALSE(thePenalty.isPenalized(neighbour("c")));

    // Two free faults from each new address: the network is under penalty within a few.
    theNow += oxSourcePenalty::kFirstPenaltyMs + oxSourcePenalty::kForgetMs;
    int theAddresses = 0;
    while (!thePenalty.isPenalized(neighbour("c")) && theAddresses < 100) {
        const oxSourcePenalty::Source theHopper = neighbour("d" + std::to_string(theAddresses++));
        for (size_t i = 0; i < oxSourcePenalty::kFreeEnds; ++i, theNow += 10) thePenalty.noteEnd(theHopper, End::fault);
    }
    EXPECT_TRUE(thePenalty.isPenalized(neighbour("c")));
    EXPECT_LE(theAddresses, static_cast<int>(oxSourcePenalty::kAddressesPerNetwork + oxSourcePenalty::kFreeEnds) + 1);
}

// Puts the source under penalty: its free faults and the one that begins it.
void penalize(oxSourcePenalty& ioPenalty, const oxSourcePenalty::Source& inSource) {
    for (int i = 0; i <= static_cast<int>(oxSourcePenalty::kFreeEnds); ++i) ioPenalty.noteEnd(inSource, End::fault);
}

// A /64 of the IPv6 /48 fd00:0:1::/48, by its number.
oxSourcePenalty::Source networkOfTheFortyEight(uint32_t inNumber) {
    oxIPv6 theAddress("fd00:0:1::1");
    oxIPv6::Bytes theBytes = theAddress.getBytes();
    theBytes[6] = static_cast<uint8_t>(inNumber >> 8);
    theBytes[7] = static_cast<uint8_t>(inNumber);
    return oxSourcePenalty::Source::of(oxIPv6(theBytes), 64);
}

// Each address family keeps at most kMaxSources accounts, apart from the other's. One
// fault from each of the /64s of one IPv6 /48 fills the IPv6 records; the IPv4 ones keep
// their room, and a new IPv6 network finds none: it is let in unpenalized, on its own,
// however often it fails (no shared account that the one who filled the records could keep
// under penalty for it), while the networks kept keep their penalties and a further
// address of one counts as its network. Once the others are forgotten there is room again.
TEST(oxSourcePenalty, AFullFamilyLetsANewSourceInUnpenalized) {
    static_assert(oxSourcePenalty::kMaxSources == 65536, "one /48 fills the IPv6 records");
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    penalize(thePenalty, neighbour("a"));
    for (uint32_t i = 1; i < oxSourcePenalty::kMaxSources; ++i)
        thePenalty.noteEnd(networkOfTheFortyEight(i), End::fault);
    ASSERT_TRUE(thePenalty.isPenalized(neighbour("a")));

    // The IPv4 records have room: an address there counts on its own, penalized by its own
    // faults and no one else's.
    const oxSourcePenalty::Source kC = ipv4("10.0.0.3");
    for (int i = 0; i < static_cast<int>(oxSourcePenalty::kFreeEnds); ++i)
        EXPECT_EQ(thePenalty.noteEnd(kB, End::fault).penaltyMs, 0);
    EXPECT_EQ(thePenalty.noteEnd(kB, End::fault).penaltyMs, oxSourcePenalty::kFirstPenaltyMs);
    EXPECT_TRUE(thePenalty.isPenalized(kB));
    EXPECT_FALSE(thePenalty.isPenalized(kC));

    // A new IPv6 network, outside the /48 or in it, has no account: every end of it and of
    // the others that find no room is let go.
    const oxSourcePenalty::Source kOutside = sourceOf("fd00:0:2::1");
    const oxSourcePenalty::Source kOther = sourceOf("fd00:0:3::1");
    for (int i = 0; i < 20; ++i, theNow += 10) {
        EXPECT_EQ(thePenalty.noteEnd(kOther, End::fault).penaltyMs, 0);
        EXPECT_EQ(thePenalty.noteEnd(kOutside, End::fault).penaltyMs, 0);
    }
    EXPECT_FALSE(thePenalty.isPenalized(kOutside));
    EXPECT_EQ(thePenalty.probationOf(kOutside), Probation::none);
    EXPECT_FALSE(thePenalty.isPenalized(kOther));
    // A network kept keeps its penalty; its further address finds no room of its own and
    // counts as the network.
    EXPECT_TRUE(thePenalty.isPenalized(neighbour("a")));
    EXPECT_FALSE(thePenalty.isPenalized(neighbour("c")));
    for (int i = 0; i < static_cast<int>(oxSourcePenalty::kFreeEnds); ++i) {
        EXPECT_EQ(thePenalty.noteEnd(neighbour("b"), End::fault).penaltyMs, 0);
    }
    EXPECT_TRUE(thePenalty.noteEnd(neighbour("b"), End::fault).wholeNetwork);
    EXPECT_TRUE(thePenalty.isPenalized(neighbour("c")));

    // Once the others are forgotten there is room again, and a new network counts on its own.
    theNow += 8 * oxSourcePenalty::kFirstPenaltyMs + oxSourcePenalty::kForgetMs;
    EXPECT_FALSE(thePenalty.isPenalized(neighbour("c")));
    penalize(thePenalty, kOutside);
    EXPECT_TRUE(thePenalty.isPenalized(kOutside));
    EXPECT_FALSE(thePenalty.isPenalized(kOther));
}

// Filling the IPv4 records leaves the IPv6 ones their room.
TEST(oxSourcePenalty, TheFamiliesAreBoundedApart) {
    int64_t theNow = 0;
    oxSourcePenalty thePenalty([&theNow] { return theNow; });
    for (uint32_t i = 0; i < oxSourcePenalty::kMaxSources; ++i) {
        const oxIPv6 theAddress(static_cast<uint8_t>(11), static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                                static_cast<uint8_t>(i));
        thePenalty.noteEnd(oxSourcePenalty::Source::of(theAddress, 64), End::fault);
    }
    penalize(thePenalty, kA);
    EXPECT_FALSE(thePenalty.isPenalized(kA)) << "the IPv4 records are full: a new address goes unpenalized";
    penalize(thePenalty, neighbour("a"));
    EXPECT_TRUE(thePenalty.isPenalized(neighbour("a")));
}

}  // namespace
