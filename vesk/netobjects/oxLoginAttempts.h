#pragma once
// The failed logins of one connection: after kMaxFailures the connection is closed (as
// OpenSSH's MaxAuthTries does). A refusal before the peer has logged in is counted by the
// server with those of every other connection (inCounted), as a stranger may try on new
// connections at will; those after a login leave one log line of the connection with their
// count and the last reason instead of one line per attempt. The line is written as the
// last attempt is refused (before its answer goes out), or when a connection with fewer
// ends. The connection's handler thread alone uses it.

#include <cstdint>
#include <string>

#include "messages/oxErrorMessage.h"

class oxLoginAttempts {
public:
    static constexpr uint32_t kMaxFailures = 3;

    // Records a refused login and the level its line should have (the most severe of the
    // connection's refusals wins); the refusal that uses up the attempts writes the line.
    // inCounted: the server counted this refusal already; it needs no line here.
    void noteFailure(const std::string& inPeer, const oxErrorMessage& inReason, uint8_t inLevel,
                     bool inCounted = false);
    // The connection has used up its attempts.
    bool isExhausted() const { return itsFailures >= kMaxFailures; }
    // The connection ends: its line, when a login that needs one failed on it and the line
    // is not written yet.
    void logSummary(const std::string& inPeer);

private:
    uint32_t itsFailures = 0;
    // A refusal that the server did not count: the connection's line is owed.
    bool itsOwesLine = false;
    uint8_t itsLevel = 7;
    bool itsLogged = false;
    oxErrorMessage itsLastReason;
};
