// Packet framing against bytes written by hand: marker, big-endian length, payload,
// trailer; compression above 999 bytes; resumable receiving; broken packets.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetPacketLayer.h"
#include "oxNetTestObjects.h"
#include "oxScriptedEndpoint.h"

namespace {

using oxnettest::bytes;
using oxnettest::zlibCompress;

// Takes the marker first so call sites read like the wire, then hands the arguments to
// oxnettest::frame in its payload-first order.
std::string frame(char inMarker, const std::string& inPayload) { return oxnettest::frame(inPayload, inMarker); }

// Inflates into a buffer of exactly the expected size; data that inflates past it makes uncompress
// return something other than Z_OK, which fails the test. The result is cut to the size zlib
// reports.
std::string zlibInflate(const std::string& inText, size_t inExpected) {
    std::string theOut(inExpected, '\0');
    uLongf theSize = inExpected;
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(theOut.data()), &theSize,
                         reinterpret_cast<const Bytef*>(inText.data()), inText.size()),
              Z_OK);
    theOut.resize(theSize);
    return theOut;
}

// The fixed seed 7 gives the same bytes on every run, so sizes and failures repeat. The bytes
// hardly compress, and the "random bytes do not shrink" case relies on that.
std::string randomBytes(size_t inCount) {
    std::mt19937 theRandom(7);
    std::string theText(inCount, '\0');
    for (char& theByte : theText) theByte = static_cast<char>(theRandom() & 0xFF);
    return theText;
}

// Puts a packet layer over a scripted endpoint. It keeps a raw pointer to the endpoint after
// ownership moves into the layer, so tests can queue reads and inspect what was written. packet is
// the caller's receive buffer, reused by every receive and starting with 16 bytes of payload room.
struct Layer {
    explicit Layer(bool inCompression = true) {
        auto theEndpoint = std::make_unique<oxScriptedEndpoint>();
        // The pointer is taken before the move and stays valid for as long as layer owns the
        // endpoint.
        endpoint = theEndpoint.get();
        layer = std::make_unique<oxNetPacketLayer>(std::move(theEndpoint), inCompression);
    }
    uint16_t send(const std::string& inPayload) {
        oxNetPacketBuffer thePacket(static_cast<uint32_t>(inPayload.size()));
        // memcpy is skipped for an empty payload, so no copy touches a payload of zero capacity.
        if (!inPayload.empty()) std::memcpy(thePacket.payload(), inPayload.data(), inPayload.size());
        return layer->sendPacket(thePacket, static_cast<uint32_t>(inPayload.size()));
    }
    // theLength starts at 0, so a result that never sets it gives an empty string. The copy out
    // happens whatever the result is.
    uint16_t receive(std::string& outPayload, int32_t inTimeout = -1) {
        uint32_t theLength = 0;
        const uint16_t theResult = layer->receivePacket(packet, theLength, inTimeout);
        outPayload.assign(reinterpret_cast<const char*>(packet.payload()), theLength);
        return theResult;
    }
    oxScriptedEndpoint* endpoint;
    std::unique_ptr<oxNetPacketLayer> layer;
    oxNetPacketBuffer packet{16};
};

}  // namespace

// A 10-byte payload gives a 16-byte buffer: 5 bytes in front for the marker and the 4-byte length,
// and 1 trailer byte, the same as the wire form 1 + 4 + n + 1.
TEST(oxNetPacketBuffer, HeadRoomPayloadAndTrailer) {
    oxNetPacketBuffer theBuffer(10);
    EXPECT_EQ(theBuffer.size(), 16u);
    EXPECT_EQ(theBuffer.payloadCapacity(), 10u);
    EXPECT_EQ(theBuffer.payload(), theBuffer.data() + 5);
    // reserve only grows the payload room: asking for 4 when there are already 10 keeps 10, while
    // asking for 20 raises it to 20.
    theBuffer.reserve(4);
    EXPECT_EQ(theBuffer.payloadCapacity(), 10u);
    theBuffer.reserve(20);
    EXPECT_EQ(theBuffer.payloadCapacity(), 20u);
    EXPECT_EQ(oxNetPacketBuffer().payloadCapacity(), 0u);
}

TEST(oxNetPacketLayer, EmptyPacketOnTheWireBothWays) {
    Layer theLayer;
    ASSERT_EQ(theLayer.send(""), oxErr_noError);
    // 0x3C is '<' and 0x3E is '>': an empty packet is the marker, a length of 0 in four bytes and
    // the trailer, six bytes in all.
    EXPECT_EQ(theLayer.endpoint->itsWritten, bytes({0x3C, 0, 0, 0, 0, 0x3E}));

    theLayer.endpoint->addChunk(bytes({0x3C, 0, 0, 0, 0, 0x3E}));
    // Starting from "x" shows that a receive replaces the old content instead of appending to it.
    std::string thePayload = "x";
    EXPECT_EQ(theLayer.receive(thePayload), oxErr_noError);
    EXPECT_EQ(thePayload, "");
}

TEST(oxNetPacketLayer, CompressionOnlyAbove999BytesAndOnlyWhenSmaller) {
    struct Case {
        const char* name;
        std::string payload;
        bool compression;
        char marker;
    };
    // 999 against 1000 shows that compression needs strictly more than 999 bytes. 3000 random
    // bytes would not shrink, so they stay plain. 5000 repeated bytes stay plain when compression
    // is off. '<' marks a plain body and '(' a compressed one.
    const Case theCases[] = {
        {"999 repeated bytes stay plain", std::string(999, 'a'), true, '<'},
        {"1000 repeated bytes go compressed", std::string(1000, 'a'), true, '('},
        {"random bytes do not shrink", randomBytes(3000), true, '<'},
        {"compression not allowed", std::string(5000, 'a'), false, '<'},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        Layer theLayer(theCase.compression);
        ASSERT_EQ(theLayer.send(theCase.payload), oxErr_noError);
        const std::string& theWire = theLayer.endpoint->itsWritten;
        ASSERT_GE(theWire.size(), 6u);
        EXPECT_EQ(theWire[0], theCase.marker);
        // The length is big-endian in bytes 1 to 4; for example, 00 00 03 E7 gives 999.
        const uint32_t theLength = (uint32_t(uint8_t(theWire[1])) << 24) | (uint32_t(uint8_t(theWire[2])) << 16) |
                                   (uint32_t(uint8_t(theWire[3])) << 8) | uint32_t(uint8_t(theWire[4]));
        // 1 marker byte + 4 length bytes + the body + 1 trailer byte, so the wire is always the
        // length plus 6.
        ASSERT_EQ(theWire.size(), theLength + 6u);
        EXPECT_EQ(theWire.back(), '>');
        const std::string theBody = theWire.substr(5, theLength);
        if (theCase.marker == '(') {
            // A compressed body is sent only when it is shorter than the payload.
            EXPECT_LT(theLength, theCase.payload.size());
            EXPECT_EQ(zlibInflate(theBody, theCase.payload.size()), theCase.payload);
        } else {
            EXPECT_EQ(theBody, theCase.payload);
        }
    }
}

TEST(oxNetPacketLayer, PacketSplitOverManyReadsIsDeliveredOnce) {
    Layer theLayer;
    const std::string thePayload = "hello packet";
    // Both frames are queued together, so the layer must build the first from many reads and keep
    // the bytes of the second after delivering the first. The third receive, with timeout 0, finds
    // nothing and times out.
    theLayer.endpoint->addBytewise(frame('<', thePayload) + frame('<', "second"));
    std::string theReceived;
    ASSERT_EQ(theLayer.receive(theReceived), oxErr_noError);
    EXPECT_EQ(theReceived, thePayload);
    ASSERT_EQ(theLayer.receive(theReceived), oxErr_noError);
    EXPECT_EQ(theReceived, "second");
    EXPECT_EQ(theLayer.receive(theReceived, 0), oxErr_timeout);
}

TEST(oxNetPacketLayer, PartialPacketSurvivesTimeoutsAndCancels) {
    Layer theLayer;
    // The frame of "resumable" is 15 bytes (1 + 4 + 9 + 1). It arrives as 3, 6 and 6 bytes, and
    // the bytes already taken must be kept across the timeout and the stop.
    const std::string theWire = frame('<', "resumable");
    theLayer.endpoint->addChunk(theWire.substr(0, 3));
    std::string theReceived;
    EXPECT_EQ(theLayer.receive(theReceived, 0), oxErr_timeout);
    theLayer.endpoint->addChunk(theWire.substr(3, 6));
    // This is the result the endpoint gives once its queued chunks are used up.
    theLayer.endpoint->itsEmptyResult = oxErr_stopped;
    EXPECT_EQ(theLayer.receive(theReceived, -1), oxErr_stopped);
    theLayer.endpoint->addChunk(theWire.substr(9));
    ASSERT_EQ(theLayer.receive(theReceived, 0), oxErr_noError);
    EXPECT_EQ(theReceived, "resumable");
}

TEST(oxNetPacketLayer, ExpiredTimeoutTakesWhatArrivedWithoutWaiting) {
    Layer theLayer;
    theLayer.endpoint->addChunk(frame('<', "whole"));
    std::string theReceived;
    ASSERT_EQ(theLayer.receive(theReceived, 0), oxErr_noError);
    EXPECT_EQ(theReceived, "whole");
    // The endpoint saw two reads, both with timeout 0: an expired timeout is passed on as 0
    // instead of being turned into a wait.
    EXPECT_EQ(theLayer.endpoint->itsTimeouts, (std::vector<int32_t>{0, 0}));

    theLayer.endpoint->itsTimeouts.clear();
    // The frame of "partial" is 13 bytes; its first 4 give the marker and three of the four length
    // bytes.
    theLayer.endpoint->addChunk(frame('<', "partial").substr(0, 4));
    EXPECT_EQ(theLayer.receive(theReceived, 0), oxErr_timeout);
    EXPECT_EQ(theLayer.endpoint->itsTimeouts, (std::vector<int32_t>{0, 0}));
    theLayer.endpoint->addChunk(frame('<', "partial").substr(4));
    ASSERT_EQ(theLayer.receive(theReceived, 0), oxErr_noError);
    EXPECT_EQ(theReceived, "partial");
}

TEST(oxNetPacketLayer, MalformedPacketsBreakTheLayerForGood) {
    // 0x3D is neither '<' nor '('. In the second case the length of 1 puts 0x3F where the trailer
    // '>' belongs.
    const std::string theBadCases[] = {
        bytes({0x3D, 0, 0, 0, 0, 0x3E}),       // unknown marker
        bytes({0x3C, 0, 0, 0, 1, 'x', 0x3F}),  // wrong trailer
    };
    for (const std::string& theWire : theBadCases) {
        Layer theLayer;
        theLayer.endpoint->addChunk(theWire);
        // A good frame queued after the bad one shows that the layer does not resync: once
        // kBroken, every later receive fails with oxErr_netFailure.
        theLayer.endpoint->addChunk(frame('<', "good"));
        std::string theReceived;
        EXPECT_EQ(theLayer.receive(theReceived), oxErr_netFailure);
        EXPECT_EQ(theLayer.layer->getReceiveState(), oxNetPacketLayer::kBroken);
        EXPECT_EQ(theLayer.receive(theReceived), oxErr_netFailure);
    }
}

TEST(oxNetPacketLayer, ReadFailureIsReturnedOnceThen516) {
    Layer theLayer;
    // Two bytes arrive, and then the endpoint reports oxErr_netBroken. That first error is
    // returned as it is, and the next receive gives oxErr_netFailure.
    theLayer.endpoint->addChunk(frame('<', "abc").substr(0, 2));
    theLayer.endpoint->itsEmptyResult = oxErr_netBroken;
    std::string theReceived;
    EXPECT_EQ(theLayer.receive(theReceived), oxErr_netBroken);
    EXPECT_EQ(theLayer.receive(theReceived), oxErr_netFailure);
}

TEST(oxNetPacketLayer, OversizedLengthIsRefusedBeforeAllocating) {
    // The heads announce 0xFFFFFFFF plain, 0xFFFFFFFA compressed and 0x01000001 (16777217) plain.
    // Each is refused at the head, and the caller's buffer keeps its 16-byte payload room.
    for (const std::string& theHead : {bytes({0x3C, 0xFF, 0xFF, 0xFF, 0xFF}), bytes({0x28, 0xFF, 0xFF, 0xFF, 0xFA}),
                                       bytes({0x3C, 0x01, 0x00, 0x00, 0x01})}) {
        Layer theLayer;
        theLayer.endpoint->addChunk(theHead);
        std::string theReceived;
        EXPECT_EQ(theLayer.receive(theReceived), oxErr_netFailure);
        EXPECT_EQ(theLayer.packet.payloadCapacity(), 16u);
    }
}

// Nothing is allocated for a length that is only announced: a peer that announces the
// largest packet and sends little costs little.
TEST(oxNetPacketLayer, ReceiveBufferGrowsWithTheBytesThatArrive) {
    Layer theLayer(false);
    // 3 MiB of random payload, with compression off so it goes plain, arrives in 200 KiB steps.
    // After each partial step the capacity stays within twice what has arrived plus one growth
    // step; after the first step, for example, that is 409600 + kReceiveGrowthStep.
    const std::string thePayload = randomBytes(3 * 1024 * 1024);
    const std::string theWire = frame('<', thePayload);
    const size_t theStep = 200 * 1024;
    std::string theReceived;
    for (size_t theSent = 0; theSent < theWire.size(); theSent += theStep) {
        theLayer.endpoint->addChunk(theWire.substr(theSent, theStep));
        if (theSent + theStep < theWire.size()) {
            ASSERT_EQ(theLayer.receive(theReceived, 0), oxErr_timeout);
            const uint64_t theArrived = theSent + theStep;
            EXPECT_LE(theLayer.layer->getReceiveCapacity(), 2 * theArrived + oxNetPacketLayer::kReceiveGrowthStep);
        }
    }
    ASSERT_EQ(theLayer.receive(theReceived, 0), oxErr_noError);
    EXPECT_TRUE(theReceived == thePayload);
}

// The layer's own buffer keeps a compressed packet; a large one is given back before the
// next packet.
TEST(oxNetPacketLayer, BufferOfALargePacketIsGivenBack) {
    Layer theLayer;
    // Random nibbles: compressible to about half, so the compressed packet is large too.
    std::string thePayload = randomBytes(1024 * 1024);
    for (char& theByte : thePayload) theByte &= 0x0F;
    const std::string theCompressed = zlibCompress(thePayload);
    // The compressed body must exceed kRetainedCapacity, or the capacity would not have to be
    // given back.
    ASSERT_GT(theCompressed.size(), oxNetPacketLayer::kRetainedCapacity);
    theLayer.endpoint->addChunk(frame('(', theCompressed));
    theLayer.endpoint->addChunk(frame('(', zlibCompress(std::string(2000, 's'))));
    std::string theReceived;
    ASSERT_EQ(theLayer.receive(theReceived), oxErr_noError);
    EXPECT_TRUE(theReceived == thePayload);
    // The layer's buffer held the whole compressed body. After the small second packet it is back
    // at kInitialReceiveCapacity.
    EXPECT_GE(theLayer.layer->getReceiveCapacity(), theCompressed.size());
    ASSERT_EQ(theLayer.receive(theReceived), oxErr_noError);
    EXPECT_EQ(theReceived, std::string(2000, 's'));
    EXPECT_EQ(theLayer.layer->getReceiveCapacity(), oxNetPacketLayer::kInitialReceiveCapacity);
}

TEST(oxNetPacketLayer, CompressedPacketGrowsTheCallersBuffer) {
    Layer theLayer;
    // 5003 bytes inflate from a short body into a buffer with 16 bytes of payload room, so the
    // caller's buffer has to grow.
    const std::string thePayload = std::string(5000, 'z') + "end";
    theLayer.endpoint->addChunk(frame('(', zlibCompress(thePayload)));
    std::string theReceived;
    ASSERT_EQ(theLayer.receive(theReceived), oxErr_noError);
    EXPECT_EQ(theReceived, thePayload);
    EXPECT_GE(theLayer.packet.payloadCapacity(), thePayload.size());
}

TEST(oxNetPacketLayer, InflatingPastTheMaximumIsABrokenPacket) {
    Layer theLayer;
    // With a limit of 100000, a body that inflates to 100001 zero bytes fails, and the caller's
    // buffer never grows past 100001 payload bytes.
    theLayer.layer->setMaxPacketSize(100000);
    theLayer.endpoint->addChunk(frame('(', zlibCompress(std::string(100001, 0))));
    std::string theReceived;
    EXPECT_EQ(theLayer.receive(theReceived), oxErr_netFailure);
    EXPECT_LE(theLayer.packet.payloadCapacity(), 100001u);
}

TEST(oxNetPacketLayer, CorruptCompressedDataThrows) {
    Layer theLayer;
    std::string theBody = zlibCompress(std::string(2000, 'q'));
    // Flipping bits in the middle and cutting two bytes from the end breaks the stream. The
    // inflate error comes out of receive as an exception, not as an error code.
    theBody[theBody.size() / 2] ^= 0x55;
    theBody.resize(theBody.size() - 2);
    theLayer.endpoint->addChunk(frame('(', theBody));
    std::string theReceived;
    EXPECT_THROW(theLayer.receive(theReceived), std::exception);
}

TEST(oxNetPacketLayer, WriteFailureIsReturnedUnchanged) {
    Layer theLayer;
    theLayer.endpoint->itsWriteResult = oxErr_netBroken;
    // The endpoint's write error reaches the caller as it is.
    EXPECT_EQ(theLayer.send("abc"), oxErr_netBroken);
}

TEST(oxNetPacketLayer, CloseClosesTheEndpoint) {
    Layer theLayer;
    theLayer.layer->close();
    EXPECT_FALSE(theLayer.endpoint->isOpen());
}

TEST(oxNetPacketLayer, DeliveryNeverLeavesTheCallersBufferSmaller) {
    // The connection handler sends from the buffer it receives into, sized for its largest
    // outgoing packet: plain packets of any size, smaller and larger, must keep that room.
    Layer theLayer(false);
    // The buffer starts with 30000 bytes of payload room; the payloads that follow are smaller and
    // larger than that, in turn.
    theLayer.packet = oxNetPacketBuffer(30000);
    const std::string thePayloads[] = {"small", randomBytes(50000), "x", randomBytes(20000), ""};
    for (const std::string& thePayload : thePayloads) theLayer.endpoint->addChunk(frame('<', thePayload));
    for (const std::string& thePayload : thePayloads) {
        const uint32_t theBefore = theLayer.packet.payloadCapacity();
        std::string theReceived;
        ASSERT_EQ(theLayer.receive(theReceived), oxErr_noError);
        EXPECT_EQ(theReceived, thePayload);
        // Capacity may grow but never shrink, whatever the size of the payload just delivered.
        EXPECT_GE(theLayer.packet.payloadCapacity(), theBefore);
    }
}
