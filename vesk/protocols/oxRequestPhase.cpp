#include "protocols/oxRequestPhase.h"

bool oxRequestPhase::change(Phase inFrom, Phase inTo) { return itsPhase.compare_exchange_strong(inFrom, inTo); }

bool oxRequestPhase::beginWaiting() { return change(Phase::answering, Phase::waiting) || get() == Phase::waiting; }

bool oxRequestPhase::beginAnswering() { return change(Phase::waiting, Phase::answering); }

bool oxRequestPhase::beginRelay() { return change(Phase::answering, Phase::relayed); }

void oxRequestPhase::endRelay() { change(Phase::relayed, Phase::answering); }

bool oxRequestPhase::beginStrangerRelay() { return change(Phase::answering, Phase::strangerRelayed); }

bool oxRequestPhase::endStrangerRelay() { return change(Phase::strangerRelayed, Phase::answering); }

bool oxRequestPhase::claimForClosing() {
    Phase thePhase = get();
    while (thePhase == Phase::waiting || thePhase == Phase::answering || thePhase == Phase::strangerRelayed) {
        if (itsPhase.compare_exchange_weak(thePhase, Phase::closing)) return true;
    }
    return false;
}
