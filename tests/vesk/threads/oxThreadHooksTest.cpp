#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "oxThreadTestSupport.h"
#include "threads/oxThreadHooks.h"

using oxthreadtest::FunctionThread;

namespace {

constexpr const char* kHookedName = "HookedThread";

// What happened on the threads named kHookedName, in order. Hooks stay registered for
// the rest of the program, so they note only those threads.
std::mutex gEventsMutex;
std::vector<std::string> gEvents;

void note(const std::string& inEvent) {
    if (oxThread::getCurrentThread()->getName() != kHookedName) return;
    std::lock_guard theLock(gEventsMutex);
    gEvents.push_back(inEvent);
}

void startHook() { note("start hook"); }
void endHook() { note("end hook"); }

class NotingThread : public FunctionThread {
public:
    NotingThread() : FunctionThread([] { note("run"); }, kHookedName) {}
    void postRun() override { note("postRun"); }
};

}  // namespace

TEST(ThreadHooks, RunOnTheThreadAroundItsWorkOncePerHook) {
    ASSERT_TRUE(oxThreadHooks::add(oxThreadHooks::Moment::threadStart, &startHook));
    ASSERT_TRUE(oxThreadHooks::add(oxThreadHooks::Moment::threadEnd, &endHook));
    // A second registration of the same hook changes nothing.
    ASSERT_TRUE(oxThreadHooks::add(oxThreadHooks::Moment::threadEnd, &endHook));
    EXPECT_FALSE(oxThreadHooks::add(oxThreadHooks::Moment::threadEnd, nullptr));

    NotingThread theThread;
    theThread.start();
    EXPECT_FALSE(oxThread::waitForEvent(10000, theThread.getFinishedEvent()));
    theThread.stopAndJoin(0);

    std::lock_guard theLock(gEventsMutex);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"start hook", "run", "postRun", "end hook"}));
}
