#pragma once
// How long a connection answered with a refusal lingers at the server's stop, taking what its
// client still sends so that the client reads its answer and not a reset: only while that is
// worth it, so that no client holds the stop. Every such linger ends kMostMs after the stop
// began (and with the stop, StopTimeout, should that come first); and once a connection has
// lingered kPaceMs at the stop, it goes on only while the bytes that came since, at the pace
// they came, would bring the rest of its request by that end. A client that trickles its body
// holds the stop for about kPaceMs, whatever length it announced; an upload that finishes
// within the bound reads its answer. The length a client announced only bounds what is taken:
// it never makes a linger longer, which the bytes that arrived alone decide.
// One for each lingering connection, used by the thread that reads it.

#include <cstdint>

class oxStopLinger {
public:
    static constexpr int64_t kMostMs = 15000;
    static constexpr int64_t kPaceMs = 1000;

    // When the lingers of a stop that began at inStopMs and ends at inStopEndMs end.
    static int64_t endOf(int64_t inStopMs, int64_t inStopEndMs);

    // A connection begins to linger at the stop at inNowMs, inLeft bytes of its request still to
    // take, until inEndMs at the latest (endOf).
    oxStopLinger(int64_t inNowMs, int64_t inEndMs, uint64_t inLeft);

    // inBytes of it were taken.
    void noteTaken(uint64_t inBytes) { itsTaken += inBytes; }
    // Whether it lingers on at inNowMs: the rest of its request has not all come, the end has
    // not come, and within kPaceMs or at a pace that brings the rest by the end.
    bool goesOn(int64_t inNowMs) const;
    // Milliseconds until its end, 0 once it is over.
    int64_t msLeft(int64_t inNowMs) const;

private:
    int64_t itsSinceMs;
    int64_t itsEndMs;
    uint64_t itsLeft;
    uint64_t itsTaken = 0;
};
