// The seats of newcomers that wait for a slot: who is looked at first, and who gives a seat
// up when all are taken.
#include "netobjects/server/oxWaitingNewcomers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oxScriptedEndpoint.h"

namespace {

using Newcomer = oxWaitingNewcomers::Newcomer;

// A newcomer of the address, named by the text, whose request has begun when inSent.
Newcomer newcomer(const std::string& inName, const oxIPv6& inAddress, bool inSent, bool inExempt = false) {
    auto theEndpoint = std::make_unique<oxScriptedEndpoint>();
    if (inSent) theEndpoint->addChunk("GET / HTTP/1.1\r\n");
    return {std::move(theEndpoint), {inAddress, false, inExempt}, inAddress, inName};
}

// The same, a known client's request.
Newcomer knownNewcomer(const std::string& inName, const oxIPv6& inAddress) {
    Newcomer theNewcomer = newcomer(inName, inAddress, true);
    theNewcomer.peer.known = true;
    return theNewcomer;
}

std::vector<std::string> namesInTurn(oxWaitingNewcomers& ioSeats) {
    std::vector<std::string> theNames;
    std::vector<Newcomer> theTaken = ioSeats.takeInTurn(0);
    for (Newcomer& theWaiting : theTaken) {
        theNames.push_back(theWaiting.peerText);
        ioSeats.putBack(std::move(theWaiting));
    }
    return theNames;
}

const oxIPv6 kA(10, 0, 0, 1);
const oxIPv6 kB(10, 0, 0, 2);
const oxIPv6 kProxy(127, 0, 0, 1);

// Those whose request has begun are looked at first, each group in the order they came;
// one put back keeps its place.
TEST(WaitingNewcomers, ThoseThatSentComeFirstInTheOrderTheyCame) {
    oxWaitingNewcomers theSeats;
    EXPECT_EQ(theSeats.msUntilLook(0), -1);
    for (auto& theNewcomer : {std::pair{"silent 1", false}, {"sent 1", true}, {"silent 2", false}, {"sent 2", true}}) {
        EXPECT_FALSE(theSeats.seat(newcomer(theNewcomer.first, kA, theNewcomer.second)).has_value());
    }
    EXPECT_EQ(namesInTurn(theSeats), (std::vector<std::string>{"sent 1", "sent 2", "silent 1", "silent 2"}));
    EXPECT_EQ(namesInTurn(theSeats), (std::vector<std::string>{"sent 1", "sent 2", "silent 1", "silent 2"}));
    // Looked at every interval, and at once after a slot freed.
    EXPECT_EQ(theSeats.msUntilLook(5), oxWaitingNewcomers::kLookIntervalMs - 5);
    theSeats.noteSlotFreed();
    EXPECT_EQ(theSeats.msUntilLook(5), 0);
}

// With every seat taken, the first silent one of the address holding the most seats gives
// its seat up; a trusted proxy holds none; one that has begun its request keeps its seat,
// and with only such ones the newcomer is refused.
TEST(WaitingNewcomers, AFullHouseGivesASilentSeatOfTheCrowdedAddressUp) {
    const size_t kHalf = oxWaitingNewcomers::kSeats / 2;
    oxWaitingNewcomers theSeats;
    theSeats.seat(newcomer("proxy", kProxy, false, true));
    theSeats.seat(newcomer("B sent", kB, true));
    theSeats.seat(newcomer("B silent", kB, false));
    for (size_t i = 3; i < kHalf; ++i) theSeats.seat(newcomer("B", kB, false));
    theSeats.seat(newcomer("A sent", kA, true));
    theSeats.seat(newcomer("A silent", kA, false));
    for (size_t i = kHalf + 2; i < oxWaitingNewcomers::kSeats; ++i) theSeats.seat(newcomer("A", kA, false));
    ASSERT_EQ(theSeats.size(), oxWaitingNewcomers::kSeats);

    // A holds 32 seats, B 31: A's first silent one goes.
    std::optional<Newcomer> theGivenUp = theSeats.seat(newcomer("new", kB, false));
    ASSERT_TRUE(theGivenUp.has_value());
    EXPECT_EQ(theGivenUp->peerText, "A silent");
    // Now B holds 32, A 31.
    theGivenUp = theSeats.seat(newcomer("new", kA, true));
    ASSERT_TRUE(theGivenUp.has_value());
    EXPECT_EQ(theGivenUp->peerText, "B silent");
    EXPECT_EQ(theSeats.size(), oxWaitingNewcomers::kSeats);

    // Only those that have begun their requests, and the proxy's silent one, are left.
    oxWaitingNewcomers theSending;
    theSending.seat(newcomer("proxy", kProxy, false, true));
    for (size_t i = 1; i < oxWaitingNewcomers::kSeats; ++i) theSending.seat(newcomer("sent", kA, true));
    theGivenUp = theSending.seat(newcomer("new", kB, false));
    ASSERT_TRUE(theGivenUp.has_value());
    EXPECT_EQ(theGivenUp->peerText, "proxy");
    theGivenUp = theSending.seat(newcomer("last", kB, true));
    ASSERT_TRUE(theGivenUp.has_value());
    EXPECT_EQ(theGivenUp->peerText, "new") << "the silent newcomer seated before";
    theGivenUp = theSending.seat(newcomer("refused", kB, false));
    ASSERT_TRUE(theGivenUp.has_value());
    EXPECT_EQ(theGivenUp->peerText, "refused");
}

// Known clients' newcomers are looked at before strangers', whatever came first. With every
// seat taken by strangers that have begun their requests, a known client's newcomer has one
// of them give its seat up (the crowded address's first), while a stranger's is refused; a
// known client's seat is never given up.
TEST(WaitingNewcomers, KnownClientsComeFirstAndTakeAStrangersSeat) {
    oxWaitingNewcomers theSeats;
    theSeats.seat(newcomer("silent", kA, false));
    theSeats.seat(newcomer("sent", kA, true));
    theSeats.seat(knownNewcomer("known", kB));
    EXPECT_EQ(namesInTurn(theSeats), (std::vector<std::string>{"known", "sent", "silent"}));

    oxWaitingNewcomers theFull;
    theFull.seat(knownNewcomer("known", kA));
    theFull.seat(newcomer("B sent", kB, true));
    for (size_t i = 2; i < oxWaitingNewcomers::kSeats; ++i) theFull.seat(newcomer("A sent", kA, true));
    std::optional<Newcomer> theGivenUp = theFull.seat(newcomer("stranger", kB, true));
    ASSERT_TRUE(theGivenUp.has_value());
    EXPECT_EQ(theGivenUp->peerText, "stranger");
    theGivenUp = theFull.seat(knownNewcomer("second known", kB));
    ASSERT_TRUE(theGivenUp.has_value());
    EXPECT_EQ(theGivenUp->peerText, "A sent");
    EXPECT_EQ(namesInTurn(theFull).front(), "known");

    oxWaitingNewcomers theKnown;
    for (size_t i = 0; i < oxWaitingNewcomers::kSeats; ++i) theKnown.seat(knownNewcomer("known", kA));
    theGivenUp = theKnown.seat(knownNewcomer("refused", kB));
    ASSERT_TRUE(theGivenUp.has_value());
    EXPECT_EQ(theGivenUp->peerText, "refused");
}

}  // namespace
