#pragma once
// The phase of an HTTP connection: waiting for its next request (idle between requests,
// or a request still arriving), answering a complete request, relaying it to the central
// server, waiting there for a peer that has proven nothing (a stranger's login), or
// claimed for closing. Another thread may claim the connection for closing while it
// waits, answers or waits at the central server for a stranger, never while it is
// relayed; the connection's thread and the claimer change the phase only by
// compare-and-swap, so a request that was relayed is never cut off for room, and a
// connection that was claimed never starts a relay.

#include <atomic>
#include <cstdint>

class oxRequestPhase {
public:
    enum class Phase : uint8_t { waiting, answering, relayed, strangerRelayed, closing };

    // The connection's thread: a new wait for a request begins (after an answer, or the
    // first one). False when the connection was claimed for closing.
    bool beginWaiting();
    // The connection's thread: a complete request arrived. False when the connection was
    // claimed for closing meanwhile: the request must then go unanswered.
    bool beginAnswering();
    // The connection's thread, while answering: the request goes to the central server.
    // False when the connection was claimed for closing: nothing may be relayed then.
    bool beginRelay();
    // The connection's thread: the relayed request came back; answering again.
    void endRelay();
    // The connection's thread, while answering: a stranger's request goes to the central
    // server, where it may still be claimed. False when the connection was claimed before.
    bool beginStrangerRelay();
    // The connection's thread: the stranger's request came back; answering again. False
    // when the connection was claimed meanwhile: its answer must not go out.
    bool endStrangerRelay();
    // Any thread: claims a connection that waits, answers or waits at the central server
    // for a stranger; false when it is relayed or was claimed already.
    bool claimForClosing();
    bool isClosing() const { return get() == Phase::closing; }
    Phase get() const { return itsPhase.load(); }

private:
    // From inFrom (only) to inTo.
    bool change(Phase inFrom, Phase inTo);

    std::atomic<Phase> itsPhase{Phase::waiting};
};
