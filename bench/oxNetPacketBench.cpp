// Cost of the packet layer and of the connection handler: framing with and without
// compression over an endpoint that only counts, receiving a stream of packets, and one
// request answered through two handlers over loopback TCP.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "messages/oxErrorCodes.h"
#include "net/oxMemoryEndpoint.h"
#include "net/oxTCPEndpoint.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetPacketLayer.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetRequest.h"
#include "netobjects/oxNetResponse.h"

namespace {

// Reads hand out the same framed bytes again and again; writes are only counted.
class LoopEndpoint : public oxMemoryEndpoint {
public:
    // The wire must not be empty: netRead wraps its position modulo the wire's size.
    explicit LoopEndpoint(std::string inWire) : itsWire(std::move(inWire)) {}
    // Writes are discarded and only their lengths summed in itsWritten, so sending is measured
    // without any transport.
    uint16_t netWrite(const void*, uint32_t inLength) override {
        itsWritten += inLength;
        return oxErr_noError;
    }
    uint16_t netRead(void* outBuffer, uint32_t& ioLength) override {
        // A read stops at the end of the wire rather than wrapping mid-copy: with a 10-byte wire
        // at position 8 and a request for 16, only 2 bytes come back and the position wraps to 0.
        const uint32_t theCount = std::min<uint32_t>(ioLength, static_cast<uint32_t>(itsWire.size() - itsPos));
        std::memcpy(outBuffer, itsWire.data() + itsPos, theCount);
        itsPos = (itsPos + theCount) % itsWire.size();
        ioLength = theCount;
        return oxErr_noError;
    }
    uint64_t itsWritten = 0;

private:
    std::string itsWire;
    size_t itsPos = 0;
};

// Repeats one 37-byte element and cuts the text to exactly inSize bytes; 100 gives two whole
// elements plus 26 bytes of a third.
std::string textPayload(size_t inSize) {
    std::string theText;
    while (theText.size() < inSize) theText += "<zone name=\"example.com\" ttl=\"3600\"/>";
    theText.resize(inSize);
    return theText;
}

void sendPacket(benchmark::State& ioState) {
    // range(0) is the payload size and range(1) switches compression on; the arguments give 100
    // bytes plain and 30000 bytes with and without compression.
    const bool theCompression = ioState.range(1) != 0;
    const std::string thePayload = textPayload(static_cast<size_t>(ioState.range(0)));
    // The one-byte wire is never read here; it only keeps LoopEndpoint's modulo valid.
    oxNetPacketLayer theLayer(std::make_unique<LoopEndpoint>("x"), theCompression);
    oxNetPacketBuffer thePacket(static_cast<uint32_t>(thePayload.size()));
    for (auto _ : ioState) {
        // The copy is inside the timed loop, so each send starts from the same payload and the
        // copy is part of the measured cost.
        std::memcpy(thePacket.payload(), thePayload.data(), thePayload.size());
        benchmark::DoNotOptimize(theLayer.sendPacket(thePacket, static_cast<uint32_t>(thePayload.size())));
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations() * thePayload.size()));
}
BENCHMARK(sendPacket)->Args({100, 0})->Args({30000, 0})->Args({30000, 1});

void receivePacket(benchmark::State& ioState) {
    const std::string thePayload = textPayload(static_cast<size_t>(ioState.range(0)));
    const auto n = static_cast<uint32_t>(thePayload.size());
    // Frames one packet as '<', the length in four big-endian bytes, the payload and '>': a
    // 100-byte payload gives length bytes 0, 0, 0, 100 and a 106-byte wire.
    std::string theWire = "<";
    for (int theShift : {24, 16, 8, 0}) theWire.push_back(static_cast<char>((n >> theShift) & 0xFF));
    theWire += thePayload + ">";
    oxNetPacketLayer theLayer(std::make_unique<LoopEndpoint>(theWire), false);
    oxNetPacketBuffer thePacket(16);
    uint32_t theLength = 0;
    // Because the endpoint wraps back to the start after the closing '>', every call reads the
    // same complete packet.
    for (auto _ : ioState) benchmark::DoNotOptimize(theLayer.receivePacket(thePacket, theLength, -1));
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations() * thePayload.size()));
}
BENCHMARK(receivePacket)->Arg(100)->Arg(30000);

class EchoRequest : public oxNetRequest {
public:
    explicit EchoRequest(const std::string& inBody) {
        itsBody.putData(inBody.data(), static_cast<uint32_t>(inBody.size()));
    }
    // Type 3 must match EchoResponse's type and the key registered in the server's factory table
    // in requestRoundTrip.
    uint16_t getType() const override { return 3; }
};

class EchoResponse : public oxNetResponse {
public:
    uint16_t getType() const override { return 3; }
    bool needsAuthority() const override { return false; }
    // Copies whatever remains of the request into its own body, so the answer carries the same
    // bytes back; an empty body skips getData.
    uint16_t readFromNet(oxNetReader& ioReader) override {
        const uint32_t theSize = ioReader.remaining();
        std::string theData(theSize, '\0');
        if (theSize) ioReader.getData(theData.data(), theSize);
        itsBody.putData(theData.data(), theSize);
        return 0;
    }
};

void requestRoundTrip(benchmark::State& ioState) {
    const oxIPv6 theLoopback(127, 0, 0, 1);
    oxTCPEndpoint theListener(nullptr, 5000);
    if (theListener.startListen(0, theLoopback) != oxErr_noError) {
        ioState.SkipWithError("no listener");
        return;
    }
    auto theClientEndpoint = std::make_unique<oxTCPEndpoint>(nullptr, 5000);
    // The connection is made before accept is called, so it is already pending on the listener
    // when the server handler is built from accept.
    theClientEndpoint->connect(theLoopback, theListener.getListenPort());
    oxNetObjectHandler theClient(nullptr, std::move(theClientEndpoint), false, oxNetObjectHandler::kDefaultMaxPacket);
    oxNetObjectHandler theServer(nullptr, theListener.accept(), false, oxNetObjectHandler::kDefaultMaxPacket);
    theServer.setFactoryTable({{3, [](uint16_t) -> oxNetObject* { return new EchoResponse; }}});
    // Both handlers are started before any request is sent.
    theClient.start();
    theServer.start();
    const std::string theBody = textPayload(static_cast<size_t>(ioState.range(0)));
    for (auto _ : ioState) {
        // A new request per iteration copies the body again, so that copy is part of each round
        // trip.
        EchoRequest theRequest(theBody);
        theClient.executeRequest(&theRequest);
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations() * theBody.size()));
}
// Real time is used since the work is done by the started handlers and not only on the benchmark
// thread.
BENCHMARK(requestRoundTrip)->Arg(100)->Arg(100000)->UseRealTime();

}  // namespace
