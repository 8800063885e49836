#pragma once
// What the server frame asks the daemon about a newcomer, a connection that the accept loop
// holds without a thread (oxAdmission): what the bytes it has sent tell of it, and how to
// answer one that gets no slot or that still waits when the server stops. The frame knows
// no protocol; a daemon whose protocol can tell and answer such things hands its judge to
// the frame (oxServer::setNewcomerJudge). Without one the frame looks at no newcomer's
// bytes and answers none: a newcomer refused for want of a slot goes to a thread that
// refuses it (oxServer::makeRefusalThread), one waiting at the stop is closed. With one, a
// newcomer refused before its head came is kept a moment for it (oxPendingRefusals) and
// answered by the judge once it is whole. What the judge notes on a newcomer goes with it
// to the thread that the daemon makes for it (oxServer::makeConnectionThread).
// Called by the accept loop alone; no call may hold it for more than a few milliseconds.

#include <cstdint>

#include "netobjects/server/oxWaitingNewcomers.h"

class oxNewcomerJudge {
public:
    virtual ~oxNewcomerJudge() = default;

    // What a newcomer's bytes that wait tell of it, read without taking one: the peer (its
    // address, whether it is exempt) of the client whose request it carries, and whether that
    // request is a known client's (peer.known); what it keeps of them for the next look, and
    // for the thread made for the newcomer, goes in its notes. Called where newcomers may
    // wait, for a newcomer that has sent bytes, again at each look at it: the looks together
    // must cost what its bytes cost, once.
    virtual void lookAtBytes(oxWaitingNewcomers::Newcomer& ioNewcomer) = 0;
    // Answers a newcomer that gets no slot, on the accepting thread, without a thread of its
    // own and without waiting for its client (a few hundred bytes into the new connection's
    // empty send buffer; what its bytes told is on it, lookAtBytes' notes): true when any of
    // the answer went out, and the connection then lingers until its client has read it and
    // sent the rest of its request (oxLingeringRefusals), whose bytes the judge notes on it
    // (Newcomer::requestBytes). inRetryAfterSeconds: when a slot is likely to free.
    virtual bool answerNoRoom(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t inRetryAfterSeconds) = 0;
    // Answers a newcomer that still waits for a slot when the server stops, as answerNoRoom
    // does, telling its client that its request was not run: true when any of the answer went
    // out (else the connection is closed).
    virtual bool answerStopping(oxWaitingNewcomers::Newcomer& ioNewcomer) = 0;
};
