#include "netobjects/server/oxEndedThreads.h"

#include <malloc.h>

#include <utility>

#include "threads/oxThread.h"
#include "util/oxClock.h"

oxEndedThreads::~oxEndedThreads() { deleteTaken(); }

void oxEndedThreads::take(std::vector<oxThread*>&& inThreads) {
    std::lock_guard theLock(itsMutex);
    itsTaken.insert(itsTaken.end(), inThreads.begin(), inThreads.end());
    inThreads.clear();
}

void oxEndedThreads::deleteTaken(bool inTrim) {
    std::vector<oxThread*> theThreads;
    {
        std::lock_guard theLock(itsMutex);
        theThreads.swap(itsTaken);
    }
    for (oxThread* theThread : theThreads) {
        theThread->stopAndJoin(0);
        delete theThread;
    }
    if (!theThreads.empty()) itsTrimPending.store(true);
    if (inTrim) trimWhenDue();
}

void oxEndedThreads::trimWhenDue() {
    // What the buffers of ended connections took goes back to the system, not only to the
    // allocator; but at most once a second: each trim walks every arena and takes pages
    // from the other threads' processors too, far more than a connection costs.
    const int64_t theNow = oxClock::monotonicMilliseconds();
    if (!itsTrimPending.load() || theNow - itsLastTrimMs < kTrimIntervalMs) return;
    itsTrimPending.store(false);
    ::malloc_trim(0);
    itsLastTrimMs = theNow;
}
