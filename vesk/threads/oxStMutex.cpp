/*
 * Implements the scoped lock: itsLocked records whether lock() succeeded, so unlock and the
 * destructor release only a level actually taken.
 */
#include "threads/oxStMutex.h"

#include "debug/oxAssert.h"

oxStMutex::oxStMutex(oxMutex* inMutex) : itsMutex(inMutex) {
    OX_ASSERT(itsMutex);
    lock();
}

oxStMutex::oxStMutex(oxMutex& inMutex) : oxStMutex(&inMutex) {}

oxStMutex::~oxStMutex() { unlock(); }

void oxStMutex::lock() {
    if (!itsLocked && itsMutex) itsLocked = itsMutex->lock();
}

void oxStMutex::unlock() {
    if (itsLocked) {
        itsMutex->unlock();
        itsLocked = false;
    }
}
