// The slots of the session limits: each slot taken counts against both limits, a check
// takes none, a session that is not stored gives its slot back, a kept slot stays until
// its session leaves the map.

#include <gtest/gtest.h>

#include <utility>

#include "sessions/xmlSessionSlots.h"

namespace {

using Refusal = xmlSessionSlots::Refusal;

const xmlSessionSlots::UserKey kAlice{1, "alice"};
const xmlSessionSlots::UserKey kAliceNegotiate{2, "alice"};
const xmlSessionSlots::UserKey kBob{1, "bob"};

Refusal reserve(xmlSessionSlots& ioSlots, const xmlSessionSlots::UserKey& inKey,
                xmlSessionSlots::Reservation& outReservation) {
    std::size_t theCount = 0;
    std::size_t theTotal = 0;
    return ioSlots.reserve(inKey, outReservation, theCount, theTotal);
}

TEST(xmlSessionSlots, slotsCountAgainstBothLimitsChecksTakeNone) {
    xmlSessionSlots theSlots(3, 2);
    xmlSessionSlots::Reservation theFirst, theSecond, theThird, theFourth;
    std::size_t theCount = 0;
    std::size_t theTotal = 0;
    for (int theCheck = 0; theCheck < 3; ++theCheck)
        EXPECT_EQ(theSlots.check(kAlice, theCount, theTotal), Refusal::none);
    EXPECT_EQ(reserve(theSlots, kAlice, theFirst), Refusal::none);
    EXPECT_EQ(reserve(theSlots, kAlice, theSecond), Refusal::none);
    EXPECT_EQ(theSlots.check(kAlice, theCount, theTotal), Refusal::userLimit);
    EXPECT_EQ(reserve(theSlots, kAlice, theThird), Refusal::userLimit);
    EXPECT_FALSE(theThird.holdsSlot());
    // The kind of credentials makes another user.
    EXPECT_EQ(reserve(theSlots, kAliceNegotiate, theThird), Refusal::none);
    EXPECT_EQ(reserve(theSlots, kBob, theFourth), Refusal::totalLimit);
    EXPECT_EQ(theSlots.check(kBob, theCount, theTotal), Refusal::totalLimit);
    EXPECT_EQ(theSlots.reserve(kAlice, theFourth, theCount, theTotal), Refusal::userLimit);
    EXPECT_EQ(std::make_pair(theCount, theTotal), std::make_pair(std::size_t{2}, std::size_t{3}));
}

TEST(xmlSessionSlots, aSlotNotKeptGoesBackAKeptOneStaysUntilReleased) {
    xmlSessionSlots theSlots(10, 1);
    {
        xmlSessionSlots::Reservation theFailed;
        EXPECT_EQ(reserve(theSlots, kAlice, theFailed), Refusal::none);
    }
    EXPECT_EQ(theSlots.countUser(kAlice), 0u);
    {
        xmlSessionSlots::Reservation theStored;
        EXPECT_EQ(reserve(theSlots, kAlice, theStored), Refusal::none);
        xmlSessionSlots::Reservation theMoved = std::move(theStored);
        EXPECT_FALSE(theStored.holdsSlot());
        theMoved.keep();
    }
    EXPECT_EQ(theSlots.countUser(kAlice), 1u);
    xmlSessionSlots::Reservation theRefused;
    EXPECT_EQ(reserve(theSlots, kAlice, theRefused), Refusal::userLimit);
    theSlots.release(kAlice);
    EXPECT_EQ(std::make_pair(theSlots.countUser(kAlice), theSlots.countTotal()),
              std::make_pair(std::size_t{0}, std::size_t{0}));
    // A limit lowered at run time holds for the next login.
    theSlots.setMaxPerUser(0);
    EXPECT_EQ(reserve(theSlots, kBob, theRefused), Refusal::userLimit);
}

}  // namespace
