/*
 * Tests oxTimerThread, which calls a callback on its own thread after each interval and at once on
 * trigger, and ends on stop. The fixture's counting callback increments itsCalls and sets
 * itsCalled so a test can wait for a call. The 30 s interval is long enough that any call seen in
 * these tests came from a trigger. The tests cover a stop during the wait and during a call, a
 * wake-up with nothing set, merging of triggers, a zero interval, logging of callback exceptions
 * and replacing the callback.
 */
#include "threads/oxTimerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "messages/oxException.h"
#include "oxThreadTestSupport.h"
#include "threads/oxSingleEvent.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int32_t kLongInterval = 30000;

class oxTimerThreadTest : public ::testing::Test {
protected:
    // Counts the calls and signals each one.
    oxTimerThread::Callback counting() {
        return [this] {
            ++itsCalls;
            itsCalled.set();
        };
    }
    // Inverts waitForEvent, which returns false when the event is set, so true means a call came
    // within 10 s.
    bool waitForCall() { return !oxThread::waitForEvent(kWaitMs, &itsCalled); }

    std::atomic<int> itsCalls{0};
    oxSingleEvent itsCalled;
};

TEST_F(oxTimerThreadTest, AStopDuringTheWaitEndsTheThreadAtOnceWithoutACall) {
    oxTimerThread theTimer(counting(), kLongInterval);
    theTimer.setName("LogCheckerThread");
    theTimer.start();
    theTimer.stopAndJoin(0);
    EXPECT_EQ(theTimer.getThreadState(), oxThread::State::stopped);
    // With a 30 s interval and no trigger, the stop ends the wait before any call.
    EXPECT_EQ(itsCalls, 0);
}

TEST_F(oxTimerThreadTest, AWakeUpWithoutTriggerOrStopMakesNoCall) {
    oxTimerThread theTimer(counting(), kLongInterval);
    theTimer.start();
    auto* theStop = static_cast<oxSingleEvent*>(theTimer.getStopEvent());
    while (theStop->waiterCount() == 0) oxThread::sleep(1);
    // A notification that arrives late from an earlier set wakes the thread with nothing set.
    theTimer.wake(theStop);
    // True here means 300 ms passed without any call.
    EXPECT_TRUE(oxThread::waitForEvent(300, &itsCalled)) << "called without a trigger, long before the interval";
    theTimer.stopAndJoin(0);
    EXPECT_EQ(itsCalls, 0);
}

TEST_F(oxTimerThreadTest, TriggerCallsAtOnce) {
    oxTimerThread theTimer(counting(), kLongInterval);
    theTimer.start();
    theTimer.trigger();
    ASSERT_TRUE(waitForCall());
    EXPECT_EQ(itsCalls, 1);
    theTimer.stopAndJoin(0);
    EXPECT_EQ(itsCalls, 1);
}

TEST_F(oxTimerThreadTest, TriggersDuringACallGiveOneMoreCall) {
    oxSingleEvent theInside, theRelease, theSecond;
    oxTimerThread theTimer(
        [&] {
            const int theCall = ++itsCalls;
            if (theCall == 1) {
                theInside.set();
                oxThread::waitForEvent(kWaitMs, &theRelease);
            }
            if (theCall == 2) theSecond.set();
        },
        kLongInterval);
    theTimer.start();
    theTimer.trigger();
    // Blocks until the first call is inside the callback, so the three triggers below land during
    // that call.
    ASSERT_FALSE(oxThread::waitForEvent(kWaitMs, &theInside));
    // Three triggers during one running call merge into a single further call, which is why
    // itsCalls ends at 2.
    for (int i = 0; i < 3; ++i) theTimer.trigger();
    theRelease.set();
    ASSERT_FALSE(oxThread::waitForEvent(kWaitMs, &theSecond));
    theTimer.stopAndJoin(0);
    EXPECT_EQ(itsCalls, 2);
}

TEST_F(oxTimerThreadTest, AStopWhileTheCallbackRunsEndsTheThreadAfterIt) {
    oxSingleEvent theInside;
    oxSingleEvent theRelease;
    oxTimerThread theTimer(
        [&] {
            ++itsCalls;
            theInside.set();
            oxThread::waitForEvent(kWaitMs, &theRelease);
        },
        0);
    theTimer.start();
    ASSERT_FALSE(oxThread::waitForEvent(kWaitMs, &theInside));
    // stop does not interrupt the callback; the thread ends after the callback returns, with no
    // further call even at interval 0.
    theTimer.stop(0);
    theRelease.set();
    theTimer.join(false);
    EXPECT_EQ(itsCalls, 1);
}

TEST_F(oxTimerThreadTest, AnIntervalOfZeroCallsContinuously) {
    std::atomic<int> theCalls{0};
    oxSingleEvent theEnough;
    oxTimerThread theTimer(
        [&] {
            if (++theCalls == 50) theEnough.set();
        },
        0);
    theTimer.start();
    EXPECT_FALSE(oxThread::waitForEvent(kWaitMs, &theEnough));
    theTimer.stopAndJoin(0);
    // At least 50 calls, since more may run before the stop is seen.
    EXPECT_GE(theCalls, 50);
}

TEST_F(oxTimerThreadTest, FailingCallsAreLoggedAndTheThreadGoesOn) {
    const oxthreadtest::LogCapture theLog;
    std::atomic<int> theCalls{0};
    oxSingleEvent theThird;
    oxTimerThread theTimer(
        [&] {
            const int theCall = ++theCalls;
            if (theCall == 3) theThird.set();
            // The first call throws an oxException and the second a plain int; both are logged and
            // the loop goes on to the third call.
            if (theCall == 1) throw oxException(oxErrorMessage(261, "Deadlock between $n and $m", 'n', "a", 'm', "b"));
            if (theCall == 2) throw 42;
        },
        0);
    theTimer.start();
    EXPECT_FALSE(oxThread::waitForEvent(kWaitMs, &theThird));
    theTimer.stopAndJoin(0);
    const std::vector<std::string> theErrors = theLog.linesAt(0);
    ASSERT_GE(theErrors.size(), 2u);
    // The lines follow the order of the failing calls, and the oxException text is expanded with
    // its parameters and a period.
    EXPECT_EQ(theErrors[0], "Error in timer thread: Deadlock between a and b.");
    EXPECT_EQ(theErrors[1], "Unexpected error in timer thread");
}

TEST_F(oxTimerThreadTest, SetCallbackReturnsThePreviousOne) {
    oxTimerThread theTimer(counting(), kLongInterval);
    // setCallback returns the callback it replaced, which still works when called directly.
    oxTimerThread::Callback thePrevious = theTimer.setCallback(nullptr);
    ASSERT_TRUE(thePrevious);
    thePrevious();
    EXPECT_EQ(itsCalls, 1);
    // The thread calls the replacement, not the first callback.
    std::atomic<int> theNewCalls{0};
    oxSingleEvent theNewCalled;
    // The callback was set to null just before, so the one returned now is empty.
    EXPECT_FALSE(theTimer.setCallback([&] {
        ++theNewCalls;
        theNewCalled.set();
    }));
    theTimer.start();
    theTimer.trigger();
    ASSERT_FALSE(oxThread::waitForEvent(kWaitMs, &theNewCalled));
    theTimer.stopAndJoin(0);
    // The trigger ran only the replacement, so itsCalls stays at the 1 from the direct call.
    EXPECT_EQ(itsCalls, 1);
    EXPECT_EQ(theNewCalls, 1);
}

}  // namespace
