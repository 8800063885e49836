// What the bytes that wait on a connection tell of its first request, read without taking
// one: the head as the connection's reader reads it, and the part of the body behind it.
#include "protocols/oxHTTPHeadPeek.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "oxLoopbackPair.h"
#include "oxTestSupport.h"
#include "protocols/oxHTTP.h"

namespace {

const oxHTTPHeadPeek::Limits kLimits{oxHTTP::kDefaultBufferSize, oxHTTP::kDefaultMaxHeadSize, 16};

TEST(HTTPHeadPeek, ReadsTheHeadAsTheConnectionsReaderWould) {
    struct Row {
        const char* name;
        std::string bytes;
        std::optional<std::string> path;  // of a whole head
        std::string body;
        bool bodyWhole;
    };
    const Row kRows[] = {
        {"nothing yet", "", std::nullopt, "", false},
        {"a head not whole yet", "GET /a?session=x HTTP/1.1\r\nHost: ws\r\n", std::nullopt, "", false},
        {"a whole head without a body", "GET /a?session=x HTTP/1.1\r\nHost: ws\r\n\r\n", "/a", "", true},
        {"a head with part of its body", "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Length: 10\r\n\r\n{\"a\":", "/json",
         "{\"a\":", false},
        {"a head with its whole body and the next request", "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Length: 2\r\n\r\n{}GET",
         "/json", "{}", true},
        {"a body kept as far as the limit", "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Length: 40\r\n\r\n" + std::string(40, 'x'),
         "/json", std::string(16, 'x'), false},
        {"a body in chunks is never whole here", "POST /json HTTP/1.1\r\nHost: ws\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "/json", "", false},
        {"a head that the reader refuses: a folded line", "GET /a HTTP/1.1\r\nHost: ws\r\nX-A: 1\r\n 2\r\n\r\n",
         std::nullopt, "", false},
        {"a head that the reader refuses: no Host", "GET /a HTTP/1.1\r\n\r\n", std::nullopt, "", false},
        {"an answer is no request", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", std::nullopt, "", false},
    };
    for (const Row& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        oxHTTPHeadPeek thePeek;
        thePeek.read(theRow.bytes, kLimits);
        ASSERT_EQ(thePeek.isWhole(), theRow.path.has_value());
        if (!theRow.path) continue;
        EXPECT_EQ(thePeek.head().path, *theRow.path);
        EXPECT_EQ(thePeek.body(), theRow.body);
        EXPECT_EQ(thePeek.bodyWhole(), theRow.bodyWhole);
    }
    // The head is held to the reader's limits.
    oxHTTPHeadPeek theShort;
    theShort.read("GET /a HTTP/1.1\r\nHost: ws\r\nX-Long: " + std::string(200, 'a') + "\r\n\r\n", {100, 4096, 0});
    EXPECT_FALSE(theShort.isWhole());
}

// A look takes no byte: the connection's reader reads them all afterwards. Another look
// reads again only once more bytes came.
TEST(HTTPHeadPeek, ALookTakesNoByte) {
    oxtest::LoopbackPair thePair;
    // Longer than the first small look: the rest is looked at too.
    const std::string theRequest = "GET /a HTTP/1.1\r\nHost: ws\r\nX-Long: " + std::string(6000, 'a') + "\r\n\r\n";
    const std::string theStart = theRequest.substr(0, 20);
    thePair.client.write(theStart.data(), static_cast<uint32_t>(theStart.size()));
    thePair.client.flush();
    oxHTTPHeadPeek thePeek;
    // Bounded: bytes that never come fail the test.
    const auto seen = [&](size_t inCount) {
        return oxtest::waitUntil([&] {
            thePeek.look(*thePair.server, kLimits);
            return thePeek.bytesSeen() >= inCount;
        });
    };
    ASSERT_TRUE(seen(theStart.size()));
    EXPECT_FALSE(thePeek.isWhole());
    const std::string theRest = theRequest.substr(20);
    thePair.client.write(theRest.data(), static_cast<uint32_t>(theRest.size()));
    thePair.client.flush();
    ASSERT_TRUE(seen(theRequest.size()));
    ASSERT_TRUE(thePeek.isWhole());
    EXPECT_EQ(thePeek.head().path, "/a");

    oxHTTP theReader(thePair.server.get());
    oxHTTPMessage theHead;
    theReader.readHead(theHead);
    EXPECT_EQ(theHead.path, "/a");
    std::string theHost;
    EXPECT_TRUE(theHead.headers.get("Host", theHost));
    EXPECT_EQ(theHost, "ws");
}

}  // namespace
