#pragma once
// The scoped lock of every critical section: locks in its constructor, unlocks in its
// destructor, and can unlock early and lock again. It holds at most one level.

#include "threads/oxMutex.h"

class oxStMutex {
public:
    explicit oxStMutex(oxMutex* inMutex);
    explicit oxStMutex(oxMutex& inMutex);
    virtual ~oxStMutex();

    oxStMutex(const oxStMutex&) = delete;
    oxStMutex& operator=(const oxStMutex&) = delete;

    // Takes the mutex again after an early unlock; nothing when already locked.
    void lock();
    // Releases the one level this lock holds; nothing when not locked.
    void unlock();
    bool isLocked() const { return itsLocked; }

private:
    oxMutex* itsMutex;
    bool itsLocked = false;
};
