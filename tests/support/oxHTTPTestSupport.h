#pragma once
// What the HTTP tests share: a client that writes and reads exact bytes on the client
// end of a loopback connection, a handler on the server end, and a wall clock held still
// so that the Date field is known.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oxLoopbackPair.h"
#include "protocols/oxHTTPHandler.h"
#include "protocols/oxHTTPMessage.h"
#include "util/oxClock.h"

namespace oxhttptest {

// 2026-12-12 13:47:35 UTC and its Date text.
inline std::time_t fixedWallClock() { return 1797083255; }
inline constexpr std::string_view kDateText = "Dec 12, 2026 13:47:35";

// Holds the wall clock at fixedWallClock while it lives.
class FixedClock {
public:
    FixedClock() { oxClock::setWallSource(&fixedWallClock); }
    ~FixedClock() { oxClock::setWallSource(nullptr); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

// A request as the reader hands it on: its method, path and header fields.
inline oxHTTPMessage request(httpMethod inMethod, const std::string& inPath,
                             const std::vector<std::pair<std::string, std::string>>& inHeaders = {}) {
    oxHTTPMessage theMessage;
    theMessage.method = inMethod;
    theMessage.path = inPath;
    for (const auto& [theName, theValue] : inHeaders) theMessage.headers.set(theName, theValue);
    return theMessage;
}

// The preset fields of every answer, in the order they go out, with the header block's end.
inline std::string presetFields(const std::string& inContentLength = "0") {
    return "Content-Length: " + inContentLength + "\r\nDate: " + std::string(kDateText) +
           "\r\nServer: oxHTTPServer/1.1\r\n\r\n";
}

// One answer taken apart by hand (not by the reader under test).
struct Answer {
    std::string statusLine;
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;
};

// The answers of a transcript, one after the other; each body is as long as its
// Content-Length says. A transcript that does not parse fails the test.
inline std::vector<Answer> splitAnswers(std::string_view inTranscript) {
    std::vector<Answer> theAnswers;
    while (!inTranscript.empty()) {
        const size_t theHeadEnd = inTranscript.find("\r\n\r\n");
        if (theHeadEnd == std::string_view::npos) {
            ADD_FAILURE() << "no header end in: " << inTranscript;
            break;
        }
        Answer theAnswer;
        std::string_view theHead = inTranscript.substr(0, theHeadEnd + 2);
        size_t theLineEnd = theHead.find("\r\n");
        theAnswer.statusLine = theHead.substr(0, theLineEnd);
        for (theHead.remove_prefix(theLineEnd + 2); !theHead.empty(); theHead.remove_prefix(theLineEnd + 2)) {
            theLineEnd = theHead.find("\r\n");
            const std::string_view theLine = theHead.substr(0, theLineEnd);
            const size_t theColon = theLine.find(": ");
            theAnswer.headers[std::string(theLine.substr(0, theColon))] = theLine.substr(theColon + 2);
        }
        inTranscript.remove_prefix(theHeadEnd + 4);
        const size_t theLength = std::strtoul(theAnswer.headers["Content-Length"].c_str(), nullptr, 10);
        theAnswer.body = inTranscript.substr(0, theLength);
        inTranscript.remove_prefix(std::min(theLength, inTranscript.size()));
        theAnswers.push_back(std::move(theAnswer));
    }
    return theAnswers;
}

// Answers 200 with the request's body, its method word and path in "X-Method" and
// "X-Path", or serves the files of a directory for GET when it has one.
class EchoHandler : public oxHTTPHandler {
public:
    EchoHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint> inEndpoint, std::string inWebDirectory = "")
        : oxHTTPHandler(inParent, std::move(inEndpoint)), itsWebDirectory(std::move(inWebDirectory)) {}
    void handleRequest(const oxHTTPMessage& inMessage, oxHTTPHeaderMap& ioHeaders, const char* inBody) override {
        if (!itsWebDirectory.empty() && inMessage.method == httpGet) {
            sendStaticFile(inMessage, ioHeaders, itsWebDirectory);
            return;
        }
        ioHeaders.set("X-Method", inMessage.methodText);
        ioHeaders.set("X-Path", inMessage.path);
        ioHeaders.set("Content-Length", std::to_string(inMessage.contentLength));
        writeStatusLine(200, "");
        writeHeaders(ioHeaders);
        writeBody(inBody, inMessage.contentLength);
        flush();
    }

private:
    std::string itsWebDirectory;
};

// Raw bytes on the client end of a connection. Waits are bounded so that a handler that
// never answers fails the test instead of hanging it.
class Client {
public:
    static constexpr int kBoundMs = 30000;

    explicit Client(int inSocket) : itsSocket(inSocket) {}

    void send(std::string_view inBytes) {
        while (!inBytes.empty()) {
            if (!waitFor(POLLOUT)) return;
            const ssize_t theCount = ::send(itsSocket, inBytes.data(), inBytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (theCount < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (theCount <= 0) {
                ADD_FAILURE() << "send failed";
                return;
            }
            inBytes.remove_prefix(static_cast<size_t>(theCount));
        }
    }
    // Tells the other side that nothing more comes.
    void endSending() { ::shutdown(itsSocket, SHUT_WR); }
    // Everything up to the other side's close.
    std::string readToClose() { return read(std::string::npos); }
    // What one read brings (empty once the other side has closed).
    std::string readSome() {
        std::string theBytes;
        char theBuffer[65536];
        while (theBytes.empty() && waitFor(POLLIN)) {
            const ssize_t theCount = ::recv(itsSocket, theBuffer, sizeof(theBuffer), MSG_DONTWAIT);
            if (theCount < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (theCount < 0) itsReset = true;
            if (theCount <= 0) break;
            theBytes.append(theBuffer, static_cast<size_t>(theCount));
        }
        return theBytes;
    }
    // Exactly inCount bytes (fewer when the other side closes first).
    std::string readExactly(size_t inCount) { return read(inCount); }
    // Whether the other side reset the connection instead of closing it.
    bool wasReset() const { return itsReset; }
    // The close of this end resets the connection (what it has not read is dropped).
    void resetOnClose() {
        const linger theLinger{1, 0};
        ::setsockopt(itsSocket, SOL_SOCKET, SO_LINGER, &theLinger, sizeof(theLinger));
    }

private:
    bool waitFor(short inEvents) {
        pollfd theItem{itsSocket, inEvents, 0};
        if (::poll(&theItem, 1, kBoundMs) > 0) return true;
        ADD_FAILURE() << "the other side went silent";
        return false;
    }
    std::string read(size_t inCount) {
        std::string theBytes;
        char theBuffer[65536];
        while (theBytes.size() < inCount && waitFor(POLLIN)) {
            const size_t theWanted = std::min(sizeof(theBuffer), inCount - theBytes.size());
            const ssize_t theCount = ::recv(itsSocket, theBuffer, theWanted, MSG_DONTWAIT);
            if (theCount < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (theCount < 0) itsReset = true;
            if (theCount <= 0) break;
            theBytes.append(theBuffer, static_cast<size_t>(theCount));
        }
        return theBytes;
    }

    int itsSocket;
    bool itsReset = false;
};

// A handler of type Handler on the server end of a loopback connection, and the client
// end. The handler starts with start(); finish() ends the client's side and joins it.
template <typename Handler = oxHTTPHandler>
class Conversation {
public:
    template <typename... Extra>
    explicit Conversation(Extra&&... inExtra) : itsClient(itsPair.client.getSocket()) {
        itsServer = itsPair.server.get();
        itsHandler = std::make_unique<Handler>(nullptr, std::move(itsPair.server), std::forward<Extra>(inExtra)...);
    }
    ~Conversation() { finish(); }

    Handler& handler() { return *itsHandler; }
    // The server end, for settings made before start.
    oxNetEndpoint& server() { return *itsServer; }
    Client& client() { return itsClient; }
    void start() { itsHandler->start(); }
    // Starts the handler, sends the bytes (and the client's end of sending when asked) and
    // returns everything the handler sends until it closes.
    std::string exchange(std::string_view inRequest, bool inEndSending = true) {
        start();
        itsClient.send(inRequest);
        if (inEndSending) itsClient.endSending();
        return itsClient.readToClose();
    }
    // As exchange, but the client ends its sending only once a final answer (no 1xx) has
    // come, as a client does that waits for its answer: one that ends it before its request
    // is relayed has gone (its command is not run).
    std::string exchangeAnswered(std::string_view inRequest) {
        start();
        itsClient.send(inRequest);
        return answeredThenEnd();
    }
    // Reads until a final answer has come, then ends the client's sending and reads to the
    // close: everything read.
    std::string answeredThenEnd() {
        std::string theTranscript;
        size_t theAnswerStart = 0;
        for (;;) {
            const size_t theHeadEnd = theTranscript.find("\r\n\r\n", theAnswerStart);
            if (theHeadEnd == std::string::npos) {
                const std::string theMore = itsClient.readSome();
                if (theMore.empty()) return theTranscript;
                theTranscript += theMore;
                continue;
            }
            const std::string_view theHead(theTranscript.data() + theAnswerStart, theHeadEnd - theAnswerStart);
            if (theHead.substr(0, 10) == "HTTP/1.1 1") {
                theAnswerStart = theHeadEnd + 4;
                continue;
            }
            const size_t theField = theHead.find("\r\nContent-Length: ");
            const size_t theLength =
                theField == std::string_view::npos ? 0 : std::strtoul(theHead.data() + theField + 18, nullptr, 10);
            while (theTranscript.size() < theHeadEnd + 4 + theLength) {
                const std::string theMore = itsClient.readSome();
                if (theMore.empty()) return theTranscript;
                theTranscript += theMore;
            }
            break;
        }
        itsClient.endSending();
        return theTranscript + itsClient.readToClose();
    }
    // Closes the client end, as a client that gives up does, without waiting for the handler.
    void closeClient() { itsPair.client.close(); }
    // Closes the client end and waits for the handler to end.
    void finish() {
        itsPair.client.close();
        if (itsHandler) itsHandler->join(false);
    }

private:
    FixedClock itsClock;
    oxtest::LoopbackPair itsPair;
    oxNetEndpoint* itsServer = nullptr;
    Client itsClient;
    std::unique_ptr<Handler> itsHandler;
};

}  // namespace oxhttptest
