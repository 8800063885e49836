// Cost of serving HTTP on one connection: reading a typical browser request (about 400
// bytes of head) and answering it, reading a request with a 1 MB body, and reading a body
// of many one-byte chunks. Both run the
// handler's per-request step on the benchmark thread, over a Unix socket pair and over a
// loopback TCP connection; the browser request also over memory, which leaves out the
// kernel and shows the cost of the code itself.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "net/oxMemoryEndpoint.h"
#include "net/oxTCPEndpoint.h"
#include "protocols/oxHTTPHandler.h"
#include "threads/oxThread.h"

namespace {

const oxIPv6 kLoopback(127, 0, 0, 1);

const std::string kBrowserRequest =
    "GET /api/v2/dnsZones?session=Zm9vYmFyYmF6cXV4&limit=50 HTTP/1.1\r\n"
    "Host: ddi.example.com:8111\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Language: en-US,en;q=0.5\r\n"
    "Accept-Encoding: gzip, deflate, br\r\n"
    "Connection: keep-alive\r\n"
    "Upgrade-Insecure-Requests: 1\r\n"
    "\r\n";

// A connected pair: the client's socket and a handler (not started) on the server end.
class Connection {
public:
    virtual ~Connection() = default;
    int client() const { return itsClient; }
    std::unique_ptr<oxHTTPHandler> handler;

protected:
    int itsClient = -1;
};

// The server end of a Unix socket pair as a stream endpoint.
class PairEndpoint : public oxTCPEndpoint {
public:
    explicit PairEndpoint(int inSocket) : oxTCPEndpoint(nullptr, 10000) {
        sockaddr_storage thePeer{};
        thePeer.ss_family = AF_UNIX;
        adoptSocket(inSocket, thePeer);
    }
};

class PairConnection : public Connection {
public:
    PairConnection() {
        int theSockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, theSockets) != 0) return;
        itsClient = theSockets[0];
        handler = std::make_unique<oxHTTPHandler>(nullptr, std::make_unique<PairEndpoint>(theSockets[1]));
    }
    ~PairConnection() override {
        handler.reset();
        if (itsClient >= 0) ::close(itsClient);
    }
};

class TCPConnection : public Connection {
public:
    TCPConnection() {
        if (itsListener.startListen(0, kLoopback) != 0) return;
        if (itsEnd.connect(kLoopback, itsListener.getListenPort()) != 0) return;
        std::unique_ptr<oxNetEndpoint> theServer = itsListener.accept();
        if (!theServer) return;
        itsClient = itsEnd.getSocket();
        handler = std::make_unique<oxHTTPHandler>(nullptr, std::move(theServer));
    }

private:
    oxTCPEndpoint itsListener{nullptr, 10000};
    oxTCPEndpoint itsEnd{nullptr, 10000};
};

bool sendAll(int inSocket, const char* inData, size_t inLength) {
    while (inLength > 0) {
        const ssize_t theCount = ::send(inSocket, inData, inLength, MSG_NOSIGNAL);
        if (theCount <= 0) return false;
        inData += theCount;
        inLength -= static_cast<size_t>(theCount);
    }
    return true;
}

// Reads one answer without body (it ends with the empty line).
bool readAnswer(int inSocket, std::string& ioBuffer) {
    ioBuffer.clear();
    char theBytes[4096];
    while (ioBuffer.find("\r\n\r\n") == std::string::npos) {
        const ssize_t theCount = ::recv(inSocket, theBytes, sizeof(theBytes), 0);
        if (theCount <= 0) return false;
        ioBuffer.append(theBytes, static_cast<size_t>(theCount));
    }
    return true;
}

template <typename Kind>
void browserRequest(benchmark::State& ioState) {
    Kind theConnection;
    if (!theConnection.handler) {
        ioState.SkipWithError("no connection");
        return;
    }
    std::string theAnswer;
    for (auto _ : ioState) {
        sendAll(theConnection.client(), kBrowserRequest.data(), kBrowserRequest.size());
        if (!theConnection.handler->handleOneRequest() || !readAnswer(theConnection.client(), theAnswer)) {
            ioState.SkipWithError("request failed");
            break;
        }
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations() * kBrowserRequest.size()));
}
BENCHMARK_TEMPLATE(browserRequest, PairConnection);
BENCHMARK_TEMPLATE(browserRequest, TCPConnection);

// The floor under browserRequest<PairConnection>: the same bytes through the same kind of
// socket pair with bare system calls (send, wait, receive, send the answer, receive it).
void socketPairFloor(benchmark::State& ioState) {
    int theSockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, theSockets) != 0) {
        ioState.SkipWithError("no socket pair");
        return;
    }
    const std::string theAnswer =
        "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nDate: Dec 12, 2026 13:47:35\r\n"
        "Server: oxHTTPServer/1.1\r\n\r\n";
    char theBuffer[16384];
    std::string theReceived;
    for (auto _ : ioState) {
        sendAll(theSockets[0], kBrowserRequest.data(), kBrowserRequest.size());
        pollfd theItem{theSockets[1], POLLIN, 0};
        ::poll(&theItem, 1, 10000);
        benchmark::DoNotOptimize(::recv(theSockets[1], theBuffer, sizeof(theBuffer), MSG_DONTWAIT));
        sendAll(theSockets[1], theAnswer.data(), theAnswer.size());
        readAnswer(theSockets[0], theReceived);
    }
    ::close(theSockets[0]);
    ::close(theSockets[1]);
}
BENCHMARK(socketPairFloor);

// An endpoint over memory that reads ahead as a socket's does: reads hand out the request
// again and again (a read that reaches its end stops there), writes are dropped.
class MemoryEndpoint : public oxMemoryEndpoint {
public:
    explicit MemoryEndpoint(const std::string& inRequest = kBrowserRequest) : itsRequest(inRequest) {
        setBufferSize(kDefaultBufferSize);
        itsTimeout = 10000;
    }
    uint16_t netWrite(const void*, uint32_t) override { return 0; }
    uint16_t netRead(void* outBuffer, uint32_t& ioLength) override {
        ioLength = static_cast<uint32_t>(std::min<size_t>(ioLength, itsRequest.size() - itsPosition));
        std::memcpy(outBuffer, itsRequest.data() + itsPosition, ioLength);
        itsPosition = (itsPosition + ioLength) % itsRequest.size();
        return 0;
    }

private:
    const std::string itsRequest;
    size_t itsPosition = 0;
};

void browserRequestInMemory(benchmark::State& ioState) {
    oxHTTPHandler theHandler(nullptr, std::make_unique<MemoryEndpoint>());
    for (auto _ : ioState) {
        if (!theHandler.handleOneRequest()) {
            ioState.SkipWithError("request failed");
            break;
        }
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations() * kBrowserRequest.size()));
}
BENCHMARK(browserRequestInMemory);

// A body that comes one byte a chunk (the argument is the number of chunks), over memory:
// the time per request must grow with the chunks, not with their square.
void chunkedRequestInMemory(benchmark::State& ioState) {
    const auto theChunks = static_cast<size_t>(ioState.range(0));
    std::string theRequest = "POST /upload HTTP/1.1\r\nHost: ddi.example.com\r\nTransfer-Encoding: chunked\r\n\r\n";
    theRequest.reserve(theRequest.size() + 6 * theChunks + 5);
    for (size_t i = 0; i < theChunks; ++i) theRequest += "1\r\nc\r\n";
    theRequest += "0\r\n\r\n";
    oxHTTPHandler theHandler(nullptr, std::make_unique<MemoryEndpoint>(theRequest));
    for (auto _ : ioState) {
        if (!theHandler.handleOneRequest()) {
            ioState.SkipWithError("request failed");
            break;
        }
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations() * theRequest.size()));
    ioState.SetComplexityN(ioState.range(0));
}
BENCHMARK(chunkedRequestInMemory)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity();

// Sends requests with a 1 MB body and reads their answers until the connection ends.
class UploadClient : public oxThread {
public:
    explicit UploadClient(int inSocket) : itsSocket(inSocket) {
        itsRequest =
            "POST /upload HTTP/1.1\r\nHost: ddi.example.com\r\nContent-Type: application/octet-stream\r\n"
            "Content-Length: 1048576\r\n\r\n" +
            std::string(1048576, 'u');
    }
    ~UploadClient() override { stopAndJoin(0); }
    void run() override {
        std::string theAnswer;
        while (sendAll(itsSocket, itsRequest.data(), itsRequest.size()) && readAnswer(itsSocket, theAnswer)) {
        }
    }

private:
    int itsSocket;
    std::string itsRequest;
};

template <typename Kind>
void uploadRequest(benchmark::State& ioState) {
    Kind theConnection;
    if (!theConnection.handler) {
        ioState.SkipWithError("no connection");
        return;
    }
    UploadClient theClient(theConnection.client());
    theClient.start();
    for (auto _ : ioState) {
        if (!theConnection.handler->handleOneRequest()) {
            ioState.SkipWithError("request failed");
            break;
        }
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations()) * 1048576);
    ::shutdown(theConnection.client(), SHUT_RDWR);  // ends the client's wait
    theClient.join(false);
}
BENCHMARK_TEMPLATE(uploadRequest, PairConnection)->UseRealTime();
BENCHMARK_TEMPLATE(uploadRequest, TCPConnection)->UseRealTime();

}  // namespace
