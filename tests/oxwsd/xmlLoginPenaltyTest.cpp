// The penalty of failed logins by source address, on a clock the test moves: ten failures
// within a minute pause the address, each further penalty doubles up to five minutes,
// other addresses (and other IPv6 networks) are untouched, an address with failures
// cannot send a burst of logins, and the followed addresses are bounded.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oxLogCapture.h"
#include "xmlLoginPenalty.h"

namespace {

const oxIPv6 kAttacker(192, 0, 2, 7);
const oxIPv6 kNeighbour(192, 0, 2, 8);

class xmlLoginPenaltyTest : public ::testing::Test {
protected:
    // One login from the source: -1 when it was let go and failed (1 when that started a
    // penalty), else the milliseconds it had to wait.
    int64_t fail(const oxIPv6& inSource, xmlLoginPenalty& ioPenalty) {
        xmlLoginPenalty::Attempt theAttempt;
        const int64_t theWait = ioPenalty.beginLogin(inSource, theAttempt);
        if (theWait > 0) return theWait;
        return theAttempt.fail() ? 1 : -1;
    }
    int64_t fail(const oxIPv6& inSource) { return fail(inSource, itsPenalty); }
    // Fails logins from the source until one starts a penalty, inStepMs apart; how many.
    uint32_t failUntilPenalty(const oxIPv6& inSource, int64_t inStepMs = 0) {
        for (uint32_t theCount = 1; theCount <= 100; ++theCount) {
            const int64_t theResult = fail(inSource);
            EXPECT_LT(theResult, 2) << "had to wait " << theResult << " ms";
            if (theResult == 1) return theCount;
            itsNow += inStepMs;
        }
        return 0;
    }

    int64_t itsNow = 1000000;
    xmlLoginPenalty itsPenalty{[this] { return itsNow; }};
};

TEST_F(xmlLoginPenaltyTest, tenFailuresWithinAMinutePauseTheAddressAndEachPenaltyDoubles) {
    EXPECT_EQ(failUntilPenalty(kAttacker, 100), 10u);
    EXPECT_EQ(itsPenalty.remainingMs(kAttacker), 5000);
    xmlLoginPenalty::Attempt theAttempt;
    EXPECT_EQ(itsPenalty.beginLogin(kAttacker, theAttempt), 5000);
    // Neither a neighbour nor a user name pays for it: only the address.
    EXPECT_EQ(itsPenalty.beginLogin(kNeighbour, theAttempt), 0);

    // After each penalty, the failure that makes ten within a minute again (the first one,
    // while the earlier ones are recent) starts the next, twice as long, up to five minutes.
    std::vector<int64_t> thePenalties;
    std::vector<uint32_t> theTries;
    for (int i = 0; i < 8; ++i) {
        itsNow += itsPenalty.remainingMs(kAttacker);
        theTries.push_back(failUntilPenalty(kAttacker));
        thePenalties.push_back(itsPenalty.remainingMs(kAttacker));
    }
    EXPECT_EQ(thePenalties, (std::vector<int64_t>{10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000}));
    EXPECT_EQ(theTries, (std::vector<uint32_t>{1, 1, 1, 9, 10, 10, 10, 10}));
}

TEST_F(xmlLoginPenaltyTest, failuresSpreadOverMoreThanAMinuteCostNothing) {
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(fail(kAttacker), -1);
        itsNow += 7000;
    }
    EXPECT_EQ(itsPenalty.remainingMs(kAttacker), 0);
}

TEST_F(xmlLoginPenaltyTest, anAddressWithFailuresHasOnlyAsManyLoginsUnderWayAsFailuresLeft) {
    // Without failures, logins from one address are not limited (many users behind one).
    std::vector<std::unique_ptr<xmlLoginPenalty::Attempt>> theUnderWay;
    for (int i = 0; i < 50; ++i) {
        theUnderWay.push_back(std::make_unique<xmlLoginPenalty::Attempt>());
        EXPECT_EQ(itsPenalty.beginLogin(kAttacker, *theUnderWay.back()), 0);
    }
    // Thirty of them fail together: the tenth starts the penalty, the later ones add none.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(theUnderWay[i]->fail(), i == 9);
    theUnderWay.clear();
    EXPECT_EQ(itsPenalty.remainingMs(kAttacker), 5000);
    // Once it is over, one login at a time: no burst while the failures are recent.
    itsNow += 5000;
    {
        xmlLoginPenalty::Attempt theFirst;
        xmlLoginPenalty::Attempt theSecond;
        EXPECT_EQ(itsPenalty.beginLogin(kAttacker, theFirst), 0);
        EXPECT_EQ(itsPenalty.beginLogin(kAttacker, theSecond), xmlLoginPenalty::kBusyWaitMs);
    }
    // The first came back (a success): the next may go.
    xmlLoginPenalty::Attempt theNext;
    EXPECT_EQ(itsPenalty.beginLogin(kAttacker, theNext), 0);

    // Three recent failures of a neighbour leave it seven logins under way at a time.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fail(kNeighbour), -1);
    std::vector<std::unique_ptr<xmlLoginPenalty::Attempt>> theNeighbours;
    int64_t theWait = 0;
    while (theWait == 0 && theNeighbours.size() < 20) {
        theNeighbours.push_back(std::make_unique<xmlLoginPenalty::Attempt>());
        theWait = itsPenalty.beginLogin(kNeighbour, *theNeighbours.back());
    }
    EXPECT_EQ(theNeighbours.size(), 8u);
    EXPECT_EQ(theWait, xmlLoginPenalty::kBusyWaitMs);
}

TEST_F(xmlLoginPenaltyTest, anAddressQuietForFiveMinutesAfterItsPenaltyStartsAgainFromTheFirst) {
    EXPECT_EQ(failUntilPenalty(kAttacker), 10u);
    itsNow += 5000;
    EXPECT_EQ(fail(kAttacker), 1);
    EXPECT_EQ(itsPenalty.remainingMs(kAttacker), 10000);
    itsNow += 10000 + xmlLoginPenalty::kLongestPenaltyMs;
    EXPECT_EQ(failUntilPenalty(kAttacker), 10u);
    EXPECT_EQ(itsPenalty.remainingMs(kAttacker), 5000);
}

TEST_F(xmlLoginPenaltyTest, anIPv6NetworkCountsAsOneAddress) {
    // Ten hosts of one /64 network (the default), one failure each.
    for (int i = 1; i <= 10; ++i) fail(oxIPv6(("2001:db8:1:2::" + std::to_string(i)).c_str()));
    EXPECT_EQ(itsPenalty.remainingMs(oxIPv6("2001:db8:1:2::ffff")), 5000);
    EXPECT_EQ(itsPenalty.remainingMs(oxIPv6("2001:db8:1:3::1")), 0);
    // With a prefix of 128 each host counts alone.
    xmlLoginPenalty theOwn([this] { return itsNow; });
    theOwn.setIPv6PrefixLength(128);
    for (int i = 1; i <= 10; ++i) fail(oxIPv6(("2001:db8:1:2::" + std::to_string(i)).c_str()), theOwn);
    EXPECT_EQ(theOwn.remainingMs(oxIPv6("2001:db8:1:2::1")), 0);
}

TEST_F(xmlLoginPenaltyTest, theFollowedAddressesAreBoundedAndAPausedOneIsForgottenLast) {
    EXPECT_EQ(failUntilPenalty(kAttacker), 10u);
    // As many other addresses fail once each as the table holds, all later than it.
    itsNow += 1;
    for (uint32_t i = 0; i < xmlLoginPenalty::kMaxAddresses; ++i) {
        fail(oxIPv6(static_cast<uint8_t>(10), static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                    static_cast<uint8_t>(i)));
    }
    EXPECT_GT(itsPenalty.remainingMs(kAttacker), 0);
}

// A crowd of addresses paused together is one line a second, not one line each.
TEST_F(xmlLoginPenaltyTest, thePenaltiesBegunAreWrittenAsOneLineASecond) {
    oxtest::LogCapture theLog;
    for (uint8_t i = 1; i <= 20; ++i) EXPECT_EQ(failUntilPenalty(oxIPv6(198, 51, 100, i)), 10u);
    EXPECT_EQ(theLog.linesAt(2), std::vector<std::string>{"Logins paused after too many failures: 1 since the "
                                                          "last such line, most from [198.51.100.1] (1)."});
    // The next login a second later writes what was counted since.
    itsNow += 1000;
    xmlLoginPenalty::Attempt theAttempt;
    EXPECT_EQ(itsPenalty.beginLogin(kNeighbour, theAttempt), 0);
    const std::vector<std::string> theLines = theLog.linesAt(2);
    ASSERT_EQ(theLines.size(), 2u);
    EXPECT_EQ(theLines[1].rfind("Logins paused after too many failures: 19 since the last such line, most from [", 0),
              0u)
        << theLines[1];
}

}  // namespace
