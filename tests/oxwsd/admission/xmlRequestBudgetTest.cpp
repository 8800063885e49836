// The memory budget of all requests: charges add up to the limit and go back, a request
// that alone passes its share never fits, strangers share a quarter, one client holds at
// most its share, and refusals reach the log at most once a second.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "admission/xmlRequestBudget.h"
#include "oxLogCapture.h"

namespace {

using Outcome = xmlRequestBudget::Outcome;

// A charge of a stranger from the address, or of the user.
xmlRequestBudget::Charge stranger(xmlRequestBudget& ioBudget, const oxIPv6& inAddress) {
    return ioBudget.open(inAddress);
}
xmlRequestBudget::Charge known(xmlRequestBudget& ioBudget, const std::string& inUser) {
    xmlRequestBudget::Charge theCharge = ioBudget.open(oxIPv6(192, 0, 2, 1));
    theCharge.becomeKnown(inUser);
    return theCharge;
}

TEST(xmlRequestBudget, ChargesAddUpToTheLimitAndGoBackWhenReleased) {
    xmlRequestBudget theBudget(1000);
    xmlRequestBudget::Charge theFirst = known(theBudget, "s1");
    EXPECT_EQ(theFirst.raiseTo(600), Outcome::taken);
    EXPECT_EQ(theFirst.raiseTo(500), Outcome::taken);  // holds more already
    EXPECT_EQ(theFirst.bytes(), 600u);
    {
        xmlRequestBudget::Charge theSecond = known(theBudget, "s2");
        EXPECT_EQ(theSecond.raiseTo(401), Outcome::busy);
        EXPECT_EQ(theSecond.bytes(), 0u);
        EXPECT_EQ(theSecond.raiseTo(400), Outcome::taken);
        EXPECT_EQ(theBudget.getInUse(), 1000u);
        // Moved, the charge is given back once, by its new holder.
        xmlRequestBudget::Charge theMoved = std::move(theSecond);
        EXPECT_EQ(theMoved.bytes(), 400u);
    }
    EXPECT_EQ(theBudget.getInUse(), 600u);
    EXPECT_EQ(theBudget.getHeldBy("s2"), 0u);
    theFirst.release();
    EXPECT_EQ(theBudget.getInUse(), 0u);
    EXPECT_EQ(theFirst.raiseTo(1001), Outcome::neverFits);
    EXPECT_EQ(theFirst.raiseTo(1000), Outcome::taken);
}

TEST(xmlRequestBudget, StrangersShareAQuarterAndKnownUsersKeepTheRest) {
    xmlRequestBudget theBudget(8000);
    EXPECT_EQ(theBudget.getStrangerLimit(), 2000u);
    EXPECT_EQ(theBudget.getAddressShare(), 250u);
    std::vector<xmlRequestBudget::Charge> theStrangers;
    for (uint8_t i = 0; i < 8; ++i) {
        theStrangers.push_back(stranger(theBudget, oxIPv6(198, 51, 100, i)));
        EXPECT_EQ(theStrangers.back().raiseTo(250), Outcome::taken);
    }
    xmlRequestBudget::Charge theLate = stranger(theBudget, oxIPv6(198, 51, 100, 9));
    EXPECT_EQ(theLate.raiseTo(1), Outcome::busy);
    EXPECT_EQ(theLate.raiseTo(251), Outcome::neverFits);
    // The strangers' flood leaves a known user the rest.
    xmlRequestBudget::Charge theKnown = known(theBudget, "s");
    EXPECT_EQ(theKnown.raiseTo(6000), Outcome::taken);
    EXPECT_EQ(theKnown.raiseTo(6001), Outcome::busy);
    // A stranger found to be known leaves the strangers' part for its session's.
    theStrangers[0].becomeKnown("t");
    EXPECT_EQ(theBudget.getStrangersInUse(), 1750u);
    EXPECT_EQ(theBudget.getHeldBy(oxIPv6(198, 51, 100, 0)), 0u);
    EXPECT_EQ(theBudget.getHeldBy("t"), 250u);
    EXPECT_EQ(theBudget.getInUse(), 8000u);
    theStrangers.clear();
    theKnown.release();
    EXPECT_EQ(theBudget.getInUse(), 0u);
    EXPECT_EQ(theBudget.getStrangersInUse(), 0u);
    EXPECT_EQ(theBudget.getHeldBy("t"), 0u);
}

// Strangers' bodies read past a login's size hold half the strangers' quarter at most: the
// addresses that send them leave every other address's logins room. Such a body found to
// be a session's, or ended, leaves that half.
TEST(xmlRequestBudget, StrangersBodiesReadPastALoginLeaveLoginsHalfTheirQuarter) {
    xmlRequestBudget theBudget(8000);
    EXPECT_EQ(theBudget.getPastLoginLimit(), 1000u);
    std::vector<xmlRequestBudget::Charge> thePasses;
    for (uint8_t i = 0; i < 4; ++i) {
        thePasses.push_back(stranger(theBudget, oxIPv6(203, 0, 113, i)));
        EXPECT_EQ(thePasses.back().raiseTo(10), Outcome::taken);
        // What it held before it was read past a login's size counts too.
        thePasses.back().readPastLogin();
        EXPECT_EQ(thePasses.back().raiseTo(250), Outcome::taken);
    }
    xmlRequestBudget::Charge theFifth = stranger(theBudget, oxIPv6(203, 0, 113, 4));
    theFifth.readPastLogin();
    EXPECT_EQ(theFifth.raiseTo(1), Outcome::busy);
    // Logins of other addresses have the rest of the strangers' quarter.
    std::vector<xmlRequestBudget::Charge> theLogins;
    for (uint8_t i = 0; i < 4; ++i) {
        theLogins.push_back(stranger(theBudget, oxIPv6(198, 51, 100, i)));
        EXPECT_EQ(theLogins.back().raiseTo(250), Outcome::taken);
    }
    EXPECT_EQ(theBudget.getStrangersInUse(), 2000u);
    theLogins.clear();
    // A body that names a live session leaves the part; one that ends gives its bytes back.
    thePasses[0].becomeKnown("s");
    EXPECT_EQ(theBudget.getPastLoginInUse(), 750u);
    EXPECT_EQ(theFifth.raiseTo(250), Outcome::taken);
    thePasses.clear();
    theFifth.release();
    EXPECT_EQ(theBudget.getPastLoginInUse(), 0u);
    EXPECT_EQ(theBudget.getStrangersInUse(), 0u);
    EXPECT_EQ(theBudget.getInUse(), 0u);
}

// One client holds at most its share, however many requests it sends: the strangers of
// one address (an IPv6 network) an eighth of the strangers' quarter, the requests of one
// session an eighth of the budget, unless it is the session's only request.
TEST(xmlRequestBudget, OneClientHoldsAtMostItsShare) {
    xmlRequestBudget theBudget(8000, 64);
    const oxIPv6 theAddress("2001:db8:1:2::7");
    std::vector<xmlRequestBudget::Charge> theHeld;
    for (int i = 0; i < 5; ++i) {
        theHeld.push_back(stranger(theBudget, theAddress));
        EXPECT_EQ(theHeld.back().raiseTo(50), Outcome::taken);
    }
    xmlRequestBudget::Charge theNeighbour = stranger(theBudget, oxIPv6("2001:db8:1:2::99"));
    EXPECT_EQ(theNeighbour.raiseTo(1), Outcome::busy);  // the same network
    xmlRequestBudget::Charge theOther = stranger(theBudget, oxIPv6("2001:db8:1:3::7"));
    EXPECT_EQ(theOther.raiseTo(250), Outcome::taken);
    theHeld.pop_back();
    EXPECT_EQ(theNeighbour.raiseTo(50), Outcome::taken);

    // A user's only request may take more than the share, up to the budget.
    EXPECT_EQ(theBudget.getUserShare(), 1000u);
    xmlRequestBudget::Charge theLarge = known(theBudget, "s");
    EXPECT_EQ(theLarge.raiseTo(3000), Outcome::taken);
    xmlRequestBudget::Charge theSecond = known(theBudget, "s");
    EXPECT_EQ(theSecond.raiseTo(1), Outcome::busy);
    EXPECT_EQ(theLarge.raiseTo(4000), Outcome::taken);  // still its only request holding bytes
    xmlRequestBudget::Charge theOtherUser = known(theBudget, "u");
    EXPECT_EQ(theOtherUser.raiseTo(1000), Outcome::taken);
    theLarge.release();
    // Many requests of one user share its part.
    EXPECT_EQ(theSecond.raiseTo(600), Outcome::taken);
    xmlRequestBudget::Charge theThird = known(theBudget, "s");
    EXPECT_EQ(theThird.raiseTo(401), Outcome::busy);
    EXPECT_EQ(theThird.raiseTo(400), Outcome::taken);
    EXPECT_EQ(theBudget.getHeldBy("s"), 1000u);
}

TEST(xmlRequestBudget, ChargesFromManyThreadsNeverPassTheLimit) {
    constexpr uint64_t kLimit = 800000;
    xmlRequestBudget theBudget(kLimit);
    std::atomic<uint64_t> theMost{0};
    std::atomic<uint64_t> theBusy{0};
    std::vector<std::thread> theThreads;
    for (int t = 0; t < 8; ++t) {
        theThreads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                xmlRequestBudget::Charge theCharge = theBudget.open(oxIPv6(10, 0, 0, static_cast<uint8_t>(i % 4)));
                if ((i + t) % 3 != 0) theCharge.becomeKnown("s" + std::to_string((i + t) % 5));
                for (uint64_t theBytes = 5000; theBytes <= 85000; theBytes += 20000) {
                    if (theCharge.raiseTo(theBytes) != Outcome::taken) {
                        ++theBusy;
                        break;
                    }
                    uint64_t theSeen = theBudget.getInUse();
                    uint64_t theOld = theMost.load();
                    while (theSeen > theOld && !theMost.compare_exchange_weak(theOld, theSeen)) {
                    }
                }
            }
        });
    }
    for (std::thread& theThread : theThreads) theThread.join();
    EXPECT_LE(theMost.load(), kLimit);
    EXPECT_GT(theBusy.load(), 0u);  // the threads did run into the limits
    EXPECT_EQ(theBudget.getInUse(), 0u);
    EXPECT_EQ(theBudget.getStrangersInUse(), 0u);
    for (const char* theSession : {"s0", "s1", "s2", "s3", "s4"}) EXPECT_EQ(theBudget.getHeldBy(theSession), 0u);
}

TEST(xmlRequestBudget, RefusalsReachTheLogAtMostOnceASecondOfEachKind) {
    std::atomic<int64_t> theNowMs{1000000};
    oxtest::LogCapture theLog;
    xmlRequestBudget theBudget(uint64_t{512} << 20, oxIPv6::kDefaultCountedPrefixLength,
                               [&theNowMs] { return theNowMs.load(); });
    theBudget.noteRefusal(xmlRequestBudget::Refusal::tooLarge);
    theBudget.noteRefusal(xmlRequestBudget::Refusal::tooLarge);
    for (int i = 0; i < 100; ++i) theBudget.noteRefusal(xmlRequestBudget::Refusal::busy);
    theBudget.noteRefusal(xmlRequestBudget::Refusal::abandoned);
    EXPECT_EQ(theLog.linesAt(2).size(), 3u);
    theNowMs += 1000;
    theBudget.noteRefusal(xmlRequestBudget::Refusal::busy);
    EXPECT_EQ(theLog.linesAt(2),
              (std::vector<std::string>{
                  "Requests refused as too large before their bodies were read or their trees built: 1 since the last "
                  "such line (0 of 512 MB in use).",
                  "Requests answered busy, the memory for requests being spent: 1 since the last such line (0 of 512 "
                  "MB in use).",
                  "Requests abandoned by their clients while their bodies were measured: 1 since the last such line (0 "
                  "of 512 MB in use).",
                  "Requests answered busy, the memory for requests being spent: 100 since the last such line (0 of 512 "
                  "MB in use).",
              }));
}

}  // namespace
