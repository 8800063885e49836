#pragma once
// What the bytes that wait on a connection tell of its first request, read without taking
// one: a server that holds a connection without a thread (a newcomer that waits for a slot)
// learns who sends it and how to answer it. The head is read by the reader that the
// connection's thread will read it with (oxHTTP, with the same limits), from a copy of the
// bytes, so that a head that the thread would refuse is none here either; the bytes of its
// body that came with it are kept as far as inMostBody.

#include <cstdint>
#include <string>

#include "protocols/oxHTTPMessage.h"

class oxNetEndpoint;

class oxHTTPHeadPeek {
public:
    struct Limits {
        uint32_t lineSize;  // oxHTTP::itsBufferSize
        uint32_t headSize;  // oxHTTP::itsMaxHeadSize
        uint32_t mostBody;  // body bytes kept at most
    };

    // inBytesSeen: the bytes that an earlier look saw.
    explicit oxHTTPHeadPeek(uint32_t inBytesSeen = 0) : itsBytesSeen(inBytesSeen) {}

    // Looks at what waits on the endpoint; reads it only when more bytes wait than at the
    // last look.
    void look(oxNetEndpoint& ioEndpoint, const Limits& inLimits);
    // Reads the head out of bytes as they came (those of its body behind it).
    void read(const std::string& inBytes, const Limits& inLimits);

    // The bytes that waited at the last look.
    uint32_t bytesSeen() const { return itsBytesSeen; }
    // The head is whole (and well formed): head() and body() hold it.
    bool isWhole() const { return itsWhole; }
    const oxHTTPMessage& head() const { return itsHead; }
    // The bytes of the body that came with the head, as far as the announced length and
    // inMostBody: the whole body when bodyWhole().
    const std::string& body() const { return itsBody; }
    bool bodyWhole() const { return itsWhole && itsBody.size() >= itsHead.contentLength && !itsHead.chunked; }

private:
    uint32_t itsBytesSeen = 0;
    bool itsWhole = false;
    oxHTTPMessage itsHead;
    std::string itsBody;
};
