// What the sessions opened with the same credentials learn together: one mark for the very
// user, login name as sent and password, which a refusal of those credentials reaches and a
// refusal of others does not; credentials accepted again after a refusal get a new mark;
// and the table keeps no more entries than about twice the marks that live.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admission/xmlRefusedCredentials.h"

namespace {

const std::string kUser = "central.example:1231/alice";
const oxErrorMessage kRefusal(16394, "Invalid user name or password.");

TEST(xmlRefusedCredentials, aRefusalReachesTheMarkOfTheVeryCredentialsAlone) {
    xmlRefusedCredentials theTable;
    const xmlRefusedCredentials::MarkPtr theMark = theTable.markOf(kUser, {"alice", "secret"});
    EXPECT_EQ(theTable.markOf(kUser, {"alice", "secret"}), theMark);
    const xmlRefusedCredentials::MarkPtr theOther = theTable.markOf(kUser, {"alice", "other"});
    const xmlRefusedCredentials::MarkPtr theSpelling = theTable.markOf(kUser, {"Alice", "secret"});
    const xmlRefusedCredentials::MarkPtr theServer = theTable.markOf("central.example:1232/alice", {"alice", "secret"});
    for (const auto& theDistinct : {theOther, theSpelling, theServer}) EXPECT_NE(theDistinct, theMark);

    // A refusal of credentials that no session holds marks nothing, nor another password's;
    // it is the first of them.
    EXPECT_TRUE(theTable.noteRefused(kUser, {"alice", "wrong"}, kRefusal));
    EXPECT_FALSE(theMark->refusal());
    EXPECT_TRUE(theTable.noteRefused(kUser, {"alice", "secret"}, kRefusal));
    ASSERT_TRUE(theMark->refusal());
    EXPECT_EQ(theMark->refusal()->getErrorValue(), 16394);
    EXPECT_EQ(theMark->refusal()->getText(), "Invalid user name or password.");
    for (const auto& theDistinct : {theOther, theSpelling, theServer}) EXPECT_FALSE(theDistinct->refusal());
    // The first refusal stays what the sessions hear; a later one is no first.
    EXPECT_FALSE(
        theTable.noteRefused(kUser, {"alice", "secret"}, oxErrorMessage(16395, "The user account is locked.")));
    EXPECT_EQ(theMark->refusal()->getErrorValue(), 16394);

    // Accepted again (the account unlocked): a new mark; the refused one stays refused.
    const xmlRefusedCredentials::MarkPtr theAgain = theTable.markOf(kUser, {"alice", "secret"});
    EXPECT_NE(theAgain, theMark);
    EXPECT_FALSE(theAgain->refusal());
    EXPECT_TRUE(theMark->refusal());
}

TEST(xmlRefusedCredentials, entriesWhoseMarksAreGoneDoNotPileUp) {
    xmlRefusedCredentials theTable;
    std::vector<xmlRefusedCredentials::MarkPtr> theLiving;
    for (int theUser = 0; theUser < 10; ++theUser) {
        theLiving.push_back(theTable.markOf("central.example:1231/u" + std::to_string(theUser), {"u", "p"}));
    }
    // Many users' sessions come and go while ten stay.
    for (int theSession = 0; theSession < 5000; ++theSession) {
        const std::string theUser = "central.example:1231/gone" + std::to_string(theSession);
        theTable.markOf(theUser, {"gone", "p"});
        EXPECT_LE(theTable.size(), xmlRefusedCredentials::kFirstSweep);
    }
    // The sweeps keep the marks that sessions hold.
    for (int theUser = 0; theUser < 10; ++theUser) {
        EXPECT_EQ(theTable.markOf("central.example:1231/u" + std::to_string(theUser), {"u", "p"}), theLiving[theUser]);
    }
}

}  // namespace
