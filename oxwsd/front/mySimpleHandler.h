#pragma once
// The connection thread of the daemon's length-prefixed mode: one request per connection,
// a 32-bit big-endian length and that many bytes of a SOAP envelope or JSON-RPC body,
// handed to the session manager; the answer goes back as its length, its text and one
// NUL byte, and the connection closes. The server selects this handler only when its
// HTTP mode is off, which no option does.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sessions/xmlConnection.h"
#include "threads/oxThread.h"

class oxNetEndpoint;
class xmlSessionManager;

class mySimpleHandler : public oxThread {
public:
    // Largest request accepted.
    static constexpr uint32_t kMaxRequestSize = 102400;
    // The whole request (length and text) must arrive within this time.
    static constexpr int32_t kRequestTimeoutMs = 100000;

    // Takes over the endpoint; an endpoint without a cancel event gets the thread's stop
    // event. When the thread gets no wake descriptor the constructor throws 260 and leaves
    // the endpoint with the caller.
    mySimpleHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint);
    // The same with another session manager than the process-wide one.
    mySimpleHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint, xmlSessionManager& ioManager);
    // Stops and joins the thread when it still runs.
    ~mySimpleHandler() override;

    // Serves the one request.
    void run() override;
    // Closes the connection (sending what is buffered) and frees the request.
    void postRun() override;

private:
    std::unique_ptr<oxNetEndpoint> itsEndpoint;
    std::vector<char> itsRequestBuffer;
    xmlConnection itsConnection;
    xmlSessionManager& itsManager;
};
