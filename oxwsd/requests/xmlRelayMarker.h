#pragma once
// What request dispatch tells the connection that carries a request about the request's
// time at the central server, so that the server frame knows whether it may close the
// connection to make room meanwhile. A command sent over a session, and any request of a
// client that holds a session, is relayed: its connection keeps its slot until the
// command comes back. A login or pre-login request of a client that has proven nothing
// waits there as a stranger: its connection may be closed for room like one that waits,
// which cuts the exchange with the central server.
//
// A request whose client has gone before its command is relayed (it closed its connection,
// or the connection broke) is not run: nobody would hear its answer, and a client that
// sends it again would have it run twice.
//
// Callers without such a connection (the request API) pass no marker. A Scope marks one
// stretch of time on a marker that may be null.

#include <exception>

class xmlRelayMarker {
public:
    enum class Standing { relayed, stranger };

    // The request's client has gone: nothing of it was relayed, and no answer is written.
    class ClientGone : public std::exception {
    public:
        const char* what() const noexcept override { return "The client closed its connection."; }
    };

    virtual ~xmlRelayMarker() = default;

    // From now on the request is at the central server. Throws oxException 257 when the
    // connection was claimed for closing before: nothing may be sent then. Throws
    // ClientGone, for a relayed request (a command), when its client has gone.
    virtual void begin(Standing inStanding) = 0;
    // The request came back. False when the connection was claimed for closing meanwhile
    // (only a stranger's can be): its answer will never reach the client.
    virtual bool end() = 0;

    class Scope {
    public:
        Scope(xmlRelayMarker* inMarker, Standing inStanding) : itsMarker(inMarker) {
            if (itsMarker) itsMarker->begin(inStanding);
        }
        ~Scope() { end(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // Ends the stretch early; the same answer as the marker's end (true without one).
        bool end() {
            if (!itsMarker) return itsKept;
            itsKept = itsMarker->end();
            itsMarker = nullptr;
            return itsKept;
        }

    private:
        xmlRelayMarker* itsMarker;
        bool itsKept = true;
    };
};
