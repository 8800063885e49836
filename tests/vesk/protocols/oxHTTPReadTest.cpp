// The reader over a scripted endpoint: every message is fed whole and byte by byte, with
// and without the endpoint's read-ahead, and must read the same each way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxIPEndpoint.h"
#include "net/oxTrafficClock.h"
#include "oxLogCapture.h"
#include "oxLoopbackPair.h"
#include "oxScriptedEndpoint.h"
#include "oxTestSupport.h"
#include "protocols/oxHTTP.h"
#include "util/oxClock.h"

namespace {

enum class Feed { whole, bytewise, aheadWhole, aheadBytewise };
constexpr Feed kFeeds[] = {Feed::whole, Feed::bytewise, Feed::aheadWhole, Feed::aheadBytewise};

const char* feedName(Feed inFeed) {
    switch (inFeed) {
        case Feed::whole:
            return "whole";
        case Feed::bytewise:
            return "bytewise";
        case Feed::aheadWhole:
            return "read-ahead, whole";
        case Feed::aheadBytewise:
            return "read-ahead, bytewise";
    }
    return "";
}

std::unique_ptr<oxScriptedEndpoint> makeEndpoint(const std::string& inBytes, Feed inFeed) {
    auto theEndpoint = std::make_unique<oxScriptedEndpoint>();
    if (inFeed == Feed::aheadWhole || inFeed == Feed::aheadBytewise)
        theEndpoint->setBufferSize(oxNetEndpoint::kDefaultBufferSize);
    if (inFeed == Feed::bytewise || inFeed == Feed::aheadBytewise) {
        theEndpoint->addBytewise(inBytes);
    } else {
        theEndpoint->addChunk(inBytes);
    }
    return theEndpoint;
}

// The code of a message that is none by HTTP's grammar.
constexpr uint16_t kMalformed = oxHTTP::kMalformedCode;

// A failure as the handler sees it: code and final text.
struct Failure {
    uint16_t code = 0;
    std::string text;
    bool operator==(const Failure&) const = default;
};
std::ostream& operator<<(std::ostream& ioStream, const Failure& inFailure) {
    return ioStream << inFailure.code << " \"" << inFailure.text << "\"";
}

// Reads one message from the bytes; the failure is set when the read threw.
struct Reading {
    explicit Reading(const std::string& inBytes, Feed inFeed = Feed::whole, uint32_t inMaxContent = 0,
                     uint32_t inLineLimit = oxHTTP::kDefaultBufferSize)
        : endpoint(makeEndpoint(inBytes, inFeed)), reader(endpoint.get()) {
        reader.itsBufferSize = inLineLimit;
        read(inMaxContent);
    }
    void read(uint32_t inMaxContent = 0) {
        message = oxHTTPMessage();
        try {
            reader.readMessage(message, inMaxContent, nullptr);
            failed = false;
        } catch (const oxException& theError) {
            failed = true;
            failure = {theError.errorMessage.getErrorValue(), theError.errorMessage.getText()};
        }
    }
    std::string body() const { return message.body ? std::string(message.body, message.contentLength) : "<null>"; }
    std::string header(const char* inName) const {
        std::string theValue = "<absent>";
        message.headers.get(inName, theValue);
        return theValue;
    }

    std::unique_ptr<oxScriptedEndpoint> endpoint;
    oxHTTP reader;
    oxHTTPMessage message;
    bool failed = false;
    Failure failure;
};

TEST(HTTPRead, RequestLines) {
    struct Case {
        std::string bytes;
        httpMethod method;
        std::string methodText, version, path, query;
        std::string rawPath;  // the path as sent
    };
    const Case kCases[] = {
        {"\r\n\r\nGET / HTTP/1.1\r\nHost: ws.example\r\n\r\n", httpGet, "GET", "HTTP/1.1", "/", "", "/"},
        {"get /x http/1.1\r\nhost: ws.example\r\n\r\n", httpGet, "get", "http/1.1", "/x", "", "/x"},
        {"GET /a%20b?x=%41&y HTTP/1.0\r\n\r\n", httpGet, "GET", "HTTP/1.0", "/a b", "x=%41&y", "/a%20b"},
        {"POST /p?a?b HTTP/1.1\r\nHost: ws.example\r\n\r\n", httpPost, "POST", "HTTP/1.1", "/p", "a?b", "/p"},
        {"OPTIONS * HTTP/1.1\nHost: ws.example\n\n", httpOptions, "OPTIONS", "HTTP/1.1", "*", "", "*"},
        {"PUT /a b HTTP/1.1\r\nHost: ws.example\r\n\r\n", httpPut, "PUT", "HTTP/1.1", "/a b", "",
         "/a b"},  // blanks stay in the target
        {"DELETE\t/t HTTP/1.1\r\nHost: ws.example\r\n\r\n", httpDelete, "DELETE", "HTTP/1.1", "/t", "", "/t"},
        {"GET  HTTP/1.1\r\nHost: ws.example\r\n\r\n", httpGet, "GET", "HTTP/1.1", "", "", ""},  // an empty target
        {"GET HTTP/1.1\r\nHost: ws.example\r\n\r\n", httpGet, "GET", "HTTP/1.1", "", "",
         ""},  // no room for a target at all
        {"GET /%2e%2e/x%00y HTTP/1.1\r\nHost: ws.example\r\n\r\n", httpGet, "GET", "HTTP/1.1",
         std::string("/../x\0y", 7), "", "/%2e%2e/x%00y"},
        // An encoded "/" is a "/" in the decoded path and stays data in the path as sent.
        {"PUT /api/z/1%2Faccess?a=%2F HTTP/1.1\r\nHost: ws.example\r\n\r\n", httpPut, "PUT", "HTTP/1.1",
         "/api/z/1/access", "a=%2F", "/api/z/1%2Faccess"},
    };
    for (const Case& theCase : kCases) {
        for (Feed theFeed : kFeeds) {
            const Reading theReading(theCase.bytes, theFeed);
            ASSERT_FALSE(theReading.failed) << theCase.bytes << " " << theReading.failure;
            EXPECT_EQ(theReading.message.method, theCase.method) << theCase.bytes;
            EXPECT_EQ(theReading.message.methodText, theCase.methodText) << theCase.bytes;
            EXPECT_EQ(theReading.message.version, theCase.version) << theCase.bytes;
            EXPECT_EQ(theReading.message.path, theCase.path) << theCase.bytes << " " << feedName(theFeed);
            EXPECT_EQ(theReading.message.rawPath, theCase.rawPath) << theCase.bytes << " " << feedName(theFeed);
            EXPECT_EQ(theReading.message.query, theCase.query) << theCase.bytes;
            EXPECT_EQ(theReading.message.status, 200);
            EXPECT_EQ(theReading.body(), "<null>");
        }
    }
}

TEST(HTTPRead, StatusLines) {
    const Reading theReading("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno");
    ASSERT_FALSE(theReading.failed);
    EXPECT_EQ(theReading.message.method, httpResponse);
    EXPECT_EQ(theReading.message.status, 404);
    EXPECT_EQ(theReading.message.version, "HTTP/1.1");
    EXPECT_EQ(theReading.body(), "no");
    const Reading theLower("http/1.0 200 \r\n\r\n");
    EXPECT_EQ(theLower.message.method, httpResponse);
    EXPECT_EQ(theLower.message.version, "http/1.0");
}

TEST(HTTPRead, HeaderLines) {
    const Reading theReading(
        "GET / HTTP/1.1\r\n"
        "Host:example\r\n"
        "Accept: text/html\r\n"
        "accept: text/xml\r\n"
        "X-Flag\r\n"
        "X-Tab: \t value with trailing blank \r\n"
        "X-Colon: a: b\r\n"
        "X-Latin: caf\xE9\tau lait\r\n"
        "X-Forwarded-For: 198.51.100.7, 192.0.2.1\r\n"
        "x-forwarded-for:203.0.113.9\r\n"
        "SOAPAction: \"urn:a\"\r\n"
        "soapaction: \"\"\r\n"
        "\r\n");
    ASSERT_FALSE(theReading.failed) << theReading.failure;
    EXPECT_EQ(theReading.header("host"), "example");
    EXPECT_EQ(theReading.header("Accept"), "text/xml");  // the last of two counts
    EXPECT_EQ(theReading.header("X-Flag"), "");
    EXPECT_EQ(theReading.header("X-Tab"), "value with trailing blank ");
    EXPECT_EQ(theReading.header("X-Colon"), "a: b");
    EXPECT_EQ(theReading.header("X-Latin"), "caf\xE9\tau lait");
    // The lines of a list field are one list, in the order they came.
    EXPECT_EQ(theReading.header("X-Forwarded-For"), "198.51.100.7, 192.0.2.1, 203.0.113.9");
    // Every SOAP action a reader in front may have taken, the first line's and the last's.
    EXPECT_EQ(theReading.header("SOAPAction"), "\"urn:a\", \"\"");
    std::vector<std::string> theNames;
    for (const auto& theField : theReading.message.headers) theNames.push_back(theField.first);
    EXPECT_EQ(theNames, (std::vector<std::string>{"Accept", "Host", "SOAPAction", "X-Colon", "X-Flag",
                                                  "X-Forwarded-For", "X-Latin", "X-Tab"}));

    const Reading theSpaced("GET / HTTP/1.1\r\nHost: \t example\r\n\r\n");
    EXPECT_EQ(theSpaced.header("Host"), "example");
}

TEST(HTTPRead, Bodies) {
    const std::pair<std::string, std::string> kCases[] = {
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 5\r\n\r\nhello", "hello"},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length:  005 \r\n\r\nhello", "hello"},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\nhello",
         "hello"},  // the same twice
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 0\r\n\r\n", "<null>"},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\n\r\n", "<null>"},
        {"POST / HTTP/1.1\nHost: ws.example\nContent-Length: 5\n\nhello", "hello"},  // bare LF line ends in the head
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: "
         "chunked\r\n\r\n4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n",
         "abcdefghi"},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding:   Chunked  "
         "\r\n\r\nA\r\n0123456789\r\n0000000000000001\r\nx\r\n0\r\n\r\n",
         "0123456789x"},
        // The body holds the bytes as they came, whatever character set it names.
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Type: text/xml; Charset=UTF-8\r\nContent-Length: "
         "2\r\n\r\n\xC3\xA4",
         "\xC3\xA4"},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Type: application/json\r\nContent-Length: "
         "4\r\n\r\n\xE2\x82\xAC\xE9",
         "\xE2\x82\xAC\xE9"},
    };
    for (const auto& [theBytes, theBody] : kCases) {
        for (Feed theFeed : kFeeds) {
            const Reading theReading(theBytes, theFeed);
            ASSERT_FALSE(theReading.failed) << theBytes << " " << theReading.failure;
            EXPECT_EQ(theReading.body(), theBody) << theBytes << " " << feedName(theFeed);
            if (theReading.message.body) {
                EXPECT_EQ(theReading.message.body[theReading.message.contentLength], '\0');
            }
        }
    }
}

// Chunk extensions (RFC 9112 7.1.1) are read past and a trailer section (7.1.2) is read and
// dropped: the body is the chunks' data, nothing of the trailer reaches the head, and the
// next message starts after the trailer section's empty line.
TEST(HTTPRead, ChunkExtensionsAndTrailersAreReadAndDropped) {
    const std::string theHead =
        "POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string kBodies[] = {
        "5;a=b\r\nhello\r\n0\r\n\r\n",
        "5;a=\"b c\"\r\nhello\r\n0\r\n\r\n",
        "5;a\r\nhello\r\n0\r\n\r\n",
        "5 ; a = b\r\nhello\r\n0\r\n\r\n",  // BWS around ";" and "="
        "5\t;\ta\t=\t\"\"\r\nhello\r\n0\r\n\r\n",
        "5;a=b;c;d=\"e;f=g\"\r\nhello\r\n0\r\n\r\n",
        "5;a=\"q\\\"u\\\\o\\\tte\"\r\nhello\r\n0\r\n\r\n",                // quoted pairs
        "5;a=\"caf\xE9\"\r\nhello\r\n0\r\n\r\n",                          // obs-text
        "5;!#$%&'*+-.^_`|~09azAZ=!#$%&'*+-.^_`|~\r\nhello\r\n0\r\n\r\n",  // every token character
        "2;a=b\r\nhe\r\n3;c=d\r\nllo\r\n000;last=1\r\n\r\n",
        "5\r\nhello\r\n0\r\nX-Checksum: 5d41402abc4b2a76\r\n\r\n",
        "5\r\nhello\r\n0;a=b\r\nX-A: 1\r\nx-b:\r\nX-C:\t caf\xE9\t\r\n\r\n",
        // Fields that would frame, route or type the message otherwise, were they merged.
        "5\r\nhello\r\n0\r\nContent-Length: 99\r\nTransfer-Encoding: gzip\r\nHost: other.example\r\n"
        "Content-Type: application/json\r\n\r\n",
    };
    for (const std::string& theBody : kBodies) {
        for (Feed theFeed : kFeeds) {
            Reading theReading(theHead + theBody + "GET /next HTTP/1.1\r\nHost: ws.example\r\n\r\n", theFeed);
            ASSERT_FALSE(theReading.failed) << theBody << " " << theReading.failure;
            EXPECT_EQ(theReading.body(), "hello") << theBody << " " << feedName(theFeed);
            EXPECT_EQ(theReading.header("Host"), "ws.example") << theBody;
            EXPECT_EQ(theReading.header("Content-Type"), "text/plain") << theBody;
            EXPECT_EQ(theReading.header("Content-Length"), "<absent>") << theBody;
            EXPECT_EQ(theReading.header("Transfer-Encoding"), "chunked") << theBody;
            EXPECT_EQ(theReading.header("X-Checksum"), "<absent>") << theBody;
            EXPECT_EQ(theReading.header("X-A"), "<absent>") << theBody;
            theReading.read();
            ASSERT_FALSE(theReading.failed) << theBody << " " << theReading.failure;
            EXPECT_EQ(theReading.message.path, "/next") << theBody << " " << feedName(theFeed);
        }
    }
}

// Extensions and trailer lines that are none by RFC 9112's grammar are refused as malformed.
TEST(HTTPRead, MalformedChunkExtensionsAndTrailersAreRefused) {
    const std::string theHead = "POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string kBodies[] = {
        "5;\r\nhello\r\n0\r\n\r\n",
        "5;=b\r\nhello\r\n0\r\n\r\n",
        "5;a=\r\nhello\r\n0\r\n\r\n",
        "5;a =\r\nhello\r\n0\r\n\r\n",
        "5;a=b;\r\nhello\r\n0\r\n\r\n",
        "5;a=b \r\nhello\r\n0\r\n\r\n",
        "5;a b\r\nhello\r\n0\r\n\r\n",
        "5;a=b c\r\nhello\r\n0\r\n\r\n",
        "5,a=b\r\nhello\r\n0\r\n\r\n",
        "5;a@=b\r\nhello\r\n0\r\n\r\n",
        "5;a=b@\r\nhello\r\n0\r\n\r\n",
        "5;a=\"b\r\nhello\r\n0\r\n\r\n",  // the quote never closes
        "5;a=\"b\"c\r\nhello\r\n0\r\n\r\n",
        "5;a=\"b\x01\"\r\nhello\r\n0\r\n\r\n",
        "5;a=\"b\x7F\"\r\nhello\r\n0\r\n\r\n",
        "5;a=\"b\\\x01\"\r\nhello\r\n0\r\n\r\n",
        "5;a=\"b\rc\"\r\nhello\r\n0\r\n\r\n",
        "5;a=b\nhello\r\n0\r\n\r\n",
        "5\r\nhello\r\n0;\r\n\r\n",
        // Trailer lines: a field line each, ended by CR LF, and an empty line after them.
        "5\r\nhello\r\n0\r\nX y: z\r\n\r\n",
        "5\r\nhello\r\n0\r\n X: y\r\n\r\n",
        "5\r\nhello\r\n0\r\nX: y\r\n z\r\n\r\n",
        "5\r\nhello\r\n0\r\nX\r\n\r\n",
        "5\r\nhello\r\n0\r\nX : y\r\n\r\n",
        "5\r\nhello\r\n0\r\n: y\r\n\r\n",
        "5\r\nhello\r\n0\r\nX: y\n\r\n",
        "5\r\nhello\r\n0\r\nX: a\x01"
        "b\r\n\r\n",
        "5\r\nhello\r\n0\r\nX: a\rb\r\n\r\n",
        "5\r\nhello\r\n0\r\nX: y\r\n\n",
        "5\r\nhello\r\n0\r\n\n",
    };
    for (const std::string& theBody : kBodies) {
        for (Feed theFeed : kFeeds) {
            const Reading theReading(theHead + theBody, theFeed);
            EXPECT_EQ(theReading.failure, (Failure{kMalformed, "Data incorrectly formatted."}))
                << theBody << " " << feedName(theFeed);
        }
    }
}

// What a chunked body holds beside its data is bounded as a head is: its extensions and
// trailer lines together by the head's size, its trailer lines by their number, each line
// by the line limit.
TEST(HTTPRead, ChunkExtensionsAndTrailersAreBoundedAsAHeadIs) {
    const std::string theHead = "POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n";
    const Failure theTooLarge{0, "Request Entity Too Large."};
    const auto read = [&](const std::string& inBody) {
        auto theEndpoint =
            makeEndpoint(theHead + inBody + "GET /next HTTP/1.1\r\nHost: ws.example\r\n\r\n", Feed::aheadWhole);
        oxHTTP theReader(theEndpoint.get());
        theReader.itsMaxHeadSize = 4096;
        theReader.itsBufferSize = 2048;
        oxHTTPMessage theMessage;
        try {
            theReader.readMessage(theMessage, 0, nullptr);
        } catch (const oxException& theError) {
            return Failure{theError.errorMessage.getErrorValue(), theError.errorMessage.getText()};
        }
        return Failure{};
    };
    const std::string theExtension = ";x=" + std::string(1000, 'v');
    std::string theChunks;
    for (int i = 0; i < 4; ++i) theChunks += "1" + theExtension + "\r\nx\r\n";
    EXPECT_EQ(read(theChunks + "0\r\n\r\n"), Failure{});  // 4 x 1003 bytes of extensions
    EXPECT_EQ(read(theChunks + "1" + theExtension + "\r\nx\r\n0\r\n\r\n"), theTooLarge);
    EXPECT_EQ(read(theChunks + "0\r\nX: " + std::string(200, 't') + "\r\n\r\n"), theTooLarge);
    EXPECT_EQ(read("1;x=" + std::string(2044, 'v') + "\r\nx\r\n0\r\n\r\n"), Failure{});  // a line of 2048
    EXPECT_EQ(read("1;x=" + std::string(2045, 'v') + "\r\nx\r\n0\r\n\r\n"), theTooLarge);
    EXPECT_EQ(read("1\r\nx\r\n0\r\nX: " + std::string(2046, 't') + "\r\n\r\n"), theTooLarge);
    std::string theLines;
    for (uint32_t i = 0; i < oxHTTP::kMaxHeaderLines; ++i) theLines += "X:\r\n";
    EXPECT_EQ(read("0\r\n" + theLines + "\r\n"), Failure{});
    EXPECT_EQ(read("0\r\n" + theLines + "X:\r\n\r\n"), theTooLarge);
}

TEST(HTTPRead, ContentTypesThatNameUTF8) {
    // JSON is UTF-8 whatever a charset parameter says; other types only with a charset
    // parameter, read as HTTP writes it, that names UTF-8 or US-ASCII.
    const std::pair<const char*, bool> kCases[] = {
        {"text/xml; Charset=UTF-8", true},
        {"text/plain;charset=utf-8", true},
        {"text/plain; charset=\"utf-8\"", true},
        {"text/plain ; charset=utf8", true},
        {"text/plain; charset=us-ascii", true},
        {"text/plain; format=flowed; charset=UTF-8", true},
        {"charset=utf-8", false},
        {"text/plain; charset = utf-8", false},
        {"text/plain; x=\"charset=utf-8\"", false},
        {"application/json", true},
        {"Application/JSON ; charset=iso-8859-1", true},
        {"application/merge-patch+json", true},
        {"text/xml; charset=iso-8859-1", false},
        {"application/jsonx", false},
        {"text/plain", false},
        {"", false},
    };
    for (const auto& [theType, theUTF8] : kCases) EXPECT_EQ(oxHTTP::isUTF8Body(theType), theUTF8) << theType;
}

TEST(HTTPRead, AnEmptyChunkedBodyIsNullAndWarned) {
    oxtest::LogCapture theLog;
    const Reading theReading("POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
    ASSERT_FALSE(theReading.failed);
    EXPECT_EQ(theReading.message.body, nullptr);
    EXPECT_EQ(theReading.message.contentLength, 0U);
    EXPECT_TRUE(theLog.has(2, "Received \"Transfer-Encoding:chunked\" header but body is null or less than data."));
}

TEST(HTTPRead, MessagesFollowEachOtherOnOneConnection) {
    for (Feed theFeed : kFeeds) {
        Reading theReading(
            "POST /one HTTP/1.1\r\nHost: ws.example\r\n\r\n"
            "PUT /two HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 3\r\n\r\nabc"
            "\r\nGET /three HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n"
            "GET /four HTTP/1.0\r\n\r\n",
            theFeed);
        EXPECT_EQ(theReading.message.path, "/one");
        EXPECT_EQ(theReading.body(), "<null>");  // without a length the next bytes are the next message
        theReading.read();
        EXPECT_EQ(theReading.message.path, "/two");
        EXPECT_EQ(theReading.body(), "abc");
        theReading.read();
        EXPECT_EQ(theReading.message.path, "/three");
        EXPECT_EQ(theReading.body(), "z");
        theReading.read();
        EXPECT_EQ(theReading.message.path, "/four") << feedName(theFeed);
        theReading.read();
        EXPECT_TRUE(theReading.failed);
        EXPECT_EQ(theReading.failure, (Failure{258, ""}));  // nothing more came
        EXPECT_EQ(theReading.message.method, httpNone);
    }
}

// Whether the client has gone after a message (one look that waits for nothing): empty
// lines behind it are no message that follows (a server may ignore them, RFC 9112 2.2; some
// clients send CR LF after a body), whether they came with the message or after it was
// read, however many of them a head may hold; nor is a lone CR, which no request line
// begins with; past what a head may hold nothing is a message. A message that follows
// within that keeps its client present, and is read whole afterwards.
TEST(HTTPRead, EmptyLinesAfterAMessageAreNoMessageThatFollows) {
    const std::string kPost = "POST /one HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 3\r\n\r\nabc";
    const std::string kNext = "GET /two HTTP/1.1\r\nHost: ws.example\r\n\r\n";
    // More than a read ahead (oxNetEndpoint::kDefaultBufferSize) holds.
    constexpr uint32_t kHeadSize = 16384;
    const auto theCRLFs = [](size_t inCount) {
        std::string theLines;
        for (size_t i = 0; i < inCount; ++i) theLines += "\r\n";
        return theLines;
    };
    enum class Client { closes, endsSending, stays };
    const struct {
        const char* name;
        std::string after;
        Client client;
        bool gone;
    } kCases[] = {
        {"nothing, then a close", "", Client::closes, true},
        {"an empty line, then a close", "\r\n", Client::closes, true},
        {"empty lines, then the end of its sending", "\r\n\n\r\n", Client::endsSending, true},
        {"an empty line, and it stays", "\r\n", Client::stays, false},
        {"an empty line and a message, then a close", "\r\n" + kNext, Client::closes, false},
        {"a message, then the end of its sending", kNext, Client::endsSending, false},
        {"CR LF 5000 times (10000 bytes), then a close", theCRLFs(5000), Client::closes, true},
        {"LF 513 times, then the end of its sending", std::string(513, '\n'), Client::endsSending, true},
        {"a lone CR, then a close", "\r", Client::closes, true},
        {"CR CR LF, then the end of its sending", "\r\r\n", Client::endsSending, true},
        {"empty lines of a whole head, then a close", theCRLFs(kHeadSize / 2), Client::closes, true},
        {"more empty lines than a head holds and a message, then a close", theCRLFs(kHeadSize / 2 + 1) + kNext,
         Client::closes, true},
        {"more empty lines than a read ahead holds and a message, then a close", theCRLFs(6000) + kNext, Client::closes,
         false},
    };
    for (const auto& theCase : kCases) {
        for (const bool theWithMessage : {true, false}) {
            SCOPED_TRACE(std::string(theCase.name) + (theWithMessage ? ", with the message" : ", after it was read"));
            oxtest::LoopbackPair thePair;
            ASSERT_NE(thePair.server, nullptr);
            oxHTTP theReader(thePair.server.get());
            theReader.itsMaxHeadSize = kHeadSize;
            const auto theSend = [&](const std::string& inBytes) {
                ASSERT_EQ(thePair.client.write(inBytes.data(), static_cast<uint32_t>(inBytes.size())), oxErr_noError);
                ASSERT_EQ(thePair.client.flush(), oxErr_noError);
            };
            theSend(theWithMessage ? kPost + theCase.after : kPost);
            oxHTTPMessage theMessage;
            theReader.readMessage(theMessage, 0, nullptr);
            ASSERT_EQ(theMessage.path, "/one");
            if (!theWithMessage && !theCase.after.empty()) {
                theSend(theCase.after);
                // Decided once they have come.
                ASSERT_TRUE(
                    oxtest::waitUntil([&] { return thePair.server->waitingInputSize() >= theCase.after.size(); }));
            }
            if (theCase.client == Client::closes) thePair.client.close();
            if (theCase.client == Client::endsSending) {
                ASSERT_EQ(thePair.client.shutdownWrite(), oxErr_noError);
            }
            if (theCase.client != Client::stays) {
                // Decided once the end of the client's sending has come.
                const int theSocket = dynamic_cast<oxIPEndpoint&>(*thePair.server).getSocket();
                ASSERT_TRUE(oxtest::waitUntil([&] {
                    pollfd theLook{theSocket, POLLRDHUP, 0};
                    return ::poll(&theLook, 1, 0) == 1 && (theLook.revents & POLLRDHUP) != 0;
                }));
            }
            EXPECT_EQ(theReader.hasPeerGone(), theCase.gone);
            if (theCase.gone) continue;
            // What follows is read as it came: the next message, or nothing yet.
            theMessage = oxHTTPMessage();
            if (theCase.client == Client::stays) {
                thePair.server->itsTimeout = 0;
                EXPECT_EQ(oxtest::thrown([&] { theReader.readHead(theMessage); }).first, oxErr_timeout);
                EXPECT_FALSE(theReader.hasMessageBegun());
                continue;
            }
            theReader.readMessage(theMessage, 0, nullptr);
            EXPECT_EQ(theMessage.path, "/two");
        }
    }
}

// A request of HTTP/1.1 names its host, and no request names two (RFC 9112 3.2): which of
// two a proxy in front went by is unknown. Nor does a request have two types (RFC 9110
// 8.3): of two Content-Type lines, a reader in front may have gone by the first and the
// daemon by the last, whatever the values.
TEST(HTTPRead, ARequestNamesItsHostAndItsTypeOnce) {
    const Failure theHost{oxHTTP::kHostCode, oxHTTP::kHostText};
    const Failure theType{oxHTTP::kTypeRepeatedCode, oxHTTP::kTypeRepeatedText};
    const std::pair<std::string, const Failure*> kCases[] = {
        {"GET / HTTP/1.1\r\n\r\n", &theHost},
        {"GET / http/1.1\r\n\r\n", &theHost},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", &theHost},
        {"GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", &theHost},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", &theHost},
        {"GET / HTTP/1.0\r\nHost: a\r\nHOST: a\r\n\r\n", &theHost},
        {"GET / HTTP/1.1\r\nHOST: a\r\n\r\n", nullptr},
        {"GET / HTTP/1.1\r\nHost:\r\n\r\n", nullptr},  // a target without a host names an empty one
        {"GET / HTTP/1.0\r\n\r\n", nullptr},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", nullptr},  // an answer names no host
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Type: application/soap+xml; action=\"urn:x\"\r\nContent-Type: "
         "application/soap+xml\r\nContent-Length: 2\r\n\r\nab",
         &theType},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Type: text/xml\r\ncontent-type: text/xml\r\n\r\n", &theType},
        {"GET / HTTP/1.0\r\nCONTENT-TYPE: a\r\nContent-Type:\r\n\r\n", &theType},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Type: text/xml, application/json\r\n\r\n", nullptr},
        // An answer's last type counts, as for any field read once.
        {"HTTP/1.1 200 OK\r\nContent-Type: a\r\nContent-Type: b\r\nContent-Length: 0\r\n\r\n", nullptr},
    };
    for (const auto& [theBytes, theRefusal] : kCases) {
        for (Feed theFeed : kFeeds) {
            const Reading theReading(theBytes, theFeed);
            EXPECT_EQ(theReading.failed, theRefusal != nullptr) << theBytes << " " << feedName(theFeed);
            if (theRefusal) {
                EXPECT_EQ(theReading.failure, *theRefusal) << theBytes;
                EXPECT_EQ(theReading.body(), "<null>") << theBytes;
            }
        }
    }
    EXPECT_EQ(Reading(std::end(kCases)[-1].first).header("Content-Type"), "b");
}

TEST(HTTPRead, RefusedMessages) {
    const std::string theFormat = "Data incorrectly formatted.";
    const std::string theTooLarge = "Request is too large to accept.";
    const std::string theChunked = "POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        std::string bytes;
        Failure failure;
        httpMethod method;  // what the record says after the failure
    };
    const Case kCases[] = {
        {"HEAD / HTTP/1.1\r\nHost: ws.example\r\n\r\n", {0, "Request <HEAD> not supported."}, httpHead},
        {"TRACE / HTTP/1.1\r\nHost: ws.example\r\n\r\n", {0, "Request <TRACE> not supported."}, httpTrace},
        {"PATCH / HTTP/1.1\r\nHost: ws.example\r\n\r\n", {0, "Request <PATCH> not supported."}, httpNone},
        {"BREW /pot HTTP/1.1\r\nHost: ws.example\r\n\r\n", {0, "Request <BREW> not supported."}, httpNone},
        {"GET / HTTP/2.0\r\n\r\n", {0, "Version HTTP/2.0 is not supported."}, httpGet},
        {"GET / HTTP/1.1x\r\n\r\n", {0, "Version TTP/1.1x is not supported."}, httpGet},
        {"GET /\r\n\r\n", {kMalformed, theFormat}, httpGet},
        {"GET\r\n\r\n", {kMalformed, theFormat}, httpNone},
        {"HTTP/1.1 404\r\n\r\n", {kMalformed, theFormat}, httpResponse},
        {"HTTP/1.1 65536 Big\r\n\r\n", {kMalformed, theFormat}, httpResponse},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 12abc\r\n\r\n",
         {kMalformed, "Content-Length field is corrupt."},
         httpPost},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: -1\r\n\r\n",
         {kMalformed, "Content-Length field is corrupt."},
         httpPost},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 4294967296\r\n\r\n",
         {kMalformed, "Content-Length field is corrupt."},
         httpPost},
        {std::string("POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 1\0"
                     "0\r\n\r\n",
                     58),
         {kMalformed, theFormat},
         httpPost},  // NUL
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 31457281\r\n\r\n", {0, theTooLarge}, httpPost},
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 4294967295\r\n\r\n", {0, theTooLarge}, httpPost},
        {theChunked + "-1\r\n", {kMalformed, theFormat}, httpPost},
        {theChunked + "00000000000000001\r\nx\r\n0\r\n\r\n", {kMalformed, theFormat}, httpPost},  // 17 digits
        {theChunked + "0x5\r\n", {kMalformed, theFormat}, httpPost},
        {theChunked + "+5\r\n", {kMalformed, theFormat}, httpPost},
        {theChunked + " 5\r\n", {kMalformed, theFormat}, httpPost},
        {theChunked + "5 \r\n", {kMalformed, theFormat}, httpPost},
        {theChunked + "\r\n", {kMalformed, theFormat}, httpPost},
        {theChunked + "g\r\n", {kMalformed, theFormat}, httpPost},
        {theChunked + "FFFFFFFFFFFFFFFF\r\n", {0, theTooLarge}, httpPost},
        {theChunked + "1E00001\r\n", {0, theTooLarge}, httpPost},  // 31457281
        {theChunked + "1\r\nx\r\n1E00000\r\n", {0, theTooLarge}, httpPost},
        {"GET /ind", {oxHTTP::kHeadTimeoutCode, ""}, httpNone},  // half a line, then silence: 408
        {"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 10\r\n\r\nabc", {258, ""}, httpPost},
    };
    for (const Case& theCase : kCases) {
        for (Feed theFeed : kFeeds) {
            const Reading theReading(theCase.bytes, theFeed);
            EXPECT_TRUE(theReading.failed) << theCase.bytes;
            EXPECT_EQ(theReading.failure, theCase.failure) << theCase.bytes << " " << feedName(theFeed);
            EXPECT_EQ(theReading.message.method, theCase.method) << theCase.bytes;
        }
    }
}

// Messages whose end a proxy in front could find elsewhere: refused, never guessed at.
TEST(HTTPRead, AmbiguousFramingIsRefused) {
    const std::string theFormat = "Data incorrectly formatted.";
    const std::string theCorrupt = "Content-Length field is corrupt.";
    const std::string thePost = "POST / HTTP/1.1\r\nHost: ws.example\r\n";
    const std::string theChunked = thePost + "Transfer-Encoding: chunked\r\n\r\n";
    const std::pair<std::string, std::string> kCases[] = {
        // Both lengths, in either order, whatever they say.
        {thePost + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", theFormat},
        {thePost + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n0\r\n\r\n", theFormat},
        {thePost + "Transfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n0\r\n\r\n", theFormat},
        // Lengths that are not one plain number.
        {thePost + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", theCorrupt},
        {thePost + "Content-Length: +5\r\n\r\nhello", theCorrupt},
        {thePost + "Content-Length: 5, 5\r\n\r\nhello", theCorrupt},
        {thePost + "Content-Length: 0x5\r\n\r\nhello", theCorrupt},
        {thePost + "Content-Length: 5 5\r\n\r\nhello", theCorrupt},
        {thePost + "Content-Length:\t5\r\n\r\nhello", theCorrupt},
        {thePost + "Content-Length:\r\n\r\n", theCorrupt},
        {thePost + "Content-Length:  \r\n\r\n", theCorrupt},
        // Codings other than "chunked" alone.
        {thePost + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", theFormat},
        {thePost + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n", theFormat},
        {thePost + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", theFormat},
        {thePost + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", theFormat},
        {thePost + "Transfer-Encoding: xchunked\r\n\r\n0\r\n\r\n", theFormat},
        {thePost + "Transfer-Encoding: chunked;q=1\r\n\r\n0\r\n\r\n", theFormat},
        {thePost + "Transfer-Encoding:\tchunked\r\n\r\n0\r\n\r\n", theFormat},
        {thePost + "Transfer-Encoding: identity\r\n\r\n", theFormat},
        {thePost + "Transfer-Encoding:\r\n\r\n", theFormat},
        // A blank before the colon makes no other field of it.
        {thePost + "Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n", theFormat},
        {thePost + "Content-Length\t: 5\r\n\r\nhello", theFormat},
        // Chunk lines end in CR LF, and so does chunk data.
        {theChunked + "5\r\nhelloXX0\r\n\r\n", theFormat},
        {theChunked + "5\r\nhello\n0\r\n\r\n", theFormat},
        {theChunked + "5\nhello\r\n0\r\n\r\n", theFormat},
        {theChunked + "5\r\r\nhello\r\n0\r\n\r\n", theFormat},
        {theChunked + "0\n\n", theFormat},
    };
    for (const auto& [theBytes, theText] : kCases) {
        for (Feed theFeed : kFeeds) {
            const Reading theReading(theBytes, theFeed);
            EXPECT_TRUE(theReading.failed) << theBytes;
            EXPECT_EQ(theReading.failure, (Failure{kMalformed, theText})) << theBytes << " " << feedName(theFeed);
        }
    }
}

// Heads that another reader could take apart another way: folded lines, a bare CR, NUL
// and other control characters, field names that are no token.
TEST(HTTPRead, MalformedHeadsAreRefused) {
    const std::string theGet = "GET / HTTP/1.1\r\n";
    const std::string kCases[] = {
        theGet + "X: a\r\n b\r\n\r\n",
        theGet + "X: a\r\n\tb\r\n\r\n",
        theGet + " Host: a\r\n\r\n",
        theGet + "Host: a\rX: b\r\n\r\n",
        theGet + "X: a\rb\r\n\r\n",
        theGet + "Host: a\r\r\n\r\n",
        theGet + "Host: a\r\n\r\r\n",
        "GET /\r HTTP/1.1\r\nHost: ws.example\r\n\r\n",
        "\r\r\nGET / HTTP/1.1\r\nHost: ws.example\r\n\r\n",
        theGet + std::string("X: a\0b\r\n\r\n", 9),
        theGet + std::string("X\0: b\r\n\r\n", 9),
        std::string("GET /\0 HTTP/1.1\r\n\r\n", 18),
        theGet + "X: a\x01b\r\n\r\n",
        theGet + "X: a\x7F\r\n\r\n",
        "GET /\x1B HTTP/1.1\r\nHost: ws.example\r\n\r\n",
        theGet + "X Y: b\r\n\r\n",
        theGet + "X@Y: b\r\n\r\n",
        theGet + ": b\r\n\r\n",
        theGet + "X\xE9: b\r\n\r\n",
    };
    for (const std::string& theBytes : kCases) {
        for (Feed theFeed : kFeeds) {
            const Reading theReading(theBytes, theFeed);
            EXPECT_EQ(theReading.failure, (Failure{kMalformed, "Data incorrectly formatted."}))
                << theBytes << " " << feedName(theFeed);
        }
    }
}

TEST(HTTPRead, LimitsOfLinesAndHeaderCount) {
    const std::string theTooLarge = "Request Entity Too Large.";
    // The longest line fills the buffer: 16384 characters, CR and LF not counted.
    const std::string theLongest = "X-Long: " + std::string(16384 - 8, 'v');
    for (Feed theFeed : {Feed::whole, Feed::aheadWhole}) {
        EXPECT_FALSE(Reading("GET / HTTP/1.1\r\nHost: ws.example\r\n" + theLongest + "\r\n\r\n", theFeed).failed);
        EXPECT_EQ(Reading("GET / HTTP/1.1\r\nHost: ws.example\r\n" + theLongest + "v\r\n\r\n", theFeed).failure,
                  (Failure{0, theTooLarge}));
        EXPECT_EQ(Reading("GET /" + std::string(16384, 'a') + " HTTP/1.1\r\nHost: ws.example\r\n\r\n", theFeed).failure,
                  (Failure{0, theTooLarge}));
    }
    // A smaller line limit set by the owner.
    const std::string theSmall = "GET / HTTP/1.1\r\nHost: ws.example\r\nX: " + std::string(1021, 'v') + "\r\n\r\n";
    EXPECT_FALSE(Reading(theSmall, Feed::aheadWhole, 0, 1024).failed);
    EXPECT_EQ(Reading(theSmall, Feed::aheadWhole, 0, 1023).failure, (Failure{0, theTooLarge}));

    // HTTP/1.0, which needs no Host line: every line of the head is one of the count.
    std::string theHead = "GET / HTTP/1.0\r\n";
    for (int i = 0; i < 1000; ++i) theHead += "X-" + std::to_string(i) + ": v\r\n";
    const Reading theThousand(theHead + "\r\n", Feed::aheadWhole);
    EXPECT_FALSE(theThousand.failed);
    EXPECT_EQ(theThousand.message.headers.size(), 1000U);
    EXPECT_EQ(Reading(theHead + "X-1000: v\r\n\r\n", Feed::aheadWhole).failure, (Failure{0, theTooLarge}));
    // Repeated names count as lines too.
    std::string theRepeated = "GET / HTTP/1.0\r\n";
    for (int i = 0; i < 1001; ++i) theRepeated += "X: v\r\n";
    EXPECT_EQ(Reading(theRepeated + "\r\n", Feed::aheadWhole).failure, (Failure{0, theTooLarge}));
}

// A head may take itsMaxHeadSize bytes, line ends included, however its lines are cut.
TEST(HTTPRead, LimitOfTheWholeHead) {
    const Failure theTooLarge{0, "Request Entity Too Large."};
    // Lines of the longest length up to the limit, then "X: " and as many "v" as fit for a
    // head of exactly inSize bytes with the empty line; inEnd is the line end. HTTP/1.0,
    // which needs no Host line.
    auto makeHead = [](size_t inSize, const std::string& inEnd) {
        std::string theHead = "GET / HTTP/1.0" + inEnd;
        for (char theName = 'A'; theHead.size() + 16384 + 16 + 3 * inEnd.size() < inSize; ++theName)
            theHead += std::string(1, theName) + ": " + std::string(16384 - 3, 'v') + inEnd;
        theHead += "X: " + std::string(inSize - theHead.size() - 3 - 2 * inEnd.size(), 'v') + inEnd;
        return theHead + inEnd;
    };
    for (const std::string theEnd : {"\r\n", "\n"}) {
        const std::string theLargest = makeHead(oxHTTP::kDefaultMaxHeadSize, theEnd);
        ASSERT_EQ(theLargest.size(), oxHTTP::kDefaultMaxHeadSize);
        for (Feed theFeed : {Feed::whole, Feed::aheadWhole}) {
            const Reading theReading(theLargest, theFeed);
            EXPECT_FALSE(theReading.failed) << theReading.failure;
            EXPECT_EQ(theReading.message.headers.size(), 4U);
            EXPECT_EQ(Reading(makeHead(oxHTTP::kDefaultMaxHeadSize + 1, theEnd), theFeed).failure, theTooLarge);
        }
    }
    // Empty lines before the request line count too.
    const std::string theShortHead = "GET / HTTP/1.1\r\nHost: ws.example\r\nX: v\r\n\r\n";
    EXPECT_EQ(Reading(std::string(oxHTTP::kDefaultMaxHeadSize - theShortHead.size() + 2, '\n') + theShortHead,
                      Feed::aheadWhole)
                  .failure,
              theTooLarge);
    EXPECT_FALSE(
        Reading(std::string(oxHTTP::kDefaultMaxHeadSize - theShortHead.size(), '\n') + theShortHead, Feed::aheadWhole)
            .failed);
    // An owner's limit of its own; many short lines reach it as well as a few long ones.
    std::string theMany = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 300; ++i) theMany += "X-" + std::to_string(100 + i) + ": v\r\n";  // 10 bytes each
    Reading theOwn(theMany + "\r\n", Feed::aheadWhole);
    theOwn.reader.itsMaxHeadSize = 3000;
    theOwn.endpoint->addChunk(theMany + "\r\n");
    theOwn.read();
    EXPECT_EQ(theOwn.failure, theTooLarge);
}

// The reader's memory for a head grows with the bytes that came, not with the line limit.
TEST(HTTPRead, TheLineBufferGrowsWithTheBytesThatArrive) {
    class Reader : public oxHTTP {
    public:
        using oxHTTP::oxHTTP;
        size_t lineCapacity() const { return itsLineBuffer.capacity(); }
    };
    auto theEndpoint = makeEndpoint("GET / HTTP/1.1\r\nHost: a\r\n\r\n", Feed::aheadWhole);
    Reader theReader(theEndpoint.get());
    theReader.itsBufferSize = 102400;
    oxHTTPMessage theMessage;
    theReader.readMessage(theMessage, 0, nullptr);
    EXPECT_LT(theReader.lineCapacity(), 1024U);

    // A line that stops coming holds what came, not what it could still grow to.
    theEndpoint->addChunk("GET / HTTP/1.1\r\nHost: ws.example\r\nX: " + std::string(30000, 'v'));
    oxHTTPMessage theStopped;
    EXPECT_THROW(theReader.readMessage(theStopped, 0, nullptr), oxException);
    EXPECT_GE(theReader.lineCapacity(), 30003U);
    EXPECT_LT(theReader.lineCapacity(), 2 * 30003U);
}

TEST(HTTPRead, ContentLimitOfTheCaller) {
    const std::string theBytes = "POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 10\r\n\r\n0123456789";
    EXPECT_FALSE(Reading(theBytes, Feed::whole, 10).failed);
    EXPECT_EQ(Reading(theBytes, Feed::whole, 9).failure, (Failure{0, "Request is too large to accept."}));
    const std::string theChunked =
        "POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: "
        "chunked\r\n\r\n5\r\n01234\r\n5\r\n56789\r\n0\r\n\r\n";
    EXPECT_FALSE(Reading(theChunked, Feed::whole, 10).failed);
    EXPECT_EQ(Reading(theChunked, Feed::whole, 9).failure, (Failure{0, "Request is too large to accept."}));
}

// A reader that notes, or refuses, what its body's buffer is to hold.
class GatedReader : public oxHTTP {
public:
    using oxHTTP::oxHTTP;
    uint64_t itsMostMemory = UINT64_MAX;
    std::vector<uint64_t> itsReserved;

protected:
    void reserveBody(uint64_t inBytes, std::string_view) override {
        if (inBytes > itsMostMemory) throw oxException(oxErr_resFull, "no room");
        itsReserved.push_back(inBytes);
    }
};

// The head is read alone: its caller decides the body's limit before a byte of the body
// is read, or leaves it unread.
TEST(HTTPRead, TheCallerLimitsOrRefusesABodyBeforeItsBytesAreRead) {
    const std::string theHead = "POST /p HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 10\r\n\r\n";
    auto theEndpoint = std::make_unique<oxScriptedEndpoint>();
    GatedReader theReader(theEndpoint.get());
    uint32_t theLimit = UINT32_MAX;
    std::vector<std::string> theHeads;  // the path of each head, as it was read alone
    auto read = [&](const std::string& inHead, const std::string& inBody) {
        theEndpoint->itsChunks.clear();
        theEndpoint->addChunk(inHead);
        theEndpoint->addChunk(inBody);
        oxHTTPMessage theMessage;
        try {
            theReader.readHead(theMessage);
            theHeads.push_back(theMessage.path +
                               (theEndpoint->itsChunks == std::deque<std::string>{inBody} ? "" : "?"));
            theReader.readBody(theMessage, theLimit, nullptr);
        } catch (const oxException& theError) {
            return Failure{theError.errorMessage.getErrorValue(), theError.errorMessage.getText()};
        }
        return Failure{0, std::string(theMessage.body, theMessage.contentLength)};
    };

    // A body of known length: its whole buffer is asked for before its first byte is read.
    EXPECT_EQ(read(theHead, "0123456789"), (Failure{0, "0123456789"}));
    EXPECT_EQ(theReader.itsReserved, std::vector<uint64_t>{11});
    EXPECT_EQ(theHeads, std::vector<std::string>{"/p"});  // nothing of the body was read with it

    // Beyond the lowered limit: the answer of a body over the content limit, the body unread.
    theLimit = 9;
    EXPECT_EQ(read(theHead, "0123456789"), (Failure{0, "Request is too large to accept."}));
    EXPECT_EQ(theEndpoint->itsChunks, std::deque<std::string>{"0123456789"});
    theLimit = 10;
    EXPECT_EQ(read(theHead, "0123456789"), (Failure{0, "0123456789"}));

    // Refused memory: the subclass's error, the body unread.
    theReader.itsMostMemory = 10;
    EXPECT_EQ(read(theHead, "0123456789"), (Failure{oxErr_resFull, "no room."}));
    EXPECT_EQ(theEndpoint->itsChunks, std::deque<std::string>{"0123456789"});

    // A chunked body: asked for as its buffer grows, within the limit, and refused there.
    std::string theChunks;
    for (int i = 0; i < 3000; ++i) theChunks += "1\r\nc\r\n";
    theChunks += "0\r\n\r\n";
    const std::string theChunkedHead = "POST /c HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n";
    theReader.itsMostMemory = UINT64_MAX;
    theLimit = 3000;
    theReader.itsReserved.clear();
    EXPECT_EQ(read(theChunkedHead, theChunks), (Failure{0, std::string(3000, 'c')}));
    ASSERT_FALSE(theReader.itsReserved.empty());
    EXPECT_EQ(theReader.itsReserved.back(), 3001U);
    EXPECT_TRUE(std::is_sorted(theReader.itsReserved.begin(), theReader.itsReserved.end()));
    theLimit = 2999;
    EXPECT_EQ(read(theChunkedHead, theChunks), (Failure{0, "Request is too large to accept."}));
    theLimit = 3000;
    theReader.itsMostMemory = 1000;
    EXPECT_EQ(read(theChunkedHead, theChunks), (Failure{oxErr_resFull, "no room."}));
}

// Notes the capacity of a body buffer at every read, each time it has changed: how often
// the buffer moved while the body arrived.
class CapacityWatch : public oxScriptedEndpoint {
public:
    uint16_t netRead(void* outBuffer, uint32_t& ioLength) override {
        if (itsWatched && (itsCapacities.empty() || itsCapacities.back() != itsWatched->capacity())) {
            itsCapacities.push_back(itsWatched->capacity());
        }
        return oxScriptedEndpoint::netRead(outBuffer, ioLength);
    }
    const std::vector<char>* itsWatched = nullptr;
    std::vector<size_t> itsCapacities;
};

TEST(HTTPRead, BodyBufferGrowsWithTheBytesThatArrive) {
    // A body announced at the limit whose bytes stop early holds no more than one step
    // beyond what came.
    const std::string theHead = "POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 31457280\r\n\r\n";
    Reading theReading(theHead + std::string(100000, 'b'), Feed::aheadWhole);
    EXPECT_EQ(theReading.failure, (Failure{258, ""}));
    EXPECT_LE(theReading.message.bodyBuffer.capacity(), 100000U + 2 * oxHTTP::kBodyStep);

    const std::string theChunkHead =
        "POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n1E00000\r\n";
    Reading theChunked(theChunkHead + std::string(1000, 'c'), Feed::aheadWhole);
    EXPECT_EQ(theChunked.failure, (Failure{258, ""}));
    EXPECT_LE(theChunked.message.bodyBuffer.capacity(), 1000U + 2 * oxHTTP::kBodyStep);

    // Many small chunks: the buffer doubles as they come, to no more than twice the body,
    // and never beyond the content limit.
    std::string theSmallChunks = "POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 3000; ++i) theSmallChunks += "1\r\nc\r\n";
    theSmallChunks += "0\r\n\r\n";
    const Reading theMany(theSmallChunks, Feed::aheadWhole);
    ASSERT_FALSE(theMany.failed);
    EXPECT_EQ(theMany.body(), std::string(3000, 'c'));
    EXPECT_LE(theMany.message.bodyBuffer.capacity(), 2 * 3001U);
    const Reading theAtLimit(theSmallChunks, Feed::aheadWhole, 3000);
    ASSERT_FALSE(theAtLimit.failed);
    EXPECT_LE(theAtLimit.message.bodyBuffer.capacity(), 3001U);
    // Read one chunk at a time, the buffer moves about log2(3000) times, not once a chunk:
    // every move copies the body so far.
    CapacityWatch theWatch;
    theWatch.addBytewise(theSmallChunks);
    oxHTTP theWatchedReader(&theWatch);
    oxHTTPMessage theWatched;
    theWatch.itsWatched = &theWatched.bodyBuffer;
    theWatchedReader.readMessage(theWatched, 0, nullptr);
    EXPECT_EQ(std::string(theWatched.body, theWatched.contentLength), std::string(3000, 'c'));
    EXPECT_GE(theWatch.itsCapacities.size(), 2U);
    EXPECT_LE(theWatch.itsCapacities.size(), std::bit_width(3001U) + 1U);

    // A body that arrives whole ends in a buffer of its own size (and the NUL).
    const Reading theWhole(
        "POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'w'),
        Feed::aheadWhole);
    ASSERT_FALSE(theWhole.failed);
    EXPECT_EQ(theWhole.message.contentLength, 300000U);
    EXPECT_EQ(theWhole.message.bodyBuffer.capacity(), 300001U);
}

TEST(HTTPRead, LargeBodiesGoToTheCallbackInPieces) {
    const uint32_t theLength = 2 * oxHTTP::kPieceSize + 3;
    std::string theBody(theLength, '\0');
    for (uint32_t i = 0; i < theLength; ++i) theBody[i] = static_cast<char>('a' + i % 26);
    auto theEndpoint =
        makeEndpoint("POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: " + std::to_string(theLength) + "\r\n\r\n",
                     Feed::aheadWhole);
    for (uint32_t i = 0; i < theLength; i += oxHTTP::kBodyStep)
        theEndpoint->addChunk(theBody.substr(i, oxHTTP::kBodyStep));
    oxHTTP theReader(theEndpoint.get());
    std::string theCollected;
    std::vector<std::pair<uint32_t, uint32_t>> thePieces;
    oxHTTPMessage theMessage;
    theReader.readMessage(theMessage, 0, [&](oxHTTPMessage&, const char* inData, uint32_t inLength, uint32_t inTotal) {
        theCollected.append(inData, inLength);
        EXPECT_EQ(inData[inLength], '\0');
        thePieces.emplace_back(inLength, inTotal);
    });
    EXPECT_EQ(theCollected, theBody);
    EXPECT_EQ(thePieces, (std::vector<std::pair<uint32_t, uint32_t>>{{oxHTTP::kPieceSize, oxHTTP::kPieceSize},
                                                                     {oxHTTP::kPieceSize, 2 * oxHTTP::kPieceSize},
                                                                     {3, theLength}}));
    EXPECT_EQ(theMessage.contentLength, 3U);  // the last piece
    EXPECT_EQ(std::string(theMessage.body, 3), theBody.substr(theLength - 3));

    // A body that fits one piece is one call.
    auto theSmall = makeEndpoint("POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 3\r\n\r\nabc", Feed::whole);
    oxHTTP theSmallReader(theSmall.get());
    int theCalls = 0;
    oxHTTPMessage theSmallMessage;
    theSmallReader.readMessage(theSmallMessage, 0,
                               [&](oxHTTPMessage&, const char* inData, uint32_t inLength, uint32_t inTotal) {
                                   EXPECT_EQ(std::string(inData, inLength), "abc");
                                   EXPECT_EQ(inTotal, 3U);
                                   ++theCalls;
                               });
    EXPECT_EQ(theCalls, 1);
}

// --- Time ---------------------------------------------------------------------------------

// A monotonic clock that moves only when the endpoint below delivers a chunk.
std::atomic<int64_t> gManualMs{0};
void manualClock(int64_t& outSeconds, int64_t& outMicros) {
    outSeconds = gManualMs / 1000;
    outMicros = (gManualMs % 1000) * 1000;
}

// Each chunk takes the peer a given time to send; a read that would wait longer than its
// time-out gives 258.
class SlowPeer : public oxScriptedEndpoint {
public:
    void addSlowChunk(const std::string& inBytes, int64_t inMs) {
        addChunk(inBytes);
        itsDelays.push_back(inMs);
    }
    uint16_t netRead(void* outBuffer, uint32_t& ioLength) override {
        if (itsDelays.empty()) return oxScriptedEndpoint::netRead(outBuffer, ioLength);
        const int64_t theDelay = itsDelays.front();
        if (itsTimeout >= 0 && theDelay > itsTimeout) {
            gManualMs += itsTimeout;
            itsDelays.front() -= itsTimeout;
            ioLength = 0;
            return oxErr_timeout;
        }
        gManualMs += theDelay;
        itsDelays.erase(itsDelays.begin());
        const uint16_t theResult = oxScriptedEndpoint::netRead(outBuffer, ioLength);
        // As a socket's endpoint tells its traffic clock.
        if (theResult == oxErr_noError && ioLength > 0) noteReceived();
        return theResult;
    }

private:
    std::vector<int64_t> itsDelays;
};

class HTTPReadTime : public ::testing::Test {
protected:
    void SetUp() override {
        gManualMs = 1000000;
        oxClock::setMonotonicSource(&manualClock);
        itsPeer.setBufferSize(oxNetEndpoint::kDefaultBufferSize);
        itsReader.itsBufferSize = oxHTTP::kDefaultBufferSize;
        itsPeer.itsTimeout = 1000;
    }
    void TearDown() override { oxClock::setMonotonicSource(nullptr); }
    Failure read() {
        oxHTTPMessage theMessage;
        try {
            itsReader.readMessage(theMessage, 0, nullptr);
        } catch (const oxException& theError) {
            return {theError.errorMessage.getErrorValue(), theError.errorMessage.getText()};
        }
        return {};
    }

    SlowPeer itsPeer;
    oxHTTP itsReader{&itsPeer};
};

TEST_F(HTTPReadTime, TheWholeHeadHasOneDeadline) {
    itsPeer.itsTimeout = 1000;
    // Every line comes within the time-out of its own read, but not the head as a whole.
    itsPeer.addSlowChunk("GET / HTTP/1.1\r\nHost: ws.example\r\n", 0);
    itsPeer.addSlowChunk("A: 1\r\n", 400);
    itsPeer.addSlowChunk("B: 2\r\n", 400);
    itsPeer.addSlowChunk("C: 3\r\n", 400);
    itsPeer.addSlowChunk("\r\n", 10);
    EXPECT_EQ(read(), (Failure{oxHTTP::kHeadTimeoutCode, ""}));
    EXPECT_EQ(itsPeer.itsTimeout, 1000);  // put back
}

TEST_F(HTTPReadTime, IdleTimeBeforeTheHeadDoesNotCount) {
    itsPeer.addSlowChunk("GET / HTTP/1.1\r\nHost: ws.example\r\n", 900);  // the connection was idle until now
    itsPeer.addSlowChunk("A: 1\r\n", 400);
    itsPeer.addSlowChunk("B: 2\r\n", 400);
    itsPeer.addSlowChunk("\r\n", 10);
    EXPECT_EQ(read(), Failure{});
    // Each read got only what was left of the head's time.
    EXPECT_EQ(itsPeer.itsTimeouts, (std::vector<int32_t>{1000, 1000, 600, 200}));
}

TEST_F(HTTPReadTime, AnIdleConnectionEndsAfterTheTimeOut) {
    itsPeer.addSlowChunk("GET / HTTP/1.1\r\nHost: ws.example\r\n\r\n", 1500);
    EXPECT_EQ(read(), (Failure{258, ""}));
}

// Empty lines after a message begin no other (RFC 9112 2.2): the connection stays idle, and
// ends as an idle one (258), not as one whose head came too late (408). Empty lines that
// keep coming do not stretch its idle time.
TEST_F(HTTPReadTime, EmptyLinesAfterAMessageBeginNoOther) {
    using Pieces = std::vector<std::pair<std::string, int64_t>>;
    const std::string kPost = "POST /one HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 4\r\n\r\nabcd";
    const std::string kNext = "GET /two HTTP/1.1\r\nHost: ws.example\r\n\r\n";
    const struct {
        const char* name;
        Pieces pieces;
        Failure failure;  // of the read after the first message
    } kCases[] = {
        {"CR LF behind the body, then silence", {{kPost + "\r\n", 0}}, {258, ""}},
        {"empty lines, then silence", {{kPost, 0}, {"\r\n", 300}, {"\n\r\n", 300}}, {258, ""}},
        {"empty lines until the idle time is over, then a request",
         {{kPost, 0}, {"\r\n", 600}, {"\n", 300}, {kNext, 300}},
         {258, ""}},
        {"empty lines, then a request in time", {{kPost + "\r\n", 0}, {"\r\n", 300}, {kNext, 300}}, {}},
    };
    for (const auto& theCase : kCases) {
        SlowPeer thePeer;
        thePeer.setBufferSize(oxNetEndpoint::kDefaultBufferSize);
        for (const auto& [theBytes, theMs] : theCase.pieces) thePeer.addSlowChunk(theBytes, theMs);
        oxHTTP theReader(&thePeer);
        thePeer.itsTimeout = 1000;
        oxHTTPMessage theMessage;
        theReader.readMessage(theMessage, 0, nullptr);
        ASSERT_EQ(theMessage.path, "/one") << theCase.name;
        Failure theFailure;
        try {
            theMessage = oxHTTPMessage();
            theReader.readMessage(theMessage, 0, nullptr);
        } catch (const oxException& theError) {
            theFailure = {theError.errorMessage.getErrorValue(), theError.errorMessage.getText()};
        }
        EXPECT_EQ(theFailure, theCase.failure) << theCase.name;
        if (theCase.failure == Failure{}) {
            EXPECT_EQ(theMessage.path, "/two") << theCase.name;
        } else {
            EXPECT_FALSE(theReader.hasMessageBegun()) << theCase.name;
        }
        EXPECT_EQ(thePeer.itsTimeout, 1000) << theCase.name;  // put back
    }
}

TEST_F(HTTPReadTime, TheWholeChunkedBodyHasOneDeadline) {
    itsPeer.addSlowChunk("POST / HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n", 0);
    for (int i = 0; i < 5; ++i) itsPeer.addSlowChunk("1\r\nx\r\n", 300);  // each piece in time, the body not
    itsPeer.addSlowChunk("0\r\n\r\n", 0);
    EXPECT_EQ(read(), (Failure{258, ""}));
}

// A head must be whole within the head's time of its first byte, however long the
// connection was idle before it and however long the endpoint's time-out: else it is
// answered 408, however little of it came. Its body has the endpoint's time-out.
TEST_F(HTTPReadTime, TheHeadIsWholeWithinItsOwnTimeOfItsFirstByte) {
    using Pieces = std::vector<std::pair<std::string, int64_t>>;
    struct Case {
        std::string name;
        Pieces pieces;  // bytes and the time the peer takes to send them
        Failure failure;
    };
    const Failure kLate{oxHTTP::kHeadTimeoutCode, ""};
    const Case kCases[] = {
        {"idle for 90 s, then a line every 5 s",
         {{"GET / HTTP/1.1\r\nHost: ws.example\r\n", 90000},
          {"A: 1\r\n", 5000},
          {"B: 2\r\n", 5000},
          {"C: 3\r\n", 5000},
          {"D: 4\r\n", 5000},
          {"\r\n", 1}},
         kLate},
        {"half a request line, then a byte every 4 s",
         {{"GET /in", 0}, {"d", 4000}, {"e", 4000}, {"x", 4000}, {".", 4000}, {"h", 4000}, {"t", 4000}},
         kLate},
        {"idle for 90 s, then whole just in time",
         {{"G", 90000}, {"ET / HTTP/1.1\r\nHost: ws.example\r\n", 10000}, {"\r\n", 9999}},
         {}},
        {"a body slower than any head",
         {{"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 2\r\n\r\n", 0}, {"a", 40000}, {"b", 40000}},
         {}},
    };
    for (const Case& theCase : kCases) {
        SlowPeer thePeer;
        thePeer.setBufferSize(oxNetEndpoint::kDefaultBufferSize);
        for (const auto& [theBytes, theMs] : theCase.pieces) thePeer.addSlowChunk(theBytes, theMs);
        oxHTTP theReader(&thePeer);
        ASSERT_EQ(thePeer.itsTimeout, 100000);
        ASSERT_EQ(theReader.itsHeadTimeout, 20000);
        oxHTTPMessage theMessage;
        Failure theFailure;
        try {
            theReader.readMessage(theMessage, 0, nullptr);
        } catch (const oxException& theError) {
            theFailure = {theError.errorMessage.getErrorValue(), theError.errorMessage.getText()};
        }
        EXPECT_EQ(theFailure, theCase.failure) << theCase.name;
    }
}

// The traffic clock hears of a request's steps only: its head once whole, and every read
// that brings bytes of its body, the head's own when body bytes came with it; never the
// bytes of a head that is still arriving.
TEST_F(HTTPReadTime, OnlyAWholeHeadAndBodyBytesMoveTheTrafficClock) {
    using Pieces = std::vector<std::pair<std::string, int64_t>>;
    struct Case {
        std::string name;
        Pieces pieces;
        uint64_t received;    // reads counted
        int64_t lastMovedMs;  // after the start
    };
    const std::string kPost = "POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 4\r\n\r\n";
    const Case kCases[] = {
        {"a head in three pieces", {{"GET / HT", 100}, {"TP/1.1\r\nHost: a\r\nA: 1", 100}, {"\r\n\r\n", 100}}, 0, 300},
        {"a head that is never whole", {{"GET / HT", 100}, {"TP/1.1\r\nHost: a\r\nA: 1", 100}, {"\r\n", 100}}, 0, 0},
        {"a head and the first body bytes in one read", {{kPost + "ab", 100}, {"cd", 200}}, 2, 300},
        {"the body in a read of its own", {{kPost, 100}, {"abcd", 200}}, 1, 300},
        {"a head in pieces, then the body",
         {{"POST / HTTP/1.1\r\nHost: ws.example\r\n", 100},
          {"Content-Length: 4\r\n\r\n", 100},
          {"ab", 100},
          {"cd", 100}},
         2,
         400},
        {"the next request behind a head without body is no body",
         {{"POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 0\r\n\r\nGET / HTTP/1.1\r\nHost: ws.example\r\n",
           100}},
         0,
         100},
    };
    for (const Case& theCase : kCases) {
        const int64_t theStart = gManualMs.load();
        oxTrafficClock theClock;
        SlowPeer thePeer;
        thePeer.setBufferSize(oxNetEndpoint::kDefaultBufferSize);
        thePeer.setTrafficClock(&theClock);
        for (const auto& [theBytes, theMs] : theCase.pieces) thePeer.addSlowChunk(theBytes, theMs);
        oxHTTP theReader(&thePeer);
        oxHTTPMessage theMessage;
        try {
            theReader.readMessage(theMessage, 0, nullptr);
        } catch (const oxException&) {
        }
        EXPECT_EQ(theClock.getReceived(), theCase.received) << theCase.name;
        EXPECT_EQ(theClock.getLastMoved() - theStart, theCase.lastMovedMs) << theCase.name;
        EXPECT_EQ(thePeer.getTrafficClock(), &theClock) << theCase.name;
    }
}

TEST_F(HTTPReadTime, TheWholeBodyHasOneDeadline) {
    itsPeer.addSlowChunk("POST / HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 4\r\n\r\n", 0);
    for (int i = 0; i < 4; ++i) itsPeer.addSlowChunk("y", 300);
    EXPECT_EQ(read(), (Failure{258, ""}));
}

}  // namespace
