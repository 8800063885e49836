#pragma once
// When bytes last moved on a connection, in either direction, how many reads brought
// bytes in and how many sends began: the endpoint notes every read and every send that moved bytes (a send that
// only waits for a reader who stopped reading moves none), and any thread may ask.
// Monotonic milliseconds (oxClock::monotonicMilliseconds); it starts at its construction.
// The time and the count are written and read sequentially consistent, the time first: a
// thread that notes a move and then changes another atomic (a request's phase), or a read
// that is counted, is never seen with the change or the count and the older time
// (oxServedConnection::getProgress).

#include <atomic>
#include <cstdint>

class oxTrafficClock {
public:
    oxTrafficClock();

    oxTrafficClock(const oxTrafficClock&) = delete;
    oxTrafficClock& operator=(const oxTrafficClock&) = delete;

    // Bytes moved now (sent, or taken for no read of the peer's).
    void noteMoved();
    // Bytes of the peer's arrived now.
    void noteReceived();
    // A send to the peer begins (it may wait for a reader who stopped reading).
    void noteSending() { itsSends.fetch_add(1); }
    int64_t getLastMoved() const { return itsLastMoved.load(); }
    // The reads that brought bytes so far.
    uint64_t getReceived() const { return itsReceived.load(); }
    // The sends begun so far.
    uint64_t getSends() const { return itsSends.load(); }

private:
    std::atomic<int64_t> itsLastMoved;
    std::atomic<uint64_t> itsReceived{0};
    std::atomic<uint64_t> itsSends{0};
};
