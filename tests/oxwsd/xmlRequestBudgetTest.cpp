// The memory budget of all requests: charges add up to the limit and go back, a request
// that alone passes its share never fits, strangers share a quarter, and refusals reach the
// log at most once a second.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oxLogCapture.h"
#include "xmlRequestBudget.h"

namespace {

using Outcome = xmlRequestBudget::Outcome;

TEST(xmlRequestBudget, ChargesAddUpToTheLimitAndGoBackWhenReleased) {
    xmlRequestBudget theBudget(1000);
    xmlRequestBudget::Charge theFirst = theBudget.open(false);
    // raiseTo names a total, not an increment. Raising to 500 while 600 is held keeps 600.
    EXPECT_EQ(theFirst.raiseTo(600), Outcome::taken);
    EXPECT_EQ(theFirst.raiseTo(500), Outcome::taken);  // holds more already
    EXPECT_EQ(theFirst.bytes(), 600u);
    {
        xmlRequestBudget::Charge theSecond = theBudget.open(false);
        // 600 + 401 would pass 1000, so the answer is busy, and a refused raise holds nothing.
        EXPECT_EQ(theSecond.raiseTo(401), Outcome::busy);
        EXPECT_EQ(theSecond.bytes(), 0u);
        EXPECT_EQ(theSecond.raiseTo(400), Outcome::taken);
        EXPECT_EQ(theBudget.getInUse(), 1000u);
        // Moved, the charge is given back once, by its new holder.
        xmlRequestBudget::Charge theMoved = std::move(theSecond);
        EXPECT_EQ(theMoved.bytes(), 400u);
    }
    // Leaving the scope gives back the moved 400 exactly once, so 600 remain.
    EXPECT_EQ(theBudget.getInUse(), 600u);
    theFirst.release();
    EXPECT_EQ(theBudget.getInUse(), 0u);
    // 1001 is more than the whole budget, so it can never fit even when the budget is empty.
    // Exactly 1000 fits.
    EXPECT_EQ(theFirst.raiseTo(1001), Outcome::neverFits);
    EXPECT_EQ(theFirst.raiseTo(1000), Outcome::taken);
}

TEST(xmlRequestBudget, StrangersShareAQuarterAndKnownUsersKeepTheRest) {
    xmlRequestBudget theBudget(1000);
    // A quarter of 1000.
    EXPECT_EQ(theBudget.getStrangerLimit(), 250u);
    std::vector<xmlRequestBudget::Charge> theStrangers;
    for (int i = 0; i < 5; ++i) {
        theStrangers.push_back(theBudget.open(true));
        // Five strangers at 50 bytes each fill the 250-byte share.
        EXPECT_EQ(theStrangers.back().raiseTo(50), Outcome::taken);
    }
    xmlRequestBudget::Charge theLate = theBudget.open(true);
    EXPECT_EQ(theLate.raiseTo(1), Outcome::busy);
    // 1 more byte is busy because the share is full. 251 could never fit the share at all.
    EXPECT_EQ(theLate.raiseTo(251), Outcome::neverFits);
    // The strangers' flood leaves a known user the rest.
    xmlRequestBudget::Charge theKnown = theBudget.open(false);
    // The 750 bytes outside the strangers' share stay open to a known user, so exactly 750 fits.
    EXPECT_EQ(theKnown.raiseTo(750), Outcome::taken);
    EXPECT_EQ(theKnown.raiseTo(751), Outcome::busy);
    // A stranger found to be known leaves the strangers' share.
    theStrangers[0].becomeKnown();
    EXPECT_EQ(theBudget.getStrangersInUse(), 200u);
    EXPECT_EQ(theBudget.getInUse(), 1000u);
    theStrangers.clear();
    theKnown.release();
    EXPECT_EQ(theBudget.getInUse(), 0u);
    EXPECT_EQ(theBudget.getStrangersInUse(), 0u);
}

TEST(xmlRequestBudget, ChargesFromManyThreadsNeverPassTheLimit) {
    constexpr uint64_t kLimit = 100000;
    xmlRequestBudget theBudget(kLimit);
    std::atomic<uint64_t> theMost{0};
    std::atomic<uint64_t> theBusy{0};
    std::vector<std::thread> theThreads;
    for (int t = 0; t < 8; ++t) {
        theThreads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Every third charge is a stranger's. Each charge climbs from 5000 to 45000 in
                // steps of 10000 and is given back when the loop iteration ends.
                xmlRequestBudget::Charge theCharge = theBudget.open((i + t) % 3 == 0);
                for (uint64_t theBytes = 5000; theBytes <= 45000; theBytes += 10000) {
                    if (theCharge.raiseTo(theBytes) != Outcome::taken) {
                        ++theBusy;
                        break;
                    }
                    uint64_t theSeen = theBudget.getInUse();
                    uint64_t theOld = theMost.load();
                    // A compare-exchange loop keeps the highest total seen by any thread after a
                    // taken raise.
                    while (theSeen > theOld && !theMost.compare_exchange_weak(theOld, theSeen)) {
                    }
                }
            }
        });
    }
    for (std::thread& theThread : theThreads) theThread.join();
    EXPECT_LE(theMost.load(), kLimit);
    EXPECT_GT(theBusy.load(), 0u);  // the threads did run into the limit
    EXPECT_EQ(theBudget.getInUse(), 0u);
    EXPECT_EQ(theBudget.getStrangersInUse(), 0u);
}

TEST(xmlRequestBudget, RefusalsReachTheLogAtMostOnceASecondOfEachKind) {
    std::atomic<int64_t> theNowMs{1000000};
    oxtest::LogCapture theLog;
    xmlRequestBudget theBudget(uint64_t{512} << 20, [&theNowMs] { return theNowMs.load(); });
    // The first refusal of each kind is written at once, which gives three lines. Later refusals
    // within the same second are only counted.
    theBudget.noteRefusal(xmlRequestBudget::Refusal::tooLarge);
    theBudget.noteRefusal(xmlRequestBudget::Refusal::tooLarge);
    for (int i = 0; i < 100; ++i) theBudget.noteRefusal(xmlRequestBudget::Refusal::busy);
    theBudget.noteRefusal(xmlRequestBudget::Refusal::abandoned);
    EXPECT_EQ(theLog.linesAt(2).size(), 3u);
    theNowMs += 1000;
    // A second later, this busy refusal writes the 99 held ones plus itself: 100. The second
    // too-large refusal stays counted until a later too-large refusal is noted.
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
