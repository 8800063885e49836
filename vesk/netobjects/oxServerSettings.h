#pragma once
// What the net object layer asks of the server that accepted a connection: its
// preference file and the settings read from it. The server frame implements it and
// hands it to every connection handler it starts; the responses reach it through their
// handler. A handler without one (a connection this process made) answers as a process
// without a server: nothing updatable, no crash dumps, no preference file.

class oxIPv6;
class oxPreferences;

class oxServerSettings {
public:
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
};
