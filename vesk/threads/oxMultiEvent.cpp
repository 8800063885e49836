/*
 * Forwards each event operation to the member events. Queries combine the members' answers, while
 * set, reset and waiter changes go to every member, so a thread waiting on the composite is
 * registered with each member.
 */
#include "threads/oxMultiEvent.h"

#include <algorithm>

#include "debug/oxAssert.h"

oxMultiEvent::oxMultiEvent(oxEvent* inEvent1, oxEvent* inEvent2, oxEvent* inEvent3, oxEvent* inEvent4) {
    for (oxEvent* theEvent : {inEvent1, inEvent2, inEvent3, inEvent4}) addEvent(theEvent);
}

void oxMultiEvent::addEvent(oxEvent* inEvent) {
    if (!inEvent) return;
    // Adding a member twice is asserted against, because every forwarded call would then reach
    // that member twice.
    OX_ASSERT(!containsEvent(inEvent));
    itsEvents.push_back(inEvent);
}

void oxMultiEvent::removeEvent(oxEvent* inEvent) {
    if (!inEvent) return;
    OX_ASSERT(containsEvent(inEvent));
    auto theEntry = std::find(itsEvents.begin(), itsEvents.end(), inEvent);
    if (theEntry != itsEvents.end()) itsEvents.erase(theEntry);
}

bool oxMultiEvent::containsEvent(oxEvent* inEvent) const {
    return std::find(itsEvents.begin(), itsEvents.end(), inEvent) != itsEvents.end();
}

bool oxMultiEvent::isSet() {
    return std::any_of(itsEvents.begin(), itsEvents.end(), [](oxEvent* e) { return e->isSet(); });
}

oxEvent* oxMultiEvent::getSetEvent() {
    for (oxEvent* theEvent : itsEvents) {
        // Returns what the first set member reports, not the composite itself.
        if (oxEvent* theSet = theEvent->getSetEvent()) return theSet;
    }
    return nullptr;
}

void oxMultiEvent::set() {
    for (oxEvent* theEvent : itsEvents) theEvent->set();
}

bool oxMultiEvent::testAndReset() {
    bool theWasSet = false;
    // The call comes first in the expression, so every member is reset even after one has been
    // found set.
    for (oxEvent* theEvent : itsEvents) theWasSet = theEvent->testAndReset() || theWasSet;
    return theWasSet;
}

void oxMultiEvent::reset() {
    for (oxEvent* theEvent : itsEvents) theEvent->reset();
}

int oxMultiEvent::eventCount() {
    int theCount = 0;
    // Sums the members' counts; the composite keeps no count of its own.
    for (oxEvent* theEvent : itsEvents) theCount += theEvent->eventCount();
    return theCount;
}

int oxMultiEvent::changeCount() {
    int theCount = 0;
    for (oxEvent* theEvent : itsEvents) theCount += theEvent->changeCount();
    return theCount;
}

void oxMultiEvent::addWaiter(oxThread* inThread) {
    for (oxEvent* theEvent : itsEvents) theEvent->addWaiter(inThread);
}

void oxMultiEvent::removeWaiter(oxThread* inThread) {
    for (oxEvent* theEvent : itsEvents) theEvent->removeWaiter(inThread);
}
