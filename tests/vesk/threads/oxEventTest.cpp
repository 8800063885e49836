#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "oxThreadTestSupport.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxSingleEvent.h"

using oxthreadtest::FunctionThread;
using oxthreadtest::LogCapture;

namespace {

// A thread that waits on an event once and records what the wait answered.
class OneWait {
public:
    OneWait(oxEvent* inEvent, int32_t inMs)
        : itsThread([this, inEvent, inMs](FunctionThread&) {
              itsTimedOut = oxThread::waitForEvent(inMs, inEvent);
              itsDone = true;
          }) {}
    void start() { itsThread.start(); }
    // Waits until the thread is registered as a waiter of the event.
    void untilWaiting(oxSingleEvent& inEvent) {
        while (!itsDone && !inEvent.hasWaiter(&itsThread)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool finish() {
        itsThread.stopAndJoin(0);
        return itsTimedOut;
    }

private:
    std::atomic<bool> itsTimedOut{false};
    std::atomic<bool> itsDone{false};
    FunctionThread itsThread;
};

}  // namespace

TEST(EventTest, SetResetAndTestAndResetCountChanges) {
    oxSingleEvent theEvent;
    EXPECT_FALSE(theEvent.isSet());
    EXPECT_EQ(theEvent.getSetEvent(), nullptr);
    EXPECT_EQ(theEvent.eventCount(), 1);
    theEvent.set();
    theEvent.set();
    EXPECT_EQ(theEvent.changeCount(), 2) << "a set of a set event still counts";
    EXPECT_EQ(theEvent.getSetEvent(), &theEvent);
    EXPECT_TRUE(theEvent.testAndReset());
    EXPECT_EQ(theEvent.changeCount(), 2) << "testAndReset changes no count";
    EXPECT_FALSE(theEvent.testAndReset());
    theEvent.reset();
    EXPECT_EQ(theEvent.changeCount(), 3);
    EXPECT_FALSE(theEvent.isSet());
}

TEST(EventTest, MultiEventAnswersForItsMembers) {
    LogCapture theLog;
    oxMultiEvent theEmpty;
    EXPECT_FALSE(theEmpty.isSet());
    EXPECT_EQ(theEmpty.getSetEvent(), nullptr);
    EXPECT_EQ(theEmpty.eventCount(), 0);
    EXPECT_EQ(theEmpty.changeCount(), 0);

    oxSingleEvent theStop, theTrigger;
    oxMultiEvent theBoth(&theStop, nullptr, &theTrigger);
    EXPECT_EQ(theBoth.eventCount(), 2);
    theTrigger.set();
    EXPECT_TRUE(theBoth.isSet());
    EXPECT_EQ(theBoth.getSetEvent(), &theTrigger);
    theStop.set();
    EXPECT_EQ(theBoth.getSetEvent(), &theStop) << "the first member in order wins";
    EXPECT_EQ(theBoth.changeCount(), 2);

    oxMultiEvent theNested(&theBoth);
    EXPECT_EQ(theNested.getSetEvent(), &theStop);
    EXPECT_TRUE(theNested.testAndReset());
    EXPECT_FALSE(theStop.isSet());
    EXPECT_FALSE(theTrigger.isSet());

    theBoth.addEvent(&theStop);
    EXPECT_TRUE(theLog.contains("Offending command: \"!containsEvent(inEvent)\""));
    EXPECT_EQ(theBoth.eventCount(), 3);
    theBoth.removeEvent(&theStop);
    EXPECT_EQ(theBoth.eventCount(), 2);
    EXPECT_TRUE(theBoth.containsEvent(&theStop)) << "only the first entry goes";
}

TEST(EventWaitTest, ZeroTimeoutAnswersAtOnce) {
    oxSingleEvent theEvent;
    EXPECT_TRUE(oxThread::waitForEvent(0, &theEvent));
    theEvent.set();
    EXPECT_FALSE(oxThread::waitForEvent(0, &theEvent));
    EXPECT_FALSE(oxThread::waitForEvent(-1, &theEvent));
}

TEST(EventWaitTest, SetOrResetByAnotherThreadEndsTheWait) {
    for (bool theBySet : {true, false}) {
        oxSingleEvent theEvent;
        OneWait theWaiter(&theEvent, -1);
        theWaiter.start();
        theWaiter.untilWaiting(theEvent);
        if (theBySet) {
            theEvent.set();
        } else {
            theEvent.reset();
        }
        EXPECT_FALSE(theWaiter.finish()) << (theBySet ? "set" : "reset");
    }
}

TEST(EventWaitTest, CompositeWaitEndsOnAnyMemberAndTimesOut) {
    oxSingleEvent theStop, theTrigger;
    oxMultiEvent theBoth(&theStop, &theTrigger);
    OneWait theWaiter(&theBoth, -1);
    theWaiter.start();
    theWaiter.untilWaiting(theTrigger);
    theTrigger.set();
    EXPECT_FALSE(theWaiter.finish());
    EXPECT_EQ(theStop.waiterCount(), 0u);
    EXPECT_EQ(theTrigger.waiterCount(), 0u);

    oxMultiEvent theEmpty;
    OneWait theSleeper(&theEmpty, 30);
    theSleeper.start();
    EXPECT_TRUE(theSleeper.finish());
}

TEST(EventWaitTest, ChangeBetweenReadingTheCountAndWaitingEndsTheWait) {
    oxSingleEvent theEvent;
    const int theCount = theEvent.changeCount();
    theEvent.set();
    theEvent.reset();  // not set any more, but it changed
    EXPECT_FALSE(oxThread::waitForEvent(-1, &theEvent, theCount, true));
    EXPECT_TRUE(oxThread::waitForEvent(20, &theEvent, theEvent.changeCount(), true));
}

TEST(EventWaitTest, StaleWakeBytesAreDrained) {
    oxSingleEvent theOld, theEvent;
    oxThread* theSelf = oxThread::getWaitingThread();
    for (int i = 0; i < 1000; ++i) theSelf->wake(&theOld);  // fills more than the drain's 256-byte reads
    EXPECT_TRUE(oxThread::waitForEvent(20, &theEvent));
    EXPECT_TRUE(oxThread::sleep(10)) << "a wait without an event sleeps";
}

// Threads that were not created as oxThreads (a test's, a library's) each wait on a wake
// descriptor of their own: a wait that one of them begins never takes back the wake-up that
// an event gave another, which then slept in select until its time-out, as a login that
// waited for its turn while another thread waited for its answer did.
TEST(EventWaitTest, ForeignThreadsKeepTheirOwnWakeUps) {
    oxSingleEvent theFirstEvent, theSecondEvent;
    std::latch theRegistered(1), theOtherWaited(1);
    bool theFirstStillWoken = false;
    std::thread theFirst([&] {
        oxThread* theSelf = oxThread::getWaitingThread();
        EXPECT_EQ(oxThread::prepareWait(theSelf, &theFirstEvent), nullptr);
        theRegistered.count_down();
        theOtherWaited.wait();
        // What a wait in select on the descriptor finds now.
        theFirstStillWoken =
            oxThread::waitForDescriptor(theSelf->getWakeDescriptor(), oxThread::kReadable, 0) == oxThread::kReadable;
        EXPECT_EQ(oxThread::finishWait(theSelf, &theFirstEvent), &theFirstEvent);
    });
    theRegistered.wait();
    theFirstEvent.set();
    std::thread theSecond([&] { EXPECT_TRUE(oxThread::waitForEvent(1, &theSecondEvent)); });
    theSecond.join();
    theOtherWaited.count_down();
    theFirst.join();
    EXPECT_TRUE(theFirstStillWoken) << "another thread's wait took the wake-up back";
}

TEST(EventWaitTest, SetRacingWaitNeverLosesAWakeUp) {
    // A wait may also end for a notification that arrives late from an earlier set, so
    // both sides test the flag and wait again, as every caller does. A lost wake-up
    // shows as a wait that runs into its time-out.
    constexpr int kRounds = 10000;
    oxSingleEvent theGo, theDone;
    std::atomic<int> theWoken{0};
    FunctionThread theWaiter([&](FunctionThread& inSelf) {
        oxMultiEvent theGoOrStop(&theGo, inSelf.getStopEvent());
        for (;;) {
            while (!theGo.testAndReset()) {
                oxThread::waitForEvent(-1, &theGoOrStop);
                if (inSelf.needsToStop()) return;
            }
            ++theWoken;
            theDone.set();
        }
    });
    theWaiter.start();
    for (int i = 0; i < kRounds; ++i) {
        theGo.set();
        while (!theDone.testAndReset()) {
            ASSERT_FALSE(oxThread::waitForEvent(10000, &theDone)) << "round " << i;
        }
    }
    theWaiter.stopAndJoin(0);
    EXPECT_EQ(theWoken.load(), kRounds);
}

TEST(EventWaitTest, WaitUntilSetEndsOnlyWhenTheEventIsSetOrTheTimeRunsOut) {
    oxSingleEvent theEvent;
    std::atomic<bool> theTimedOut{true};
    std::atomic<bool> theSetAtEnd{false};
    std::atomic<bool> theDone{false};
    FunctionThread theWaiter([&](FunctionThread&) {
        theTimedOut = oxThread::waitUntilSet(-1, &theEvent);
        theSetAtEnd = theEvent.isSet();
        theDone = true;
    });
    theWaiter.start();
    while (!theEvent.hasWaiter(&theWaiter)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // A reset wakes the waiter but leaves the event unset: the wait goes on. Under load
    // this check can only miss a fault, never report one that is not there.
    theEvent.reset();
    for (int theRound = 0; theRound < 200 && !theDone; ++theRound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(theDone);

    theEvent.set();
    theWaiter.join(false);
    EXPECT_FALSE(theTimedOut);
    EXPECT_TRUE(theSetAtEnd);

    oxSingleEvent theNever;
    EXPECT_TRUE(oxThread::waitUntilSet(30, &theNever));
    EXPECT_TRUE(oxThread::waitUntilSet(0, &theNever));
}
