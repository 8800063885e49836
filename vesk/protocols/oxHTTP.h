#pragma once
// HTTP/1.0 and HTTP/1.1 messages over one connected endpoint: the reader (request or
// status line, header fields, a body by Content-Length or by chunks), the writers of an
// answer (status line, header block, body, the short error and interim answers), the
// level-6 log of both directions in which secrets never show, and the text codings of
// the layer (percent coding, queries, URLs, method words, Base64), which need no object.
//
// The reader is small and strict about size: one reused line buffer that grows with the
// bytes of a line, lines of at most itsBufferSize characters, at most kMaxHeaderLines
// header lines and itsMaxHeadSize bytes of head, one deadline for the whole head
// (itsHeadTimeout from its first byte) and another for the whole body (the endpoint
// time-out), bodies that grow with the bytes that arrive and never beyond the content
// limit. It is strict about form, so that no proxy in front of it reads a message another
// way: a head with a folded line, a bare CR, a control character other than TAB or a
// field name that is no token is refused as malformed (Malformed: 400), and so is a body
// whose framing is ambiguous (oxHTTPFraming), a chunk line that does not end in CR LF or
// whose extensions are no chunk-ext of RFC 9112 7.1.1. Bare LF line ends are taken in the
// head. Chunk extensions are read past, and the trailer section (7.1.2) is read as header
// lines are and dropped: neither is kept, and what they may hold together is bounded as a
// head is (itsMaxHeadSize bytes, kMaxHeaderLines trailer lines, lines of itsBufferSize).
// The next message starts where the last one ended. Every failure is thrown as
// oxException: the endpoint's code with an empty text, kMalformedCode or code 0 with a
// text that says what was wrong, or kHeadTimeoutCode for a head not whole in time.
//
// The endpoint's traffic clock (oxNetEndpoint::setTrafficClock) hears only of the steps
// of a request: its head once whole, and every read that brings bytes of its body (the
// one that brought the head too, when body bytes came with it); the bytes of a head that
// is still arriving, which a client may trickle for free, move nothing.
//
// An object serves one thread at a time; the coding functions are safe from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "messages/oxException.h"
#include "protocols/oxHTTPFraming.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "protocols/oxHTTPMessage.h"
#include "util/oxParameterName.h"
#include "util/oxStringUtils.h"
#include "util/oxTimer.h"

class oxNetEndpoint;

class oxHTTP {
public:
    // Query parameters: keys matched and ordered as names of the same parameter
    // (oxParameterName: ASCII case ignored). A key that comes more than once keeps each of
    // its values, in the order they came, so that a reader can see the repetition (a
    // lookup finds the first).
    using QueryMap = std::multimap<std::string, std::string, oxParameterName::QueryLess>;
    using NameSet = std::set<std::string, oxStringUtils::NoCaseLess>;
    // Called for each piece of a body read in pieces: (message, piece, piece length,
    // bytes so far including the piece).
    using pieceCallback = std::function<void(oxHTTPMessage&, const char*, uint32_t, uint32_t)>;

    static constexpr int32_t kDefaultTimeout = 100000;
    // A head must be whole this long after its first byte (nginx reads one within 60 s,
    // Apache within 20 to 40 s).
    static constexpr int32_t kDefaultHeadTimeout = 20000;
    static constexpr uint32_t kDefaultBufferSize = 16384;
    static constexpr uint32_t kDefaultMaxContentSize = 31457280;
    static constexpr uint32_t kMaxHeaderLines = 1000;
    // Bytes of a whole head (request line, header lines, line ends) by default: four
    // lines of the default length.
    static constexpr uint32_t kDefaultMaxHeadSize = 65536;
    // Largest piece given to a piece callback.
    static constexpr uint32_t kPieceSize = 5242880;
    // A body's buffer runs at most this far ahead of the bytes that arrived.
    static constexpr uint32_t kBodyStep = 65536;
    // Bytes from the transport that one look for empty lines copies at most.
    static constexpr uint32_t kEmptyLinesLook = 512;
    // Body bytes shown in the log at most.
    static constexpr uint32_t kLogDataLimit = 10240;
    static constexpr const char* kHiddenContentText = "*** CONTENT MIGHT INCLUDE SENSITIVE DATA, NOT LOGGED ***";
    // What a line of a head and a reason phrase may hold (RFC 9110 field values): blanks,
    // TAB, visible ASCII and bytes above 0x7F (obs-text), which are taken as they are.
    // Anything else in a reason phrase is written as '?'.
    static constexpr oxPrintableForm kHeadText{
        .replacement = '?', .highBytes = oxPrintableForm::HighBytes::kept, .keepTabs = true};

    // Texts of the reading failures (code 0).
    static constexpr const char* kTooLargeText = "Request Entity Too Large";
    static constexpr const char* kFormatText = "Data incorrectly formatted.";
    static constexpr const char* kNotSupportedText = "Request <$r> not supported.";
    static constexpr const char* kVersionText = "Version $v is not supported.";
    static constexpr const char* kLengthCorruptText = "Content-Length field is corrupt";
    static constexpr const char* kContentTooLargeText = "Request is too large to accept.";
    // The code of a head that was not whole in time: bit 15 and the status 408
    // (getStatusForException), so that the head is answered however little of it came.
    static constexpr uint16_t kHeadTimeoutCode = 0x8000 | 408;
    // A request of HTTP/1.1 without a Host field, or one with two (RFC 9112 3.2): 400.
    static constexpr uint16_t kHostCode = 0x8000 | 400;
    static constexpr const char* kHostText = "Host field missing or repeated.";
    // A request whose Host field holds no host[:port] (RFC 9112 3.2): 400.
    static constexpr const char* kHostMalformedText = "Host field malformed.";
    // A request with two Content-Type lines (RFC 9110 8.3: a message has one type): 400.
    static constexpr uint16_t kTypeRepeatedCode = 0x8000 | 400;
    static constexpr const char* kTypeRepeatedText = "Content-Type field repeated.";
    // Fields whose lines are read as one list (oxHTTPHeaderMap::append); of any other
    // field that comes twice the last line counts. SOAPAction is one value by its
    // definition, but a reader in front may take its first line and another its last:
    // every line is kept, for the SOAP action's judge to see them all.
    static constexpr std::string_view kListFields[] = {"X-Forwarded-For", "Content-Encoding", "SOAPAction"};

    // A message that is none by HTTP's grammar (RFC 9112: a request line, a field line, a
    // length, a coding or a chunk that cannot be read one way only): bit 15 and the status
    // 400 (getStatusForException), the reader's text. Its connection cannot be trusted to
    // frame another message.
    static constexpr uint16_t kMalformedCode = 0x8000 | 400;
    class Malformed : public oxException {
    public:
        explicit Malformed(const char* inText) : oxException(kMalformedCode, inText) {}
    };

    // The reading failure of a body larger than the content limit (code 0,
    // kContentTooLargeText): its own type, so that a subclass can answer it in its form.
    class ContentTooLarge : public oxException {
    public:
        ContentTooLarge() : oxException(oxErr_noError, kContentTooLargeText) {}
    };

    // The method words and their codes.
    struct MethodName {
        std::string_view word;
        httpMethod code;
    };
    static constexpr MethodName kHTTPMethods[] = {
        {"OPTIONS", httpOptions}, {"GET", httpGet},       {"HEAD", httpHead},   {"POST", httpPost},
        {"PUT", httpPut},         {"DELETE", httpDelete}, {"TRACE", httpTrace}, {"CONNECT", httpConnect},
    };

    // inNetEndpoint is not owned and must not be null; its time-out becomes itsTimeout.
    explicit oxHTTP(oxNetEndpoint* inNetEndpoint);
    virtual ~oxHTTP();
    oxHTTP(const oxHTTP&) = delete;
    oxHTTP& operator=(const oxHTTP&) = delete;

    // --- Reading ------------------------------------------------------------------
    // A message is read in two steps, so that its reader can decide from the head alone
    // whether and how far the body is read (and answer without reading it): readHead, then
    // readBody.
    // The request or status line and the header fields; afterwards the record says how the
    // body comes (contentLength, chunked). No byte of the body is read.
    void readHead(oxHTTPMessage& ioMessage);
    // The body that the head announced, at most inLimit bytes (0: itsMaxContentSize): a
    // length above it is refused before a byte is read (kContentTooLargeText), chunks as
    // they pass it. With a callback a body above kPieceSize is handed over in pieces;
    // afterwards the record holds only the last piece. The body holds the bytes as they
    // came: its reader decides their character set (isUTF8Body). inAdmitted, when given, is
    // called once the body may come (its length within the limit, the memory that its
    // length asks for reserved), before its first byte is waited for.
    void readBody(oxHTTPMessage& ioMessage, uint32_t inLimit, const pieceCallback& inCallback,
                  const std::function<void()>& inAdmitted = nullptr);
    // readHead, then readBody.
    void readMessage(oxHTTPMessage& ioMessage, uint32_t inMaxContent, const pieceCallback& inCallback);
    // Whether the peer has gone between messages: it ended its side (closed, or only ended
    // its sending) or the connection broke, and nothing it sent waits unread but bytes of
    // line ends (CR LF, LF, a lone CR), which begin no message: as many as a head may hold
    // (itsMaxHeadSize) are looked past, and beyond those the head reader would take nothing
    // that follows. One look that waits for nothing and takes no byte.
    bool hasPeerGone();
    // Folds UTF-8 in place into one byte per character: characters above 255 are
    // dropped, and so is every byte that is not part of a well-formed sequence (an
    // overlong form, a stray continuation or lead byte), so that the text holds no
    // character that a strict reader of the same bytes would not see. Returns the new
    // length. A reader that must not lose a character folds with oxLatin1 instead.
    static uint32_t utf8ToLatin1(char* ioData, uint32_t inLength);
    // Whether a body of this Content-Type is UTF-8 text: its charset parameter, read as
    // HTTP writes it (oxContentType), names UTF-8 or its subset US-ASCII (oxCharset), or it
    // is JSON, which is UTF-8 whatever a charset parameter says.
    static bool isUTF8Body(const std::string& inContentType);
    // Whether the text is a token (RFC 9110): not empty, no blank, no separator.
    static bool isToken(std::string_view inText);
    // The media type of a Content-Type value: what stands before its parameters, without
    // the blanks around it ("text/plain" of " text/plain ; charset=utf-8"). A view into
    // the value, which must outlive it.
    static std::string_view getMediaType(const std::string& inContentType);
    static std::string_view getMediaType(std::string&&) = delete;

    // --- Writing: status line, header block, body, flush --------------------------
    // Every writer throws oxException with the endpoint's code when the endpoint fails.
    // An empty reason gives the table's phrase; what kHeadText does not keep is written
    // as '?'.
    void writeStatusLine(int inStatus, const std::string& inReason);
    // Every field in map order, then the empty line. A name or value holding CR, LF or
    // NUL is refused with oxException 293 before anything is written.
    void writeHeaders(const oxHTTPHeaderMap& inHeaders);
    void writeEmptyLine();
    void writeBody(const char* inData, uint32_t inLength);
    void flush();
    // A complete answer without body; the map must already say "Content-Length: 0".
    void sendError(const oxHTTPHeaderMap& inHeaders, int inStatus, const std::string& inReason);
    // An interim answer (status line and empty line), sent at once.
    void sendInterim(int inStatus, const std::string& inReason);
    // The status for a caught exception: a code with bit 15 set gives the code without
    // it, 258 gives 408, anything else 500. outText gets the error's final text.
    static int getStatusForException(const std::exception& inException, std::string& outText);
    static const char* getReasonPhrase(int inStatus);
    // The client side: "METHOD path[?query] HTTP/1.1". An unknown method, or CR, LF or NUL
    // in the path, throws oxException 0 "Data incorrectly formatted.".
    static std::string makeRequestLine(int32_t inMethod, const std::string& inPath, const QueryMap& inQuery);
    void writeRequestLine(int32_t inMethod, const std::string& inPath, const QueryMap& inQuery);

    // --- The log of what passes --------------------------------------------------
    void logData(bool inIncoming, const char* inData, uint32_t inLength) const;
    // The hidden-content text for a hidden name (and, as every header's value is logged
    // through it, for the credential fields) or for a value that holds a hidden name
    // anywhere (getLoggableText), else the value.
    std::string getLoggableValue(const std::string& inName, const std::string& inValue) const;
    // The hidden-content text when the text holds a hidden name anywhere, else the text.
    std::string getLoggableText(const std::string& inText) const;
    template <typename Names>
    void addHiddenNames(const Names& inNames) {
        for (const auto& theName : inNames) itsHiddenNames.insert(std::string(theName));
    }
    const NameSet& getHiddenNames() const { return itsHiddenNames; }

    // --- Codings -----------------------------------------------------------------
    // Every byte but ASCII letters, digits and "-._~" becomes "%" and two upper-case hex
    // digits; returns the same text.
    static std::string& urlEncode(std::string& ioText);
    // Appends the decoded text: "%" and two hex digits give their byte, any other "%" and
    // "+" stay as they are. Always true.
    static bool urlDecode(std::string_view inText, std::string& outText);
    static bool urlDecode(const char* inText, std::string& outText);
    static std::string urlDecode(const char* inText);
    // How many bytes at the start of an encoded text urlDecode turns into the first
    // inDecodedLength bytes of its result (all of it when the result is shorter).
    static std::size_t encodedLength(std::string_view inText, std::size_t inDecodedLength);
    // "a=1&b=x%3Dy" to a map; every entry stays, a repeated key too.
    static QueryMap parseQuery(const char* inText);
    static std::string makeQuery(const QueryMap& inQuery);
    // "[http[s]://]host[:port][/path]"; the path always begins with "/".
    static void splitURL(const std::string& inUrl, std::string& outHost, std::string& outPort, std::string& outPath);
    static std::string makeURL(const std::string& inHost, const std::string& inPort, const std::string& inPath);
    // The word of a code, null for any other code.
    static const char* getMethodName(int32_t inMethod);
    // The code of a word (ASCII case ignored), httpNone when it is none of the eight.
    static httpMethod getMethodCode(std::string_view inWord);
    // Standard Base64 with "=" padding in one line.
    static std::string base64Encode(const void* inData, size_t inLength);
    // The decoded bytes; characters outside the alphabet are skipped.
    static std::string base64Decode(const void* inData, size_t inLength);

    // Copies the whole file into the stream; false for a directory or a file that cannot
    // be opened.
    static bool readFile(std::ostream& outStream, const std::string& inPath, bool inBinary);

    // Longest line accepted, without CR and LF; largest head, line ends included; largest
    // body without a limit of the caller.
    uint32_t itsBufferSize = kDefaultBufferSize;
    uint32_t itsMaxHeadSize = kDefaultMaxHeadSize;
    uint32_t itsMaxContentSize = kDefaultMaxContentSize;
    // Milliseconds from the first byte of a head until it must be whole, or the endpoint's
    // time-out when that is shorter (-1: the endpoint's time-out alone).
    int32_t itsHeadTimeout = kDefaultHeadTimeout;
    // Logs nothing of what it reads: a look at bytes that another reader reads (and logs)
    // again.
    bool itsQuiet = false;

    // When the first byte of the head being read came (oxClock::monotonicMilliseconds; an
    // endpoint that does not read ahead: when the wait for it began), 0 while no head is
    // arriving. Safe from any thread.
    int64_t getHeadBegun() const { return itsHeadBegun.load(); }
    // Bytes of the message that readMessage reads (or last read) arrived. Safe from any thread.
    bool hasMessageBegun() const { return itsMessageBegun.load(); }

protected:
    // Asked before the body's buffer grows to hold inBytes in all: the buffer grows with the
    // bytes that arrive (geometrically, a step ahead of them), never to a length that was
    // only announced. inRead: the body's bytes that it holds so far (of a chunked body, its
    // data), which a subclass may look at before more is read. A subclass may count the
    // memory, or throw to refuse it. The default does nothing.
    virtual void reserveBody(uint64_t inBytes, std::string_view inRead);

    // One time budget for several reads: each read gets what is left of the endpoint's
    // time-out as it was when the budget began, or of a budget of its own (milliseconds,
    // -1: no limit). Puts the time-out back when it ends.
    class Deadline {
    public:
        explicit Deadline(oxNetEndpoint& ioEndpoint);
        Deadline(oxNetEndpoint& ioEndpoint, int32_t inBudgetMs);
        ~Deadline();
        Deadline(const Deadline&) = delete;
        Deadline& operator=(const Deadline&) = delete;
        // Gives the endpoint what is left; false when nothing is.
        bool apply();
        // As apply, but throws oxException 258 when nothing is left.
        void require();

    private:
        oxNetEndpoint& itsEndpoint;
        const int32_t itsSaved;
        const int32_t itsBudget;
        const oxTimer itsTimer{1};
    };

    // Throws oxException with the endpoint's code unless it is 0.
    void check(uint16_t inResult) const;
    // The log line of data, shown from inData (which holds at least the shown part) for a
    // body of inTotal bytes.
    void logDataOf(bool inIncoming, const char* inData, uint64_t inTotal) const;

    // The last line read, as it came.
    std::string itsLineBuffer;
    int32_t itsTimeout = kDefaultTimeout;
    oxNetEndpoint* itsEndpoint;
    NameSet itsHiddenNames;

private:
    // The head being read: its deadline and the bytes it may still take.
    struct Head {
        Head(oxNetEndpoint& ioEndpoint, int32_t inBudgetMs, uint32_t inSize)
            : deadline(ioEndpoint, inBudgetMs), size(inSize), left(inSize) {}
        Deadline deadline;
        const uint32_t size;
        uint32_t left;
    };
    // Empty lines before a request line begin no message (a server may ignore them, RFC 9112
    // 2.2; some clients send CR LF after a body): takes those (CR LF or LF) that wait at the
    // start of what the peer sent, as far as they are at hand without a wait, at most inMost
    // bytes and kEmptyLinesLook bytes beyond the read buffer. What it reads moves nothing on
    // the traffic clock. Returns how many bytes it took.
    uint32_t takeEmptyLines(uint32_t inMost);
    // Waits within the endpoint's time-out until bytes of a message are at hand, past the
    // empty lines before it (takeEmptyLines); returns how many bytes those took, which the
    // head's size counts (at most itsMaxHeadSize).
    uint32_t waitForMessage();
    // The request line and the header lines, after inTaken bytes of empty lines before them.
    void readHeadLines(oxHTTPMessage& ioMessage, oxHTTPFraming& ioFraming, uint32_t inTaken);
    // The head's time ran out: throws kHeadTimeoutCode once a byte of it came, 258 while
    // none did (an endpoint that does not read ahead waits for the first byte in the head's
    // time).
    [[noreturn]] void throwHeadTimeout(const Head& inHead) const;
    // Tells the endpoint's traffic clock that the head is whole, and whether bytes of its
    // body came with it.
    void noteHeadWhole(const oxHTTPMessage& inHead) const;
    // One line of the head, without its line end (CR LF or LF), checked for its size and
    // for bytes that never stand in a head.
    std::string_view readHeadLine(Head& ioHead);
    void readFirstLine(oxHTTPMessage& ioMessage, Head& ioHead);
    void parseRequestLine(oxHTTPMessage& ioMessage, std::string_view inLine);
    void parseStatusLine(oxHTTPMessage& ioMessage, std::string_view inLine, size_t inSeparator);
    void readHeaderLines(oxHTTPMessage& ioMessage, oxHTTPFraming& ioFraming, Head& ioHead);
    // The body's bytes as the head announced them; returns the size of the last read.
    uint32_t readContent(oxHTTPMessage& ioMessage, uint32_t inLimit, const pieceCallback& inCallback,
                         const std::function<void()>& inAdmitted);
    // inCount bytes into the body buffer at inOffset, the buffer growing as they arrive up
    // to inMost bytes of body (and its NUL); reserveBody is asked before each growth.
    void readBodyBytes(oxHTTPMessage& ioMessage, uint64_t inOffset, uint64_t inCount, uint64_t inMost,
                       Deadline& ioDeadline);
    // Returns the size of the last read.
    uint32_t readChunkedBody(oxHTTPMessage& ioMessage, uint32_t inLimit, Deadline& ioDeadline);
    // The line end behind a chunk's data: CR LF and nothing else.
    void readChunkEnd(Deadline& ioDeadline);
    // A line of a chunked body (a chunk's size line, a trailer line), without its CR LF,
    // which it must end in.
    std::string_view readChunkedLine(Deadline& ioDeadline);
    // The trailer section up to its empty line, read and dropped.
    void readTrailerSection(Deadline& ioDeadline, uint64_t& ioFramingLeft);
    // Takes inBytes of what a chunked body may hold beside its data; throws
    // kTooLargeText when that is spent.
    static void spendFraming(uint64_t& ioLeft, uint64_t inBytes);
    uint32_t readBodyInPieces(oxHTTPMessage& ioMessage, const pieceCallback& inCallback, Deadline& ioDeadline);
    void writeText(std::string_view inText);

    std::atomic<int64_t> itsHeadBegun{0};
    std::atomic<bool> itsMessageBegun{false};
};
