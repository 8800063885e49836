#pragma once
// The requests that were not relayed because their clients had gone before their commands
// went to the central server (closed their connections, or the connections broke): anyone
// can send a request and close, so they are counted and written as at most one line a
// second (level 2, oxLogTally), never a line each, with the client addresses seen most
// often:
//
//   Requests not relayed, their clients had closed their connections: 8 since the last
//   such line, most from [192.0.2.7] (8).
//
// Any thread may note.

#include "debug/oxLogTally.h"
#include "util/oxIPv6.h"

class xmlGoneClients {
public:
    // The system's monotonic clock unless a test brings its own.
    explicit xmlGoneClients(const oxLogTally::Clock& inClock = oxLogTally::Clock());

    // The request of the client at the address was not relayed.
    void note(const oxIPv6& inClient) { itsTally.note(inClient); }

private:
    oxLogTally itsTally;
};
