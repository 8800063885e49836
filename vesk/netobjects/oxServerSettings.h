#pragma once
// What the net object layer asks of the server that accepted a connection: its
// preference file and the settings read from it. The server frame implements it and
// hands it to every connection handler it starts; the responses reach it through their
// handler. A handler without one (a connection this process made) answers as a process
// without a server: nothing updatable, no crash dumps, no preference file.

#include <cstdint>
#include <string>

class oxIPv6;
class oxPreferences;

class oxServerSettings {
public:
    // What failed on a connection before its peer logged in.
    enum class EarlyFailure {
        handshake,  // its secure handshake
        network,    // a network error after the handshake (a broken packet, a read that failed)
        request,    // a request refused (of a type that is not served, one whose data fails)
        login,      // a login refused
        grace,      // no login, or no Connect or Login, within its grace time: it is closed
    };
    // How a connection ended before its peer logged in.
    enum class EarlyEnd {
        fault,    // the server ended it (a failure above, a grace time, a close to make room),
                  // or the peer broke the protocol or the connection mid-packet
        orderly,  // its handshake done and nothing failed, the peer closed it between packets
    };

    virtual ~oxServerSettings() = default;

    // The server's preference file; lock its mutex around every use.
    virtual oxPreferences& getPreferences() = 0;
    // "Updatable": whether the central server may update this server.
    virtual bool isUpdatable() = 0;
    // Whether this process offers compressed packets in the Connect exchange.
    virtual bool isCompressionAllowed() = 0;
    // "CrashDumpEnabled": whether dumps on request are allowed.
    virtual bool isCrashDumpEnabled() = 0;
    // A peer at the address has logged in on one of the server's connections.
    virtual void noteLogin(const oxIPv6& inPeer) = 0;
    // A connection from the address failed before its peer logged in; inCause says how, in
    // words for a log line. A stranger can repeat this at will: the server counts such
    // failures rather than logging each.
    virtual void noteFailureBeforeLogin(const oxIPv6& inPeer, EarlyFailure inFailure, const std::string& inCause) = 0;
    // A connection from the address ended before its peer logged in, as inEnd says, inHeldMs
    // after its handler started. An address whose connections keep ending in faults (or in
    // orderly ends faster, or holding slots longer, than a peer needs) may be turned away
    // for a while (oxSourcePenalty).
    virtual void noteEndBeforeLogin(const oxIPv6& inPeer, EarlyEnd inEnd, int64_t inHeldMs) = 0;
};
