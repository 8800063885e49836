// The refusal log of the server frame on a clock the test holds: each kind's line, its
// level, and at most one line a second of each kind however the kinds mix.

#include "netobjects/server/oxRefusalLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/oxLogTally.h"
#include "oxLogCapture.h"
#include "util/oxIPv6.h"

namespace {

using Kind = oxRefusalLog::Kind;

TEST(oxRefusalLog, EachKindHasItsLineAtMostOnceASecond) {
    const struct {
        Kind kind;
        unsigned level;
        const char* cause;
        const char* line;
    } kKinds[] = {
        {Kind::notAllowed, 2, "",
         "Connections refused, the address may not connect: 1 since the last such line, most from [10.0.0.7] (1)."},
        {Kind::noSlot, 0, "",
         "Connections rejected, no slot free: 1 since the last such line, most from [10.0.0.7] (1)."},
        {Kind::failedHandshake, 2, "[10.0.0.7:4711]: the peer closed the connection",
         "Secure handshakes failed: 1 since the last such line, most from [10.0.0.7] (1); the last: "
         "[10.0.0.7:4711]: the peer closed the connection."},
        {Kind::networkError, 0, "Network error \"516\" occurred with [10.0.0.7:4711]: a packet did not end with \">\".",
         "Network errors before login: 1 since the last such line, most from [10.0.0.7] (1); the last: Network error "
         "\"516\" occurred with [10.0.0.7:4711]: a packet did not end with \">\"."},
        {Kind::penalized, 2, "",
         "Connections refused, the address is under penalty: 1 since the last such line, most from [10.0.0.7] (1)."},
        {Kind::penaltyBegun, 2, "[10.0.0.7] for 4 s",
         "Penalties for connections that ended without a login: 1 since the last such line, most from [10.0.0.7] (1); "
         "the last: [10.0.0.7] for 4 s."},
        {Kind::refusedRequest, 0, "[10.0.0.7:4711]: Request of type \"32768\" is not supported.",
         "Requests refused before login: 1 since the last such line, most from [10.0.0.7] (1); the last: "
         "[10.0.0.7:4711]: Request of type \"32768\" is not supported."},
        {Kind::refusedLogin, 2, "[10.0.0.7:4711]: The login carries no fingerprint.",
         "Logins refused: 1 since the last such line, most from [10.0.0.7] (1); the last: [10.0.0.7:4711]: The login "
         "carries no fingerprint."},
        {Kind::graceOver, 2, "No login from [10.0.0.7:4711] within 60000 ms: connection closed.",
         "Connections closed without a login in time: 1 since the last such line, most from [10.0.0.7] (1); the last: "
         "No login from [10.0.0.7:4711] within 60000 ms: connection closed."},
        {Kind::brokenByClient, 2, "[10.0.0.7:4711]: Connection reset by peer",
         "Connections broken off by their clients while answered: 1 since the last such line, most from [10.0.0.7] "
         "(1); the last: [10.0.0.7:4711]: Connection reset by peer."},
        {Kind::goneBeforeServed, 2, "[10.0.0.7:4711]: reset by its client",
         "Connections closed or reset by their clients before they were served: 1 since the last such line, most "
         "from [10.0.0.7] (1); the last: [10.0.0.7:4711]: reset by its client."},
    };
    int64_t theNow = 0;
    oxRefusalLog theLog([&theNow] { return theNow; });
    const oxIPv6 thePeer("10.0.0.7");
    const oxIPv6 theOther("2001:db8::1");
    oxtest::LogCapture theCapture;
    // The first of each kind at once, whatever the other kinds wrote just before.
    for (const auto& theKind : kKinds) theLog.note(theKind.kind, thePeer, theKind.cause);
    for (const auto& theKind : kKinds) EXPECT_TRUE(theCapture.has(theKind.level, theKind.line)) << theKind.line;
    EXPECT_EQ(theCapture.linesAt(0).size(), 3u);
    EXPECT_EQ(theCapture.linesAt(2).size(), 8u);
    EXPECT_EQ(theCapture.lines().size(), oxRefusalLog::kKinds);
    EXPECT_EQ(oxLogTally::msUntilAnyLineDue(), -1);

    // Within the second: counted, due when the first of them is.
    theCapture.clear();
    theNow = 400;
    theLog.note(Kind::noSlot, theOther);
    theNow = 600;
    for (int i = 0; i < 50; ++i) theLog.note(Kind::notAllowed, theOther);
    theLog.note(Kind::notAllowed, thePeer);
    EXPECT_EQ(oxLogTally::msUntilAnyLineDue(), 400);
    oxLogTally::writeDueLines();
    EXPECT_TRUE(theCapture.lines().empty());
    theNow = 1000;
    oxLogTally::writeDueLines();
    EXPECT_EQ(theCapture.lines().size(), 2u);
    EXPECT_TRUE(theCapture.has(0,
                               "Connections rejected, no slot free: 1 since the last such line, most from "
                               "[2001:db8::1] (1)."));
    EXPECT_TRUE(theCapture.has(2,
                               "Connections refused, the address may not connect: 51 since the last such line, "
                               "most from [2001:db8::1] (50), [10.0.0.7] (1)."));
    EXPECT_EQ(oxLogTally::msUntilAnyLineDue(), -1);

    // At the end everything noted is written at once.
    theCapture.clear();
    theLog.note(Kind::failedHandshake, theOther);
    theLog.note(Kind::failedHandshake, theOther, "[2001:db8::1]:9: no complete handshake within 15000 ms");
    EXPECT_EQ(theCapture.lines().size(), 1u);
    theCapture.clear();
    oxLogTally::writeDueLines(true);
    const std::vector<oxtest::LogCapture::Line> theLast = {
        {2,
         "Secure handshakes failed: 1 since the last such line, most from [2001:db8::1] (1); the last: "
         "[2001:db8::1]:9: no complete handshake within 15000 ms."}};
    EXPECT_EQ(theCapture.lines(), theLast);
}

}  // namespace
