#pragma once
// Refused connections that linger: those that the accept loop has answered without a thread
// (a refusal for want of a slot, or at the stop the answer that a request was not run) and
// is closing. What their peers still send is read and dropped, without waiting, at every look,
// as a connection's own thread lingers after an answer that closes it
// (oxServedConnection::kLingerMs): until the peer closes its side, or nothing came for
// kQuietMs, or kLingerMs pass, or the rest of the request that its client announced came
// (kLingerLimit at least); then the connection is closed. Closed at once, unread bytes
// still waiting, a connection would be reset, and the reset can reach the client before the
// answer it was sent: a client that sends its whole body before it reads (a large upload)
// would read a broken connection, not the answer. No thread lingers for any of them: a look
// reads at most kLookBytes of each and kLookBudget of all, so that the accept loop's work for
// them stays bounded however many clients send and however fast (the reads that makeRoom
// does between two looks come out of the same budget). The budget is shared in turn: each
// look begins where the last one ran out, so that every one is read within a few looks and
// none starves. One that a look does not reach is judged only by its time: its client went
// quiet only when a read finds nothing of it waiting.
//
// At most kMost linger. To make room for another, one goes early where its close can cost
// its client nothing: every byte of its answer has reached the client (its transport
// acknowledged them), the client has stopped sending (nothing came since the last look) and
// nothing it sent waits unread, so the close is orderly. Where none of the first few can,
// the oldest goes all the same: the bound holds, and it has had the longest to take its
// answer. From the server's stop on (beginStop), each lingers only while that is worth it
// (oxStopLinger): no client holds the stop. Used by the accept loop alone, which looks every
// kLookIntervalMs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "net/oxNetEndpoint.h"
#include "net/oxServedConnection.h"
#include "net/oxStopLinger.h"

class oxLingeringRefusals {
public:
    static constexpr size_t kMost = 256;
    static constexpr int64_t kQuietMs = oxServedConnection::kLingerQuietMs;
    static constexpr int64_t kLingerMs = oxServedConnection::kLingerMs;
    static constexpr uint64_t kLingerLimit = oxServedConnection::kLingerLeastBytes;
    static constexpr uint64_t kLookBytes = 65536;
    static constexpr uint64_t kLookBudget = 1 << 20;
    static constexpr int32_t kLookIntervalMs = 20;
    // How many of the first that came makeRoom looks at for one that can go orderly.
    static constexpr size_t kRoomLooks = 8;

    // Makes room for one more, while kMost linger: one that can go without its client losing
    // a byte of its answer goes, else the oldest. Asked before the answer is written.
    void makeRoom(int64_t inNowMs);
    // Ends the sending side of the answered connection and keeps it until it is done; only
    // after makeRoom. inRequestBytes: the bytes of the request that its client announced
    // (its head and its body's announced length; 0 when it announced none), all of which
    // were still to be read when it was answered.
    void add(std::unique_ptr<oxNetEndpoint> inEndpoint, int64_t inNowMs, uint64_t inRequestBytes = 0);
    // The server stops: from now on each lingers only while oxStopLinger says it goes on,
    // those added later too.
    void beginStop(int64_t inNowMs);
    // Reads what waits on each, and closes those that are done.
    void look(int64_t inNowMs);
    // Milliseconds until the next look is due, -1 while none lingers.
    int32_t msUntilLook(int64_t inNowMs) const;
    size_t size() const { return itsLingering.size(); }
    void clear() {
        itsLingering.clear();
        itsTurn = 0;
    }

private:
    struct Lingering {
        std::unique_ptr<oxNetEndpoint> endpoint;
        int64_t sinceMs = 0;
        // When bytes last came from its client.
        int64_t movedMs = 0;
        uint64_t dropped = 0;
        // What is taken of it at most.
        uint64_t limit = kLingerLimit;
        // From the stop on: whether its linger goes on.
        std::optional<oxStopLinger> stop;
    };
    // Reads what waits of it (kLookBytes and ioBudget at most, which it lessens by what it read)
    // and whether it is done: its peer closed, it broke, its bytes are taken, or its client went
    // quiet or its time is up.
    static bool drain(Lingering& ioLingering, int64_t inNowMs, uint64_t& ioBudget);
    // Whether its time is up: kLingerMs, or at the stop, its linger's end or pace.
    static bool isOver(const Lingering& inLingering, int64_t inNowMs);
    // Closes the one at inIndex, keeping the turn on the one it was on.
    void erase(size_t inIndex);

    std::vector<Lingering> itsLingering;  // in the order they came
    int64_t itsLastLookMs = 0;
    // Where the next look begins, and what may still be read until then.
    size_t itsTurn = 0;
    uint64_t itsBudgetLeft = kLookBudget;
    // When the stop's lingers end, once it has begun.
    std::optional<int64_t> itsStopEndMs;
};
