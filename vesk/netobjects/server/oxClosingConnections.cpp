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

bool oxClosingConnections::drain(Closing& ioClosing, int64_t inNowMs) {
    std::array<char, 4096> theScrap{};
    for (uint64_t theLooked = 0; ioClosing.dropped < ioClosing.limit && theLooked < kLookBytes;) {
        auto theLength =
            static_cast<uint32_t>(std::min<uint64_t>(theScrap.size(), ioClosing.limit - ioClosing.dropped));
        const uint16_t theResult = ioClosing.endpoint->read(theScrap.data(), theLength);
        // Nothing more waits now: it lingers while its client keeps sending and its time lasts.
        if (theResult == oxErr_timeout) {
            return inNowMs - ioClosing.movedMs >= kQuietMs || isOver(ioClosing, inNowMs);
        }
        if (theResult != oxErr_noError || theLength == 0) return true;
        ioClosing.dropped += theLength;
        theLooked += theLength;
        ioClosing.movedMs = inNowMs;
        if (ioClosing.stop) ioClosing.stop->noteTaken(theLength);
    }
    // Its bytes are taken, or more wait for the next look while its time lasts.
    return ioClosing.dropped >= ioClosing.limit || isOver(ioClosing, inNowMs);
}

bool oxClosingConnections::isOver(const Closing& inClosing, int64_t inNowMs) {
    return inNowMs - inClosing.sinceMs >= kLingerMs || (inClosing.stop && !inClosing.stop->goesOn(inNowMs));
}

void oxClosingConnections::makeRoom(int64_t inNowMs) {
    if (itsClosing.size() < kMost) return;
    // The first that came are the likeliest to be done: a few of them are looked at, no
    // more, however often a refusal asks.
    const size_t theLooked = std::min(itsClosing.size(), kRoomLooks);
    for (size_t i = 0; i < theLooked; ++i) {
        Closing& theClosing = itsClosing[i];
        const uint64_t theDropped = theClosing.dropped;
        // Done; or its client has every byte of its answer, has stopped sending (nothing came
        // since the last look) and nothing of its waits unread: its close is orderly.
        if (drain(theClosing, inNowMs) ||
            (theClosing.dropped == theDropped && theClosing.endpoint->netUnsentSize() == 0 &&
             !theClosing.endpoint->hasInputWaiting())) {
            itsClosing.erase(itsClosing.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
    itsClosing.erase(itsClosing.begin());
}

void oxClosingConnections::look(int64_t inNowMs) {
    itsLastLookMs = inNowMs;
    std::erase_if(itsClosing, [inNowMs](Closing& ioClosing) { return drain(ioClosing, inNowMs); });
}

int32_t oxClosingConnections::msUntilLook(int64_t inNowMs) const {
    if (itsClosing.empty()) return -1;
    return static_cast<int32_t>(std::clamp<int64_t>(itsLastLookMs + kLookIntervalMs - inNowMs, 0, kLookIntervalMs));
}
