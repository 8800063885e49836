#include "threads/oxSingleEvent.h"

#include <algorithm>

#include "threads/oxStMutex.h"
#include "threads/oxThread.h"

void oxSingleEvent::set() {
    ++itsChangeCount;
    itsFlag.exchange(true);
    notifyWaiters();
}

void oxSingleEvent::reset() {
    ++itsChangeCount;
    itsFlag.exchange(false);
    notifyWaiters();
}

void oxSingleEvent::addWaiter(oxThread* inThread) {
    oxStMutex theLock(itsWaiterMutex);
    itsWaiters.push_back(inThread);
}

void oxSingleEvent::removeWaiter(oxThread* inThread) {
    oxStMutex theLock(itsWaiterMutex);
    auto theEntry = std::find(itsWaiters.begin(), itsWaiters.end(), inThread);
    if (theEntry != itsWaiters.end()) itsWaiters.erase(theEntry);
}

bool oxSingleEvent::hasWaiter(oxThread* inThread) {
    oxStMutex theLock(itsWaiterMutex);
    return std::find(itsWaiters.begin(), itsWaiters.end(), inThread) != itsWaiters.end();
}

size_t oxSingleEvent::waiterCount() {
    oxStMutex theLock(itsWaiterMutex);
    return itsWaiters.size();
}

void oxSingleEvent::notifyWaiters() {
    // Waking is held under the waiter mutex: a waiter that has left the list may be
    // deleted right after, so it must never be woken from a copy of the list. Waking
    // only stores a pointer and writes to a non-blocking pipe, so the hold is short.
    oxStMutex theLock(itsWaiterMutex);
    for (oxThread* theThread : itsWaiters) theThread->wake(this);
}
