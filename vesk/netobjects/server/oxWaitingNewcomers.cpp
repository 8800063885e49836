#include "netobjects/server/oxWaitingNewcomers.h"

#include <algorithm>
#include <map>
#include <utility>

std::optional<oxWaitingNewcomers::Newcomer> oxWaitingNewcomers::seat(Newcomer&& inNewcomer) {
    inNewcomer.turn = itsNextTurn++;
    std::optional<Newcomer> theGivenUp;
    if (itsSeats.size() >= kSeats) {
        const std::optional<size_t> theSeat = seatToGiveUp();
        if (!theSeat) return std::move(inNewcomer);
        theGivenUp = std::move(itsSeats[*theSeat]);
        itsSeats.erase(itsSeats.begin() + static_cast<std::ptrdiff_t>(*theSeat));
    }
    itsSeats.push_back(std::move(inNewcomer));
    return theGivenUp;
}

std::optional<size_t> oxWaitingNewcomers::seatToGiveUp() const {
    std::map<oxIPv6, size_t> theHeld;
    for (const Newcomer& theWaiting : itsSeats) {
        if (!theWaiting.peer.exempt) ++theHeld[theWaiting.counted];
    }
    std::optional<size_t> theChosen;
    size_t theChosenHeld = 0;
    // The seats are in the order they came: the first of the most crowded address wins.
    for (size_t i = 0; i < itsSeats.size(); ++i) {
        const Newcomer& theWaiting = itsSeats[i];
        if (theWaiting.hasSent()) continue;
        const size_t theAddressHeld = theWaiting.peer.exempt ? 0 : theHeld[theWaiting.counted];
        if (!theChosen || theAddressHeld > theChosenHeld) {
            theChosen = i;
            theChosenHeld = theAddressHeld;
        }
    }
    return theChosen;
}

std::vector<oxWaitingNewcomers::Newcomer> oxWaitingNewcomers::takeInTurn(int64_t inNowMs) {
    itsLastLookMs = inNowMs;
    itsSlotFreed = false;
    std::vector<Newcomer> theTaken = std::move(itsSeats);
    itsSeats.clear();
    std::stable_partition(theTaken.begin(), theTaken.end(), [](const Newcomer& inWaiting) { return inWaiting.hasSent(); });
    return theTaken;
}

void oxWaitingNewcomers::putBack(Newcomer&& inNewcomer) {
    const auto thePlace = std::upper_bound(itsSeats.begin(), itsSeats.end(), inNewcomer.turn,
                                           [](uint64_t inTurn, const Newcomer& inWaiting) { return inTurn < inWaiting.turn; });
    itsSeats.insert(thePlace, std::move(inNewcomer));
}

int32_t oxWaitingNewcomers::msUntilLook(int64_t inNowMs) const {
    if (itsSeats.empty()) return -1;
    if (itsSlotFreed) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(itsLastLookMs + kLookIntervalMs - inNowMs, 0, kLookIntervalMs));
}
