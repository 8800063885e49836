#pragma once
// The thread that writes the counted lines of every tally of the process on time
// (oxLogTally): it sleeps until the first pending line of any tally is due, or until a
// tally has begun a line that waits for its second to end, and writes what is due then.
// So each line is written when its second is over, whether or not anything else happens
// and whether or not its owner asks. Its stop writes nothing: the owner writes what is
// pending then (oxLogTally::writeDueLines(true)), once the threads that note have ended.

#include "threads/oxMultiEvent.h"
#include "threads/oxSingleEvent.h"
#include "threads/oxThread.h"

class oxLogTallyWriter : public oxThread {
public:
    // The parent is the calling thread's object; the owner names and starts it.
    oxLogTallyWriter();
    ~oxLogTallyWriter() override;

protected:
    void run() override;

private:
    // Set by a tally that has begun a line that waits.
    oxSingleEvent itsWake;
    // The stop or itsWake.
    oxMultiEvent itsWaitEvents;
};
