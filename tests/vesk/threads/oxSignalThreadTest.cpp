#include "threads/oxSignalThread.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include "threads/oxMainThread.h"
#include "threads/oxSingleEvent.h"
#include "threads/oxThread.h"

namespace {

constexpr int kWaitMs = 10000;

void noop(int) {}

std::atomic<int> gFirstCalls{0};
std::atomic<int> gSecondCalls{0};
std::atomic<int> gLastSignal{0};
// Set by the handlers on the signal thread, which may still be inside set() when the
// waiter wakes: the event outlives every test.
oxSingleEvent* const gCalled = new oxSingleEvent;

void firstHandler(int inSignal) {
    gLastSignal = inSignal;
    ++gFirstCalls;
    gCalled->set();
}

void secondHandler(int inSignal) {
    gLastSignal = inSignal;
    ++gSecondCalls;
    gCalled->set();
}

std::vector<int> signalsIn(const sigset_t& inSet) {
    std::vector<int> theSignals;
    for (int theSignal = 1; theSignal < NSIG; ++theSignal) {
        if (::sigismember(&inSet, theSignal) == 1) theSignals.push_back(theSignal);
    }
    return theSignals;
}

// Registers a handler from a thread other than the test's own.
class RegisteringThread : public oxThread {
public:
    RegisteringThread(int inSignal, oxSignalHandler inHandler) : itsSignal(inSignal), itsHandler(inHandler) {}
    ~RegisteringThread() override { stopAndJoin(0); }
    void run() override { oxThread::setSignalHandler(itsSignal, itsHandler); }

private:
    int itsSignal;
    oxSignalHandler itsHandler;
};

// Sends the signal to the process and waits until the handler count reaches the expected
// value. The count decides, not the wake-up: a late notification of the previous call's set
// may wake the waiter first.
bool raiseAndWait(int inSignal, const std::atomic<int>& inCalls, int inExpected) {
    if (::kill(::getpid(), inSignal) != 0) return false;
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        gCalled->testAndReset();
        if (inCalls.load() >= inExpected) return true;
        const auto theLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(theDeadline - std::chrono::steady_clock::now());
        if (theLeft.count() <= 0) return false;
        oxThread::waitForEvent(static_cast<int32_t>(theLeft.count()), gCalled);
    }
}

class oxSignalThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(oxSignalThread::getSignalThread(), nullptr) << "the test main starts the signal thread";
        gFirstCalls = 0;
        gSecondCalls = 0;
        gLastSignal = 0;
    }
    void TearDown() override { oxThread::setSignalHandler(SIGUSR2, nullptr); }
};

TEST_F(oxSignalThreadTest, TheWaitSetIsTheHandledSignalsPlusTheNudge) {
    // A thread object that never runs: only its map and wait set are looked at.
    oxSignalThread theThread(SIGUSR1);
    for (int theSignal : {SIGTERM, SIGINT, SIGQUIT}) theThread.setSignalHandler(theSignal, &noop);
    std::vector<int> theHandled;
    theThread.getHandledSignals(theHandled);
    EXPECT_EQ(theHandled, (std::vector<int>{SIGINT, SIGQUIT, SIGTERM}));
    EXPECT_EQ(signalsIn(theThread.buildWaitSet()), (std::vector<int>{SIGINT, SIGQUIT, SIGUSR1, SIGTERM}));

    // Removing a handler that was never registered changes nothing; removing one does.
    theThread.setSignalHandler(SIGHUP, nullptr);
    theThread.setSignalHandler(SIGQUIT, nullptr);
    EXPECT_EQ(signalsIn(theThread.buildWaitSet()), (std::vector<int>{SIGINT, SIGUSR1, SIGTERM}));
}

TEST_F(oxSignalThreadTest, EveryThreadButTheSignalThreadBlocksTheSignals) {
    sigset_t theMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &theMask), 0);
    for (int theSignal : {SIGINT, SIGTERM, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGHUP}) {
        EXPECT_EQ(::sigismember(&theMask, theSignal), 1) << theSignal;
    }
    for (int theSignal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM, SIGPIPE}) {
        EXPECT_EQ(::sigismember(&theMask, theSignal), 0) << theSignal;
    }
}

TEST_F(oxSignalThreadTest, AHandlerRegisteredFromAnotherThreadTakesEffect) {
    {
        RegisteringThread theThread(SIGUSR2, &firstHandler);
        theThread.start();
        theThread.join(false);
    }
    ASSERT_TRUE(raiseAndWait(SIGUSR2, gFirstCalls, 1));
    EXPECT_EQ(gFirstCalls, 1);
    EXPECT_EQ(gLastSignal, SIGUSR2);

    // Replacing it: the next signal calls the new handler only.
    oxThread::setSignalHandler(SIGUSR2, &secondHandler);
    ASSERT_TRUE(raiseAndWait(SIGUSR2, gSecondCalls, 1));
    EXPECT_EQ(gFirstCalls, 1);
    EXPECT_EQ(gSecondCalls, 1);
}

TEST_F(oxSignalThreadTest, StopSignalsStopTheMainThread) {
    oxEvent* theStop = oxThread::getMainThread()->getStopEvent();
    for (int theSignal : {SIGTERM, SIGINT, SIGQUIT}) {
        theStop->testAndReset();
        ASSERT_EQ(::kill(::getpid(), theSignal), 0);
        EXPECT_FALSE(oxThread::waitForEvent(kWaitMs, theStop)) << theSignal;
    }
    theStop->testAndReset();
}

TEST_F(oxSignalThreadTest, IgnoredBrokenPipesGiveAnErrorInsteadOfEndingTheProcess) {
    int thePipe[2];
    ASSERT_EQ(::pipe(thePipe), 0);
    ::close(thePipe[0]);
    errno = 0;
    EXPECT_EQ(::write(thePipe[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(thePipe[1]);
}

}  // namespace
