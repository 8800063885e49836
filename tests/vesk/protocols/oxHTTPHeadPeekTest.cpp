// What the bytes that wait on a connection tell of its first request, read without taking
// one: the head as the connection's reader reads it, and the part of the body behind it.
#include "protocols/oxHTTPHeadPeek.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "messages/oxErrorCodes.h"
#include "net/oxMemoryEndpoint.h"
#include "oxLogCapture.h"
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
        {"a head with part of its body: the body is read once whole",
         "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Length: 10\r\n\r\n{\"a\":", "/json", "", false},
        {"a head with its whole body and the next request",
         "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Length: 2\r\n\r\n{}GET", "/json", "{}", true},
        {"a body kept as far as the limit",
         "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Length: 40\r\n\r\n" + std::string(40, 'x'), "/json",
         std::string(16, 'x'), false},
        {"a body in chunks is never whole here",
         "POST /json HTTP/1.1\r\nHost: ws\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "/json", "", false},
        {"a head that the reader refuses: a folded line", "GET /a HTTP/1.1\r\nHost: ws\r\nX-A: 1\r\n 2\r\n\r\n",
         std::nullopt, "", false},
        {"a head that the reader refuses: no Host", "GET /a HTTP/1.1\r\n\r\n", std::nullopt, "", false},
        {"empty lines before the first line", "\r\n\r\n\nGET /a HTTP/1.1\r\nHost: ws\r\n\r\n", "/a", "", true},
        {"lines ended by LF alone", "GET /a HTTP/1.1\nHost: ws\n\n", "/a", "", true},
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

// Bytes that arrive as the test hands them over, on an endpoint that counts the bytes copied
// out of it.
class ArrivingBytes : public oxMemoryEndpoint {
public:
    void arrive(std::string_view inBytes) { itsBytes += inBytes; }
    uint64_t copied() const { return itsCopied; }

    uint16_t netWrite(const void*, uint32_t) override { return oxErr_notSupported; }
    uint16_t netRead(void*, uint32_t& ioLength) override {
        ioLength = 0;
        return oxErr_timeout;
    }
    bool netHasInput() override { return !itsBytes.empty(); }
    uint32_t netInputSize() override { return static_cast<uint32_t>(itsBytes.size()); }
    uint16_t netPeek(void* outBuffer, uint32_t& ioLength) override {
        ioLength = static_cast<uint32_t>(std::min<size_t>(ioLength, itsBytes.size()));
        std::memcpy(outBuffer, itsBytes.data(), ioLength);
        itsCopied += ioLength;
        return oxErr_noError;
    }

private:
    std::string itsBytes;
    uint64_t itsCopied = 0;
};

// The looks at a request that trickles in cost what its bytes cost, once: a look when no
// byte came copies none, the body is copied once, when whole, and nothing more once it was
// read (the next request behind it is its connection's own business).
TEST(HTTPHeadPeek, LooksCopyOnlyWhatCameSinceTheLast) {
    const std::string theHead = "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Length: 2000\r\n\r\n";
    const std::string theBody(2000, 'x');
    const oxHTTPHeadPeek::Limits theLimits{oxHTTP::kDefaultBufferSize, oxHTTP::kDefaultMaxHeadSize, 4096};
    ArrivingBytes theBytes;
    oxHTTPHeadPeek thePeek;
    for (const char theByte : theHead) {
        theBytes.arrive(std::string_view(&theByte, 1));
        thePeek.look(theBytes, theLimits);
        const uint64_t theCopied = theBytes.copied();
        thePeek.look(theBytes, theLimits);
        ASSERT_EQ(theBytes.copied(), theCopied) << "a look copied bytes though none came";
    }
    ASSERT_TRUE(thePeek.isWhole());
    const uint64_t theHeadCopies = theBytes.copied();
    for (size_t theSent = 0; theSent + 1 < theBody.size(); theSent += 100) {
        theBytes.arrive(theBody.substr(theSent, std::min<size_t>(100, theBody.size() - 1 - theSent)));
        thePeek.look(theBytes, theLimits);
    }
    EXPECT_EQ(theBytes.copied(), theHeadCopies) << "a body not yet whole was copied";
    EXPECT_FALSE(thePeek.bodyRead());
    theBytes.arrive(theBody.substr(theBody.size() - 1));
    thePeek.look(theBytes, theLimits);
    ASSERT_TRUE(thePeek.bodyWhole());
    EXPECT_EQ(thePeek.body(), theBody);
    EXPECT_EQ(theBytes.copied(), theHeadCopies + theHead.size() + theBody.size());
    theBytes.arrive("GET /next HTTP/1.1\r\nHost: ws\r\n\r\n");
    thePeek.look(theBytes, theLimits);
    EXPECT_EQ(theBytes.copied(), theHeadCopies + theHead.size() + theBody.size()) << "a look after the body";
}

// A look logs nothing of what it reads (the connection's reader logs the request), and
// the head it keeps holds no credentials once they are forgotten.
TEST(HTTPHeadPeek, ALookLogsNothingAndForgetsCredentials) {
    oxtest::LogCapture theLog;
    ArrivingBytes theBytes;
    theBytes.arrive("GET /a?session=s1 HTTP/1.1\r\nHost: ws\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n\r\n");
    oxHTTPHeadPeek thePeek;
    thePeek.look(theBytes, kLimits);
    ASSERT_TRUE(thePeek.isWhole());
    EXPECT_TRUE(theLog.lines().empty()) << theLog.lines().front().second;
    thePeek.forgetCredentials();
    EXPECT_FALSE(thePeek.head().headers.has("Authorization"));
    EXPECT_EQ(thePeek.head().path, "/a");
}

}  // namespace
