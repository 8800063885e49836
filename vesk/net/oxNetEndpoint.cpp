/*
 * Buffers a byte stream over a transport that subclasses supply through netRead and netWrite.
 * Unread bytes lie in itsReadBuffer between itsReadPos and itsReadEnd, and the buffer is refilled
 * only once all of them are taken. Writes collect in itsWriteBuffer up to itsWritePos until flush
 * or lack of room sends them, and items over half the buffer bypass both buffers. readExact and
 * readRawLine shrink itsTimeout as their time passes and restore it through TimeoutGuard.
 */
#include "net/oxNetEndpoint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "messages/oxErrorCodes.h"
#include "net/oxTrafficClock.h"
#include "util/oxTimer.h"

// Puts itsTimeout back to the value it had when a read began.
class oxNetEndpoint::TimeoutGuard {
public:
    // The destructor writes the saved itsTimeout back on every return path, so the lowered values
    // from lowerTimeout never outlast one readExact or readRawLine.
    TimeoutGuard(oxNetEndpoint& inEndpoint) : itsEndpoint(inEndpoint), itsSaved(inEndpoint.itsTimeout) {}
    ~TimeoutGuard() { itsEndpoint.itsTimeout = itsSaved; }
    TimeoutGuard(const TimeoutGuard&) = delete;
    TimeoutGuard& operator=(const TimeoutGuard&) = delete;
    int32_t saved() const { return itsSaved; }

private:
    oxNetEndpoint& itsEndpoint;
    int32_t itsSaved;
};

oxNetEndpoint::oxNetEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs)
    : itsTimeout(inTimeoutMs),
      itsCancelEvent(inCancelEvent),
      itsReadBuffer(kDefaultBufferSize),
      itsWriteBuffer(kDefaultBufferSize) {}

oxNetEndpoint::~oxNetEndpoint() = default;

uint16_t oxNetEndpoint::connect(const char*) { return oxErr_notSupported; }
uint16_t oxNetEndpoint::startListen(const char*) { return oxErr_notSupported; }
bool oxNetEndpoint::setRemoteAddress(const oxIPv6&) { return false; }
oxIPv6 oxNetEndpoint::getLocalAddress() { return itsLocalAddress; }
uint16_t oxNetEndpoint::acceptHandshake() { return oxErr_notSupported; }

bool oxNetEndpoint::setCancelEvent(oxEvent* inCancelEvent) {
    itsCancelEvent = inCancelEvent;
    return true;
}

void oxNetEndpoint::clearBuffers() {
    itsReadPos = itsReadEnd = 0;
    itsWritePos = 0;
}

void oxNetEndpoint::noteSent() {
    if (itsTrafficClock) itsTrafficClock->noteMoved();
}

void oxNetEndpoint::noteReceived() {
    if (itsTrafficClock) itsTrafficClock->noteReceived();
}

// Vectors only grow, and shrinking just lowers itsBufferSize. Example: setting 10240 to 0 keeps
// both vectors at 10240, so a later 4096 needs no resize.
void oxNetEndpoint::setBufferSize(uint32_t inSize) {
    if (inSize > itsBufferSize) {
        // Vectors keep their bytes at their offsets when they grow.
        if (itsReadBuffer.size() < inSize) itsReadBuffer.resize(inSize);
        if (itsWriteBuffer.size() < inSize) itsWriteBuffer.resize(inSize);
    }
    itsBufferSize = inSize;
}

// Overwrites the buffer from offset 0, so callers use it only when itsReadPos equals itsReadEnd.
// On error the old positions stay and nothing is counted.
uint16_t oxNetEndpoint::fillReadBuffer() {
    uint32_t theLength = itsBufferSize;
    const uint16_t theResult = netRead(itsReadBuffer.data(), theLength);
    if (theResult != oxErr_noError) return theResult;
    itsBytesRead += theLength;
    itsReadPos = 0;
    itsReadEnd = theLength;
    return oxErr_noError;
}

// Returns at most what is buffered, without touching the transport: with 30 bytes buffered and 100
// wanted, ioLength becomes 30. Only an empty buffer leads to netRead.
uint16_t oxNetEndpoint::read(void* outBuffer, uint32_t& ioLength) {
    const uint32_t theWanted = ioLength;
    ioLength = 0;
    if (itsKind == kKindUDP && itsBytesWritten == 0) return oxErr_noPeer;
    if (theWanted == 0) return oxErr_noError;

    if (itsReadPos == itsReadEnd) {
        // With the default 10240, a request over 5120 bytes skips the copy through the buffer;
        // with buffer size 0, every nonzero request goes this way.
        if (theWanted > itsBufferSize / 2) {
            uint32_t theLength = theWanted;
            const uint16_t theResult = netRead(outBuffer, theLength);
            if (theResult != oxErr_noError) return theResult;
            itsBytesRead += theLength;
            ioLength = theLength;
            return oxErr_noError;
        }
        const uint16_t theResult = fillReadBuffer();
        if (theResult != oxErr_noError) return theResult;
    }
    ioLength = std::min(theWanted, itsReadEnd - itsReadPos);
    std::memcpy(outBuffer, itsReadBuffer.data() + itsReadPos, ioLength);
    itsReadPos += ioLength;
    return oxErr_noError;
}

uint16_t oxNetEndpoint::waitForInput() {
    if (!readsAhead() || itsReadPos < itsReadEnd) return oxErr_noError;
    return fillReadBuffer();
}

// Unread buffered bytes mean the peer has not left, whatever the transport says; only when there
// are none does netPeerLeft decide.
bool oxNetEndpoint::hasPeerLeft() { return !(readsAhead() && itsReadPos < itsReadEnd) && netPeerLeft(); }

oxNetEndpoint::Gone oxNetEndpoint::howPeerHasGone() {
    // netBroken is asked first, so a reset wins even when unread bytes wait.
    if (netBroken()) return Gone::reset;
    return hasPeerLeft() ? Gone::closed : Gone::no;
}

bool oxNetEndpoint::netPeerLeft() { return false; }

bool oxNetEndpoint::netBroken() { return false; }

bool oxNetEndpoint::netPeerEnded() { return false; }

bool oxNetEndpoint::netHasInput() { return false; }

uint16_t oxNetEndpoint::netPeek(void*, uint32_t& ioLength) {
    ioLength = 0;
    return oxErr_notSupported;
}

uint32_t oxNetEndpoint::netInputSize() { return UINT32_MAX; }

uint16_t oxNetEndpoint::netWriteSome(const void* inData, uint32_t& ioLength) {
    const uint16_t theResult = netWrite(inData, ioLength);
    if (theResult != oxErr_noError) ioLength = 0;
    return theResult;
}

uint64_t oxNetEndpoint::waitingInputSize() {
    const uint32_t theWaiting = netInputSize();
    if (theWaiting == UINT32_MAX) return UINT64_MAX;
    // Summed in 64 bits, while the transport's UINT32_MAX for cannot tell becomes UINT64_MAX
    // above.
    return uint64_t{unreadInputSize()} + theWaiting;
}

uint32_t oxNetEndpoint::netUnsentSize() { return UINT32_MAX; }

// Example: with inMost 10000, 100 bytes buffered and netInputSize 8000, theFirst is 4096 and
// theAll is 8100. The transport is peeked for 3996 bytes and, if all came, again for 8000 into the
// same place. When the size is unknown, theAll is inMost and the default netPeek makes this return
// false.
bool oxNetEndpoint::peekInput(std::string& outBytes, uint32_t inMost) {
    outBytes.clear();
    if (hasUnreadInput()) {
        outBytes.assign(reinterpret_cast<const char*>(itsReadBuffer.data()) + itsReadPos,
                        std::min(inMost, itsReadEnd - itsReadPos));
    }
    const size_t theBuffered = outBytes.size();
    // A small look first: most of what waits is a head of a few hundred bytes, and a look
    // may come often; then as much as waits, the buffer no larger than what came.
    const uint32_t theFirst = std::min<uint32_t>(inMost, kFirstPeek);
    const uint64_t theWaiting = uint64_t{theBuffered} + netInputSize();
    const auto theAll = static_cast<uint32_t>(std::max<uint64_t>(theFirst, std::min<uint64_t>(inMost, theWaiting)));
    for (const uint32_t theStep : {theFirst, theAll}) {
        // Bytes already copied from the read buffer count toward the step, clamped so the
        // subtraction cannot wrap when they exceed it.
        auto theLength = static_cast<uint32_t>(theStep - std::min<size_t>(theStep, theBuffered));
        if (theLength == 0) continue;  // the read buffer holds this step: the transport's bytes come after it
        outBytes.resize(theBuffered + theLength);
        const uint16_t theResult = netPeek(outBytes.data() + theBuffered, theLength);
        outBytes.resize(theBuffered + (theResult == oxErr_noError ? theLength : 0));
        if (theResult != oxErr_noError) return false;
        // A short peek means the transport holds no more, so the larger step is skipped.
        if (outBytes.size() < theStep) break;
    }
    return true;
}

// Example: saved 5000 and elapsed 1200 leave itsTimeout at 3800; elapsed 5000 leaves 0, meaning no
// waiting; elapsed 5001 returns false.
bool oxNetEndpoint::lowerTimeout(int32_t inSaved, uint32_t inElapsed) {
    if (inSaved < 0) return true;  // no limit stays no limit
    if (inElapsed > static_cast<uint32_t>(inSaved)) return false;
    itsTimeout = inSaved - static_cast<int32_t>(inElapsed);
    return true;
}

// Loops because read returns only what is at hand, and after each short read itsTimeout becomes
// the remainder of the original limit. The limit is checked only while bytes are still missing, so
// a read that completes late still succeeds.
uint16_t oxNetEndpoint::readExact(void* outBuffer, uint32_t inLength) {
    TimeoutGuard theGuard(*this);
    // Timed from the start: a peer that sends piece by piece gets itsTimeout for the whole.
    const oxTimer theTimer(1);
    auto* theTarget = static_cast<uint8_t*>(outBuffer);
    uint32_t theDone = 0;
    do {
        uint32_t theLength = inLength - theDone;
        const uint16_t theResult = read(theTarget + theDone, theLength);
        if (theResult != oxErr_noError) return theResult;
        theDone += theLength;
        if (theDone < inLength && !lowerTimeout(theGuard.saved(), theTimer.elapsed())) return oxErr_timeout;
    } while (theDone < inLength);
    return oxErr_noError;
}

// The clock of one line read: started by the first read that goes to the peer, so that a
// line that is buffered whole needs no clock.
struct oxNetEndpoint::LineClock {
    explicit LineClock(int32_t inSaved) : saved(inSaved) {}
    const int32_t saved;
    oxTimer timer;
    bool timed = false;
};

// The first trip to the peer runs with the full saved limit and starts the timer, while later
// trips get only what remains and fail with oxErr_timeout once it is spent. Without read-ahead,
// one byte is read into ioSingle and outStart points there. Buffered bytes come back without any
// wait.
uint16_t oxNetEndpoint::bytesAtHand(LineClock& ioClock, char& ioSingle, const char*& outStart, uint32_t& outCount) {
    outStart = &ioSingle;
    outCount = 0;
    if (!readsAhead() || itsReadPos == itsReadEnd) {
        if (!ioClock.timed) {
            ioClock.timer.start();
            ioClock.timed = true;
        } else if (!lowerTimeout(ioClock.saved, ioClock.timer.elapsed())) {
            return oxErr_timeout;
        }
        if (!readsAhead()) {
            uint32_t theOne = 1;
            const uint16_t theResult = read(&ioSingle, theOne);
            outCount = theOne;
            return theResult;
        }
        const uint16_t theResult = fillReadBuffer();
        if (theResult != oxErr_noError) return theResult;
    }
    outStart = reinterpret_cast<const char*>(itsReadBuffer.data()) + itsReadPos;
    outCount = itsReadEnd - itsReadPos;
    return oxErr_noError;
}

// Example with inMaxLength 5 and read-ahead: hello plus LF scans 6 bytes, finds the LF, stores
// hello, takes 6 and sets outComplete. helloX plus LF finds no LF in 6 bytes, stores hello, takes
// 5 and returns incomplete.
uint16_t oxNetEndpoint::readRawLine(std::string& outLine, uint32_t inMaxLength, bool& outComplete) {
    TimeoutGuard theGuard(*this);
    outLine.clear();
    outComplete = false;
    LineClock theClock(theGuard.saved());
    char theSingle = 0;
    for (;;) {
        const char* theStart = nullptr;
        uint32_t theAvailable = 0;
        const uint16_t theResult = bytesAtHand(theClock, theSingle, theStart, theAvailable);
        if (theResult != oxErr_noError) return theResult;
        // A line end counts within the room and right behind it.
        const uint32_t theRoom = inMaxLength - static_cast<uint32_t>(outLine.size());
        // The 64-bit min keeps theRoom + 1 from wrapping when inMaxLength is UINT32_MAX.
        const auto theScanned = static_cast<uint32_t>(std::min<uint64_t>(theAvailable, uint64_t{theRoom} + 1));
        if (const auto* theEnd = static_cast<const char*>(std::memchr(theStart, '\n', theScanned))) {
            outLine.append(theStart, theEnd);
            takeBytes(static_cast<uint32_t>(theEnd - theStart) + 1);
            outComplete = true;
            return oxErr_noError;
        }
        const uint32_t theTaken = std::min(theAvailable, theRoom);
        outLine.append(theStart, theTaken);
        takeBytes(theTaken);
        if (theAvailable > theRoom) return oxErr_noError;  // longer than allowed
    }
}

// Example with buffer 10240: a 100-byte item with 10200 pending finds 40 bytes of room, so the
// pending bytes are sent and the item starts at offset 0. A 6000-byte item flushes first to keep
// order, then goes out directly.
uint16_t oxNetEndpoint::writeItem(const void* inData, uint32_t inLength) {
    const bool theIsLarge = inLength > itsBufferSize / 2;
    // Clamped to 0 because a shrink in setBufferSize can leave itsWritePos beyond itsBufferSize.
    const uint32_t theRoom = itsBufferSize > itsWritePos ? itsBufferSize - itsWritePos : 0;
    if (theRoom < inLength || theIsLarge) {
        const uint16_t theResult = flush();
        if (theResult != oxErr_noError) return theResult;
    }
    if (theIsLarge) {
        const uint16_t theResult = sendToPeer(inData, inLength);
        if (theResult == oxErr_noError) itsBytesWritten += inLength;
        return theResult;
    }
    if (inLength) std::memcpy(itsWriteBuffer.data() + itsWritePos, inData, inLength);
    itsWritePos += inLength;
    return oxErr_noError;
}

uint16_t oxNetEndpoint::write(const void* inData, uint32_t inLength) { return writeItem(inData, inLength); }

uint16_t oxNetEndpoint::sendToPeer(const void* inData, uint32_t inLength) {
    if (itsTrafficClock) itsTrafficClock->noteSending();
    return netWrite(inData, inLength);
}

uint16_t oxNetEndpoint::shutdownWrite() { return oxErr_notSupported; }

uint16_t oxNetEndpoint::flush() {
    if (itsWritePos == 0) return oxErr_noError;
    const uint32_t thePending = itsWritePos;
    itsWritePos = 0;  // dropped even when the send fails: the stream is broken then anyway
    const uint16_t theResult = sendToPeer(itsWriteBuffer.data(), thePending);
    if (theResult == oxErr_noError) itsBytesWritten += thePending;
    return theResult;
}

namespace {
// Fills from the last index back, so the most significant byte comes first: 0x1234 gives 0x12,
// 0x34. Signed values are shifted as their unsigned type.
template <typename T>
void toBigEndian(T inValue, uint8_t (&outBytes)[sizeof(T)]) {
    auto theValue = static_cast<std::make_unsigned_t<T>>(inValue);
    for (size_t i = sizeof(T); i-- > 0;) {
        outBytes[i] = static_cast<uint8_t>(theValue & 0xFF);
        theValue = static_cast<decltype(theValue)>(theValue >> 8);
    }
}
// Shifts each byte in from the right: 0xFF, 0xFE gives 0xFFFE, which as int16_t is -2.
template <typename T>
T fromBigEndian(const uint8_t (&inBytes)[sizeof(T)]) {
    std::make_unsigned_t<T> theValue = 0;
    for (uint8_t theByte : inBytes) theValue = static_cast<decltype(theValue)>((theValue << 8) | theByte);
    return static_cast<T>(theValue);
}
// Reads one big-endian integer; outValue changes only on success.
template <typename T>
uint16_t readValue(oxNetEndpoint& ioEndpoint, T& outValue) {
    uint8_t theBytes[sizeof(T)];
    const uint16_t theResult = ioEndpoint.readExact(theBytes, sizeof(theBytes));
    if (theResult == 0) outValue = fromBigEndian<T>(theBytes);
    return theResult;
}
}  // namespace

uint16_t oxNetEndpoint::putShort(int16_t inValue) { return putShort(static_cast<uint16_t>(inValue)); }
uint16_t oxNetEndpoint::putLong(int32_t inValue) { return putLong(static_cast<uint32_t>(inValue)); }

uint16_t oxNetEndpoint::putShort(uint16_t inValue) {
    uint8_t theBytes[2];
    toBigEndian(inValue, theBytes);
    return writeItem(theBytes, sizeof(theBytes));
}

uint16_t oxNetEndpoint::putLong(uint32_t inValue) {
    uint8_t theBytes[4];
    toBigEndian(inValue, theBytes);
    return writeItem(theBytes, sizeof(theBytes));
}

// A null text is written as empty, and with inWithNul the terminator is sent too, so ab gives 3
// bytes.
uint16_t oxNetEndpoint::putString(const char* inText, bool inWithNul) {
    if (!inText) inText = "";
    return writeItem(inText, static_cast<uint32_t>(std::strlen(inText) + (inWithNul ? 1 : 0)));
}

// The text and the CR LF are two buffered items; if the text fails, no CR LF follows.
uint16_t oxNetEndpoint::putLine(const char* inText) {
    const uint16_t theResult = putString(inText, false);
    return theResult != oxErr_noError ? theResult : write("\r\n", 2);
}

uint16_t oxNetEndpoint::getShort(uint16_t& outValue) { return readValue(*this, outValue); }
uint16_t oxNetEndpoint::getShort(int16_t& outValue) { return readValue(*this, outValue); }
uint16_t oxNetEndpoint::getLong(uint32_t& outValue) { return readValue(*this, outValue); }
uint16_t oxNetEndpoint::getLong(int32_t& outValue) { return readValue(*this, outValue); }
