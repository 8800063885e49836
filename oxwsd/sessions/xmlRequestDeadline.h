#pragma once
// A request's time at the central server: one CentralTimeout, counted from its first step
// there (a login's turn behind the logins of its address, the login, a session's re-login,
// a model fetch, the command), which begins it; every later step takes what is left of it.
// A request whose Basic credentials log in before its body is read shares that time
// between the login and its command: the time the body takes to arrive passes at the
// client, not at the central server, and is not counted.
//
// The request context (xmlConnection) carries it; the session manager makes the deadline
// of it (xmlSessionManager::requestDeadline). Used by the thread of the record alone.

#include <cstdint>
#include <optional>

#include "util/oxDeadline.h"

class xmlRequestDeadline {
public:
    // The deadline of the request, begun now when no step has begun it: inLimitMs from
    // now, or what the request's steps before its body left.
    oxDeadline deadline(int32_t inLimitMs);
    // The steps before the body are done: what they left waits for the steps after it.
    void pause();
    // The request's steps after its body begin: a deadline still running is an earlier
    // request's and goes; what this request's steps before its body left carries on.
    void resumeAfterBody();
    // A new request's head: nothing of an earlier request carries over.
    void reset();

private:
    std::optional<oxDeadline> itsDeadline;
    std::optional<int32_t> itsLeftMs;  // what the steps before the body left
};
