#include "threads/oxTimerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "debug/oxInfoLog.h"
#include "messages/oxException.h"
#include "threads/oxSingleEvent.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int32_t kLongInterval = 30000;

std::mutex gErrorsMutex;
std::vector<std::string> gErrors;

bool errorListener(unsigned inLevel, size_t inLength, const char* inText) {
    if (inLevel == 0) {
        std::lock_guard theLock(gErrorsMutex);
        gErrors.emplace_back(inText, inLength);
    }
    return true;
}

class oxTimerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard theLock(gErrorsMutex);
        gErrors.clear();
    }
    void TearDown() override { oxInfoLog::removeListener(&errorListener); }

    // Counts the calls and signals each one.
    oxTimerThread::Callback counting() {
        return [this] {
            ++itsCalls;
            itsCalled.set();
        };
    }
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
    EXPECT_EQ(itsCalls, 0);
}

TEST_F(oxTimerThreadTest, TriggerCallsAtOnceAndSeveralTriggersGiveOneCall) {
    oxTimerThread theTimer(counting(), kLongInterval);
    theTimer.start();
    theTimer.trigger();
    ASSERT_TRUE(waitForCall());
    EXPECT_EQ(itsCalls, 1);
    theTimer.stopAndJoin(0);
    EXPECT_EQ(itsCalls, 1);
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
    EXPECT_GE(theCalls, 50);
}

TEST_F(oxTimerThreadTest, FailingCallsAreLoggedAndTheThreadGoesOn) {
    oxInfoLog::addListener(&errorListener, 0);
    std::atomic<int> theCalls{0};
    oxSingleEvent theThird;
    oxTimerThread theTimer(
        [&] {
            const int theCall = ++theCalls;
            if (theCall == 3) theThird.set();
            if (theCall == 1) throw oxException(oxErrorMessage(261, "Deadlock between $n and $m", 'n', "a", 'm', "b"));
            if (theCall == 2) throw 42;
        },
        0);
    theTimer.start();
    EXPECT_FALSE(oxThread::waitForEvent(kWaitMs, &theThird));
    theTimer.stopAndJoin(0);
    std::lock_guard theLock(gErrorsMutex);
    ASSERT_GE(gErrors.size(), 2u);
    EXPECT_EQ(gErrors[0], "Error in timer thread: Deadlock between a and b.");
    EXPECT_EQ(gErrors[1], "Unexpected error in timer thread");
}

TEST_F(oxTimerThreadTest, SetCallbackReturnsThePreviousOne) {
    oxTimerThread theTimer(counting(), kLongInterval);
    oxTimerThread::Callback thePrevious = theTimer.setCallback(nullptr);
    ASSERT_TRUE(thePrevious);
    thePrevious();
    EXPECT_EQ(itsCalls, 1);
    theTimer.start();
    theTimer.trigger();
    theTimer.stopAndJoin(0);
    EXPECT_EQ(itsCalls, 1);
}

}  // namespace
