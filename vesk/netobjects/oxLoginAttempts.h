#pragma once
// The failed logins of one connection: after kMaxFailures the connection is closed (as
// OpenSSH's MaxAuthTries does), and the connection leaves one log line with their count
// and the last reason instead of one line per attempt. The connection's handler thread
// alone uses it.

#include <cstdint>
#include <string>

#include "messages/oxErrorMessage.h"

class oxLoginAttempts {
public:
    static constexpr uint32_t kMaxFailures = 3;

    // Records a refused login and the level its line should have (the most severe of the
    // connection's refusals wins).
    void noteFailure(const oxErrorMessage& inReason, uint8_t inLevel);
    // The connection has used up its attempts.
    bool isExhausted() const { return itsFailures >= kMaxFailures; }
    // The connection's one line, when any login failed on it.
    void logSummary(const std::string& inPeer) const;

private:
    uint32_t itsFailures = 0;
    uint8_t itsLevel = 7;
    oxErrorMessage itsLastReason;
};
