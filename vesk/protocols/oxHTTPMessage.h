#pragma once
// The record one HTTP message is read into (oxHTTP::readHead, then oxHTTP::readBody): the
// first line taken apart, the header fields, how the body comes, and the body. A request keeps status 200; a response
// has method httpResponse and the received status.

#include <cstdint>
#include <string>
#include <vector>

#include "protocols/oxHTTPHeaderMap.h"

// Method codes; code 1 is not used.
enum httpMethod : int32_t {
    httpNone = 0,  // the first word was not recognised (yet)
    httpOptions = 2,
    httpGet = 3,
    httpHead = 4,
    httpPost = 5,
    httpPut = 6,
    httpDelete = 7,
    httpTrace = 8,
    httpConnect = 9,
    httpResponse = 10,  // the first line was a status line
};

struct oxHTTPMessage {
    oxHTTPMessage() = default;
    oxHTTPMessage(const oxHTTPMessage&) = delete;
    oxHTTPMessage& operator=(const oxHTTPMessage&) = delete;
    // A moved vector keeps its bytes where they are, so body stays valid.
    oxHTTPMessage(oxHTTPMessage&&) = default;
    oxHTTPMessage& operator=(oxHTTPMessage&&) = default;

    httpMethod method = httpNone;
    // The first word as received: the method word of a request, the version of a response.
    std::string methodText;
    uint16_t status = 200;
    // "HTTP/1.0" or "HTTP/1.1" in the case received.
    std::string version;
    // The request target before the first "?", %XX-decoded.
    std::string path;
    // The same part as sent, not decoded: where an encoded "/" is still data of its segment.
    std::string rawPath;
    // The request target after the first "?", raw.
    std::string query;
    oxHTTPHeaderMap headers;
    uint32_t contentLength = 0;
    // The body comes in chunks: its length is known only once its last chunk came.
    bool chunked = false;
    // The body followed by one NUL byte, inside bodyBuffer; null when no body was read.
    char* body = nullptr;
    std::vector<char> bodyBuffer;

    // The head announces a body: a length above 0, or chunks.
    bool announcesBody() const { return chunked || contentLength > 0; }
};
