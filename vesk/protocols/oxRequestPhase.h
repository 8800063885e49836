#pragma once
// The phase of an HTTP connection: waiting for its next request (idle between requests,
// or a request still arriving), answering a complete request, relaying it to the central
// server, waiting there for a peer that has proven nothing (a stranger's login), waiting
// there for the login of a peer known by credentials the central server accepted lately,
// answering it once it came back from there (delivering), or claimed for closing. Another
// thread may claim the connection for closing while it waits, answers, delivers or waits at
// the central server for a stranger, never while it is relayed or logs a known peer in; the
// server's stop claims it while it waits, answers or waits there for a login (whose session
// the stop ends anyway), never while it is relayed or delivers, so that a command that
// reached the central server is answered. The connection's thread and the claimer change the
// phase only by compare-and-swap, so a request that was relayed is never cut off for room,
// and a connection that was claimed never starts a relay.

#include <atomic>
#include <cstdint>
#include <initializer_list>

class oxRequestPhase {
public:
    enum class Phase : uint8_t { waiting, answering, relayed, strangerRelayed, knownLogin, delivering, closing };

    // The connection's thread: a new wait for a request begins (after an answer, or the
    // first one). False when the connection was claimed for closing.
    bool beginWaiting();
    // The connection's thread: a complete request arrived. False when the connection was
    // claimed for closing meanwhile: the request must then go unanswered.
    bool beginAnswering();
    // The connection's thread, while answering or delivering: the request goes to the
    // central server. False when the connection was claimed for closing: nothing may be
    // relayed then.
    bool beginRelay();
    // The connection's thread: the relayed request came back; delivering its answer.
    void endRelay();
    // The connection's thread, while answering or delivering: a stranger's request goes to
    // the central server, where it may still be claimed. False when the connection was
    // claimed before.
    bool beginStrangerRelay();
    // The connection's thread: the stranger's request came back; delivering its answer.
    // False when the connection was claimed meanwhile: its answer must not go out.
    bool endStrangerRelay();
    // The connection's thread, while answering or delivering: the login of a peer known by
    // credentials accepted lately goes to the central server, where only the stop may claim
    // it. False when the connection was claimed before.
    bool beginKnownLogin();
    // The connection's thread: the known peer's login came back; delivering its answer.
    // False when the stop claimed the connection meanwhile: its answer must not go out.
    bool endKnownLogin();
    // The connection's thread, while relayed: the relay just begun does not go on (the
    // server began to stop before it); the connection is claimed for closing.
    void abandonRelay();
    // Any thread: claims a connection that waits, answers, delivers or waits at the central
    // server for a stranger; false when it is relayed or was claimed already.
    bool claimForClosing();
    // Any thread, for the server's stop: claims a connection that waits, answers or waits at
    // the central server for a login (a stranger's or a known peer's); false when it is
    // relayed or delivers, or was claimed already.
    bool claimForStop();
    bool isClosing() const { return get() == Phase::closing; }
    Phase get() const { return itsPhase.load(); }

private:
    // From inFrom (only) to inTo.
    bool change(Phase inFrom, Phase inTo);
    // From any of inFrom to inTo.
    bool changeFromAny(std::initializer_list<Phase> inFrom, Phase inTo);

    std::atomic<Phase> itsPhase{Phase::waiting};
};
