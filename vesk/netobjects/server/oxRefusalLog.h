#pragma once
// The log of the connections that a server refuses, and of what happens on a connection
// before its peer logs in: events that a stranger can repeat at will, so each kind is
// counted and written as at most one line a second (oxLogTally), with the count since the
// last line of its kind, the addresses seen most often and, where there is one, the cause
// of the last:
//
//   Connections refused, the address may not connect: 812 since the last such line, most
//   from [10.0.0.7] (800), [10.0.0.8] (12).                                     (level 2)
//   Connections rejected, no slot free: ...                                     (level 0)
//   Connections refused, the address is under penalty: ...                      (level 2)
//   Penalties for connections that ended without a login: ...; the last:
//   [10.0.0.7] for 8 s.                                                         (level 2)
//   Secure handshakes failed: ... ; the last: [10.0.0.7:40312]: the peer closed the
//   connection.                                                                 (level 2)
//   Network errors before login: ... ; the last: Network error "516" occurred with
//   [10.0.0.7:40312]: a packet did not end with ">".                            (level 0)
//   Requests refused before login: ...; the last: [10.0.0.7:40312]: Request of type
//   "32768" is not supported. ...                                               (level 0)
//   Logins refused: ...; the last: [10.0.0.7:40312]: <the refusal's text>       (level 2)
//   Connections closed without a login in time: ...; the last: No login from
//   [10.0.0.7:40312] within 60000 ms.                                           (level 2)
//   Connections broken off by their clients while answered: ...; the last:
//   [10.0.0.7:40312]: Connection reset by peer.                                 (level 2)
//   Connections closed or reset by their clients before they were served: ...;
//   the last: [10.0.0.7:40312]: reset by its client.                            (level 2)
//
// Any thread may note; the process's writer of tallies writes each line when it is due
// (oxLogTallyWriter).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "debug/oxLogTally.h"

class oxIPv6;

class oxRefusalLog {
public:
    enum class Kind {
        notAllowed,        // the address may not connect at all
        noSlot,            // every slot that the connection could have is taken
        penalized,         // the address is under penalty (oxSourcePenalty)
        penaltyBegun,      // a penalty began for the address (the cause says how long)
        failedHandshake,   // its secure handshake failed
        networkError,      // a network error after the handshake, before login
        refusedRequest,    // a request refused before login (of a type not served, ...)
        refusedLogin,      // a login refused
        graceOver,         // no login (or no Connect) within its grace time
        brokenByClient,    // its client broke the connection off (a reset) while answered
        goneBeforeServed,  // its client had closed or reset it when it was accepted
    };
    static constexpr size_t kKinds = 11;

    // The system's monotonic clock unless a test brings its own.
    explicit oxRefusalLog(const oxLogTally::Clock& inClock = oxLogTally::Clock());

    void note(Kind inKind, const oxIPv6& inPeer, const std::string& inCause = std::string());

private:
    static void writeLine(Kind inKind, const oxLogTally::Summary& inSummary);

    std::array<std::unique_ptr<oxLogTally>, kKinds> itsTallies;
};
