#pragma once
// Whether the thread of a connection waits for its next request (idle between requests,
// or a request still arriving) and since when, or serves a complete request. Another
// thread may claim a waiting connection for closing; the connection's thread and the
// claimer change the phase only by compare-and-swap, so a connection whose request is
// being answered is never claimed, and one that was claimed never starts to answer.

#include <atomic>
#include <cstdint>
#include <optional>

class oxRequestPhase {
public:
    // Waiting, since now.
    oxRequestPhase();

    // The connection's thread: a new wait for a request begins (after an answer). False
    // when the connection was claimed for closing.
    bool beginWaiting();
    // The connection's thread: a complete request arrived. False when the connection was
    // claimed for closing meanwhile: the request must then go unanswered.
    bool beginServing();
    // Any thread: claims a waiting connection for closing; false when it serves a request
    // or was claimed already.
    bool claimForClosing();
    bool isClosing() const;
    // The start of the current wait (oxClock::monotonicMilliseconds); empty while
    // serving or closing.
    std::optional<int64_t> getWaitingSince() const;

private:
    enum Phase : uint64_t { waiting = 0, serving = 1, closing = 2 };
    static constexpr uint64_t kPhaseBits = 2;
    static constexpr uint64_t kPhaseMask = (uint64_t{1} << kPhaseBits) - 1;

    static uint64_t pack(Phase inPhase, int64_t inSince);
    // From its phase (only when it is inFrom) to inTo, with inSince as the new start.
    bool change(Phase inFrom, Phase inTo, int64_t inSince);

    // One word, so that phase and start are always read together: the start in
    // milliseconds above the phase bits.
    std::atomic<uint64_t> itsState;
};
