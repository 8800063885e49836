// The length-prefixed mode: one request per connection, a 32-bit big-endian length and the
// text; the answer framed the same way with one NUL byte after its text.

#include <gtest/gtest.h>

#include <string>

#include "front/mySimpleHandler.h"
#include "oxHTTPTestSupport.h"
#include "oxLogCapture.h"
#include "oxLoopbackPair.h"
#include "sessions/xmlSessionFixture.h"

namespace {

std::string lengthOf(uint32_t inLength) {
    return std::string{static_cast<char>(inLength >> 24), static_cast<char>(inLength >> 16),
                       static_cast<char>(inLength >> 8), static_cast<char>(inLength)};
}

class mySimpleHandlerTest : public oxtest::SessionFixture {
protected:
    // Everything the handler sends until it closes, for the bytes sent (and the end of
    // sending when asked).
    std::string exchange(const std::string& inBytes, bool inEndSending = true) {
        oxtest::LoopbackPair thePair;
        oxhttptest::Client theClient(thePair.client.getSocket());
        mySimpleHandler theHandler(nullptr, std::move(thePair.server), itsManager);
        theHandler.start();
        theClient.send(inBytes);
        if (inEndSending) theClient.endSending();
        std::string theAnswer = theClient.readToClose();
        theHandler.join(false);
        return theAnswer;
    }
    // The answer's text after checking its frame: length, text, NUL, nothing more.
    static std::string unframe(const std::string& inAnswer) {
        EXPECT_GE(inAnswer.size(), 5u);
        if (inAnswer.size() < 5) return std::string();
        const auto* theBytes = reinterpret_cast<const unsigned char*>(inAnswer.data());
        const uint32_t theLength =
            uint32_t{theBytes[0]} << 24 | uint32_t{theBytes[1]} << 16 | uint32_t{theBytes[2]} << 8 | theBytes[3];
        EXPECT_EQ(inAnswer.size(), 4u + theLength + 1u);
        EXPECT_EQ(inAnswer.back(), '\0');
        return inAnswer.substr(4, theLength);
    }
};

TEST_F(mySimpleHandlerTest, OneRequestGetsOneFramedAnswer) {
    // The second request on the connection is never read.
    const std::string theRequest = "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"id\":1}";
    const std::string theAnswer = exchange(lengthOf(0) + lengthOf(uint32_t(theRequest.size())) + theRequest, false);
    unframe(theAnswer);
    const std::string theLargest = exchange(lengthOf(102400) + std::string(102400, ' '));
    unframe(theLargest);
}

TEST_F(mySimpleHandlerTest, OversizedAndCutRequestsCloseWithoutAnswer) {
    oxtest::LogCapture theLog;
    EXPECT_EQ(exchange(lengthOf(102401) + "{}"), "");
    EXPECT_TRUE(theLog.has(0, "mySimpleHandler::run cannot accept packets of this size (102401)"));
    EXPECT_EQ(exchange(lengthOf(10) + "{\"a\""), "");
    EXPECT_TRUE(theLog.has(0, "mySimpleHandler::run getData failed for request, error"));
    EXPECT_EQ(exchange(std::string("\0\0", 2)), "");
    EXPECT_TRUE(theLog.has(0, "mySimpleHandler::run getUn32 failed for request, error"));
}

}  // namespace
