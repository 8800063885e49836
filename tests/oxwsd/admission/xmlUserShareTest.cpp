// The users' shares of a pool: counted per user whatever the case of the name, given back as
// each ticket goes, unlimited for a share of 0; bounded tickets (bodies to come that keep
// their slots) refused at the share, counted ones (connections that carry a user's requests)
// held beyond it, and the room a user has left told from both.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "admission/xmlUserShare.h"

namespace {

// Takes tickets for the users in turn; which were held.
std::vector<bool> takeAll(xmlUserShare& ioShare, const std::vector<std::string>& inUsers,
                          std::vector<xmlUserShare::Ticket>& outTickets) {
    std::vector<bool> theHeld;
    for (const std::string& theUser : inUsers) {
        outTickets.push_back(ioShare.take(theUser));
        theHeld.push_back(outTickets.back().isHeld());
    }
    return theHeld;
}

TEST(xmlUserShare, eachUserTakesItsShare) {
    struct Case {
        const char* name;
        uint32_t share;
        std::vector<std::string> users;
        std::vector<bool> held;
    };
    const std::vector<Case> theCases = {
        {"a user up to its share", 2, {"alice", "alice", "alice"}, {true, true, false}},
        {"the name whatever its case", 2, {"alice", "ALICE", "Alice"}, {true, true, false}},
        {"each user its own share", 1, {"alice", "bob", "alice", "bob"}, {true, true, false, false}},
        {"no share: no limit", 0, {"alice", "alice", "alice"}, {true, true, true}},
    };
    for (const Case& theCase : theCases) {
        xmlUserShare theShare(theCase.share);
        std::vector<xmlUserShare::Ticket> theTickets;
        EXPECT_EQ(takeAll(theShare, theCase.users, theTickets), theCase.held) << theCase.name;
    }
}

TEST(xmlUserShare, aTicketGoneGivesItsPlaceBack) {
    xmlUserShare theShare(2);
    xmlUserShare::Ticket theFirst = theShare.take("alice");
    xmlUserShare::Ticket theSecond = theShare.take("alice");
    EXPECT_FALSE(theShare.take("alice").isHeld());
    // A ticket moved on counts once; one assigned over gives its own back.
    xmlUserShare::Ticket theMoved = std::move(theFirst);
    EXPECT_FALSE(theShare.take("alice").isHeld());
    theMoved = {};
    xmlUserShare::Ticket theThird = theShare.take("alice");
    EXPECT_TRUE(theThird.isHeld());
    EXPECT_FALSE(theShare.take("alice").isHeld());
    theSecond = xmlUserShare::Ticket();
    theThird = xmlUserShare::Ticket();
    EXPECT_TRUE(theShare.take("alice").isHeld());
}

TEST(xmlUserShare, heldTicketsCountBeyondTheShareAndLeaveNoRoomToTake) {
    xmlUserShare theShare(2);
    // A ticket taken to look is given back at once.
    const auto hasRoom = [&](const std::string& inUser) { return theShare.take(inUser).isHeld(); };
    EXPECT_TRUE(hasRoom("alice"));
    std::vector<xmlUserShare::Ticket> theTickets;
    for (int i = 0; i < 3; ++i) theTickets.push_back(theShare.hold(i == 1 ? "ALICE" : "alice"));
    for (const xmlUserShare::Ticket& theTicket : theTickets) EXPECT_TRUE(theTicket.isHeld());
    EXPECT_FALSE(hasRoom("Alice"));
    EXPECT_TRUE(hasRoom("bob"));
    // Nobody's holding counts for nobody.
    EXPECT_FALSE(theShare.hold("").isHeld());
    // Two given back: below the share again.
    theTickets.pop_back();
    EXPECT_FALSE(hasRoom("alice"));
    theTickets.pop_back();
    EXPECT_TRUE(hasRoom("alice"));
    EXPECT_EQ(theTickets.front().user(), "alice");
}

}  // namespace
