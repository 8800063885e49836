/*
 * Records each login step once as a bit, and moves the traffic clock only when a step is first
 * reached.
 */
#include "netobjects/oxLoginMilestones.h"

#include "net/oxTrafficClock.h"

void oxLoginMilestones::reach(Milestone inMilestone) {
    if (hasReached(inMilestone)) return;
    itsReached |= static_cast<uint8_t>(inMilestone);
    itsClock.noteMoved();
}
