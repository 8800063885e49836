#pragma once
// The thread that serves one accepted HTTP connection: it reads a request's head, lets
// admitHead decide whether and how far its body is read, reads the body, lets
// handleRequest answer it, and goes on while the connection is to stay open. Everything
// HTTP-generic about a connection is decided here: the preset answer fields (Date,
// Server, Content-Length), "100 Continue", keep-alive, the answer to a request that
// cannot be read, closing. A subclass decides on heads by overriding admitHead (the
// default reads every body up to itsMaxContentSize) and routes requests by overriding
// handleRequest (the default answers every request 501). Static files are served by
// sendStaticFile and sendFile.
//
// Keep-alive: an HTTP/1.0 request and one with "Connection: close" close the connection
// after their answer, and so does a request answered without its body being read.
//
// "Expect: 100-continue" (RFC 9110, 10.1.1) is heard from HTTP/1.1 requests that announce
// a body: "HTTP/1.1 100 Continue" goes out as soon as admitHead has decided to read the
// body, before its first byte is waited for; a request answered from its head alone gets
// its final answer at once instead. A client that sends its body without waiting is
// served all the same. HTTP/1.0 requests and those without a body get no interim answer.
//
// The server frame sees the connection as an oxServedConnection and may close it to make
// room for a new connection while it waits for a request (idle between requests, or a
// request still arriving) or answers one, however far the request or the answer came,
// but never while a request of it is relayed to the central server (a subclass marks that
// time with a Relay). A stranger's request at the central server before any session (a
// PreSessionRelay) may be closed like a connection that waits. Closing wakes a read or a
// send that blocks; the connection then ends without a word. What the connection does, as
// the frame weighs it:
// - it is starting until its thread begins to serve it, and its wait begins then;
// - one on which a known client's request was seen waiting before its thread began
//   (noteKnownRequestWaiting) receives as a known client's from the start until its thread
//   has read that head;
// - it merely waits until its first request's head is whole, and whenever a head has been
//   arriving for kTrickledHeadMs (trickled); the bytes of a head count once it is whole.
//   Bytes that its client sent and its thread has not read yet (hasUnreadBytes) tell the
//   frame that a busy host, not the client, keeps it waiting;
// - after an answer it idles, kept alive, until its next request's body arrives;
// - a request whose body arrives is receiving, from the read that brings its first body
//   bytes on (the head's own read, when they came with it); a known client's request
//   (noteKnownClient) from its whole head on, for at most kKnownBodyWaitMs until its first
//   body byte;
// - it answers while admitHead decides on its head, and from its whole request on.
// A head that is not whole within itsHeadTimeout (20 s) of its first byte is answered 408.
// The frame may ask the connection to close after its next answer (releaseAfterAnswer):
// that answer then says "Connection: close", and once it is out the connection holds no
// slot, while it still takes what its client sends for a moment.
// A request that the frame cuts off for room once its head was whole (its head arrived
// whole as the connection was closed, too), before a byte of its answer went out, is
// answered all the same: 503 with "Retry-After" (the frame's estimate) and "Connection:
// close" (answerCutForRoom), written within kCutAnswerMs, then what the client still sends
// is read for kCutLingerMs at most. Only a connection that has sent no whole head, or whose
// answer had begun, closes without a word.
// Behind a trusted proxy, the head of each request names the client that the frame counts
// the connection toward (forwardedClientOf), from that head on.
//
// The server's stop (closeForStop) answers what reached the central server: a connection
// whose request is relayed, or came back from the central server, answers it, its answer
// saying "Connection: close", and closes; any other (a stranger's request at the central
// server too: the stop ends its session anyway) is claimed and its thread stopped at once,
// and its request, where its head is whole and no byte of an answer went out, hears 503
// with "Connection: close" (answerStopped), and what its client still sends of its body is
// taken as after any answer that closes a connection, within the stop (lingerForStop), so
// that the client reads that answer and not a reset; so is the rest of a body that a refusal
// before the stop left to take. An idle connection closes without a word. A request cut off by the stop
// without an answer (its head not whole, its answer begun, or at the central server when the server stopped the thread
// itself) is no failure: it ends without an error line, and wasCutByStop tells the server, which counts them.
//
// A client that breaks the connection off (a reset) while an answer goes out to it is told
// to the server's count (noteBrokenByClient), never a line each.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/oxServedConnection.h"
#include "net/oxStopLinger.h"
#include "protocols/oxHTTP.h"
#include "protocols/oxRequestPhase.h"
#include "threads/oxThread.h"
#include "util/oxIPv6.h"

class oxHTTPHandler : public oxThread, public oxHTTP, public oxServedConnection {
public:
    static constexpr const char* kServerName = "oxHTTPServer/1.1";
    // After an answer that closes the connection (an error answer, or one with
    // "Connection: close") the handler reads and drops what the client still sends, so
    // that the client reads the answer rather than a reset: the rest of a body the request
    // announced and left unread (a client sends all of it before it reads the answer), or
    // kDrainLimit when that is more, for as long as bytes keep coming within kDrainTimeMs,
    // and kLingerTimeMs in all (the linger of every connection closed after an answer).
    static constexpr int32_t kDrainTimeMs = kLingerQuietMs;
    static constexpr int32_t kLingerTimeMs = kLingerMs;
    static constexpr uint32_t kDrainLimit = kLingerLeastBytes;
    // How long answerWithoutThread waits for what the client sends, on the caller's
    // thread (the accept loop, which takes no other connection meanwhile), and how much it
    // takes.
    static constexpr int32_t kRefusalDrainMs = 5;
    static constexpr uint32_t kRefusalDrainLimit = 4096;
    // Bytes of a file sent per write.
    static constexpr uint32_t kFilePieceSize = 65536;
    // A head that has been arriving for longer than a whole exchange takes is trickled.
    static constexpr int64_t kTrickledHeadMs = kExchangeMs;
    // A known client's body may take as long to begin after its whole head as a head takes.
    static constexpr int64_t kKnownBodyWaitMs = kDefaultHeadTimeout;
    // The answer to a request cut off for room is sent within this, and what the client
    // still sends is read for this long at most: the connection holds no slot meanwhile,
    // and a reader that does not read holds nothing for long.
    static constexpr int32_t kCutAnswerMs = 1000;
    static constexpr int32_t kCutLingerMs = 2000;
    // A head that waits in the buffers when its connection is cut off is read within this.
    static constexpr int32_t kCutHeadMs = 10;
    // Status of the answer to a request for which no slot is left.
    static constexpr int kNoRoomStatus = 503;

    struct ContentType {
        std::string_view extension;
        std::string_view type;
    };
    // File extension (lower case) to Content-Type, sorted by extension; any other
    // extension is sent as "text/html".
    static constexpr ContentType kContentTypes[] = {
        {"bin", "application/octet-stream"},
        {"css", "text/css"},
        {"csv", "application/vnd.ms-excel"},
        {"doc", "application/msword"},
        {"dot", "application/msword"},
        {"eot", "application/vnd.ms-fontobject"},
        {"gif", "image/gif"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"jpg", "image/jpeg"},
        {"js", "application/javascript"},
        {"json", "application/json"},
        {"log", "text/plain"},
        {"md", "text/markdown"},
        {"png", "image/png"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"text", "text/plain"},
        {"ttf", "font/ttf"},
        {"txt", "text/plain"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"xlsx", "application/vnd.ms-excel"},
        {"xml", "application/vnd.ms-excel"},
        {"zip", "application/zip"},
    };
    static constexpr std::string_view kDefaultContentType = "text/html";

    // Takes over the endpoint (postRun closes and deletes it). An endpoint without a
    // cancel event gets the handler's stop event, so that stopping the handler ends a
    // blocked read. When the thread cannot be made (oxException 260: no descriptor left),
    // the endpoint stays with the caller, who can still answer on it.
    oxHTTPHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint);
    // Stops and joins the thread when it still runs.
    ~oxHTTPHandler() override;

    // Serves requests until one ends the connection.
    void run() override;
    // Closes and deletes the endpoint.
    void postRun() override;
    // Serves one request; true when the connection stays open for another one.
    bool handleOneRequest();
    // Decides from a request's head alone, before any byte of its body is read: the most
    // bytes its body may bring, or nothing when the subclass has answered the request
    // already (its body then stays unread, and the connection closes after the answer,
    // whose fields say "Connection: close"). A body announced longer than the limit gets
    // the answer of a body over the content limit. The default: itsMaxContentSize.
    virtual std::optional<uint32_t> admitHead(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioResponseHeaders);
    // Writes the complete answer of one request: status line, the fields of
    // ioResponseHeaders, body, flush. inBody is the request's body or the empty text.
    virtual void handleRequest(const oxHTTPMessage& inMessage, oxHTTPHeaderMap& ioResponseHeaders, const char* inBody);

    // Answers a GET with the file at the request path below inWebDirectory. A path with a
    // ".." segment, a NUL or a backslash, or one that leads out of the directory (links
    // followed), gets 404.
    void sendStaticFile(const oxHTTPMessage& inMessage, oxHTTPHeaderMap& ioResponseHeaders,
                        const std::string& inWebDirectory);
    // Answers with the file (200), with a redirect to the directory form of the request
    // path (301), with the directory's "index.html" for a path ending in "/", or with 404.
    // With inRoot set, only files and directories that lie inside it are served.
    void sendFile(const std::string& inFilePath, const oxHTTPMessage& inMessage, oxHTTPHeaderMap& ioResponseHeaders,
                  const std::string& inRoot = std::string());

    // Answers a connection that gets no handler thread (the daemon is out of resources)
    // from the calling thread, with the error answer of a request that cannot be served
    // (status, the text as reason phrase, "Connection: close"), then closes it. The answer
    // is written without waiting (it fits into the new connection's empty send buffer),
    // and the client's request is waited for only briefly (kRefusalDrainMs), so that the
    // close does not reset the answer away. Failures to write are ignored: the connection
    // is closed either way.
    static void answerWithoutThread(std::unique_ptr<oxNetEndpoint> inEndpoint, int inStatus,
                                    const std::string& inReason);

    // The fields every answer starts with (Date, Server, "Content-Length: 0").
    static oxHTTPHeaderMap makeResponseHeaders();

    // Whether a decoded request path may be joined to a directory: no ".." segment, no
    // NUL, no backslash.
    static bool isSafeRequestPath(std::string_view inPath);
    // The type of a lower-case extension, or kDefaultContentType.
    static std::string_view getContentType(std::string_view inExtension);

    // --- What the server frame asks (any thread)
    const oxIPv6& getPeerAddress() const override { return itsPeerAddress; }
    bool isEnding() const override;
    bool hasEnded() const override { return itsEnded.load() || getThreadState() == State::stopped; }
    Activity getActivity() const override;
    // Bytes wait on the connection's socket that its thread has not read.
    bool hasUnreadBytes() const override;
    // Claims the connection unless it is relayed and stops the thread, which closes it
    // without an answer (or the rest of one).
    bool closeToMakeRoom() override;
    // The next answer says "Connection: close", and the connection closes after it.
    bool releaseAfterAnswer() override;
    // The server stops: claims the connection and stops its thread unless its request is
    // relayed to the central server or came back from there; such a request is answered,
    // "Connection: close" on its answer, and the connection closes after it without taking
    // another request. inEndMs (monotonic milliseconds): when the stop's lingers end
    // (oxStopLinger::endOf), by which the linger for a refused client's body ends too
    // (lingerForStop). True when it was claimed.
    bool closeForStop(int64_t inEndMs = INT64_MAX);
    bool isReleasing() const override { return itsReleasing.load(); }
    // A known client's request was seen waiting on the connection before its thread began (a
    // look at a newcomer's bytes): until the thread has read that request's head, the
    // connection counts as carrying a known client's request, however long a busy host
    // takes to get to it. Called before the thread starts.
    void noteKnownRequestWaiting() { itsKnownWaiting.store(true); }
    // A request of the connection was under way (some of it read, or its answer not yet
    // written) when the thread's stop cut it off. Read once the thread has ended.
    bool wasCutByStop() const { return itsCutByStop.load(); }

protected:
    // While it lives, the request being answered is at the central server: the connection
    // is not closed for room, and the time counts as no waiting. Throws oxException 257
    // when the connection was claimed for closing before, or the server began to stop
    // before it (then the connection is claimed by the stop, whose answer says that the
    // request was not run): nothing is relayed then.
    class Relay {
    public:
        explicit Relay(oxHTTPHandler& ioHandler);
        ~Relay();
        Relay(const Relay&) = delete;
        Relay& operator=(const Relay&) = delete;

    private:
        oxHTTPHandler& itsHandler;
    };
    // While it lives, the request being answered is at the central server before any
    // session: a login or a pre-login request. For a peer that has proven nothing (a login
    // whose password is not checked yet) the connection counts as waiting there and may be
    // closed for room or by the stop, which stops the thread and so cuts the exchange with
    // the central server. The login of a peer known by credentials
    // that the central server accepted lately (Peer::knownLogin) keeps its slot as a relayed
    // request does, and only the stop cuts it: no command of it has gone yet, and the stop
    // ends every session. Throws oxException 257 when the connection was claimed for closing
    // before, or the server began to stop before it.
    class PreSessionRelay {
    public:
        enum class Peer { stranger, knownLogin };
        explicit PreSessionRelay(oxHTTPHandler& ioHandler, Peer inPeer = Peer::stranger);
        ~PreSessionRelay() { end(); }
        PreSessionRelay(const PreSessionRelay&) = delete;
        PreSessionRelay& operator=(const PreSessionRelay&) = delete;
        // The request came back: answering again. False when the connection was claimed for
        // closing meanwhile, and then its answer never goes out. Once only; the destructor
        // ends it otherwise.
        bool end();

    private:
        oxHTTPHandler& itsHandler;
        const Peer itsPeer;
        bool itsEnded = false;
        bool itsKept = true;
    };

    oxNetEndpoint* getEndpoint() const { return itsEndpoint; }
    // While the server stops, the answer being served says "Connection: close": called as a
    // relay ends and before a request is handed on; a subclass calls it again just before
    // it writes an answer's fields, for a stop that came while the answer was made.
    void closeAfterAnswerWhenStopping();
    // The request being read is a known client's (it holds a session): from its whole head
    // on, its connection counts as receiving its body.
    void noteKnownClient();
    // Answers a request that could not be read whole, as far as it came, with
    // "Connection: close", and reads what the client still sends (drainInput); silent when
    // nothing of a request came or the connection broke. The connection closes afterwards.
    virtual void answerReadingFailure(const oxHTTPMessage& inMessage, const oxHTTPHeaderMap& inResponseHeaders,
                                      const std::exception& inError);
    // Sends the pending answer and then takes what the client still sends (see
    // kDrainTimeMs): inUnread bytes of a body it announced, or kDrainLimit. What it takes
    // is no progress of the connection, which merely waits meanwhile. A cut for room ends
    // it; the server's stop does not: the rest is taken within the stop (lingerForStop).
    void drainInput(uint64_t inUnread = 0);

    // The request asks for "100 Continue" before it sends its body: an HTTP/1.1 request
    // that announces a body and says "Expect: 100-continue".
    static bool expectsContinue(const oxHTTPMessage& inHead);
    // Writes the answer to a request whose head is whole and that was cut off for room
    // (inHead; ioHeaders hold "Connection: close"), telling its client to try again in
    // inRetryAfterSeconds. The default: the status line and "Retry-After", no body.
    virtual void answerCutForRoom(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioHeaders, int64_t inRetryAfterSeconds);
    // Writes the answer to a request whose head is whole and that the server's stop cut off
    // before anything of it reached the central server (inHead; ioHeaders hold "Connection:
    // close"). The default: 503, no body.
    virtual void answerStopped(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioHeaders);
    // The client behind a trusted proxy that the request's head names, nothing when the
    // request is the peer's own (the default: always).
    virtual std::optional<oxIPv6> forwardedClientOf(const oxHTTPMessage& inHead) const;

private:
    // Names the fields of the answer being served (itsAnswerFields) while it lives.
    class AnswerFields {
    public:
        AnswerFields(oxHTTPHandler& ioHandler, oxHTTPHeaderMap& ioFields) : itsHandler(ioHandler) {
            itsHandler.itsAnswerFields = &ioFields;
        }
        ~AnswerFields() { itsHandler.itsAnswerFields = nullptr; }
        AnswerFields(const AnswerFields&) = delete;
        AnswerFields& operator=(const AnswerFields&) = delete;

    private:
        oxHTTPHandler& itsHandler;
    };

    // Runs a read of the request (its head or its body); false when it failed, after the
    // failure was answered (or the connection closed without a word).
    template <typename Read>
    bool readPart(oxHTTPMessage& ioMessage, const oxHTTPHeaderMap& inResponseHeaders, const Read& inRead);
    // Runs a step that answers; false when it failed, after the failure was logged (or the
    // connection closed without a word).
    template <typename Answer>
    bool answerPart(const Answer& inAnswer);
    // What a connection that waits for (the rest of) a request does: receives its body,
    // idles, or merely waits.
    Activity getArrival() const;
    // The request is a known client's and no byte of its answer has been sent yet: the
    // daemon works on it (or waits for its turn at the central server).
    bool isPreparingForKnownClient() const;
    // The complete request (or head) is to be answered; false when the connection was
    // claimed for closing meanwhile.
    bool beginAnswering();
    // A wait for a request, or for the body of one, begins; false when the connection was
    // claimed for closing, or the stop came meanwhile (it then claims the connection).
    bool beginWaiting();
    // The connection ends: when the frame cut it off for room or the stop did, its request
    // is answered (answerCutForRoom, answerStopped) if its head is whole (inHead; null: not
    // read yet, then a head that waits whole in the buffers is read without waiting) and no
    // byte of an answer went out since. Always false.
    bool endCutOff(oxHTTPMessage* inHead, const oxHTTPHeaderMap& inResponseHeaders);
    // A head was read whole: behind a trusted proxy, the frame counts the connection toward
    // the client it names.
    void noteHead(const oxHTTPMessage& inHead);
    void logAnsweringFailure(const std::exception& inError);
    // Ends the sending side of the connection and reads and drops what the client still
    // sends, up to inLimit bytes, while each read brings bytes within inWaitMs and for
    // inTotalMs in all, and, at the stop, while ioLinger says it goes on; the endpoint's
    // time-out is kept. The bytes it took.
    static uint64_t drain(oxNetEndpoint& ioEndpoint, int32_t inWaitMs, int32_t inTotalMs, uint64_t inLimit,
                          oxStopLinger* ioLinger = nullptr);
    // A client refused at the server's stop (or whose refusal's linger the stop came into)
    // reads its answer, not a reset: what it still sends, up to inLimit bytes, is taken as
    // after any answer that closes a connection (kDrainTimeMs between reads, inTotalMs in all:
    // what is left of kLingerTimeMs), but only while that is worth it, and by the end that
    // the stop gave its lingers (closeForStop, oxStopLinger), and the stop no longer cuts it.
    void lingerForStop(oxNetEndpoint& ioEndpoint, uint64_t inLimit, int32_t inTotalMs = kLingerTimeMs);

    std::unique_ptr<oxNetEndpoint> itsConnection;
    const oxIPv6 itsPeerAddress;
    oxRequestPhase itsPhase;
    // The counted reads of the connection (its traffic clock) when the current wait began:
    // one more means that bytes of a request's body arrived.
    std::atomic<uint64_t> itsReceivedAtWait{0};
    // When the request being read was found to be a known client's (monotonic
    // milliseconds), 0 while it is not.
    std::atomic<int64_t> itsKnownSince{0};
    // The last request answered on the connection was a known client's, and no head of
    // another has come whole since.
    std::atomic<bool> itsKnownAnswered{false};
    // The sends of the connection (its traffic clock) when the current answer began.
    std::atomic<uint64_t> itsSendsAtAnswer{0};
    // The thread has begun to serve the connection.
    std::atomic<bool> itsServing{false};
    // The frame saw a known client's request waiting, whose head the thread has not read yet.
    std::atomic<bool> itsKnownWaiting{false};
    // The connection's socket may be looked at from another thread (hasUnreadBytes) until
    // postRun closes it; the look holds the mutex for an ioctl alone.
    mutable std::mutex itsLookMutex;
    bool itsOpenForLooks = false;
    // A request was answered and the connection kept for the next one.
    std::atomic<bool> itsKeptAlive{false};
    std::atomic<bool> itsReleasing{false};
    // postRun is through.
    std::atomic<bool> itsEnded{false};
    std::atomic<bool> itsCutByStop{false};
    // The server stops (closeForStop), and the stop claimed the connection.
    std::atomic<bool> itsStopping{false};
    // When the stop ends (monotonic milliseconds); set before itsStopping.
    std::atomic<int64_t> itsStopEndMs{INT64_MAX};
    std::atomic<bool> itsCutForStop{false};
    // The fields of the answer to the request being served (the connection's thread only);
    // null between requests.
    oxHTTPHeaderMap* itsAnswerFields = nullptr;
};
