/*
 * Keeps at most kSeats waiting newcomers in a vector sorted by turn, a counter that seat stamps on
 * each arrival. seat appends the newcomer, or, when every seat is taken, evicts the seat that
 * seatToGiveUp picks, or hands the newcomer straight back. takeInTurn empties the vector and
 * returns its contents reordered for judging. The caller returns those still waiting through
 * putBack, which restores turn order. itsLastLookMs and itsSlotFreed, set by takeInTurn and
 * noteSlotFreed, drive msUntilLook.
 */
#include "netobjects/server/oxWaitingNewcomers.h"

#include <algorithm>
#include <map>
#include <utility>

std::optional<oxWaitingNewcomers::Newcomer> oxWaitingNewcomers::seat(Newcomer&& inNewcomer) {
    // Stamped before the full check, so a refused newcomer still uses up a turn. Turns only grow,
    // which keeps push_back in turn order.
    inNewcomer.turn = itsNextTurn++;
    std::optional<Newcomer> theGivenUp;
    if (itsSeats.size() >= kSeats) {
        const std::optional<size_t> theSeat = seatToGiveUp(inNewcomer.peer.known);
        // No seat may give way: the newcomer itself is returned and is not seated.
        if (!theSeat) return std::move(inNewcomer);
        theGivenUp = std::move(itsSeats[*theSeat]);
        // Erasing keeps the others' relative order, so the vector stays sorted by turn.
        itsSeats.erase(itsSeats.begin() + static_cast<std::ptrdiff_t>(*theSeat));
    }
    itsSeats.push_back(std::move(inNewcomer));
    return theGivenUp;
}

std::optional<size_t> oxWaitingNewcomers::seatToGiveUp(bool inKnown) const {
    std::map<oxIPv6, size_t> theHeld;
    for (const Newcomer& theWaiting : itsSeats) {
        // Exempt peers add nothing here, so none of them makes its address look crowded.
        if (!theWaiting.peer.exempt) ++theHeld[theWaiting.counted];
    }
    // The seats are in the order they came: the first of the most crowded address wins,
    // of those that have sent nothing, and for a known client's newcomer then of strangers'.
    for (const bool theSent : {false, true}) {
        if (theSent && !inKnown) break;
        std::optional<size_t> theChosen;
        size_t theChosenHeld = 0;
        for (size_t i = 0; i < itsSeats.size(); ++i) {
            const Newcomer& theWaiting = itsSeats[i];
            // A known client's newcomer is never chosen to give way.
            if (theWaiting.peer.known || theWaiting.hasSent() != theSent) continue;
            const size_t theAddressHeld = theWaiting.peer.exempt ? 0 : theHeld[theWaiting.counted];
            // The comparison is strictly greater, so among equally crowded addresses the earliest
            // seat stays chosen. Example: seats A(X), B(Y), C(X), none known or sent, give X 2 and
            // Y 1. A is taken at 2, and C, also at 2, does not replace it. An exempt seat counts
            // 0, so it is chosen only when no non-exempt seat qualifies in that pass.
            if (!theChosen || theAddressHeld > theChosenHeld) {
                theChosen = i;
                theChosenHeld = theAddressHeld;
            }
        }
        if (theChosen) return theChosen;
    }
    return std::nullopt;
}

size_t oxWaitingNewcomers::count(const oxIPv6* inCounted) const {
    return static_cast<size_t>(std::count_if(itsSeats.begin(), itsSeats.end(), [inCounted](const Newcomer& inWaiting) {
        // A null address counts every seat, exempt ones included; a given address counts only
        // non-exempt seats.
        return !inCounted || (!inWaiting.peer.exempt && inWaiting.counted == *inCounted);
    }));
}

std::vector<oxWaitingNewcomers::Newcomer> oxWaitingNewcomers::takeInTurn(int64_t inNowMs,
                                                                         const std::function<void(Newcomer&)>& inLook) {
    itsLastLookMs = inNowMs;
    itsSlotFreed = false;
    std::vector<Newcomer> theTaken = std::move(itsSeats);
    // The moved-from vector is cleared, so itsSeats is surely empty while the caller judges and
    // then seats or puts back.
    itsSeats.clear();
    // inLook runs before the ordering, so whatever it changes in a newcomer (whether it is known,
    // what has arrived) decides where that newcomer lands.
    if (inLook) std::for_each(theTaken.begin(), theTaken.end(), inLook);
    std::stable_partition(theTaken.begin(), theTaken.end(),
                          [](const Newcomer& inWaiting) { return inWaiting.hasSent(); });
    // This second stable partition keeps the first one's order inside each group. The result is
    // known senders, known non-senders, unknown senders, then unknown non-senders, each by turn.
    std::stable_partition(theTaken.begin(), theTaken.end(),
                          [](const Newcomer& inWaiting) { return inWaiting.peer.known; });
    return theTaken;
}

void oxWaitingNewcomers::putBack(Newcomer&& inNewcomer) {
    const auto thePlace =
        std::upper_bound(itsSeats.begin(), itsSeats.end(), inNewcomer.turn,
                         [](uint64_t inTurn, const Newcomer& inWaiting) { return inTurn < inWaiting.turn; });
    itsSeats.insert(thePlace, std::move(inNewcomer));
}

int32_t oxWaitingNewcomers::msUntilLook(int64_t inNowMs) const {
    if (itsSeats.empty()) return -1;
    if (itsSlotFreed) return 0;
    // Example with kLookIntervalMs 20: a last look at 100 and now at 105 gives 15, and now at 130
    // gives 0. A clock reading before the last look is capped at 20.
    return static_cast<int32_t>(std::clamp<int64_t>(itsLastLookMs + kLookIntervalMs - inNowMs, 0, kLookIntervalMs));
}
