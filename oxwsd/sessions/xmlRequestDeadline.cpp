/*
 * Starts the deadline on the first step, saves the time left across the body, and resumes from it.
 */
#include "sessions/xmlRequestDeadline.h"

oxDeadline xmlRequestDeadline::deadline(int32_t inLimitMs) {
    if (!itsDeadline) {
        // After a pause with 4000 ms left, the deadline runs 4000 ms.
        itsDeadline.emplace(itsLeftMs.value_or(inLimitMs));
        itsLeftMs.reset();
    }
    return *itsDeadline;
}

void xmlRequestDeadline::pause() {
    if (!itsDeadline) return;
    itsLeftMs = itsDeadline->msLeft();
    itsDeadline.reset();
}

void xmlRequestDeadline::resumeAfterBody() { itsDeadline.reset(); }

void xmlRequestDeadline::reset() {
    itsDeadline.reset();
    itsLeftMs.reset();
}
