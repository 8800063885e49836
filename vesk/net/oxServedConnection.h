#pragma once
// What the server frame asks of the thread that serves an accepted connection, so that
// it can share out its connection slots: whose connection it is, whether its peer has
// logged in, whether it still holds a slot, what it does now and when a byte last moved
// on it. To make room for a new connection the frame may close it.
//
// The measure of a connection's waiting is its traffic clock: the endpoint tells it of
// every read and send that moves bytes, and the end of a relayed request starts it
// again, so that the time a request spends at the central server counts as no waiting.
// A protocol may count less as moving: a net object connection before its login counts
// only its steps toward the login, each once (oxLoginMilestones); an HTTP request only its
// whole head and the reads of its body, not the bytes of a head still arriving.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "net/oxTrafficClock.h"
#include "util/oxIPv6.h"

class oxServedConnection {
public:
    // What the connection does now, as far as making room goes (oxSlotPolicy orders the
    // connections by it).
    enum class Activity : uint8_t {
        // accepted, its thread has not begun to serve it yet: on a busy host that can take a
        // while, and a request the client sent meanwhile waits unread
        starting,
        // for a first request (nothing or part of a head came since it was accepted), for a
        // login, or for the rest of a request head that has been arriving for kExchangeMs
        // (trickled), on any connection
        waiting,
        // kept alive after an answer, waiting for its next request
        idle,
        // likewise after the answer to a known client's request
        knownIdle,
        receiving,  // the body of a stranger's request arrives
        // a known client's request (one that holds a session): its body arrives, or is still
        // to come after its whole head, for as long as a head may take
        knownReceiving,
        answering,  // writing an answer
        relayed,    // a request of it is at the central server: it is never closed for room
        // a known client's request that the server itself works on, no byte of its answer
        // sent yet: its client waits for nothing but the server, and it is never closed
        // for room
        knownPreparing,
        // a request of a peer that has proven nothing (a login, a pre-login request) is at
        // the central server: it may be closed for room
        strangerRelayed,
    };

    // A whole exchange, a request and its answer, takes less than this on a sound link: a
    // client sends its request at once. A connection that came more recently has not had
    // the time to, and a head that has been arriving for longer is trickled.
    static constexpr int64_t kExchangeMs = 100;
    // After an answer that closes a connection, what its client still sends is read and
    // dropped, so that the client reads the answer rather than a reset (a client sends the
    // whole of its request before it reads an answer): the rest of the request it announced,
    // kLingerLeastBytes at least, for as long as bytes keep coming within kLingerQuietMs, and
    // kLingerMs in all. So does the connection's own thread, and so does the accept loop for
    // the connections it answers without a thread (oxLingeringRefusals).
    static constexpr int32_t kLingerQuietMs = 2000;
    static constexpr int32_t kLingerMs = 30000;
    static constexpr uint32_t kLingerLeastBytes = 65536;

    virtual ~oxServedConnection() = default;

    // The peer's address, fixed when the connection was accepted.
    virtual const oxIPv6& getPeerAddress() const = 0;
    // The client whose requests the connection carries, as the frame counts it: the peer,
    // or, behind a trusted proxy, the client that the head of its latest request named
    // (noteForwardedClient), from that head on. Safe from any thread.
    struct Client {
        oxIPv6 address;
        bool forwarded = false;  // named by a proxy's head, not the peer itself
    };
    Client getClient() const {
        std::lock_guard theLock(itsClientMutex);
        return itsForwarded ? Client{itsForwardedClient, true} : Client{getPeerAddress(), false};
    }
    // The seconds after which a client whose request the frame cuts off for room is told to
    // try again (Retry-After): set by the frame before it closes the connection, 1 at least.
    void setRetryAfter(int64_t inSeconds) { itsRetryAfter.store(inSeconds < 1 ? 1 : inSeconds); }
    int64_t getRetryAfter() const { return itsRetryAfter.load(); }
    // The frame closed the connection to make room (closeToMakeRoom said it will close):
    // its slot went to a newcomer, and freed nothing for others.
    bool wasCutForRoom() const { return itsCutForRoom.load(); }
    // The peer has logged in on this connection (only protocols with a login ever have):
    // such a connection is never closed for room.
    virtual bool hasLoggedIn() const { return false; }
    // The thread only refuses the connection: it holds no slot.
    virtual bool isRefusal() const { return false; }
    // The connection is on its way out (closed to make room, or its thread past its
    // work): it holds no slot any more. By default: it has ended.
    virtual bool isEnding() const { return hasEnded(); }
    // The thread is past its work (its connection closed): joining it takes no time.
    virtual bool hasEnded() const = 0;
    virtual Activity getActivity() const = 0;
    // When a byte last moved on the connection, either way, or its relayed request came
    // back (oxClock::monotonicMilliseconds); its acceptance before anything moved.
    int64_t getLastMoved() const { return itsTraffic.getLastMoved(); }
    // What the connection does and when a byte last moved, as the frame weighs it.
    struct Progress {
        Activity activity = Activity::waiting;
        int64_t lastMoved = 0;
    };
    // The activity is read first, then the time: the connection's thread starts its clock
    // again before it leaves an activity that is never closed for room (the end of a
    // relay), so the activity it enters is never seen with the time from before.
    Progress getProgress() const {
        const Activity theActivity = getActivity();
        return {theActivity, getLastMoved()};
    }
    // Asks the connection to close after its next answer ("Connection: close" on an HTTP
    // answer), so that its slot frees without cutting a request off. False when the
    // protocol cannot (the default).
    virtual bool releaseAfterAnswer() { return false; }
    // releaseAfterAnswer was asked.
    virtual bool isReleasing() const { return false; }
    // Closes the connection through its thread's own stop, however far its request or its
    // answer came, unless its peer has logged in or a request of it is relayed by now: a
    // thread blocked on a read or on a send to a peer that stopped reading wakes at once.
    // True when it will close.
    virtual bool closeToMakeRoom() = 0;
    // Bytes that its client sent wait on the connection, unread by its thread: whatever its
    // thread's measure says, what keeps its request from moving is a busy host's delay, not
    // its client. Asked by the frame of a connection it would close at once because nothing
    // moves on it (merely waiting, idle, a stranger's kept alive); by default no.
    virtual bool hasUnreadBytes() const { return false; }

    // Called on the connection's thread once it has ended (hasEnded), so that the server
    // removes it at once. Set before the thread starts.
    void setEndHook(std::function<void()> inHook) { itsEndHook = std::move(inHook); }
    // Told, on the connection's thread, of a client that broke the connection off (a reset)
    // while an answer went out to it: the client the frame counts the connection toward,
    // and what happened ("[10.0.0.7:40312]: Connection reset by peer"). A client can do that
    // at will, so the server counts it rather than writing a line each. Set before the
    // thread starts; without one the connection writes its own line.
    using BrokenHook = std::function<void(const oxIPv6& inClient, const std::string& inCause)>;
    void setBrokenHook(BrokenHook inHook) { itsBrokenHook = std::move(inHook); }

protected:
    // closeToMakeRoom claimed the connection for closing.
    void noteCutForRoom() { itsCutForRoom.store(true); }
    // The head of a request names the client behind a trusted proxy that forwards it.
    void noteForwardedClient(const oxIPv6& inClient) {
        std::lock_guard theLock(itsClientMutex);
        itsForwardedClient = inClient;
        itsForwarded = true;
    }
    // For the connection's endpoint (oxNetEndpoint::setTrafficClock), and for the end of
    // a relayed request.
    oxTrafficClock& getTrafficClock() { return itsTraffic; }
    const oxTrafficClock& getTrafficClock() const { return itsTraffic; }
    void notifyEnded() const {
        if (itsEndHook) itsEndHook();
    }
    // Hands a broken connection to the server's count; false when no server counts them.
    bool noteBrokenByClient(const std::string& inCause) const {
        if (!itsBrokenHook) return false;
        itsBrokenHook(getClient().address, inCause);
        return true;
    }

private:
    oxTrafficClock itsTraffic;
    std::function<void()> itsEndHook;
    BrokenHook itsBrokenHook;
    mutable std::mutex itsClientMutex;
    oxIPv6 itsForwardedClient;
    bool itsForwarded = false;
    std::atomic<int64_t> itsRetryAfter{1};
    std::atomic<bool> itsCutForRoom{false};
};
