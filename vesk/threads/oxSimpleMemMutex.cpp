/*
 * Implements the recursive mutex: lock bumps the count when the caller already owns it, otherwise
 * takes the std::mutex through the virtual acquire and records the owner; unlock counts down and
 * at zero clears the owner before release.
 */
#include "threads/oxSimpleMemMutex.h"

#include "debug/oxAssert.h"
#include "threads/oxThread.h"

oxSimpleMemMutex::oxSimpleMemMutex(const char* inName) : oxMutex(inName) {}

oxSimpleMemMutex::oxSimpleMemMutex(const std::string& inName) : oxMutex(inName) {}

oxSimpleMemMutex::~oxSimpleMemMutex() { OX_ASSERT(!numLocks); }

bool oxSimpleMemMutex::lock() {
    const std::thread::id curThreadID = oxThread::getCurrentThreadID();
    OX_ASSERT(curThreadID != std::thread::id{});
    // Only the owner itself can find its own id here, so the test needs no lock.
    if (curThreadID == itsLockingThreadID.load()) {
        ++numLocks;
        return true;
    }
    // An acquire override that fails leaves the owner and count untouched, and lock reports false.
    if (!acquire(curThreadID)) return false;
    OX_ASSERT(itsLockingThreadID == std::thread::id{});
    itsLockingThreadID.store(curThreadID);
    numLocks = 1;
    return true;
}

void oxSimpleMemMutex::unlock() {
    const std::thread::id curThreadID = oxThread::getCurrentThreadID();
    if (curThreadID != itsLockingThreadID.load()) {
        OX_ASSERT(false);
        return;
    }
    OX_ASSERT(numLocks > 0);
    // The owner is cleared before release: afterwards another thread may store its own id, which a
    // later clear would erase.
    if (--numLocks <= 0) {
        numLocks = 0;
        itsLockingThreadID.store(std::thread::id{});
        release();
    }
}

bool oxSimpleMemMutex::isLocked() { return itsLockingThreadID.load() != std::thread::id{}; }

bool oxSimpleMemMutex::acquire(std::thread::id) {
    // std::mutex::lock raises std::system_error with the error number on failure.
    itsMutex.lock();
    return true;
}

void oxSimpleMemMutex::release() { itsMutex.unlock(); }
