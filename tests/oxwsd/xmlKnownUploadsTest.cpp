// The share of known clients' bodies to come that keep their slots: counted per user
// whatever the case of the name, given back as each ticket goes, unlimited for a share of 0.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "xmlKnownUploads.h"

namespace {

// Takes tickets for the users in turn; which were held.
std::vector<bool> takeAll(xmlKnownUploads& ioUploads, const std::vector<std::string>& inUsers,
                          std::vector<xmlKnownUploads::Ticket>& outTickets) {
    std::vector<bool> theHeld;
    for (const std::string& theUser : inUsers) {
        outTickets.push_back(ioUploads.take(theUser));
        theHeld.push_back(outTickets.back().isHeld());
    }
    return theHeld;
}

TEST(xmlKnownUploads, eachUserHoldsItsShare) {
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
        xmlKnownUploads theUploads(theCase.share);
        std::vector<xmlKnownUploads::Ticket> theTickets;
        EXPECT_EQ(takeAll(theUploads, theCase.users, theTickets), theCase.held) << theCase.name;
    }
}

TEST(xmlKnownUploads, aTicketGoneGivesItsPlaceBack) {
    xmlKnownUploads theUploads(2);
    xmlKnownUploads::Ticket theFirst = theUploads.take("alice");
    xmlKnownUploads::Ticket theSecond = theUploads.take("alice");
    EXPECT_FALSE(theUploads.take("alice").isHeld());
    // A ticket moved on counts once; one assigned over gives its own back.
    xmlKnownUploads::Ticket theMoved = std::move(theFirst);
    EXPECT_FALSE(theUploads.take("alice").isHeld());
    theMoved = {};
    xmlKnownUploads::Ticket theThird = theUploads.take("alice");
    EXPECT_TRUE(theThird.isHeld());
    EXPECT_FALSE(theUploads.take("alice").isHeld());
    theSecond = xmlKnownUploads::Ticket();
    theThird = xmlKnownUploads::Ticket();
    EXPECT_TRUE(theUploads.take("alice").isHeld());
}

}  // namespace
