/*
 * Tests the deadlock check of oxMemMutex across several threads. Two threads that each hold one
 * mutex and want the other's must end with one lock refused with code 261, and a report of the
 * cycle that is both thrown and logged once at level 0. A chain of waits with no cycle must
 * instead wait normally and unwind. Threads that were never registered are described by their id
 * alone. The helpers poll with 1 ms sleeps until a flag is set or the check records a thread as
 * waiting, so each step starts only once the state it depends on exists.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>

#include "messages/oxException.h"
#include "oxThreadTestSupport.h"
#include "threads/oxMemMutex.h"
#include "threads/oxSingleEvent.h"
#include "threads/oxStMutex.h"

using oxthreadtest::FunctionThread;
using oxthreadtest::LogCapture;

namespace {

// What one thread of the opposite-order test got: either both locks, or the code and text of the
// refusal.
struct LockResult {
    bool gotBoth = false;
    int code = 0;
    std::string text;
};

void waitUntil(const std::atomic<bool>& inFlag) {
    while (!inFlag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Until the deadlock check sees the thread waiting for the mutex.
void waitUntilWaiting(std::thread::id inThreadID, const oxMemMutex& inMutex) {
    // getAwaitedMutex gives what the deadlock check has recorded for the thread, so a match means
    // the thread is blocked inside the lock, not merely about to take it.
    while (oxMemMutex::getAwaitedMutex(inThreadID) != &inMutex) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

TEST(MutexDeadlockTest, OppositeOrderRefusesOneLockWithTheChain) {
    LogCapture theLog;
    oxMemMutex theA("mutexA");
    oxMemMutex theB("mutexB");
    std::latch theBothHoldOne(2);
    LockResult theResult1, theResult2;

    // The latch keeps either thread from asking for its second mutex before both hold their first,
    // so the cycle always forms. A refused thread leaves the lambda with theFirstLock unwinding,
    // which frees its mutex for the other thread.
    auto theBody = [&](oxMemMutex& inFirst, oxMemMutex& inSecond, LockResult& outResult) {
        oxStMutex theFirstLock(inFirst);
        theBothHoldOne.arrive_and_wait();
        try {
            oxStMutex theSecondLock(inSecond);
            outResult.gotBoth = true;
        } catch (const oxException& theError) {
            outResult.code = theError.errorMessage.getErrorValue();
            outResult.text = theError.what();
        }
    };
    FunctionThread theT1([&](FunctionThread&) { theBody(theA, theB, theResult1); }, "T1");
    FunctionThread theT2([&](FunctionThread&) { theBody(theB, theA, theResult2); }, "T2");
    theT1.start();
    theT2.start();
    theT1.stopAndJoin(0);
    theT2.stopAndJoin(0);

    // Exactly one is refused; once its first lock unwinds, the other gets both.
    ASSERT_NE(theResult1.gotBoth, theResult2.gotBoth);
    const bool theFirstRefused = !theResult1.gotBoth;
    const LockResult& theRefused = theFirstRefused ? theResult1 : theResult2;
    EXPECT_EQ(theRefused.code, 261);

    const std::string theT1Item = "T1(" + oxThread::idToString(theT1.getThreadID()) + ")";
    const std::string theT2Item = "T2(" + oxThread::idToString(theT2.getThreadID()) + ")";
    const std::string theAItem = "[" + theA.describeMutex() + "]-";
    const std::string theBItem = "[" + theB.describeMutex() + "]-";
    // The report starts at the refused thread and follows each wait to the mutex's owner: if T1 is
    // refused, it waits for B, held by T2, which waits for A, held by T1.
    const std::string theReport =
        theFirstRefused ? "Detected deadlock. " + theT1Item + "->" + theBItem + theT2Item + "->" + theAItem + theT1Item
                        : "Detected deadlock. " + theT2Item + "->" + theAItem + theT1Item + "->" + theBItem + theT2Item;
    // The exception text ends with a period; the level-0 log line does not.
    EXPECT_EQ(theRefused.text, theReport + ".");
    ASSERT_EQ(theLog.linesAt(0).size(), 1u);
    EXPECT_EQ(theLog.linesAt(0)[0], theReport);
    // Both locks were released when the threads ended, so the refused attempt left nothing held.
    EXPECT_FALSE(theA.isLocked());
    EXPECT_FALSE(theB.isLocked());
}

TEST(MutexDeadlockTest, ChainOfThreeWithoutCycleWaitsNormally) {
    LogCapture theLog;
    oxMemMutex theA("A"), theB("B"), theC("C");
    oxSingleEvent theRelease;
    std::atomic<bool> theCHeld{false}, theBHeld{false}, theAHeld{false};
    std::atomic<int> theFailures{0};

    auto theGuarded = [&](auto&& inWork) {
        try {
            inWork();
        } catch (const oxException&) {
            ++theFailures;
        }
    };
    FunctionThread theT3(
        [&](FunctionThread&) {
            theGuarded([&] {
                oxStMutex theLock(theC);
                theCHeld = true;
                oxThread::waitForEvent(-1, &theRelease);
            });
        },
        "T3");
    FunctionThread theT2(
        [&](FunctionThread&) {
            theGuarded([&] {
                oxStMutex theLock(theB);
                theBHeld = true;
                oxStMutex theWaits(theC);
            });
        },
        "T2");
    FunctionThread theT1(
        [&](FunctionThread&) {
            theGuarded([&] {
                oxStMutex theLock(theA);
                theAHeld = true;
                oxStMutex theWaits(theB);
            });
        },
        "T1");

    // Each thread starts only once the one before it holds its mutex and waits for the next. This
    // builds the chain: T1 waits on B held by T2, which waits on C held by T3, which waits on
    // theRelease.
    theT3.start();
    waitUntil(theCHeld);
    theT2.start();
    waitUntil(theBHeld);
    waitUntilWaiting(theT2.getThreadID(), theC);
    theT1.start();
    waitUntil(theAHeld);
    waitUntilWaiting(theT1.getThreadID(), theB);
    // The main thread joins the end of the chain too: waiting for A is no cycle either.
    const std::thread::id theMainID = std::this_thread::get_id();
    // A plain thread sets theRelease once the main thread waits for A. T3 then frees C, T2 takes
    // it and frees B, T1 takes B and frees A, and the main lock completes.
    std::thread theReleaser([&] {
        waitUntilWaiting(theMainID, theA);
        theRelease.set();
    });
    { oxStMutex theLock(theA); }
    theReleaser.join();
    theT1.stopAndJoin(0);
    theT2.stopAndJoin(0);
    theT3.stopAndJoin(0);
    // No lock threw and nothing was logged at level 0, so the chain was not taken for a deadlock.
    EXPECT_EQ(theFailures.load(), 0);
    EXPECT_TRUE(theLog.linesAt(0).empty());
}

TEST(MutexDeadlockTest, UnregisteredThreadIsShownByItsIdAlone) {
    // Holds the id of a std::thread that has ended without being registered.
    std::thread::id theForeign;
    std::thread theOther([&] { theForeign = std::this_thread::get_id(); });
    theOther.join();
    EXPECT_EQ(oxMemMutex::describeThread(theForeign), oxThread::idToString(theForeign));
    // A default id gets this fixed text instead of a number.
    EXPECT_EQ(oxMemMutex::describeThread(std::thread::id{}), "thread::id of a non-executing thread");
}
