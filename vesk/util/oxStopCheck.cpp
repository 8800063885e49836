/*
 * Each thread's scopes form a stack linked through itsOuter; askNow resets the step count, then
 * asks the innermost probe.
 */
#include "util/oxStopCheck.h"

#include <utility>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"

oxStopCheck::Scope::Scope(Probe inProbe) : itsProbe(std::move(inProbe)), itsOuter(theScope) { theScope = this; }

oxStopCheck::Scope::~Scope() { theScope = itsOuter; }

void oxStopCheck::askNow() {
    theSteps = 0;
    if (theScope && theScope->itsProbe && theScope->itsProbe()) throw oxException(oxErr_stopped);
}
