/*
 * Every phase change is one compare-and-swap on the single atomic. change tries once from one
 * phase, and changeFromAny retries while the current phase is still one of those allowed. The
 * begin, end and claim methods are these two with fixed lists, so two threads racing for the same
 * connection cannot both succeed.
 */
#include "protocols/oxRequestPhase.h"

#include <algorithm>

// One strong attempt, with no loop: a failure means the phase really was not inFrom.
bool oxRequestPhase::change(Phase inFrom, Phase inTo) { return itsPhase.compare_exchange_strong(inFrom, inTo); }

bool oxRequestPhase::changeFromAny(std::initializer_list<Phase> inFrom, Phase inTo) {
    Phase thePhase = get();
    // On failure, compare_exchange_weak loads the current phase into thePhase, so the loop tests
    // it against the list again. A spurious failure simply retries, and a phase outside the list
    // ends the loop with false.
    while (std::find(inFrom.begin(), inFrom.end(), thePhase) != inFrom.end()) {
        if (itsPhase.compare_exchange_weak(thePhase, inTo)) return true;
    }
    return false;
}

bool oxRequestPhase::beginWaiting() {
    // The phase starts as waiting, so the first wait succeeds through the second test even though
    // no swap happens.
    return changeFromAny({Phase::answering, Phase::delivering}, Phase::waiting) || get() == Phase::waiting;
}

bool oxRequestPhase::beginAnswering() { return change(Phase::waiting, Phase::answering); }

bool oxRequestPhase::beginRelay() { return changeFromAny({Phase::answering, Phase::delivering}, Phase::relayed); }

void oxRequestPhase::endRelay() { change(Phase::relayed, Phase::delivering); }

bool oxRequestPhase::beginStrangerRelay() {
    return changeFromAny({Phase::answering, Phase::delivering}, Phase::strangerRelayed);
}

bool oxRequestPhase::endStrangerRelay() { return change(Phase::strangerRelayed, Phase::delivering); }

bool oxRequestPhase::beginKnownLogin() {
    return changeFromAny({Phase::answering, Phase::delivering}, Phase::knownLogin);
}

bool oxRequestPhase::endKnownLogin() { return change(Phase::knownLogin, Phase::delivering); }

void oxRequestPhase::abandonRelay() { change(Phase::relayed, Phase::closing); }

// Relayed and knownLogin are absent here, so claiming for room never cuts off a request at the
// central server.
bool oxRequestPhase::claimForClosing() {
    return changeFromAny({Phase::waiting, Phase::answering, Phase::strangerRelayed, Phase::delivering}, Phase::closing);
}

// Delivering and relayed are absent, so the stop leaves an answer that came back from the central
// server to go out.
bool oxRequestPhase::claimForStop() {
    return changeFromAny({Phase::waiting, Phase::answering, Phase::strangerRelayed, Phase::knownLogin}, Phase::closing);
}
