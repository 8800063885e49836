/*
 * Tests oxThread's life cycle: how exceptions thrown by a run become the thread's error message,
 * and how start, stop, join, terminate, suspend and resume move the state between starting,
 * running, suspended and stopped. It also tests how the registry maps thread ids to objects, and
 * how select and waitForDescriptor report descriptor readiness. Most tests drive FunctionThread,
 * whose run is a lambda, and use LogCapture to check the lines the thread code logs. Most waits
 * are bounded at 10000 ms or polled through oxtest::waitUntil, so a thread that never finishes
 * fails an expectation.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "oxTestSupport.h"
#include "oxThreadTestSupport.h"
#include "threads/oxMainThread.h"

using oxthreadtest::FunctionThread;
using oxthreadtest::LogCapture;

namespace {

// Runs a thread whose run throws what the function throws, and returns its error.
oxErrorMessage errorOfRun(std::function<void()> inThrow) {
    // The reference capture of inThrow holds because stopAndJoin below ends the thread before this
    // function returns.
    FunctionThread theThread([&](FunctionThread&) { inThrow(); });
    theThread.start();
    // waitForEvent returns false when the event is set in time, so this expects the run to finish
    // within 10 s.
    EXPECT_FALSE(oxThread::waitForEvent(10000, theThread.getFinishedEvent()));
    // Even after its run has finished, the thread still needs stopAndJoin to be joined and moved
    // to stopped.
    theThread.stopAndJoin(0);
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::stopped);
    return theThread.getErrorMessage();
}

// Waits on its stop event until told to stop.
void untilStopped(FunctionThread& inSelf) {
    while (!inSelf.needsToStop()) oxThread::waitForEvent(-1, inSelf.getStopEvent());
}

// preStart returning false makes start give up before any thread exists, so run must never
// execute.
class RefusingThread : public oxThread {
public:
    bool preStart() override { return false; }
    void run() override { ADD_FAILURE() << "never runs"; }
};

}  // namespace

TEST(ThreadTest, ExceptionsOfARunBecomeTheErrorMessage) {
    const oxErrorMessage theTimeout = errorOfRun([] { throw oxException(oxErr_timeout, "Timed out"); });
    // An oxException keeps its own code, and its text gains a trailing period.
    EXPECT_EQ(theTimeout.getErrorValue(), 258);
    EXPECT_EQ(theTimeout.getText(), "Timed out.");

    // std::bad_alloc maps to 259 with a fixed text, whatever its what() says.
    const oxErrorMessage theNoMemory = errorOfRun([] { throw std::bad_alloc(); });
    EXPECT_EQ(theNoMemory.getErrorValue(), 259);
    EXPECT_EQ(theNoMemory.getText(), "Could not perform operation because available memory is exhausted.");

    // Any other std::exception maps to 261, and its what() is stored as parameter 'e' and quoted
    // in the text.
    const oxErrorMessage theOther = errorOfRun([] { throw std::runtime_error("disk on fire"); });
    EXPECT_EQ(theOther.getErrorValue(), 261);
    EXPECT_EQ(theOther.getParam('e'), "disk on fire");
    EXPECT_EQ(theOther.getText().rfind("An unexpected exception \"disk on fire\" occurred.  Please notify", 0), 0u);

    // Started before the throw of a non-standard type, the one case here whose log line is
    // checked.
    LogCapture theLog;
    const oxErrorMessage theForeign = errorOfRun([] { throw 42; });
    EXPECT_EQ(theForeign.getErrorValue(), 261);
    // For a value that is not an exception class, parameter 'f' carries the path of the thread
    // code instead of a message.
    EXPECT_EQ(theForeign.getParam('f'), "threads/oxThread");
    EXPECT_TRUE(theLog.contains("oxThread::executeRunMethod - unhandled exception threadId = "));

    // A run that returns normally leaves the error value at 0.
    const oxErrorMessage theClean = errorOfRun([] {});
    EXPECT_EQ(theClean.getErrorValue(), 0);
}

TEST(ThreadTest, UnspecifiedTemplateGetsItsCode) {
    // With the unspecified template and no 'e' given, the code itself is written into 'e' as text,
    // giving "262"; a given 'e' is kept as is.
    const oxErrorMessage theMessage = oxThread::exceptionToErrorMessage(oxException(262, kOxUnspecifiedErrorText));
    EXPECT_EQ(theMessage.getParam('e'), "262");
    const oxErrorMessage theKept =
        oxThread::exceptionToErrorMessage(oxException(262, kOxUnspecifiedErrorText, 'e', "given"));
    EXPECT_EQ(theKept.getParam('e'), "given");
}

TEST(ThreadTest, StopAndJoinEndsAWaitingThread) {
    FunctionThread theThread(untilStopped, "waiter");
    // Taken before start so the difference shows exactly one new start.
    const int32_t theStartedBefore = oxThread::startedThreadsCount();
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::starting);
    theThread.start();
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::running);
    EXPECT_EQ(oxThread::findThread(theThread.getThreadID()), &theThread);
    EXPECT_EQ(oxThread::findThreadByName("waiter"), &theThread);
    EXPECT_EQ(oxThread::startedThreadsCount(), theStartedBefore + 1);

    // Stores reason 7, which later stop calls leave unchanged.
    theThread.stopAndJoin(7);
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::stopped);
    EXPECT_EQ(theThread.getStopReason(), 7);
    EXPECT_TRUE(theThread.getFinishedEvent()->isSet());
    EXPECT_TRUE(theThread.getStopEvent()->isSet()) << "stays set until the next start";
    // Joining removes the id from the registry, but startedThreadsCount keeps the start it
    // counted.
    EXPECT_EQ(oxThread::findThread(theThread.getThreadID()), nullptr);
    EXPECT_EQ(oxThread::startedThreadsCount(), theStartedBefore + 1);

    theThread.stop(1);  // a stopped thread ignores stop
    EXPECT_EQ(theThread.getStopReason(), 7);
    theThread.join(false);  // joined before: returns at once
}

TEST(ThreadTest, RefusedStartCreatesNoThread) {
    RefusingThread theThread;
    theThread.start();
    // The state stays starting because no thread was ever made.
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::starting);
    theThread.stopAndJoin(0);
    // stopAndJoin on a thread that was never started does not even set its stop event.
    EXPECT_FALSE(theThread.getStopEvent()->isSet());
}

TEST(ThreadTest, JoinOnItselfReturnsAtOnce) {
    std::atomic<bool> theReturned{false};
    FunctionThread theThread([&](FunctionThread& inSelf) {
        // Joining itself cannot wait for its own end, so join returns and the run goes on to set
        // the flag.
        inSelf.join(false);
        theReturned = true;
    });
    theThread.start();
    theThread.stopAndJoin(0);
    EXPECT_TRUE(theReturned);
}

TEST(ThreadTest, TerminateCancelsAThreadThatIgnoresItsStopEvent) {
    LogCapture theLog;
    int thePipe[2];
    ASSERT_EQ(::pipe(thePipe), 0);
    FunctionThread theThread([&](FunctionThread&) {
        char theByte;
        // The write end stays open, so read blocks forever and the stop event is never looked at.
        for (;;) (void)::read(thePipe[0], &theByte, 1);  // a cancellation point that never returns
    });
    theThread.start();
    // terminate cancels the thread instead of waiting for it to stop, then leaves it stopped with
    // its finished event set; the two log lines are checked below.
    theThread.terminate();
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::stopped);
    EXPECT_TRUE(theThread.getFinishedEvent()->isSet());
    EXPECT_TRUE(theLog.contains("This thread is being canceled."));
    EXPECT_TRUE(theLog.contains("oxThread::terminate warning calling terminate for thread "));
    ::close(thePipe[0]);
    ::close(thePipe[1]);
}

// A second start on the same object after join runs the function again and logs the text checked
// at the end.
TEST(ThreadTest, RestartRunsASecondThread) {
    LogCapture theLog;
    std::atomic<int> theRuns{0};
    FunctionThread theThread([&](FunctionThread&) { ++theRuns; });
    theThread.start();
    theThread.join(false);
    theThread.start();
    theThread.join(false);
    EXPECT_EQ(theRuns.load(), 2);
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::stopped);
    EXPECT_TRUE(theLog.contains("itsThreadID == std::thread::id{}"));
}

// Set by the run just before it returns; read after the object is deleted.
std::atomic<bool> gCarelessEnded{false};

// A thread whose owner forgets to stop it before deleting it.
class CarelessThread : public oxThread {
public:
    void run() override {
        oxEvent* theStop = getStopEvent();
        while (!theStop->isSet()) oxThread::waitForEvent(-1, theStop);
        gCarelessEnded = true;
    }
};

// The destructor of a still-running thread stops and joins it, so the run completes before delete
// returns. It also logs the state check quoted below.
TEST(ThreadTest, DestroyingARunningThreadStopsAndJoinsIt) {
    LogCapture theLog;
    gCarelessEnded = false;
    auto* theThread = new CarelessThread;
    theThread->start();
    // Deleted once its run waits: before that even the run itself would be gone.
    auto* theStop = static_cast<oxSingleEvent*>(theThread->getStopEvent());
    while (theStop->waiterCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delete theThread;
    EXPECT_TRUE(gCarelessEnded);
    EXPECT_TRUE(theLog.contains("Offending command: \"theState == State::stopped\""));
}

// Counts its rounds; every round passes a wait, where a suspended thread pauses.
void countRounds(FunctionThread& inSelf, std::atomic<int>& ioRounds) {
    while (!inSelf.needsToStop()) {
        ++ioRounds;
        // sleep(0) adds no delay, but it still passes through a wait, which is where a pending
        // suspend takes hold.
        oxThread::sleep(0);
    }
}

TEST(ThreadTest, SuspendPausesAtTheNextWaitUntilResumeStopOrTerminate) {
    std::atomic<int> theRounds{0};
    FunctionThread theThread([&](FunctionThread& inSelf) { countRounds(inSelf, theRounds); });
    theThread.suspend();  // not running: nothing happens
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::starting);
    theThread.start();
    // waitUntil polls the condition; the assert ends the test if the thread never ran.
    ASSERT_TRUE(oxtest::waitUntil([&] { return theRounds > 0; }));

    theThread.suspend();
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::suspended);
    // suspend only sets the state; isPaused turns true once the thread reaches its next wait.
    ASSERT_TRUE(oxtest::waitUntil([&] { return theThread.isPaused(); }));
    // Read after the pause, so any further round would show as a change.
    const int thePausedAt = theRounds;
    theThread.suspend();  // once is enough
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::suspended);
    EXPECT_EQ(theRounds, thePausedAt) << "a paused thread does nothing";

    // resume sets running at once and lets the paused thread continue its loop.
    theThread.resume();
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::running);
    ASSERT_TRUE(oxtest::waitUntil([&] { return theRounds > thePausedAt; }));

    // Stop ends a paused thread: it leaves the pause and sees its stop event.
    theThread.suspend();
    ASSERT_TRUE(oxtest::waitUntil([&] { return theThread.isPaused(); }));
    // Stopping a paused thread releases the pause, so the loop sees needsToStop and the join
    // completes.
    theThread.stopAndJoin(5);
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::stopped);
    EXPECT_EQ(theThread.getStopReason(), 5);
    // Leaving the pause clears isPaused.
    EXPECT_FALSE(theThread.isPaused());
    theThread.resume();  // stopped: nothing happens
    EXPECT_EQ(theThread.getThreadState(), oxThread::State::stopped);

    // So does terminate.
    LogCapture theLog;
    std::atomic<int> theOtherRounds{0};
    // A second thread, because the first one is stopped and terminate needs a paused, running one.
    FunctionThread theOther([&](FunctionThread& inSelf) { countRounds(inSelf, theOtherRounds); });
    theOther.start();
    ASSERT_TRUE(oxtest::waitUntil([&] { return theOtherRounds > 0; }));
    theOther.suspend();
    ASSERT_TRUE(oxtest::waitUntil([&] { return theOther.isPaused(); }));
    theOther.terminate();
    EXPECT_EQ(theOther.getThreadState(), oxThread::State::stopped);
    EXPECT_TRUE(theOther.getFinishedEvent()->isSet());
}

// A suspend that comes while the thread is blocked takes hold when the wait ends: set wakes it,
// but it pauses before returning to the run.
TEST(ThreadTest, AThreadSuspendedWhileItWaitsPausesBeforeItGoesOn) {
    oxSingleEvent theGo;
    std::atomic<bool> theWaiting{false};
    std::atomic<bool> theWentOn{false};
    FunctionThread theThread([&](FunctionThread&) {
        theWaiting = true;
        oxThread::waitUntilSet(-1, &theGo);
        theWentOn = true;
    });
    theThread.start();
    // Both conditions are needed, because theWaiting alone is set just before the thread enters
    // the wait.
    ASSERT_TRUE(oxtest::waitUntil([&] { return theWaiting && theGo.waiterCount() > 0; }));
    theThread.suspend();
    theGo.set();  // ends the wait, but not the pause
    ASSERT_TRUE(oxtest::waitUntil([&] { return theThread.isPaused(); }));
    EXPECT_FALSE(theWentOn);
    theThread.resume();
    // join returns only because resume let the run finish.
    theThread.join(false);
    EXPECT_TRUE(theWentOn);
}

TEST(ThreadTest, ChildrenAndDateFormat) {
    FunctionThread theParent(untilStopped, "parent");
    FunctionThread theChild(untilStopped);
    theParent.addChild(&theChild);
    EXPECT_EQ(theChild.getParentThread(), &theParent);
    // The child reports the same date format value as the current thread, here 1.
    EXPECT_EQ(theChild.getDateFormat(), 1);
    EXPECT_EQ(oxThread::getCurrentDateFormat(), 1);
    theChild.start();
    // stopChildren passes reason 3 to each child and joinChildren waits for them, although the
    // parent itself was never started.
    theParent.stopChildren(3);
    theParent.joinChildren();
    EXPECT_EQ(theChild.getThreadState(), oxThread::State::stopped);
    EXPECT_EQ(theChild.getStopReason(), 3);
    // After removal the parent's child list is empty.
    theParent.removeChild(&theChild);
    EXPECT_TRUE(theParent.getChildren().empty());
}

TEST(ThreadRegistryTest, ForeignThreadsShareTheMainThreadObject) {
    oxThread* theSeen = nullptr;
    // A std::thread not created through oxThread has no registered object, so getCurrentThread
    // returns the main thread object for it.
    std::thread theForeign([&] { theSeen = oxThread::getCurrentThread(); });
    theForeign.join();
    EXPECT_EQ(theSeen, oxThread::getMainThread());
    EXPECT_EQ(oxThread::getMainThread()->getName(), "main thread");
    EXPECT_EQ(oxThread::idToString(std::thread::id{}), "thread::id of a non-executing thread");
}

TEST(ThreadRegistryTest, RegisteringTwiceCountsOnceAndStoppedObjectsNotAtAll) {
    FunctionThread theThread(untilStopped);
    std::thread::id theID;
    std::thread theForeign([&] { theID = std::this_thread::get_id(); });
    theForeign.join();

    const int32_t theBefore = oxThread::startedThreadsCount();
    std::thread theRegistering([&] {
        // Registering the same id twice counts as one start, as the check below shows.
        oxThread::registerThread(theID, &theThread);
        oxThread::registerThread(theID, &theThread);
    });
    theRegistering.join();
    EXPECT_EQ(oxThread::startedThreadsCount(), theBefore + 1);
    EXPECT_EQ(oxThread::findThread(theID), &theThread);
    oxThread::unregisterThread(theID, oxThread::getMainThread());  // names another object: stays
    EXPECT_EQ(oxThread::findThread(theID), &theThread);
    oxThread::unregisterThread(theID, &theThread);
    EXPECT_EQ(oxThread::findThread(theID), nullptr);

    theThread.start();
    theThread.stopAndJoin(0);
    // Registering after the object has stopped leaves the registry without an entry for the id.
    std::thread theLate([&] { oxThread::registerThread(theID, &theThread); });
    theLate.join();
    EXPECT_EQ(oxThread::findThread(theID), nullptr) << "a stopped object is not registered";
}

TEST(ThreadRegistryTest, StopOnSignalSetsTheProcessStopEvent) {
    LogCapture theLog;
    oxMainThread* theMain = oxThread::getMainThread();
    // Called first so the main thread object is registered before stopOnSignal runs.
    theMain->ensureRegistered();
    std::thread theSignalThread([] { oxMainThread::stopOnSignal(15); });
    theSignalThread.join();
    // testAndReset checks and clears the event in one call, so later tests see it unset.
    EXPECT_TRUE(theMain->getStopEvent()->testAndReset());
    EXPECT_TRUE(theLog.contains("Got signal 15 for process " + std::to_string(::getpid())));
    EXPECT_TRUE(theLog.contains("stopping thread: "));
}

TEST(ThreadWaitTest, SelectWithoutDescriptorsSleeps) {
    const auto theStart = std::chrono::steady_clock::now();
    // With no items, select waits the full timeout and returns 0; 25 ms leaves slack below the 30
    // ms asked for.
    EXPECT_EQ(oxThread::select({}, 30), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - theStart, std::chrono::milliseconds(25));
}

TEST(ThreadWaitTest, SelectReportsReadableWritableAndHangUp) {
    int thePipe[2];
    ASSERT_EQ(::pipe(thePipe), 0);
    // Each item holds a descriptor, the flags asked for and a result that select fills in; the
    // return value is the OR of all results.
    oxThread::SelectItem theItems[] = {{thePipe[0], oxThread::kReadable, 0}, {thePipe[1], oxThread::kWritable, 0}};
    // An empty pipe has only its write end ready, so the read item's result stays 0.
    EXPECT_EQ(oxThread::select(theItems, 100), oxThread::kWritable);
    EXPECT_EQ(theItems[0].result, 0);
    ASSERT_EQ(::write(thePipe[1], "x", 1), 1);
    // After one byte is written, both ends are ready and the return value combines both flags.
    EXPECT_EQ(oxThread::select(theItems, 100), oxThread::kReadable | oxThread::kWritable);
    EXPECT_EQ(theItems[0].result, oxThread::kReadable);
    ::close(thePipe[1]);
    char theByte;
    ASSERT_EQ(::read(thePipe[0], &theByte, 1), 1);
    // The writer is gone: hang-up counts as readable.
    EXPECT_EQ(oxThread::waitForDescriptor(thePipe[0], oxThread::kReadable, 100), oxThread::kReadable);
    EXPECT_EQ(oxThread::waitForDescriptor(thePipe[0], oxThread::kExceptional, 100), oxThread::kExceptional);
    ::close(thePipe[0]);
    // On a closed descriptor waitForDescriptor returns 1 rather than a readiness flag.
    EXPECT_EQ(oxThread::waitForDescriptor(thePipe[0], oxThread::kReadable, 100), 1) << "a closed descriptor fails";
}

// Descriptor numbers at or above 1024 do not fit a select fd_set, so this checks that such
// descriptors can still be waited on. The soft limit is raised to 1510 if needed and restored at
// the end.
TEST(ThreadWaitTest, DescriptorsAbove1024AreWaitedOn) {
    rlimit theLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &theLimit), 0);
    const rlimit theOld = theLimit;
    constexpr int kHigh = 1500;
    if (theLimit.rlim_cur <= kHigh) {
        // A hard limit of 1500 or less cannot be raised by this process, so the test is skipped
        // rather than failed.
        if (theLimit.rlim_max <= kHigh) GTEST_SKIP() << "the hard descriptor limit is below " << kHigh;
        theLimit.rlim_cur = kHigh + 10;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &theLimit), 0);
    }
    int thePipe[2];
    ASSERT_EQ(::pipe(thePipe), 0);
    ASSERT_EQ(::dup2(thePipe[0], kHigh), kHigh);
    ASSERT_EQ(::dup2(thePipe[1], kHigh + 1), kHigh + 1);

    std::thread theWriter([&] {
        // The 20 ms delay makes the wait start before the byte arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (void)::write(kHigh + 1, "x", 1);
    });
    EXPECT_EQ(oxThread::waitForDescriptor(kHigh, oxThread::kReadable, 20000), oxThread::kReadable);
    theWriter.join();
    // Closes both the originals and the high copies, because dup2 left each pipe end open twice.
    for (int theDescriptor : {thePipe[0], thePipe[1], kHigh, kHigh + 1}) ::close(theDescriptor);
    ::setrlimit(RLIMIT_NOFILE, &theOld);
}
