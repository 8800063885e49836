/*
 * Keeps the monotonic time of the last movement, from construction on, and counts receipts.
 */
#include "net/oxTrafficClock.h"

#include "util/oxClock.h"

oxTrafficClock::oxTrafficClock() : itsLastMoved(oxClock::monotonicMilliseconds()) {}

void oxTrafficClock::noteMoved() { itsLastMoved.store(oxClock::monotonicMilliseconds()); }

void oxTrafficClock::noteReceived() {
    noteMoved();
    itsReceived.fetch_add(1);
}
