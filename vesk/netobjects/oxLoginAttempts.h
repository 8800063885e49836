#pragma once
// The failed logins of one connection: after kMaxFailures the connection is closed (as
// OpenSSH's MaxAuthTries does), and the connection leaves one log line with their count
// and the last reason instead of one line per attempt. The line is written as the last
// attempt is refused (before its answer goes out), or when a connection with fewer ends.
// The connection's handler thread alone uses it.

#include <cstdint>
#include <string>

#include "messages/oxErrorMessage.h"

class oxLoginAttempts {
public:
    static constexpr uint32_t kMaxFailures = 3;

    // Records a refused login and the level its line should have (the most severe of the
    // connection's refusals wins); the refusal that uses up the attempts writes the line.
    void noteFailure(const std::string& inPeer, const oxErrorMessage& inReason, uint8_t inLevel);
    // The connection has used up its attempts.
    bool isExhausted() const { return itsFailures >= kMaxFailures; }
    // The connection ends: its line, when any login failed on it and the line is not
    // written yet.
    void logSummary(const std::string& inPeer);

private:
    uint32_t itsFailures = 0;
    uint8_t itsLevel = 7;
    bool itsLogged = false;
    oxErrorMessage itsLastReason;
};
