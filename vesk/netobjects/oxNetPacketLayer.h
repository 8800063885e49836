#pragma once
// Turns the byte stream of one connection into packets of the net object protocol and
// back. A packet is a marker ("<" plain, "(" zlib), the payload length as big-endian
// u32, the payload and the trailer ">". Payloads above 999 bytes go compressed when
// compression is allowed and the compressed form is smaller.
//
// Receiving is resumable: a call that ends with 257, 258 or 513 keeps the partly
// received packet and the next call continues it. A malformed packet or a failed read
// breaks the layer for good (516 from then on), and getFailure says why. Incoming packets larger than the
// maximum packet size, announced or inflated, are broken packets too, refused before
// anything is allocated for them. Below it nothing is allocated for an announced length
// either: the receive buffer grows as the bytes arrive, and a buffer that a large packet
// left behind is given back before the next packet.
//
// The layer owns the endpoint and is used only by its connection's handler thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netobjects/oxNetPacketBuffer.h"
#include "util/oxTimer.h"

class oxNetEndpoint;

class oxNetPacketLayer {
public:
    static constexpr uint8_t kPlainMarker = '<';
    static constexpr uint8_t kCompressedMarker = '(';
    static constexpr uint8_t kTrailer = '>';
    static constexpr uint32_t kHeadSize = 5;
    static constexpr uint32_t kCompressAbove = 999;
    static constexpr uint32_t kInitialReceiveCapacity = 11264;
    static constexpr uint32_t kDefaultMaxPacketSize = 16U * 1024 * 1024;
    // The receive buffer grows by doubling, by this much at least.
    static constexpr uint32_t kReceiveGrowthStep = 64 * 1024;
    // A receive buffer larger than this is given back after its packet.
    static constexpr uint32_t kRetainedCapacity = 256 * 1024;

    enum ReceiveState : int { kExpectHead = 0, kHeadRead = 1, kLengthKnown = 2, kBodyRead = 3, kBroken = 4 };

    oxNetPacketLayer(std::unique_ptr<oxNetEndpoint> inEndpoint, bool inCompression);
    ~oxNetPacketLayer();

    oxNetPacketLayer(const oxNetPacketLayer&) = delete;
    oxNetPacketLayer& operator=(const oxNetPacketLayer&) = delete;

    // Frames and sends the inLength payload bytes at ioPacket.payload(); the buffer has
    // room for them and the trailer. May compress the payload in place.
    uint16_t sendPacket(oxNetPacketBuffer& ioPacket, uint32_t inLength);
    // Completes the next incoming packet and delivers its (inflated) payload at
    // ioPacket.payload(), growing the buffer as needed; a plain payload comes by swapping
    // ioPacket with the layer's own buffer, so no pointer into ioPacket outlives the call.
    // inTimeoutMs -1: no limit.
    uint16_t receivePacket(oxNetPacketBuffer& ioPacket, uint32_t& outLength, int32_t inTimeoutMs);
    // Clears the endpoint's cancel event and closes it; the endpoint stays owned.
    void close();

    oxNetEndpoint* getNetEndpoint() const { return itsNetEndpoint.get(); }
    uint32_t msSinceLastSend() const { return itsLastSend.elapsed(); }
    uint32_t msSinceLastReceive() const { return itsLastReceive.elapsed(); }
    int getReceiveState() const { return itsReceiveState; }
    // Why the layer broke, in words for a log line (the packet that broke it, or the
    // endpoint's failure); empty while it is whole.
    const std::string& getFailure() const { return itsFailure; }
    // Whether the layer broke between two packets, before a byte of the next one came (the
    // peer closed the connection in order, say); false while it is whole.
    bool brokeBetweenPackets() const { return itsBrokeBetweenPackets; }
    // Payload bytes the layer's own receive buffer holds room for now.
    uint32_t getReceiveCapacity() const { return itsReceiveBuffer.payloadCapacity(); }

    // Largest payload accepted from the peer, before and after inflating.
    void setMaxPacketSize(uint32_t inBytes) { itsMaxPacketSize = inBytes; }
    // Or a source asked for that limit each time a packet is checked against it, for a
    // limit that another thread may change while a read waits. Empty: the fixed size.
    void setMaxPacketSizeSource(std::function<uint32_t()> inSource) { itsMaxPacketSizeSource = std::move(inSource); }
    uint32_t getMaxPacketSize() const { return itsMaxPacketSizeSource ? itsMaxPacketSizeSource() : itsMaxPacketSize; }
    bool isCompressionAllowed() const { return itsCompression; }
    // The compression agreed once a server handshake has run on the handler thread.
    void setCompression(bool inCompression) { itsCompression = inCompression; }

private:
    // One read step of receivePacket: 0 when the current step's bytes are complete.
    uint16_t readMissing(const oxTimer& inCallTimer, int32_t inTimeoutMs);
    // How many bytes the next read may take at the read offset, growing the receive
    // buffer first when it is full.
    uint32_t makeRoom();
    // Moves the receive state on once the current step's bytes are there.
    uint16_t stepState(oxNetPacketBuffer& ioPacket, uint32_t& outLength, bool& outDelivered);
    uint16_t deliver(oxNetPacketBuffer& ioPacket, uint32_t& outLength);
    uint16_t breakLayer(uint16_t inCode, std::string inCause);
    // Compressed form of the payload into itsScratch; its size, or 0 when it is not
    // smaller than the payload.
    uint32_t compress(const uint8_t* inPayload, uint32_t inLength);

    int itsReceiveState = kExpectHead;
    uint32_t itsPayloadLength = 0;
    std::unique_ptr<oxNetEndpoint> itsNetEndpoint;
    uint32_t itsBytesToRead = 0;
    // Where the next bytes of the current step go in the receive buffer's payload.
    uint32_t itsReadOffset = 0;
    oxNetPacketBuffer itsReceiveBuffer{kInitialReceiveCapacity};
    bool itsCompressed = false;
    oxTimer itsLastReceive{1};
    oxTimer itsLastSend{1};
    bool itsCompression;
    uint32_t itsMaxPacketSize = kDefaultMaxPacketSize;
    std::function<uint32_t()> itsMaxPacketSizeSource;
    bool itsReadThisCall = false;
    bool itsLastReadGotBytes = false;
    bool itsBrokeBetweenPackets = false;
    std::vector<uint8_t> itsScratch;
    std::string itsFailure;
};
