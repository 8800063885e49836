/*
 * Checks the recursive memory mutexes and their scoped lock. A mutex locked several times by one
 * thread stays held until its last unlock, and a scoped lock gives back its own level at most
 * once. Misuse, such as an unlock from another thread or destroying a held mutex, must leave a
 * report that LogCapture catches. The last test checks how a mutex names itself in reports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "oxThreadTestSupport.h"
#include "threads/oxMemMutex.h"
#include "threads/oxSimpleMemMutex.h"
#include "threads/oxStMutex.h"

using oxthreadtest::LogCapture;

TEST(MutexTest, RecursiveLockNeedsAsManyUnlocks) {
    oxMemMutex theMutex("recursive");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(theMutex.lock());
    EXPECT_TRUE(theMutex.isLocked());
    EXPECT_EQ(theMutex.getLockingThreadID(), std::this_thread::get_id());

    std::atomic<bool> theOtherHasIt{false};
    std::thread theOther([&] {
        theMutex.lock();
        theOtherHasIt = true;
        theMutex.unlock();
    });
    // The other thread contends for the mutex before the unlocks begin.
    while (oxMemMutex::getAwaitedMutex(theOther.get_id()) != &theMutex) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    theMutex.unlock();
    theMutex.unlock();
    EXPECT_EQ(theMutex.getLockingThreadID(), std::this_thread::get_id())
        << "two of three unlocks must not release the mutex";
    EXPECT_FALSE(theOtherHasIt);
    theMutex.unlock();
    theOther.join();
    EXPECT_TRUE(theOtherHasIt);
    EXPECT_FALSE(theMutex.isLocked());
}

TEST(MutexTest, ScopedLockUnlocksOneLevelOnceAndRelocks) {
    oxMemMutex theMutex;
    {
        oxStMutex theLock(theMutex);
        EXPECT_TRUE(theLock.isLocked());
        theLock.unlock();
        theLock.unlock();  // a second unlock releases nothing more
        EXPECT_FALSE(theMutex.isLocked());
        theLock.lock();
        EXPECT_TRUE(theMutex.isLocked());
        {
            oxStMutex theInner(&theMutex);  // recursion on the same thread
            EXPECT_TRUE(theInner.isLocked());
        }
        // The inner lock's end gives back only its own level, so the outer one still holds the
        // mutex.
        EXPECT_TRUE(theMutex.isLocked());
    }
    EXPECT_FALSE(theMutex.isLocked());
}

TEST(MutexTest, UnlockByAnotherThreadIsReportedAndChangesNothing) {
    LogCapture theLog;
    oxMemMutex theMutex("held");
    theMutex.lock();
    std::thread theOther([&] { theMutex.unlock(); });
    theOther.join();
    EXPECT_TRUE(theMutex.isLocked());
    EXPECT_EQ(theMutex.getLockingThreadID(), std::this_thread::get_id());
    // The report quotes the failed check as an expression, here the literal "false".
    EXPECT_TRUE(theLog.contains("Offending command: \"false\""));
    theMutex.unlock();
    EXPECT_FALSE(theMutex.isLocked());
}

TEST(MutexTest, DestroyingAHeldMutexIsReported) {
    LogCapture theLog;
    {
        oxSimpleMemMutex theMutex("doomed");
        theMutex.lock();
    }
    EXPECT_TRUE(theLog.contains("Offending command: \"!numLocks\""));
}

TEST(MutexTest, NamesAndIdentityInReports) {
    oxMemMutex theNamed("oxInfoLog");
    oxMemMutex theUnnamed(static_cast<const char*>(nullptr));
    const std::string theIdentity =
        std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&theUnnamed) & 0xFFFFFFFFu));
    EXPECT_EQ(theUnnamed.describeMutex(), theIdentity);
    // rfind from position 0 only tests that the description begins with the name and a
    // parenthesis.
    EXPECT_EQ(theNamed.describeMutex().rfind("oxInfoLog(", 0), 0u);
    EXPECT_TRUE(theUnnamed.getName().empty());
}
