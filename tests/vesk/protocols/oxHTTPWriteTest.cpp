// The writers and the log of what passes, over an endpoint that collects what is sent.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "debug/oxInfoLog.h"
#include "messages/oxException.h"
#include "oxLogCapture.h"
#include "oxScriptedEndpoint.h"
#include "protocols/oxHTTP.h"

namespace {

// The text that stands in the log for a hidden value; expected lines are built from it rather than
// from its contents.
const std::string kHidden = oxHTTP::kHiddenContentText;

class HTTPWrite : public ::testing::Test {
protected:
    // Level 6 is needed for header and data lines to be logged; the level is global, so TearDown
    // puts the old one back for the other tests.
    void SetUp() override {
        itsLevel = oxInfoLog::getLevel();
        oxInfoLog::setLevel(6);
    }
    void TearDown() override { oxInfoLog::setLevel(itsLevel); }
    // What went out once flushed.
    std::string sent() {
        // The writer buffers, so the endpoint holds nothing of a write until flush.
        itsWriter.flush();
        return itsEndpoint.itsWritten;
    }
    // The level-6 lines logged so far.
    std::vector<std::string> logged() const { return itsLog.linesAt(6); }

    oxScriptedEndpoint itsEndpoint;
    // Declared after itsEndpoint, so the endpoint it points to is built first and destroyed last.
    oxHTTP itsWriter{&itsEndpoint};
    oxtest::LogCapture itsLog;
    oxLogLevel itsLevel = 3;
};

TEST_F(HTTPWrite, StatusLines) {
    const std::pair<std::pair<int, std::string>, std::string> kCases[] = {
        {{200, ""}, "HTTP/1.1 200 OK\r\n"},
        {{301, ""}, "HTTP/1.1 301 \r\n"},
        {{203, ""}, "HTTP/1.1 203 \r\n"},
        {{505, ""}, "HTTP/1.1 505 HTTP Version Not Supported\r\n"},
        {{500, "Request Entity Too Large."}, "HTTP/1.1 500 Request Entity Too Large.\r\n"},
        {{500, "Request <G" + std::string("\0\r\n", 3) + "T> not supported."},
         "HTTP/1.1 500 Request <G???T> not supported.\r\n"},
        {{500, "a\tb\x7F\xE9"}, "HTTP/1.1 500 a\tb?\xE9\r\n"},
    };
    for (const auto& [theArguments, theLine] : kCases) {
        // Clears what the previous case sent, so sent() returns only this line.
        itsEndpoint.itsWritten.clear();
        itsWriter.writeStatusLine(theArguments.first, theArguments.second);
        EXPECT_EQ(sent(), theLine);
    }
    // The first case's line, logged with the ">> " prefix of outgoing text.
    EXPECT_EQ(logged().front(), ">> HTTP/1.1 200 OK");
}

TEST_F(HTTPWrite, HeaderBlockInNameOrder) {
    oxHTTPHeaderMap theHeaders;
    // An empty map writes just the blank line that ends the block.
    itsWriter.writeHeaders(theHeaders);
    EXPECT_EQ(sent(), "\r\n");

    itsEndpoint.itsWritten.clear();
    theHeaders.set("Server", "oxHTTPServer/1.1");
    theHeaders.set("content-length", "0");
    theHeaders.set("Content-Length", "12");  // replaces the value, keeps the first name
    theHeaders.set("Date", "Dec 12, 2026 13:47:35");
    theHeaders.set("Connection", "close");
    // Names compare without case. The second set of Content-Length keeps the spelling
    // "content-length", and the block is sorted ignoring case, which puts that field after
    // Connection and before Date.
    itsWriter.writeHeaders(theHeaders);
    EXPECT_EQ(
        sent(),
        "Connection: close\r\ncontent-length: 12\r\nDate: Dec 12, 2026 13:47:35\r\nServer: oxHTTPServer/1.1\r\n\r\n");
    // The number in field(...) is the length of the whole sent line, "content-length: 12" being 18
    // characters.
    EXPECT_EQ(logged()[1], ">> HEADER field(18) <content-length>:<12>");
}

// A CR, LF or NUL in a name or value throws code 293 before anything is buffered, so even the
// valid Server field is not sent.
TEST_F(HTTPWrite, HeaderFieldsThatWouldBreakTheLineAreRefused) {
    const std::pair<std::string, std::string> kFields[] = {
        {"Location", "a\r\nSet-Cookie: x=1"}, {"Location", "a\nb"}, {"Location", "a\rb"},
        {"X", std::string("a\0b", 3)},        {"X\r\nY", "v"},      {std::string("X\0", 2), "v"},
    };
    for (const auto& [theName, theValue] : kFields) {
        itsEndpoint.itsWritten.clear();
        oxHTTPHeaderMap theHeaders;
        theHeaders.set("Server", "s");
        theHeaders.set(theName, theValue);
        try {
            itsWriter.writeHeaders(theHeaders);
            ADD_FAILURE() << "accepted " << theName;
        } catch (const oxException& theError) {
            EXPECT_EQ(theError.errorMessage.getErrorValue(), 293);
        }
        // sent() flushes, so an empty result shows that no part of the refused block reached the
        // buffer.
        EXPECT_EQ(sent(), "");  // nothing of the block went out
    }
}

TEST_F(HTTPWrite, ShortAnswers) {
    oxHTTPHeaderMap theHeaders;
    theHeaders.set("Content-Length", "0");
    // sendError writes the status line and the headers, then flushes on its own; an empty text
    // gives the standard phrase.
    itsWriter.sendError(theHeaders, 404, "");
    EXPECT_EQ(itsEndpoint.itsWritten, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");  // flushed by itself
    itsEndpoint.itsWritten.clear();
    // The interim answer is a status line and an empty header block; its log ends with a
    // zero-length data line.
    itsWriter.sendInterim(100, "");
    EXPECT_EQ(itsEndpoint.itsWritten, "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(logged().back(), ">> DATA length: 0 <>");
}

TEST_F(HTTPWrite, WriterFailuresCarryTheEndpointCode) {
    // Makes the endpoint's writes fail with this code, which the thrown exception carries along
    // with an empty text.
    itsEndpoint.itsWriteResult = 514;
    oxHTTPHeaderMap theHeaders;
    theHeaders.set("Content-Length", "0");
    try {
        itsWriter.sendError(theHeaders, 500, "");
        ADD_FAILURE() << "no failure";
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), 514);
        EXPECT_EQ(theError.errorMessage.getText(), "");
    }
}

// Hidden names are matched ignoring case. A value is hidden in the log when its name is hidden or
// when it contains a hidden name, as the Location value does with SESSION. PASSWORD and
// Authorization are hidden without being added here. field(n) still counts the real line, such as
// 29 for "Authorization: Basic c2VjcmV0".
TEST_F(HTTPWrite, LoggedValuesOfHiddenNamesAndCredentials) {
    oxHTTPHeaderMap theHeaders;
    theHeaders.set("PASSWORD", "secret1");
    theHeaders.set("Authorization", "Basic c2VjcmV0");
    theHeaders.set("X-Token", "secret2");
    theHeaders.set("Plain", "shown");
    theHeaders.set("Location", "/?SESSION=id");  // a hidden name inside a value
    itsWriter.addHiddenNames(std::vector<std::string>{"x-token", "session"});
    itsWriter.writeHeaders(theHeaders);
    EXPECT_NE(sent().find("PASSWORD: secret1\r\n"), std::string::npos);  // sent unchanged
    const std::vector<std::string> theLines = logged();
    EXPECT_EQ(theLines, (std::vector<std::string>{
                            ">> HEADER field(29) <Authorization>:<" + kHidden + ">",
                            ">> HEADER field(22) <Location>:<" + kHidden + ">",
                            ">> HEADER field(17) <PASSWORD>:<" + kHidden + ">",
                            ">> HEADER field(12) <Plain>:<shown>",
                            ">> HEADER field(16) <X-Token>:<" + kHidden + ">",
                        }));
    // The whole text is hidden, not just the value after the name.
    EXPECT_EQ(itsWriter.getLoggableText("user=a&PassWord=b"), kHidden);
    EXPECT_EQ(itsWriter.getLoggableText("user=a"), "user=a");
    itsWriter.addHiddenNames(std::vector<std::string>{"PASSWORD", "X-TOKEN"});
    EXPECT_EQ(itsWriter.getHiddenNames().size(), 3U);  // not added twice in another case
}

// Large bodies are logged as a length line followed by a content line. The content stops after
// 10240 characters with "...", and the 'z' at index 10239 must be the last one shown. Text holding
// a hidden name is logged as kHidden, but only the bytes passed in are searched: the 20-byte write
// shows its x's because the name lies past them.
TEST_F(HTTPWrite, DataLogLines) {
    std::string theLarge(20000, 'a');
    theLarge[10239] = 'z';
    itsWriter.writeBody(theLarge.data(), static_cast<uint32_t>(theLarge.size()));
    const std::string theMiddle(2000, 'm');
    itsWriter.writeBody(theMiddle.data(), static_cast<uint32_t>(theMiddle.size()));
    itsWriter.writeBody("twelve bytes", 12);
    const std::string theSecret = std::string(15000, 'x') + "Password" + std::string(10, 'y');
    itsWriter.writeBody(theSecret.data(), 20);  // the name lies beyond what is shown
    std::string theHiddenBody = "{\"user\":\"a\",\"Password\":\"b\"}";
    itsWriter.writeBody(theHiddenBody.data(), static_cast<uint32_t>(theHiddenBody.size()));
    // A null pointer with length 0 logs an empty data line and sends nothing.
    itsWriter.writeBody(nullptr, 0);
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            ">> DATA length: 20000 ----->>",
                            ">> <" + theLarge.substr(0, 10240) + "...>",
                            ">> DATA length: 2000 ----->>",
                            ">> <" + theMiddle + ">",
                            ">> DATA length: 12 <twelve bytes>",
                            ">> DATA length: 20 <" + std::string(20, 'x') + ">",
                            ">> DATA length: 56 <" + kHidden + ">",
                            ">> DATA length: 0 <>",
                        }));
    // Every byte goes out unchanged, hidden ones included; hiding applies only to the log.
    EXPECT_EQ(sent().size(), 20000U + 2000 + 12 + 20 + theHiddenBody.size());

    // Below level 6 nothing is logged, even for a listener.
    itsLog.clear();
    oxInfoLog::setLevel(5);
    itsWriter.writeBody("quiet", 5);
    EXPECT_TRUE(logged().empty());
}

TEST(HTTPStatus, ForExceptions) {
    // Codes of 0x8000 plus a status give that status, 258 gives 408, and the other codes shown
    // give 500. The text gets a closing period, so "Some text" becomes "Some text.".
    const std::pair<int, int> kCodes[] = {{0x8000 + 401, 401}, {0x8000 + 404, 404}, {258, 408}, {0, 500}, {2, 500},
                                          {514, 500}};
    for (const auto& [theCode, theStatus] : kCodes) {
        std::string theText;
        EXPECT_EQ(oxHTTP::getStatusForException(oxException(theCode, "Some text"), theText), theStatus) << theCode;
        EXPECT_EQ(theText, "Some text.");
    }
    std::string theText;
    // std::bad_alloc gives 500 with a fixed memory message, and a std::runtime_error also gives
    // 500.
    EXPECT_EQ(oxHTTP::getStatusForException(std::bad_alloc(), theText), 500);
    EXPECT_EQ(theText, "Could not perform operation because available memory is exhausted.");
    EXPECT_EQ(oxHTTP::getStatusForException(std::runtime_error("boom"), theText), 500);
}

TEST(HTTPRequestLine, ClientSide) {
    // An empty target becomes "/", query values are percent-encoded ("b c" becomes "b%20c") and a
    // CONNECT target is kept as host:port.
    EXPECT_EQ(oxHTTP::makeRequestLine(httpGet, "", {}), "GET / HTTP/1.1");
    EXPECT_EQ(oxHTTP::makeRequestLine(httpPost, "/x", {{"a", "b c"}}), "POST /x?a=b%20c HTTP/1.1");
    EXPECT_EQ(oxHTTP::makeRequestLine(httpConnect, "h:1", {}), "CONNECT h:1 HTTP/1.1");
    // These method codes throw, and so does a target with CR LF, which would end the line and
    // start a second request.
    for (int32_t theCode : {0, 1, 10}) EXPECT_THROW(oxHTTP::makeRequestLine(theCode, "/", {}), oxException);
    EXPECT_THROW(oxHTTP::makeRequestLine(httpGet, "/a HTTP/1.1\r\nHost: x\r\n\r\nGET /b", {}), oxException);

    oxScriptedEndpoint theEndpoint;
    oxHTTP theClient(&theEndpoint);
    // writeRequestLine buffers like the other writers, so nothing reaches the endpoint before
    // flush.
    theClient.writeRequestLine(httpDelete, "/api/x", {{"session", "s1"}});
    theClient.flush();
    EXPECT_EQ(theEndpoint.itsWritten, "DELETE /api/x?session=s1 HTTP/1.1\r\n");
}

}  // namespace
