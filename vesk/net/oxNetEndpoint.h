#pragma once
// A buffered byte stream over a socket: the ground of every network conversation of the
// system. Operations return error codes (0 success, 257 cancelled, 258 time-out, 513 no
// peer yet, 514 broken, 515 not open or cannot connect, 516 wait or option failure, 517
// not supported, 518 unknown host) and never throw.
//
// Reads and writes go through buffers of itsBufferSize bytes (10240 by default) so that
// many small items cost one system call; items larger than half the buffer bypass it. An
// endpoint with buffer size 0 never reads ahead. The subclasses give the transport
// (netRead, netWrite) and connection management.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "debug/oxInfoLog.h"
#include "util/oxIPv6.h"

class oxEvent;
class oxTrafficClock;

class oxNetEndpoint {
public:
    static constexpr uint32_t kDefaultBufferSize = 10240;
    // peekInput looks at this many bytes first, at more only when they were all there.
    static constexpr uint32_t kFirstPeek = 4096;
    // Kinds of socket.
    static constexpr int32_t kKindICMP = 0;
    static constexpr int32_t kKindUDP = 1;
    static constexpr int32_t kKindTCP = 2;
    // Limit of one blocked send unless the owner sets another (the keep-alive failure time).
    static constexpr int32_t kDefaultSendTimeout = 240000;

    // inCancelEvent (not owned, may be null) ends every wait with 257; inTimeoutMs: -1 no
    // limit, 0 no waiting.
    oxNetEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs);
    virtual ~oxNetEndpoint();

    oxNetEndpoint(const oxNetEndpoint&) = delete;
    oxNetEndpoint& operator=(const oxNetEndpoint&) = delete;

    virtual uint16_t connect(const oxIPv6& inAddress, uint16_t inPort) = 0;
    virtual uint16_t connect(const char* inHostName, uint16_t inPort) = 0;
    // Connects to a local (Unix-domain) socket; 517 here.
    virtual uint16_t connect(const char* inLocalPath);
    // Listens on the port at the address (zero: every local address).
    virtual uint16_t startListen(uint16_t inPort, const oxIPv6& inAddress) = 0;
    // Listens on a local socket path; 517 here.
    virtual uint16_t startListen(const char* inLocalPath);
    // The next connection, or null (cancel, time-out, failure).
    virtual std::unique_ptr<oxNetEndpoint> accept() = 0;
    virtual uint16_t close() = 0;
    // Reads exactly inLength bytes within itsTimeout (258 when the whole did not arrive).
    virtual uint16_t readExact(void* outBuffer, uint32_t inLength);
    // Reads what is there, at most ioLength bytes; ioLength becomes the count read.
    virtual uint16_t read(void* outBuffer, uint32_t& ioLength);
    virtual uint16_t write(const void* inData, uint32_t inLength);
    // Sends the pending bytes; they are dropped whether or not the send succeeds.
    virtual uint16_t flush();
    // Sends the pending bytes, then tells the peer that nothing more follows while reads
    // go on (a lingering close); 517 here.
    virtual uint16_t shutdownWrite();
    // Datagram destination; false for stream endpoints.
    virtual bool setRemoteAddress(const oxIPv6& inAddress);
    virtual oxIPv6 getLocalAddress();
    virtual bool isOpen() const = 0;
    virtual bool setCancelEvent(oxEvent* inCancelEvent);
    // The server side of a channel handshake, on the connection's own thread; 517 here.
    virtual uint16_t acceptHandshake();
    // A new endpoint of the same class (for accept).
    virtual std::unique_ptr<oxNetEndpoint> newEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs) = 0;
    // Unbuffered transport.
    virtual uint16_t netWrite(const void* inData, uint32_t inLength) = 0;
    virtual uint16_t netRead(void* outBuffer, uint32_t& ioLength) = 0;
    // Whether the transport has nothing more to read from the peer, without waiting: the
    // end of its stream or a broken connection. The default cannot tell: false.
    virtual bool netPeerLeft();
    // Whether the peer's end of its stream (or a break) has reached the transport, however
    // many bytes before it wait unread; without waiting. The default cannot tell: false.
    virtual bool netPeerEnded();
    // Whether the connection was reset or broke, however many bytes of the peer's wait
    // unread; without waiting. Asked while this side still sends: once both sides have ended
    // their sending, a transport may tell the close as a break. The default cannot tell: false.
    virtual bool netBroken();
    // Whether bytes from the peer wait in the transport, found without waiting and without
    // taking one. The default cannot tell: false.
    virtual bool netHasInput();
    // Copies up to ioLength of the bytes from the peer that wait in the transport, without
    // waiting and without taking them; ioLength becomes the count. The default cannot: 517.
    virtual uint16_t netPeek(void* outBuffer, uint32_t& ioLength);
    // How many bytes from the peer wait in the transport, found without waiting. The
    // default cannot tell: UINT32_MAX.
    virtual uint32_t netInputSize();
    // Sends of the bytes what the transport takes at once, without waiting; ioLength
    // becomes the count sent (0 when it took none). The default cannot tell a part: it
    // sends them all as netWrite does, and counts all of them or, on a failure, none.
    virtual uint16_t netWriteSome(const void* inData, uint32_t& ioLength);
    // How many bytes sent to the peer its transport has not yet acknowledged, found without
    // waiting. The default cannot tell: UINT32_MAX.
    virtual uint32_t netUnsentSize();

    // Typed helpers, big-endian on the wire, buffered like write.
    uint16_t putShort(int16_t inValue);
    uint16_t putShort(uint16_t inValue);
    uint16_t putLong(int32_t inValue);
    uint16_t putLong(uint32_t inValue);
    uint16_t putString(const char* inText, bool inWithNul);
    // The text, then CR LF.
    uint16_t putLine(const char* inText);
    uint16_t getShort(int16_t& outValue);
    uint16_t getShort(uint16_t& outValue);
    uint16_t getLong(int32_t& outValue);
    uint16_t getLong(uint32_t& outValue);
    // One line ended by LF, as it came: the bytes before the LF, CR included, replace the
    // text of outLine, which grows with the bytes that arrive. A line of more than
    // inMaxLength bytes returns 0 with outComplete false, inMaxLength bytes stored and the
    // rest left unread. The whole line must come within itsTimeout.
    uint16_t readRawLine(std::string& outLine, uint32_t inMaxLength, bool& outComplete);
    // Waits within itsTimeout until unread bytes are in the read buffer; 0 or the read's
    // error code. An endpoint without read-ahead returns 0 at once.
    uint16_t waitForInput();
    // Whether the peer has closed its side or the connection broke, found without waiting
    // and without taking a byte; false while bytes it sent are still unread.
    bool hasPeerLeft();
    // How a peer has gone, found without waiting and without taking a byte, while this side
    // still sends (a connection just accepted): it reset the connection (or the connection
    // broke), whatever of what it sent waits unread, or it closed its side with nothing of
    // its unread. A peer that sent bytes and then only ended its sending has not gone: what
    // it sent waits for its answer.
    enum class Gone { no, reset, closed };
    Gone howPeerHasGone();
    // Whether the peer has ended its sending (closed its side, or only ended its sending) or
    // the connection broke, found without waiting and without taking a byte, whatever of
    // what it sent still waits unread: nothing more will come after those bytes.
    bool hasPeerEndedSending() { return netPeerEnded(); }
    // Whether bytes the peer sent wait to be read, found without waiting and without taking one.
    bool hasInputWaiting() { return hasUnreadInput() || netHasInput(); }
    // The bytes the peer sent that wait to be read (in the read buffer, then in the
    // transport), up to inMost, without waiting and without taking them; false when the
    // transport cannot tell.
    bool peekInput(std::string& outBytes, uint32_t inMost);
    // How many bytes the peer sent wait to be read (in the read buffer and in the
    // transport), found without waiting and without copying one; UINT64_MAX when the
    // transport cannot tell.
    uint64_t waitingInputSize();
    // A larger size grows both buffers keeping their bytes; a smaller one only lowers the
    // size in use.
    void setBufferSize(uint32_t inSize);
    uint32_t getBufferSize() const { return itsBufferSize; }
    oxEvent* getCancelEvent() const { return itsCancelEvent; }
    // The clock that hears of every read and send that moves bytes (not owned; null:
    // none). Set by the owner before the endpoint is used; the clock outlives the endpoint.
    void setTrafficClock(oxTrafficClock* inClock) { itsTrafficClock = inClock; }
    oxTrafficClock* getTrafficClock() const { return itsTrafficClock; }
    // Bytes that arrived and were not read yet wait in the read buffer.
    bool hasUnreadInput() const { return readsAhead() && itsReadPos < itsReadEnd; }
    uint32_t unreadInputSize() const { return readsAhead() ? itsReadEnd - itsReadPos : 0; }
    // Those bytes, without taking them; valid until the next read.
    std::string_view unreadInput() const {
        return {reinterpret_cast<const char*>(itsReadBuffer.data()) + itsReadPos, unreadInputSize()};
    }
    // Why the last read, send or handshake that broke the connection failed, in words for
    // a log line ("the peer closed the connection", "Connection reset by peer", "the peer
    // does not encrypt"); empty when nothing was said.
    const std::string& getFailure() const { return itsFailure; }

    // Fields that owners read or set directly.
    oxIPv6 itsRemoteAddress;
    uint16_t itsRemotePort = 0;
    oxIPv6 itsLocalAddress;
    uint16_t itsLocalPort = 0;
    int32_t itsKind = kKindICMP;
    // Milliseconds for every wait of a read, connect or accept: -1 no limit, 0 no waiting.
    int32_t itsTimeout;
    // Milliseconds that one send may wait for the peer to take data: -1 no limit.
    int32_t itsSendTimeout = kDefaultSendTimeout;
    uint32_t itsBytesWritten = 0;
    uint32_t itsBytesRead = 0;

protected:
    // One log entry with "{}" placeholders, formatted only when the level is enabled.
    template <typename... Args>
    static void logFormat(oxLogLevel inLevel, fmt::format_string<Args...> inFormat, Args&&... inArgs) {
        if (oxInfoLog::isLevelDisabled(inLevel)) return;
        oxInfoLog::logText(inLevel, fmt::format(inFormat, std::forward<Args>(inArgs)...));
    }

    // Applies the buffering rule to one item.
    uint16_t writeItem(const void* inData, uint32_t inLength);
    // One unbuffered send, told to the traffic clock before it begins.
    uint16_t sendToPeer(const void* inData, uint32_t inLength);
    // Drops unread and pending bytes (a new connection starts empty).
    void clearBuffers();
    // The transport sent bytes, or received some: tells the traffic clock.
    void noteSent();
    void noteReceived();
    void setFailure(std::string inText) { itsFailure = std::move(inText); }

    oxEvent* itsCancelEvent;
    uint32_t itsBufferSize = kDefaultBufferSize;
    oxTrafficClock* itsTrafficClock = nullptr;

private:
    std::string itsFailure;
    // Restores itsTimeout however a read ends.
    class TimeoutGuard;
    // Sets itsTimeout to what is left of inSaved after inElapsed; false when nothing is left.
    bool lowerTimeout(int32_t inSaved, uint32_t inElapsed);
    // Whether reads go through the read buffer (not for a buffer of 0 or 1 byte).
    bool readsAhead() const { return itsBufferSize >= 2; }
    // One netRead into the empty read buffer.
    uint16_t fillReadBuffer();
    // For the line readers: the unread bytes at hand, read from the peer when there are
    // none, within what is left of the line's time (ioClock starts at the first read that
    // goes to the peer). ioSingle holds the one byte of an endpoint without read-ahead.
    struct LineClock;
    uint16_t bytesAtHand(LineClock& ioClock, char& ioSingle, const char*& outStart, uint32_t& outCount);
    // Marks that many of the bytes at hand as taken.
    void takeBytes(uint32_t inCount) {
        if (readsAhead()) itsReadPos += inCount;
    }

    std::vector<uint8_t> itsReadBuffer;
    uint32_t itsReadPos = 0;
    uint32_t itsReadEnd = 0;
    std::vector<uint8_t> itsWriteBuffer;
    uint32_t itsWritePos = 0;
};
