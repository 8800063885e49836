#include "netobjects/server/oxClosingConnections.h"

#include <algorithm>
#include <array>

#include "messages/oxErrorCodes.h"

void oxClosingConnections::add(std::unique_ptr<oxNetEndpoint> inEndpoint, int64_t inNowMs, uint64_t inRequestBytes) {
    if (!inEndpoint) return;
    // Its reads never wait: the accept loop takes what is there.
    inEndpoint->setCancelEvent(nullptr);
    inEndpoint->itsTimeout = 0;
    if (inEndpoint->shutdownWrite() != oxErr_noError) return;
    itsClosing.push_back(
        {std::move(inEndpoint), inNowMs, inNowMs, 0, std::max(kLingerLimit, inRequestBytes), std::nullopt});
    if (itsStopEndMs) itsClosing.back().stop.emplace(inNowMs, *itsStopEndMs, itsClosing.back().limit);
}

void oxClosingConnections::beginStop(int64_t inNowMs) {
    if (itsStopEndMs) return;
    itsStopEndMs = oxStopLinger::endOf(inNowMs, INT64_MAX);
    for (Closing& theClosing : itsClosing) {
        theClosing.stop.emplace(inNowMs, *itsStopEndMs, theClosing.limit - theClosing.dropped);
    }
}

bool oxClosingConnections::drain(Closing& ioClosing, int64_t inNowMs, uint64_t& ioBudget) {
    std::array<char, 4096> theScrap{};
    const uint64_t theMost = std::min(kLookBytes, ioBudget);
    uint64_t theLooked = 0;
    for (; ioClosing.dropped < ioClosing.limit && theLooked < theMost;) {
        auto theLength = static_cast<uint32_t>(
            std::min<uint64_t>({theScrap.size(), ioClosing.limit - ioClosing.dropped, theMost - theLooked}));
        const uint16_t theResult = ioClosing.endpoint->read(theScrap.data(), theLength);
        // Nothing more waits now: it lingers while its client keeps sending and its time lasts.
        if (theResult == oxErr_timeout) {
            ioBudget -= theLooked;
            return inNowMs - ioClosing.movedMs >= kQuietMs || isOver(ioClosing, inNowMs);
        }
        if (theResult != oxErr_noError || theLength == 0) return true;
        ioClosing.dropped += theLength;
        theLooked += theLength;
        ioClosing.movedMs = inNowMs;
        if (ioClosing.stop) ioClosing.stop->noteTaken(theLength);
    }
    ioBudget -= theLooked;
    // Its bytes are taken, or more may wait for the next look while its time lasts: whether
    // its client went quiet is judged only by a read that finds nothing waiting.
    return ioClosing.dropped >= ioClosing.limit || isOver(ioClosing, inNowMs);
}

bool oxClosingConnections::isOver(const Closing& inClosing, int64_t inNowMs) {
    return inNowMs - inClosing.sinceMs >= kLingerMs || (inClosing.stop && !inClosing.stop->goesOn(inNowMs));
}

void oxClosingConnections::makeRoom(int64_t inNowMs) {
    if (itsClosing.size() < kMost) return;
    // The first that came are the likeliest to be done: a few of them are looked at, no
    // more, however often a refusal asks; what is read of them comes out of the budget that
    // the last look left, so that refusals do not make the accept loop read more.
    const size_t theLooked = std::min(itsClosing.size(), kRoomLooks);
    for (size_t i = 0; i < theLooked; ++i) {
        Closing& theClosing = itsClosing[i];
        const uint64_t theDropped = theClosing.dropped;
        // Done; or its client has every byte of its answer, has stopped sending (nothing came
        // since the last look) and nothing of its waits unread: its close is orderly.
        if (drain(theClosing, inNowMs, itsBudgetLeft) ||
            (theClosing.dropped == theDropped && theClosing.endpoint->netUnsentSize() == 0 &&
             !theClosing.endpoint->hasInputWaiting())) {
            erase(i);
            return;
        }
    }
    erase(0);
}

void oxClosingConnections::erase(size_t inIndex) {
    itsClosing.erase(itsClosing.begin() + static_cast<std::ptrdiff_t>(inIndex));
    if (inIndex < itsTurn) --itsTurn;
}

void oxClosingConnections::look(int64_t inNowMs) {
    itsLastLookMs = inNowMs;
    itsBudgetLeft = kLookBudget;
    const size_t theCount = itsClosing.size();
    // From the turn on, round: each takes its share while the budget lasts; those it does not
    // reach are only judged by their time, and the next look begins where this one ran out.
    std::vector<bool> theDone(theCount, false);
    std::optional<size_t> theRanOut;
    for (size_t i = 0; i < theCount; ++i) {
        const size_t theIndex = (itsTurn + i) % theCount;
        Closing& theClosing = itsClosing[theIndex];
        if (itsBudgetLeft == 0) {
            if (!theRanOut) theRanOut = theIndex;
            theDone[theIndex] = isOver(theClosing, inNowMs);
            continue;
        }
        theDone[theIndex] = drain(theClosing, inNowMs, itsBudgetLeft);
        if (itsBudgetLeft == 0 && !theDone[theIndex]) theRanOut = theIndex;
    }
    // The turn, counted among those that stay: the first that ran short, or the one after it
    // if it went.
    const size_t theTurn = theRanOut.value_or(theCount == 0 ? 0 : itsTurn % theCount);
    size_t theKept = 0;
    size_t theNewTurn = 0;
    for (size_t i = 0; i < theCount; ++i) {
        if (i == theTurn) theNewTurn = theKept;
        if (!theDone[i]) itsClosing[theKept++] = std::move(itsClosing[i]);
    }
    itsClosing.resize(theKept);
    itsTurn = theNewTurn;
}

int32_t oxClosingConnections::msUntilLook(int64_t inNowMs) const {
    if (itsClosing.empty()) return -1;
    return static_cast<int32_t>(std::clamp<int64_t>(itsLastLookMs + kLookIntervalMs - inNowMs, 0, kLookIntervalMs));
}
