/*
 * Counts one connection's refused logins and writes at most one summary line, for the refusals
 * that the server did not count, either when the attempts run out or when the connection ends.
 */
#include "netobjects/oxLoginAttempts.h"

#include <algorithm>

#include "debug/oxInfoLog.h"

void oxLoginAttempts::noteFailure(const std::string& inPeer, const oxErrorMessage& inReason, uint8_t inLevel,
                                  bool inCounted) {
    // Counted and uncounted refusals alike move toward exhaustion: two counted refusals and then
    // one uncounted one exhaust the connection, and the line reports 3 failures.
    ++itsFailures;
    if (!inCounted) {
        itsOwesLine = true;
        // The smaller level wins, starting from 7, so the most severe uncounted refusal sets the
        // line's level.
        itsLevel = std::min(itsLevel, inLevel);
        itsLastReason = inReason;
    }
    if (isExhausted()) logSummary(inPeer);
}

void oxLoginAttempts::logSummary(const std::string& inPeer) {
    // A connection whose refusals were all counted by the server owes no line, and a line already
    // written is never repeated.
    if (!itsOwesLine || itsLogged) return;
    itsLogged = true;
    const std::string theReason = itsLastReason.getText();
    if (isExhausted()) {
        oxInfoLog::log(itsLevel, "Connection from [%s] closed after %u failed logins; the last: %s", inPeer.c_str(),
                       itsFailures, theReason.c_str());
    } else {
        oxInfoLog::log(itsLevel, "%u failed login%s on the connection from [%s]; the last: %s", itsFailures,
                       itsFailures == 1 ? "" : "s", inPeer.c_str(), theReason.c_str());
    }
}
