/*
 * Frames outgoing payloads and reassembles incoming ones for one endpoint. sendPacket writes the
 * marker and the big-endian length into the buffer's head room and the trailer after the payload,
 * deflating the payload first when that shrinks it. receivePacket drives the receive state through
 * stepState: it sets up the head, checks it, sets up the body, then checks the trailer and
 * delivers. readMissing fills each step's bytes, and makeRoom grows the receive buffer as they
 * arrive. Framing, size, inflate and hard read failures go through breakLayer, which leaves the
 * layer in kBroken, so later calls return oxErr_netFailure.
 */
#include "netobjects/oxNetPacketLayer.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "net/oxNetEndpoint.h"

namespace {

// Deflate and inflate both use window bits 15, so a compressed payload is a zlib-wrapped stream
// rather than raw deflate or gzip.
constexpr int kDeflateLevel = 6;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;
// Inflated output grows in steps of at least this size.
constexpr uint32_t kInflateStep = 64 * 1024;

// For example, a length of 1000 is written as 00 00 03 E8.
void putBigEndian32(uint8_t* outBytes, uint32_t inValue) {
    outBytes[0] = static_cast<uint8_t>(inValue >> 24);
    outBytes[1] = static_cast<uint8_t>(inValue >> 16);
    outBytes[2] = static_cast<uint8_t>(inValue >> 8);
    outBytes[3] = static_cast<uint8_t>(inValue);
}

uint32_t getBigEndian32(const uint8_t* inBytes) {
    return (uint32_t{inBytes[0]} << 24) | (uint32_t{inBytes[1]} << 16) | (uint32_t{inBytes[2]} << 8) |
           uint32_t{inBytes[3]};
}

std::string inflatedPastText(uint32_t inLimit) {
    return fmt::format("a compressed packet inflated to more than the {} bytes taken", inLimit);
}

// A read that ends with one of these codes keeps the partly read packet, so the next receivePacket
// resumes it; any other failure breaks the layer.
bool isQuietReadResult(uint16_t inCode) {
    return inCode == oxErr_stopped || inCode == oxErr_timeout || inCode == oxErr_noPeer;
}

// Owns one zlib inflate stream.
class Inflater {
public:
    // Ties inflateEnd to scope, so the stream is freed on every exit from deliver, including its
    // throws.
    Inflater() {
        if (inflateInit2(&itsStream, kWindowBits) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    }
    ~Inflater() { inflateEnd(&itsStream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream& stream() { return itsStream; }

private:
    z_stream itsStream{};
};

}  // namespace

oxNetPacketLayer::oxNetPacketLayer(std::unique_ptr<oxNetEndpoint> inEndpoint, bool inCompression)
    : itsNetEndpoint(std::move(inEndpoint)), itsCompression(inCompression) {
    OX_ASSERT_TEXT(itsNetEndpoint, "inNetEndpoint");
}

oxNetPacketLayer::~oxNetPacketLayer() = default;

void oxNetPacketLayer::close() {
    if (!itsNetEndpoint) return;
    itsNetEndpoint->setCancelEvent(nullptr);
    itsNetEndpoint->close();
}

// A fresh deflate stream is used for each call, and itsScratch is sized by deflateBound so that
// one Z_FINISH call must finish. A 1200-byte payload that deflates to 1300 bytes returns 0 and
// goes out plain.
uint32_t oxNetPacketLayer::compress(const uint8_t* inPayload, uint32_t inLength) {
    z_stream theStream{};
    if (deflateInit2(&theStream, kDeflateLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        return 0;
    }
    itsScratch.resize(deflateBound(&theStream, inLength));
    theStream.next_in = const_cast<uint8_t*>(inPayload);
    theStream.avail_in = inLength;
    theStream.next_out = itsScratch.data();
    theStream.avail_out = static_cast<uInt>(itsScratch.size());
    const int theResult = deflate(&theStream, Z_FINISH);
    const uint64_t theSize = theStream.total_out;
    deflateEnd(&theStream);
    OX_ASSERT_TEXT(theResult == Z_STREAM_END, "compressed size as announced");
    if (theResult != Z_STREAM_END || theSize >= inLength) return 0;
    return static_cast<uint32_t>(theSize);
}

uint16_t oxNetPacketLayer::sendPacket(oxNetPacketBuffer& ioPacket, uint32_t inLength) {
    if (!itsNetEndpoint) return oxErr_netFailure;
    // payloadCapacity already excludes the head room and the trailer, so capacity >= inLength
    // guarantees that payload()[inLength] is the buffer's trailer byte.
    OX_ASSERT_TEXT(ioPacket.payloadCapacity() >= inLength, "room for payload and trailer");
    if (ioPacket.payloadCapacity() < inLength) return oxErr_internal;
    // Writes wait without a limit. readMissing sets its own timeout before every read, so this
    // value never governs a receive.
    itsNetEndpoint->itsTimeout = -1;
    itsLastSend.start();

    uint8_t theMarker = kPlainMarker;
    if (itsCompression && inLength > kCompressAbove) {
        if (const uint32_t theCompressed = compress(ioPacket.payload(), inLength)) {
            // The compressed bytes are fewer than inLength, so they fit in place. The trailer then
            // follows the compressed length, not the original one.
            std::memcpy(ioPacket.payload(), itsScratch.data(), theCompressed);
            inLength = theCompressed;
            theMarker = kCompressedMarker;
        }
    }
    ioPacket.data()[0] = theMarker;
    // For example, 1500 payload bytes deflated to 800 go out as '(' 00 00 03 20, then the 800
    // bytes, then '>': 806 bytes in all.
    putBigEndian32(ioPacket.data() + 1, inLength);
    ioPacket.payload()[inLength] = kTrailer;
    if (const uint16_t theResult = itsNetEndpoint->write(ioPacket.data(), inLength + oxNetPacketBuffer::kOverhead)) {
        return theResult;
    }
    return itsNetEndpoint->flush();
}

uint16_t oxNetPacketLayer::breakLayer(uint16_t inCode, std::string inCause) {
    // True only when the break hits in the head step before any byte of the new packet arrived,
    // which is what brokeBetweenPackets reports.
    itsBrokeBetweenPackets = itsReceiveState == kHeadRead && itsReadOffset == 0;
    itsReceiveState = kBroken;
    // Zero pending bytes stop the read loop in receivePacket.
    itsBytesToRead = 0;
    itsFailure = std::move(inCause);
    return inCode;
}

// The deadline counts from the start of the receivePacket call, not from each read. With 500 ms
// and 350 elapsed, this read waits 150 ms.
uint16_t oxNetPacketLayer::readMissing(const oxTimer& inCallTimer, int32_t inTimeoutMs) {
    int32_t theWait = -1;
    if (inTimeoutMs != -1) {
        const uint32_t theElapsed = inCallTimer.elapsed();
        // A negative timeout other than -1 counts as already expired, so it gets only non-waiting
        // reads.
        if (inTimeoutMs < 0 || theElapsed >= static_cast<uint32_t>(inTimeoutMs)) {
            // Time is up: reads without waiting take what has arrived already, so that a
            // packet that is there is delivered in one call; an empty read ends the call.
            if (itsReadThisCall && !itsLastReadGotBytes) return oxErr_timeout;
            theWait = 0;
        } else {
            theWait = static_cast<int32_t>(static_cast<uint32_t>(inTimeoutMs) - theElapsed);
        }
    }
    itsNetEndpoint->itsTimeout = theWait;
    uint32_t theCount = makeRoom();
    // theCount goes in as the room available and is read back as the number of bytes received.
    const uint16_t theResult = itsNetEndpoint->read(itsReceiveBuffer.payload() + itsReadOffset, theCount);
    itsReadThisCall = true;
    itsLastReadGotBytes = theCount > 0;
    if (theCount > 0) {
        // The clamp keeps the offset and the pending count within the current step.
        theCount = std::min(theCount, itsBytesToRead);
        itsReadOffset += theCount;
        itsBytesToRead -= theCount;
        itsLastReceive.start();
    }
    // A partial read also returns 0. receivePacket keeps calling until itsBytesToRead reaches 0.
    if (theResult == oxErr_noError) return oxErr_noError;
    if (isQuietReadResult(theResult)) return theResult;
    return breakLayer(theResult, itsNetEndpoint->getFailure());
}

uint32_t oxNetPacketLayer::makeRoom() {
    // Bytes that fit from the read offset on: the payload capacity and the trailer's byte.
    const uint64_t theRoom = uint64_t{itsReceiveBuffer.payloadCapacity()} + 1 - itsReadOffset;
    if (theRoom > 0) return static_cast<uint32_t>(std::min<uint64_t>(theRoom, itsBytesToRead));
    // The buffer is full: it doubles (by one step at least), but never past the packet.
    const uint64_t theCapacity = itsReceiveBuffer.payloadCapacity();
    // For example, a 100000-byte body with capacity 11264 fills 11265 bytes and then grows to
    // 76800 (the step beats doubling). The next growth wants 153600 but is capped at 100000, so
    // the last read takes the remaining 23200 bytes.
    const uint64_t theWanted = std::max(theCapacity * 2, theCapacity + kReceiveGrowthStep);
    itsReceiveBuffer.resize(static_cast<uint32_t>(std::min<uint64_t>(theWanted, itsPayloadLength)));
    return std::min(itsBytesToRead, itsReceiveBuffer.payloadCapacity() + 1 - itsReadOffset);
}

uint16_t oxNetPacketLayer::receivePacket(oxNetPacketBuffer& ioPacket, uint32_t& outLength, int32_t inTimeoutMs) {
    const oxTimer theCallTimer(1);
    outLength = 0;
    // A broken layer stays broken; only a new layer can receive again.
    if (!itsNetEndpoint || itsReceiveState == kBroken) return oxErr_netFailure;
    // Cleared per call, so that after the deadline one non-waiting read is still tried before the
    // call gives up.
    itsReadThisCall = false;
    for (;;) {
        while (itsBytesToRead > 0) {
            if (const uint16_t theResult = readMissing(theCallTimer, inTimeoutMs)) return theResult;
        }
        bool theDelivered = false;
        // The setup and check steps deliver nothing, so the loop reads the next step's bytes.
        if (const uint16_t theResult = stepState(ioPacket, outLength, theDelivered)) return theResult;
        if (theDelivered) return oxErr_noError;
    }
}

uint16_t oxNetPacketLayer::stepState(oxNetPacketBuffer& ioPacket, uint32_t& outLength, bool& outDelivered) {
    switch (itsReceiveState) {
        case kExpectHead:
            // A buffer that a large packet left behind is given back before the next one.
            if (itsReceiveBuffer.payloadCapacity() > kRetainedCapacity)
                itsReceiveBuffer.release(kInitialReceiveCapacity);
            // The head is read into the payload area at offsets 0 to 4, not into the head room.
            itsReceiveBuffer.reserve(kHeadSize);
            itsReadOffset = 0;
            itsBytesToRead = kHeadSize;
            itsReceiveState = kHeadRead;
            return oxErr_noError;
        case kHeadRead: {
            const uint8_t* theHead = itsReceiveBuffer.payload();
            if (theHead[0] != kPlainMarker && theHead[0] != kCompressedMarker) {
                return breakLayer(
                    oxErr_netFailure,
                    fmt::format("a packet opened with the byte 0x{:02X}, neither \"<\" nor \"(\"", theHead[0]));
            }
            itsCompressed = theHead[0] == kCompressedMarker;
            itsPayloadLength = getBigEndian32(theHead + 1);
            // Checked before anything is allocated for the packet.
            const uint32_t theLimit = getMaxPacketSize();
            if (itsPayloadLength > theLimit ||
                uint64_t{itsPayloadLength} + oxNetPacketBuffer::kOverhead > std::numeric_limits<uint32_t>::max()) {
                return breakLayer(oxErr_netFailure, fmt::format("a packet of {} bytes was announced, more than the {} "
                                                                "taken",
                                                                itsPayloadLength, theLimit));
            }
            itsReceiveState = kLengthKnown;
            return oxErr_noError;
        }
        case kLengthKnown:
            // Nothing is allocated for the announced length: the buffer grows as the
            // bytes arrive (makeRoom).
            itsReadOffset = 0;
            // The extra byte is the trailer.
            itsBytesToRead = itsPayloadLength + 1;
            itsReceiveState = kBodyRead;
            return oxErr_noError;
        case kBodyRead:
            // The body was read from payload offset 0, so the trailer sits right after the
            // announced length.
            if (itsReceiveBuffer.payload()[itsPayloadLength] != kTrailer) {
                return breakLayer(oxErr_netFailure, "a packet did not end with \">\"");
            }
            // deliver has already broken the layer on failure, so the state stays kBroken.
            if (const uint16_t theResult = deliver(ioPacket, outLength)) return theResult;
            itsReceiveState = kExpectHead;
            outDelivered = true;
            return oxErr_noError;
        // Reached only in kBroken.
        default:
            return oxErr_netFailure;
    }
}

uint16_t oxNetPacketLayer::deliver(oxNetPacketBuffer& ioPacket, uint32_t& outLength) {
    if (!itsCompressed) {
        // The packet was read in place; the caller gets it without a copy. The swap must
        // leave the caller's buffer no smaller than it was.
        itsReceiveBuffer.reserve(ioPacket.payloadCapacity());
        std::swap(ioPacket, itsReceiveBuffer);
        outLength = itsPayloadLength;
        return oxErr_noError;
    }
    const uint32_t theMaxPacketSize = getMaxPacketSize();
    Inflater theInflater;
    z_stream& theStream = theInflater.stream();
    theStream.next_in = itsReceiveBuffer.payload();
    theStream.avail_in = itsPayloadLength;
    uint64_t theOut = 0;
    for (;;) {
        // Output goes into ioPacket, which grows as needed, while the compressed input stays in
        // the receive buffer.
        if (theOut >= ioPacket.payloadCapacity()) {
            // Grow, but never past the limit plus one byte that proves an overflow.
            const uint64_t theLimit = uint64_t{theMaxPacketSize} + 1;
            // The growth stops at the limit plus one byte: output that reaches that extra byte
            // proves an overflow. Starting from 11264, the first growth goes to 76800, unless the
            // limit is smaller.
            const uint64_t theWanted = std::min(theLimit, std::max(theOut * 2, theOut + kInflateStep));
            if (theOut >= theLimit) return breakLayer(oxErr_netFailure, inflatedPastText(theMaxPacketSize));
            ioPacket.resize(static_cast<uint32_t>(theWanted));
        }
        theStream.next_out = ioPacket.payload() + theOut;
        theStream.avail_out = static_cast<uInt>(ioPacket.payloadCapacity() - theOut);
        const int theResult = inflate(&theStream, Z_NO_FLUSH);
        // total_out counts from the start of this stream, so it is the whole output so far.
        theOut = theStream.total_out;
        if (theResult == Z_STREAM_END) break;
        const bool theOutputFull = theStream.avail_out == 0;
        // Z_BUF_ERROR with a full output means only that there was no room, and the loop grows the
        // buffer.
        if (theResult != Z_OK && !(theResult == Z_BUF_ERROR && theOutputFull)) {
            // The layer is broken before the throw, so later calls return oxErr_netFailure.
            breakLayer(oxErr_netFailure, "a compressed packet did not inflate");
            throw std::runtime_error("zlib inflate failed");
        }
        // Input used up with output room left and no stream end means the compressed data stopped
        // early.
        if (theStream.avail_in == 0 && !theOutputFull) {
            breakLayer(oxErr_netFailure, "a compressed packet was cut short");
            throw std::runtime_error("zlib stream truncated");
        }
    }
    // The last growth may allow the limit plus one byte, so the final size is checked again.
    if (theOut > theMaxPacketSize) return breakLayer(oxErr_netFailure, inflatedPastText(theMaxPacketSize));
    outLength = static_cast<uint32_t>(theOut);
    return oxErr_noError;
}
