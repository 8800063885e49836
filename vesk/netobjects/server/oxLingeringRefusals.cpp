#include "netobjects/server/oxLingeringRefusals.h"

#include <algorithm>
#include <array>

#include "messages/oxErrorCodes.h"

void oxLingeringRefusals::add(std::unique_ptr<oxNetEndpoint> inEndpoint, int64_t inNowMs, uint64_t inRequestBytes) {
    if (!inEndpoint) return;
    // Its reads never wait: the accept loop takes what is there.
    inEndpoint->setCancelEvent(nullptr);
    inEndpoint->itsTimeout = 0;
    if (inEndpoint->shutdownWrite() != oxErr_noError) return;
    itsLingering.push_back(
        {std::move(inEndpoint), inNowMs, inNowMs, 0, std::max(kLingerLimit, inRequestBytes), std::nullopt});
    if (itsStopEndMs) itsLingering.back().stop.emplace(inNowMs, *itsStopEndMs, itsLingering.back().limit);
}

void oxLingeringRefusals::beginStop(int64_t inNowMs) {
    if (itsStopEndMs) return;
    itsStopEndMs = oxStopLinger::endOf(inNowMs, INT64_MAX);
    for (Lingering& theLingering : itsLingering) {
        theLingering.stop.emplace(inNowMs, *itsStopEndMs, theLingering.limit - theLingering.dropped);
    }
}

bool oxLingeringRefusals::drain(Lingering& ioLingering, int64_t inNowMs, uint64_t& ioBudget) {
    std::array<char, 4096> theScrap{};
    const uint64_t theMost = std::min(kLookBytes, ioBudget);
    uint64_t theLooked = 0;
    for (; ioLingering.dropped < ioLingering.limit && theLooked < theMost;) {
        auto theLength = static_cast<uint32_t>(
            std::min<uint64_t>({theScrap.size(), ioLingering.limit - ioLingering.dropped, theMost - theLooked}));
        const uint16_t theResult = ioLingering.endpoint->read(theScrap.data(), theLength);
        // Nothing more waits now: it lingers while its client keeps sending and its time lasts.
        if (theResult == oxErr_timeout) {
            ioBudget -= theLooked;
            return inNowMs - ioLingering.movedMs >= kQuietMs || isOver(ioLingering, inNowMs);
        }
        if (theResult != oxErr_noError || theLength == 0) return true;
        ioLingering.dropped += theLength;
        theLooked += theLength;
        ioLingering.movedMs = inNowMs;
        if (ioLingering.stop) ioLingering.stop->noteTaken(theLength);
    }
    ioBudget -= theLooked;
    // Its bytes are taken, or more may wait for the next look while its time lasts: whether
    // its client went quiet is judged only by a read that finds nothing waiting.
    return ioLingering.dropped >= ioLingering.limit || isOver(ioLingering, inNowMs);
}

bool oxLingeringRefusals::isOver(const Lingering& inLingering, int64_t inNowMs) {
    return inNowMs - inLingering.sinceMs >= kLingerMs || (inLingering.stop && !inLingering.stop->goesOn(inNowMs));
}

void oxLingeringRefusals::makeRoom(int64_t inNowMs) {
    if (itsLingering.size() < kMost) return;
    // The first that came are the likeliest to be done: a few of them are looked at, no
    // more, however often a refusal asks; what is read of them comes out of the budget that
    // the last look left, so that refusals do not make the accept loop read more.
    const size_t theLooked = std::min(itsLingering.size(), kRoomLooks);
    for (size_t i = 0; i < theLooked; ++i) {
        Lingering& theLingering = itsLingering[i];
        const uint64_t theDropped = theLingering.dropped;
        // Done; or its client has every byte of its answer, has stopped sending (nothing came
        // since the last look) and nothing of its waits unread: its close is orderly.
        if (drain(theLingering, inNowMs, itsBudgetLeft) ||
            (theLingering.dropped == theDropped && theLingering.endpoint->netUnsentSize() == 0 &&
             !theLingering.endpoint->hasInputWaiting())) {
            erase(i);
            return;
        }
    }
    erase(0);
}

void oxLingeringRefusals::erase(size_t inIndex) {
    itsLingering.erase(itsLingering.begin() + static_cast<std::ptrdiff_t>(inIndex));
    if (inIndex < itsTurn) --itsTurn;
}

void oxLingeringRefusals::look(int64_t inNowMs) {
    itsLastLookMs = inNowMs;
    itsBudgetLeft = kLookBudget;
    const size_t theCount = itsLingering.size();
    // From the turn on, round: each takes its share while the budget lasts; those it does not
    // reach are only judged by their time, and the next look begins where this one ran out.
    std::vector<bool> theDone(theCount, false);
    std::optional<size_t> theRanOut;
    for (size_t i = 0; i < theCount; ++i) {
        const size_t theIndex = (itsTurn + i) % theCount;
        Lingering& theLingering = itsLingering[theIndex];
        if (itsBudgetLeft == 0) {
            if (!theRanOut) theRanOut = theIndex;
            theDone[theIndex] = isOver(theLingering, inNowMs);
            continue;
        }
        theDone[theIndex] = drain(theLingering, inNowMs, itsBudgetLeft);
        if (itsBudgetLeft == 0 && !theDone[theIndex]) theRanOut = theIndex;
    }
    // The turn, counted among those that stay: the first that ran short, or the one after it
    // if it went.
    const size_t theTurn = theRanOut.value_or(theCount == 0 ? 0 : itsTurn % theCount);
    size_t theKept = 0;
    size_t theNewTurn = 0;
    for (size_t i = 0; i < theCount; ++i) {
        if (i == theTurn) theNewTurn = theKept;
        if (!theDone[i]) itsLingering[theKept++] = std::move(itsLingering[i]);
    }
    itsLingering.resize(theKept);
    itsTurn = theNewTurn;
}

int32_t oxLingeringRefusals::msUntilLook(int64_t inNowMs) const {
    if (itsLingering.empty()) return -1;
    return static_cast<int32_t>(std::clamp<int64_t>(itsLastLookMs + kLookIntervalMs - inNowMs, 0, kLookIntervalMs));
}
