// Cost of the protocol's value layer and of the stream below it: writing and reading a
// typical object body, and moving blocks through a loopback TCP pair (plain and through
// the secure channel's AES-CFB stream).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "messages/oxErrorMessage.h"
#include "net/oxSecureTCPEndpoint.h"
#include "netobjects/oxDynamicNetWriter.h"
#include "netobjects/oxNetReader.h"
#include "threads/oxThread.h"

namespace {

const oxIPv6 kLoopback(127, 0, 0, 1);

// A body of the usual shape: counters, names and an error message.
void writeBody(oxNetWriter& ioWriter) {
    // The body mixes fixed-width integers, twenty identical strings, a 200-byte data block and an
    // error message; readerBody reads it back field by field in this exact order, so a change here
    // must be made there too.
    ioWriter.putUInt32(0x01020304);
    ioWriter.putUInt16(17);
    for (int i = 0; i < 20; ++i) ioWriter.putString("www.example.com");
    ioWriter.putData(std::string(200, 'x'));
    ioWriter.putData(oxErrorMessage(1030, "Too many connections to \"$s\".", 's', "central"));
}

void writerBody(benchmark::State& ioState) {
    for (auto _ : ioState) {
        // The writer is built inside the loop, so its setup is timed along with the writing of the
        // body.
        oxDynamicNetWriter theWriter(10240);
        writeBody(theWriter);
        benchmark::DoNotOptimize(theWriter.getBuffer());
    }
}
BENCHMARK(writerBody);

void readerBody(benchmark::State& ioState) {
    // The body is written once, outside the timed loop; each iteration only builds a reader over
    // the same buffer and count, so only reading is measured.
    oxDynamicNetWriter theWriter(10240);
    writeBody(theWriter);
    std::string theCounted;
    for (auto _ : ioState) {
        oxNetReader theReader(theWriter.getBuffer(), theWriter.count());
        theReader.getUInt32();
        theReader.getUInt16();
        for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(theReader.getConstString());
        // theCounted is reused across iterations and receives the 200-byte block.
        theReader.getData(theCounted);
        oxErrorMessage theMessage;
        theReader.getErrorMessage(theMessage);
    }
}
BENCHMARK(readerBody);

// Accepts one connection (running its handshake when it has one) and echoes every byte
// back until the peer closes.
class EchoThread : public oxThread {
public:
    // The listener is held by reference, so it must outlive the thread; in loopbackBlocks the
    // EchoThread is declared after both endpoints and is therefore destroyed, and joined, before
    // them.
    explicit EchoThread(oxIPEndpoint& inListener) : itsListener(inListener) {}
    ~EchoThread() override { stopAndJoin(0); }
    void run() override {
        const std::unique_ptr<oxNetEndpoint> theEndpoint = itsListener.accept();
        if (!theEndpoint) return;
        // Only a secure endpoint runs the server side of the handshake before data flows; a plain
        // one goes straight to echoing, and a nonzero handshake result ends the thread.
        auto* theSecure = dynamic_cast<oxSecureTCPEndpoint*>(theEndpoint.get());
        if (theSecure && theSecure->acceptHandshake() != 0) return;
        std::vector<uint8_t> theBuffer(65536);
        for (;;) {
            // theLength goes in as the buffer's capacity and comes back as the count read; a zero
            // count or a nonzero code ends the echo.
            uint32_t theLength = static_cast<uint32_t>(theBuffer.size());
            if (theEndpoint->read(theBuffer.data(), theLength) != 0 || theLength == 0) return;
            // Each echoed piece is flushed at once so the client's readExact can complete.
            if (theEndpoint->write(theBuffer.data(), theLength) != 0 || theEndpoint->flush() != 0) return;
        }
    }

private:
    oxIPEndpoint& itsListener;
};

// Extra carries constructor arguments after the owner and timeout and is passed unchanged to both
// listener and client; secureLoopback passes true.
template <typename Endpoint, typename... Extra>
void loopbackBlocks(benchmark::State& ioState, Extra... inExtra) {
    Endpoint theListener(nullptr, 10000, inExtra...);
    Endpoint theClient(nullptr, 10000, inExtra...);
    if (theListener.startListen(0, kLoopback) != 0) {
        ioState.SkipWithError("cannot listen");
        return;
    }
    // The echo thread starts before connect so that accept is already waiting; on the early return
    // below its destructor still stops it.
    EchoThread theEcho(theListener);
    theEcho.start();
    if (theClient.connect(kLoopback, theListener.getListenPort()) != 0) {
        ioState.SkipWithError("cannot connect");
        return;
    }
    const std::vector<uint8_t> theBlock(static_cast<size_t>(ioState.range(0)), 0x5A);
    std::vector<uint8_t> theBack(theBlock.size());
    for (auto _ : ioState) {
        theClient.write(theBlock.data(), static_cast<uint32_t>(theBlock.size()));
        theClient.flush();
        // readExact waits for the whole block, which may return in several echo pieces since the
        // echo reads at most 64 KiB at a time.
        if (theClient.readExact(theBack.data(), static_cast<uint32_t>(theBack.size())) != 0) {
            ioState.SkipWithError("echo failed");
            break;
        }
    }
    // Both directions are counted: a 1024-byte block gives 2048 bytes per iteration.
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations()) * ioState.range(0) * 2);
    // Closing the client lets the echo thread's next read see the peer gone and return before its
    // destructor joins it.
    theClient.close();
}

void plainLoopback(benchmark::State& ioState) { loopbackBlocks<oxTCPEndpoint>(ioState); }
BENCHMARK(plainLoopback)->Arg(1024)->Arg(65536);

void secureLoopback(benchmark::State& ioState) { loopbackBlocks<oxSecureTCPEndpoint>(ioState, true); }
BENCHMARK(secureLoopback)->Arg(1024)->Arg(65536);

}  // namespace
