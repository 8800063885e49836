#include "debug/oxLogTallyWriter.h"

#include "debug/oxLogTally.h"

oxLogTallyWriter::oxLogTallyWriter() : itsWaitEvents(getStopEvent(), &itsWake) { oxLogTally::addWake(&itsWake); }

oxLogTallyWriter::~oxLogTallyWriter() {
    // The run reads the members below; it must have ended before they go.
    stopAndJoin(0);
    oxLogTally::removeWake(&itsWake);
}

void oxLogTallyWriter::run() {
    while (!needsToStop()) {
        // Taken back before the tallies are looked at: a line begun from now on ends the
        // wait below at once.
        itsWake.testAndReset();
        oxLogTally::writeDueLines();
        const int32_t theDue = oxLogTally::msUntilAnyLineDue();
        if (theDue == 0) continue;
        // -1: nothing is pending; a tally that begins a line wakes the thread.
        oxThread::waitUntilSet(theDue, &itsWaitEvents);
    }
}
