#pragma once
// What the server frame asks of the thread that serves an accepted connection, so that
// it can share out its connection slots: whose connection it is, whether its peer has
// logged in, whether it still holds a slot, and whether it only waits for its next
// request, in which case the frame may close it to make room for a new connection.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "util/oxIPv6.h"

class oxServedConnection {
public:
    virtual ~oxServedConnection() = default;

    // The peer's address, fixed when the connection was accepted.
    virtual const oxIPv6& getPeerAddress() const = 0;
    // The peer has logged in on this connection (only protocols with a login ever have).
    virtual bool hasLoggedIn() const { return false; }
    // The thread only refuses the connection: it holds no slot.
    virtual bool isRefusal() const { return false; }
    // The connection is on its way out (closed to make room, or its thread past its
    // work): it holds no slot any more. By default: it has ended.
    virtual bool isEnding() const { return hasEnded(); }
    // The thread is past its work (its connection closed): joining it takes no time.
    virtual bool hasEnded() const = 0;
    // Since when (oxClock::monotonicMilliseconds) the connection has waited
    // for a complete request; empty while it serves one or when it cannot be closed early.
    virtual std::optional<int64_t> getWaitingSince() const { return std::nullopt; }
    // Closes the connection through its thread's own stop when it still waits for a
    // request; true when it will close, false when it serves a request by now.
    virtual bool closeIfWaiting() { return false; }

    // Called on the connection's thread once it has ended (hasEnded), so that the server
    // removes it at once. Set before the thread starts.
    void setEndHook(std::function<void()> inHook) { itsEndHook = std::move(inHook); }

protected:
    void notifyEnded() const {
        if (itsEndHook) itsEndHook();
    }

private:
    std::function<void()> itsEndHook;
};
