// The penalty of failed logins by source address, on a clock the test moves: ten failures
// within a minute pause the address, each further penalty doubles up to five minutes,
// other addresses (and other IPv6 networks) are untouched, only the central server's
// refusals count, an address with failures cannot send a burst of logins (the others wait
// for their turn), and the followed addresses are bounded. What the penalty does is seen
// as a login sees it: whether it may go, or how long it is paused.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admission/xmlLoginPenalty.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"
#include "oxTestThread.h"

namespace {

const oxIPv6 kAttacker(192, 0, 2, 7);
const oxIPv6 kNeighbour(192, 0, 2, 8);

// A login that will not wait for its turn.
constexpr xmlLoginPenalty::Patience kNoPatience{};
// What a login hears that had to wait for its turn and got none in time.
constexpr int64_t kNoTurn = -oxErr_timeout;

// What a login from the source hears now, with the patience: the milliseconds of the
// source's pause, 0 when it could go (it went, and came back unfailed), or kNoTurn.
int64_t pauseOf(const oxIPv6& inSource, xmlLoginPenalty& ioPenalty,
                const xmlLoginPenalty::Patience& inPatience = kNoPatience) {
    xmlLoginPenalty::Attempt theAttempt;
    try {
        return ioPenalty.beginLogin(inSource, theAttempt, inPatience);
    } catch (const oxException& theError) {
        return -theError.errorMessage.getErrorValue();
    }
}

class xmlLoginPenaltyTest : public ::testing::Test {
protected:
    // One login from the source: -1 when it was let go and failed (1 when that started a
    // penalty), else the milliseconds it had to wait.
    int64_t fail(const oxIPv6& inSource, xmlLoginPenalty& ioPenalty) {
        xmlLoginPenalty::Attempt theAttempt;
        const int64_t theWait = ioPenalty.beginLogin(inSource, theAttempt, kNoPatience);
        if (theWait > 0) return theWait;
        return theAttempt.fail() ? 1 : -1;
    }
    int64_t fail(const oxIPv6& inSource) { return fail(inSource, itsPenalty); }
    int64_t pauseOf(const oxIPv6& inSource) { return ::pauseOf(inSource, itsPenalty); }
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
    EXPECT_EQ(pauseOf(kAttacker), 5000);
    xmlLoginPenalty::Attempt theAttempt;
    EXPECT_EQ(itsPenalty.beginLogin(kAttacker, theAttempt, kNoPatience), 5000);
    // Neither a neighbour nor a user name pays for it: only the address.
    EXPECT_EQ(itsPenalty.beginLogin(kNeighbour, theAttempt, kNoPatience), 0);

    // After each penalty, the failure that makes ten within a minute again (the first one,
    // while the earlier ones are recent) starts the next, twice as long, up to five minutes.
    std::vector<int64_t> thePenalties;
    std::vector<uint32_t> theTries;
    for (int i = 0; i < 8; ++i) {
        itsNow += pauseOf(kAttacker);
        theTries.push_back(failUntilPenalty(kAttacker));
        thePenalties.push_back(pauseOf(kAttacker));
    }
    EXPECT_EQ(thePenalties, (std::vector<int64_t>{10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000}));
    EXPECT_EQ(theTries, (std::vector<uint32_t>{1, 1, 1, 9, 10, 10, 10, 10}));
}

TEST_F(xmlLoginPenaltyTest, failuresSpreadOverMoreThanAMinuteCostNothing) {
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(fail(kAttacker), -1);
        itsNow += 7000;
    }
    EXPECT_EQ(pauseOf(kAttacker), 0);
}

TEST_F(xmlLoginPenaltyTest, anAddressWithFailuresHasOnlyAsManyLoginsUnderWayAsFailuresLeft) {
    // Without failures, logins from one address are not limited (many users behind one).
    std::vector<std::unique_ptr<xmlLoginPenalty::Attempt>> theUnderWay;
    for (int i = 0; i < 50; ++i) {
        theUnderWay.push_back(std::make_unique<xmlLoginPenalty::Attempt>());
        EXPECT_EQ(itsPenalty.beginLogin(kAttacker, *theUnderWay.back(), kNoPatience), 0);
    }
    // Thirty of them fail together: the tenth starts the penalty, the later ones add none.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(theUnderWay[i]->fail(), i == 9);
    theUnderWay.clear();
    EXPECT_EQ(pauseOf(kAttacker), 5000);
    // Once it is over, one login at a time: no burst while the failures are recent.
    itsNow += 5000;
    {
        xmlLoginPenalty::Attempt theFirst;
        EXPECT_EQ(itsPenalty.beginLogin(kAttacker, theFirst, kNoPatience), 0);
        EXPECT_EQ(pauseOf(kAttacker), kNoTurn);
    }
    // The first came back (a success): the next may go.
    xmlLoginPenalty::Attempt theNext;
    EXPECT_EQ(itsPenalty.beginLogin(kAttacker, theNext, kNoPatience), 0);

    // Three recent failures of a neighbour leave it seven logins under way at a time.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fail(kNeighbour), -1);
    std::vector<std::unique_ptr<xmlLoginPenalty::Attempt>> theNeighbours;
    while (pauseOf(kNeighbour) == 0 && theNeighbours.size() < 20) {
        theNeighbours.push_back(std::make_unique<xmlLoginPenalty::Attempt>());
        itsPenalty.beginLogin(kNeighbour, *theNeighbours.back(), kNoPatience);
    }
    EXPECT_EQ(theNeighbours.size(), 7u);
    EXPECT_EQ(pauseOf(kNeighbour), kNoTurn);
}

TEST_F(xmlLoginPenaltyTest, anAddressQuietForFiveMinutesAfterItsPenaltyStartsAgainFromTheFirst) {
    EXPECT_EQ(failUntilPenalty(kAttacker), 10u);
    itsNow += 5000;
    EXPECT_EQ(fail(kAttacker), 1);
    EXPECT_EQ(pauseOf(kAttacker), 10000);
    itsNow += 10000 + xmlLoginPenalty::kLongestPenaltyMs;
    EXPECT_EQ(failUntilPenalty(kAttacker), 10u);
    EXPECT_EQ(pauseOf(kAttacker), 5000);
}

TEST_F(xmlLoginPenaltyTest, anIPv6NetworkCountsAsOneAddress) {
    // Ten hosts of one /64 network (the default), one failure each.
    for (int i = 1; i <= 10; ++i) fail(oxIPv6(("2001:db8:1:2::" + std::to_string(i)).c_str()));
    EXPECT_EQ(pauseOf(oxIPv6("2001:db8:1:2::ffff")), 5000);
    EXPECT_EQ(pauseOf(oxIPv6("2001:db8:1:3::1")), 0);
    // With a prefix of 128 each host counts alone.
    xmlLoginPenalty theOwn([this] { return itsNow; }, 128);
    for (int i = 1; i <= 10; ++i) fail(oxIPv6(("2001:db8:1:2::" + std::to_string(i)).c_str()), theOwn);
    EXPECT_EQ(::pauseOf(oxIPv6("2001:db8:1:2::1"), theOwn), 0);
}

TEST_F(xmlLoginPenaltyTest, theFollowedAddressesAreBoundedAndAPausedOneIsForgottenLast) {
    EXPECT_EQ(failUntilPenalty(kAttacker), 10u);
    // As many other addresses fail once each as the table holds, all later than it.
    itsNow += 1;
    for (uint32_t i = 0; i < xmlLoginPenalty::kMaxAddresses; ++i) {
        fail(oxIPv6(static_cast<uint8_t>(10), static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                    static_cast<uint8_t>(i)));
    }
    EXPECT_GT(pauseOf(kAttacker), 0);
}

// A login cut off on the way (closed for room, the daemon stopping), one that timed out
// or found no central server proves nothing about its credentials: only the central
// server's refusals count toward a pause.
TEST_F(xmlLoginPenaltyTest, onlyTheCentralServersRefusalsAreFailures) {
    const struct {
        uint16_t code;
        bool counts;
    } kRows[] = {
        {oxErr_loginRefused, true},
        {16395, true},
        {16396, true},
        {oxErr_authentication, true},
        {oxErr_stopped, false},
        {oxErr_timeout, false},
        {oxErr_netConnect, false},
        {oxErr_tooManyConnections, false},
        {16393, false},
        {16398, false},
    };
    uint8_t theOctet = 0;
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.code);
        const oxIPv6 theSource(198, 51, 100, ++theOctet);
        for (int i = 0; i < 10; ++i) {
            EXPECT_THROW(
                itsPenalty.runLogin(theSource, kNoPatience, [&] { throw oxException(theRow.code, "refused"); }),
                oxException);
        }
        EXPECT_EQ(pauseOf(theSource) > 0, theRow.counts);
    }
}

// A login that finds its address's turns taken waits for the next that frees (it is
// handed over at once: the test's patience is far longer than the wait), a penalty that
// begins meanwhile sends it away with the pause, and its patience or its thread's stop
// ends the wait.
TEST_F(xmlLoginPenaltyTest, aLoginBeyondItsAddressesTurnsWaitsForTheNext) {
    for (int i = 0; i < 9; ++i) EXPECT_EQ(fail(kAttacker), -1);
    // The one login that nine failures leave under way.
    auto theUnderWay = std::make_unique<xmlLoginPenalty::Attempt>();
    ASSERT_EQ(itsPenalty.beginLogin(kAttacker, *theUnderWay, kNoPatience), 0);

    // A waiter on a thread of its own: the outcome of its login (-2 while it waits).
    struct Waiter {
        std::atomic<int64_t> outcome{-2};
        xmlLoginPenalty::Attempt attempt;
        std::unique_ptr<oxTestThread> thread;
    };
    const auto wait = [this](Waiter& ioWaiter, int32_t inPatienceMs) {
        ioWaiter.thread = std::make_unique<oxTestThread>([this, &ioWaiter, inPatienceMs](oxTestThread& inSelf) {
            try {
                ioWaiter.outcome = itsPenalty.beginLogin(
                    kAttacker, ioWaiter.attempt, xmlLoginPenalty::Patience{inPatienceMs, inSelf.getStopEvent()});
            } catch (const oxException& theError) {
                ioWaiter.outcome = -theError.errorMessage.getErrorValue();
            }
        });
        ioWaiter.thread->start();
    };
    const auto settled = [](Waiter& ioWaiter) {
        return oxtest::waitUntil([&] { return ioWaiter.outcome != -2; }, std::chrono::seconds(20));
    };
    // In line: its thread waits, on its stop event among others.
    const auto waiting = [](Waiter& ioWaiter) {
        auto* theStop = static_cast<oxSingleEvent*>(ioWaiter.thread->getStopEvent());
        return oxtest::waitUntil([&] { return theStop->hasWaiter(ioWaiter.thread.get()); });
    };
    constexpr int32_t kLong = 600000;

    // A turn frees: the first waiter goes, the second waits on.
    Waiter theFirst;
    Waiter theSecond;
    wait(theFirst, kLong);
    ASSERT_TRUE(waiting(theFirst));
    wait(theSecond, kLong);
    ASSERT_TRUE(waiting(theSecond));
    EXPECT_EQ(theFirst.outcome, -2);
    theUnderWay.reset();  // it came back, a success
    ASSERT_TRUE(settled(theFirst));
    EXPECT_EQ(theFirst.outcome, 0);
    EXPECT_EQ(theSecond.outcome, -2);

    // Its thread's stop ends the second's wait; a third's patience runs out.
    theSecond.thread->stop(0);
    ASSERT_TRUE(settled(theSecond));
    EXPECT_EQ(theSecond.outcome, -oxErr_stopped);
    Waiter theThird;
    wait(theThird, 100);
    ASSERT_TRUE(settled(theThird));
    EXPECT_EQ(theThird.outcome, kNoTurn);

    // The first's login fails, the tenth failure: the penalty sends a fourth waiter away.
    Waiter theFourth;
    wait(theFourth, kLong);
    ASSERT_TRUE(waiting(theFourth));
    EXPECT_EQ(theFourth.outcome, -2);
    EXPECT_TRUE(theFirst.attempt.fail());
    ASSERT_TRUE(settled(theFourth));
    EXPECT_EQ(theFourth.outcome, xmlLoginPenalty::kFirstPenaltyMs);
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
    EXPECT_EQ(itsPenalty.beginLogin(kNeighbour, theAttempt, kNoPatience), 0);
    const std::vector<std::string> theLines = theLog.linesAt(2);
    ASSERT_EQ(theLines.size(), 2u);
    EXPECT_EQ(theLines[1].rfind("Logins paused after too many failures: 19 since the last such line, most from [", 0),
              0u)
        << theLines[1];
}

}  // namespace
