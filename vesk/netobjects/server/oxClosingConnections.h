#pragma once
// Connections that the accept loop has answered without a thread (a refusal) and is
// closing: what their peers still send is read and dropped, without waiting, at every look,
// until the peer closes its side, kLingerMs pass or kLingerLimit bytes came; then the
// connection is closed. Closed at once, unread bytes still waiting, a connection would be
// reset, and the reset can reach the client before the answer it was sent: it would read a
// broken connection, not the answer. At most kMost linger. To make room for another, one
// goes early only where its close can cost its client nothing: every byte of its answer has
// reached the client (its transport acknowledged them), the client has stopped sending
// (nothing came since the last look) and nothing it sent waits unread, so the close is
// orderly; while none of the first few can, no more is taken. Used by the accept loop alone,
// which looks every kLookIntervalMs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/oxNetEndpoint.h"

class oxClosingConnections {
public:
    static constexpr size_t kMost = 256;
    static constexpr int64_t kLingerMs = 2000;
    static constexpr uint64_t kLingerLimit = 65536;
    static constexpr int32_t kLookIntervalMs = 20;
    // How many of the first that came makeRoom looks at.
    static constexpr size_t kRoomLooks = 8;

    // Whether one more may be added: true while fewer than kMost linger, or once one that
    // can go without its client losing a byte of its answer has gone to make room. Asked
    // before the answer is written.
    bool makeRoom(int64_t inNowMs);
    // Ends the sending side of the answered connection and keeps it until it is done; only
    // after makeRoom said there is room.
    void add(std::unique_ptr<oxNetEndpoint> inEndpoint, int64_t inNowMs);
    // Reads what waits on each, and closes those that are done.
    void look(int64_t inNowMs);
    // Milliseconds until the next look is due, -1 while none lingers.
    int32_t msUntilLook(int64_t inNowMs) const;
    size_t size() const { return itsClosing.size(); }
    void clear() { itsClosing.clear(); }

private:
    struct Closing {
        std::unique_ptr<oxNetEndpoint> endpoint;
        int64_t sinceMs = 0;
        uint64_t dropped = 0;
    };
    // Whether the connection is done: its peer closed, it broke, or its time or bytes are up.
    static bool drain(Closing& ioClosing, int64_t inNowMs);

    std::vector<Closing> itsClosing;  // in the order they came
    int64_t itsLastLookMs = 0;
};
