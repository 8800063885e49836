#pragma once
// What the bytes that wait on a connection tell of its first request, read without taking
// one: a server that holds a connection without a thread (a newcomer that waits for a slot)
// learns who sends it and how to answer it. The head is read by the reader that the
// connection's thread will read it with (oxHTTP, with the same limits, logging nothing),
// from a copy of the bytes, so that a head that the thread would refuse is none here
// either; the bytes of its body are kept as far as inMostBody.
//
// One peek is kept for a connection from look to look, and the looks together cost what
// the bytes cost, once over:
// - a look asks the transport how many bytes wait and copies none unless more wait than at
//   the last look;
// - until the head is whole, the new bytes alone are searched for the blank line that ends
//   it, and the head is read once, when that line has come (or never: a head that grows
//   past the reader's limit, or that the reader refuses, tells nothing);
// - the body is copied once, when it has come whole or as far as inMostBody.
// Of the bytes copied, none is kept but the head as read and that part of the body; the
// copies are wiped, for the head may carry credentials.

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

    // Looks at what waits on the endpoint, as far as it tells more than the last look.
    void look(oxNetEndpoint& ioEndpoint, const Limits& inLimits);
    // What a look at these bytes tells (a peek that has looked at none yet).
    void read(const std::string& inBytes, const Limits& inLimits);

    // The bytes that waited at the last look that copied them.
    uint32_t bytesSeen() const { return itsBytesSeen; }
    // The head is whole (and well formed): head() holds it.
    bool isWhole() const { return itsWhole; }
    // Nothing more is to be learnt: the body has been read (bodyRead), or there is no head
    // to read.
    bool isDone() const { return itsDone; }
    const oxHTTPMessage& head() const { return itsHead; }
    // Once the head is whole: the bytes of the request it announced, its head and its
    // body's announced length (of a body in chunks, none), counted from the connection's
    // first byte; 0 before.
    uint64_t requestBytes() const {
        return itsWhole ? uint64_t{itsHeadSize} + (itsHead.chunked ? 0 : itsHead.contentLength) : 0;
    }
    // The head's credentials ("Authorization") are wiped and dropped from head().
    void forgetCredentials();
    // The body's bytes are wiped and dropped (body() is empty).
    void forgetBody();
    // The body has been read as far as it is kept: whole, or as far as inMostBody (none
    // when it comes in chunks).
    bool bodyRead() const { return itsBodyRead; }
    // The bytes of the body once bodyRead(), as far as the announced length and
    // inMostBody: the whole body when bodyWhole().
    const std::string& body() const { return itsBody; }
    bool bodyWhole() const { return itsBodyRead && itsBody.size() >= itsHead.contentLength && !itsHead.chunked; }

private:
    // Takes what the bytes (all that waited, from the first) tell beyond what was learnt.
    void take(const std::string& inBytes, const Limits& inLimits);
    // Searches the bytes from itsScanned on for the blank line that ends the head; true when
    // it came (itsScanned is then just past it).
    bool findHeadEnd(const std::string& inBytes);
    // Reads the head from the bytes; false when they end before it does.
    bool readHead(const std::string& inBytes, const Limits& inLimits);
    // The body's bytes that the peek keeps at most.
    uint64_t bodyWanted(const Limits& inLimits) const;
    void takeBody(const std::string& inBytes, const Limits& inLimits);

    uint32_t itsBytesSeen = 0;
    bool itsWhole = false;
    bool itsDone = false;
    bool itsBodyRead = false;
    // The search for the head's end: bytes searched, whether its first line has begun,
    // and whether the last line ended with nothing on it yet.
    uint32_t itsScanned = 0;
    bool itsLineBegun = false;
    bool itsAtLineStart = false;
    // Where the body begins, once the head is whole.
    uint32_t itsHeadSize = 0;
    oxHTTPMessage itsHead;
    std::string itsBody;
};
