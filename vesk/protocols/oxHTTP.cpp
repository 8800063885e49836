#include "protocols/oxHTTP.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxNetEndpoint.h"
#include "net/oxQuietTraffic.h"
#include "net/oxTrafficClock.h"
#include "protocols/oxContentType.h"
#include "util/oxCharset.h"
#include "util/oxClock.h"
#include "util/oxLatin1.h"
#include "util/oxStringUtils.h"

namespace {

bool isBlank(char inChar) { return inChar == ' ' || inChar == '\t'; }

// Bytes that begin no message however they are read: those of empty lines (CR LF, LF) and
// a CR whose LF has not come, which is no line end (RFC 9112 2.2) but cannot start a
// request line either.
bool holdsLineEndsOnly(std::string_view inBytes) { return inBytes.find_first_not_of("\r\n") == std::string_view::npos; }

bool isTokenChar(char inChar) {
    constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
    return oxStringUtils::isAlphaNumeric(inChar) || kTokenMarks.find(inChar) != std::string_view::npos;
}

// A field name is a token (RFC 9110): not empty, no blank (a folded line begins with
// one, and "Name : value" has one before the colon), no separator.
bool isToken(std::string_view inName) {
    return !inName.empty() && std::all_of(inName.begin(), inName.end(), isTokenChar);
}

bool equalsNoCase(std::string_view inA, std::string_view inB) { return oxStringUtils::compare(inA, inB, false) == 0; }

// A character a host name may hold as it is (RFC 3986: unreserved and sub-delims).
bool isHostCharacter(char inChar) {
    constexpr std::string_view kMarks = "-._~!$&'()*+,;=";
    return oxStringUtils::isAlphaNumeric(inChar) || kMarks.find(inChar) != std::string_view::npos;
}

// Whether the host characters of inText from inPos on, up to the first inEnd, are plain
// or escaped ("%" and two hexadecimal digits); inPos then stands at that inEnd or the end.
bool readHostCharacters(std::string_view inText, size_t& ioPos, char inEnd, bool inColons) {
    for (; ioPos < inText.size() && inText[ioPos] != inEnd; ++ioPos) {
        const char theChar = inText[ioPos];
        if (theChar == '%') {
            if (ioPos + 2 >= inText.size() || !oxStringUtils::isHexDigit(inText[ioPos + 1]) ||
                !oxStringUtils::isHexDigit(inText[ioPos + 2])) {
                return false;
            }
            ioPos += 2;
        } else if (!isHostCharacter(theChar) && !(inColons && theChar == ':')) {
            return false;
        }
    }
    return true;
}

// Whether the text is a Host field's value (RFC 9110 7.2): uri-host [ ":" port ], the
// host a name, an IPv4 address or a bracketed IP literal (a zone as "%25eth0" in it);
// empty for a target without one.
// The value names the daemon in the documents it serves: anything else is refused.
bool isHostValue(std::string_view inValue) {
    size_t thePos = 0;
    if (!inValue.empty() && inValue.front() == '[') {
        thePos = 1;
        if (!readHostCharacters(inValue, thePos, ']', true) || thePos == inValue.size() || thePos == 1) return false;
        ++thePos;
    } else if (!readHostCharacters(inValue, thePos, ':', false)) {
        return false;
    }
    if (thePos == inValue.size()) return true;
    if (inValue[thePos] != ':') return false;
    const std::string_view thePort = inValue.substr(thePos + 1);
    return std::all_of(thePort.begin(), thePort.end(), [](char inChar) { return inChar >= '0' && inChar <= '9'; });
}

bool isListField(std::string_view inName) {
    return std::any_of(std::begin(oxHTTP::kListFields), std::end(oxHTTP::kListFields),
                       [inName](std::string_view inList) { return equalsNoCase(inName, inList); });
}

// The text as a C string for the number parsers; false when it holds a NUL, which they
// would take for its end.
bool toCText(std::string_view inText, std::string& outText) {
    if (inText.find('\0') != std::string_view::npos) return false;
    outText.assign(inText);
    return true;
}

// A chunk size: 1 to 16 hex digits and nothing else.
bool parseChunkSize(std::string_view inText, uint64_t& outSize) {
    if (inText.empty() || inText.size() > 16) return false;
    outSize = 0;
    for (char theChar : inText) {
        uint8_t theDigit = 0;
        if (!oxStringUtils::hexDigitValue(theChar, theDigit)) return false;
        outSize = (outSize << 4) | theDigit;
    }
    return true;
}

// What a quoted string holds as it is, and what may follow a backslash in it (RFC 9110
// 5.6.4): blanks, visible ASCII and bytes above 0x7F; a quote or backslash only escaped.
bool isQuotedText(char inChar) {
    const auto theByte = static_cast<unsigned char>(inChar);
    return inChar == '\t' || (theByte >= 0x20 && theByte != 0x7F && inChar != '"' && inChar != '\\');
}
bool isEscapedText(char inChar) {
    const auto theByte = static_cast<unsigned char>(inChar);
    return inChar == '\t' || (theByte >= 0x20 && theByte != 0x7F);
}

// The chunk extensions after a chunk's size (RFC 9112 7.1.1), read past and not kept:
//   *( BWS ";" BWS chunk-ext-name [ BWS "=" BWS chunk-ext-val ] )
// with a token for the name, a token or a quoted string for the value.
bool readsAsChunkExtensions(std::string_view inText) {
    size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < inText.size() && isBlank(inText[i])) ++i;
    };
    const auto token = [&] {
        const size_t theStart = i;
        while (i < inText.size() && isTokenChar(inText[i])) ++i;
        return i > theStart;
    };
    while (i < inText.size()) {
        skipBlanks();
        if (i == inText.size() || inText[i] != ';') return false;
        ++i;
        skipBlanks();
        if (!token()) return false;
        const size_t theNameEnd = i;
        skipBlanks();
        if (i == inText.size() || inText[i] != '=') {
            i = theNameEnd;  // the blanks belong in front of the next ";"
            continue;
        }
        ++i;
        skipBlanks();
        if (i < inText.size() && inText[i] == '"') {
            for (++i;; ++i) {
                if (i == inText.size()) return false;
                if (inText[i] == '"') break;
                if (inText[i] == '\\') {
                    if (++i == inText.size() || !isEscapedText(inText[i])) return false;
                } else if (!isQuotedText(inText[i])) {
                    return false;
                }
            }
            ++i;
        } else if (!token()) {
            return false;
        }
    }
    return true;
}

// A chunk line without its CR LF: the size, then extensions, which outExtensions counts.
bool parseChunkLine(std::string_view inLine, uint64_t& outSize, size_t& outExtensions) {
    size_t theDigits = 0;
    while (theDigits < inLine.size() && oxStringUtils::isHexDigit(inLine[theDigits])) ++theDigits;
    outExtensions = inLine.size() - theDigits;
    return parseChunkSize(inLine.substr(0, theDigits), outSize) && readsAsChunkExtensions(inLine.substr(theDigits));
}

// The capacity of the body buffer once it holds inSize bytes: it at least doubles whenever
// it must grow, so a body that arrives in many small pieces is copied a few times in all,
// not once per piece; it never goes beyond inCap bytes.
uint64_t grownCapacity(const std::vector<char>& inBuffer, uint64_t inSize, uint64_t inCap) {
    if (inSize <= inBuffer.capacity()) return inBuffer.capacity();
    return std::min(std::max<uint64_t>(inBuffer.capacity() * 2, inSize), inCap);
}

// The shorter of two time-outs in milliseconds, -1 being none.
int32_t shorterTimeout(int32_t inA, int32_t inB) {
    if (inA < 0) return inB;
    if (inB < 0) return inA;
    return std::min(inA, inB);
}

// Marks the time a head began while it lives: from its construction until the head is
// whole or its reading failed.
class HeadBegun {
public:
    explicit HeadBegun(std::atomic<int64_t>& ioBegun) : itsBegun(ioBegun) {
        itsBegun.store(std::max<int64_t>(1, oxClock::monotonicMilliseconds()));
    }
    ~HeadBegun() { itsBegun.store(0); }
    HeadBegun(const HeadBegun&) = delete;
    HeadBegun& operator=(const HeadBegun&) = delete;

private:
    std::atomic<int64_t>& itsBegun;
};

}  // namespace

// --- Deadline --------------------------------------------------------------------------

oxHTTP::Deadline::Deadline(oxNetEndpoint& ioEndpoint) : Deadline(ioEndpoint, ioEndpoint.itsTimeout) {}

oxHTTP::Deadline::Deadline(oxNetEndpoint& ioEndpoint, int32_t inBudgetMs)
    : itsEndpoint(ioEndpoint), itsSaved(ioEndpoint.itsTimeout), itsBudget(inBudgetMs) {}

oxHTTP::Deadline::~Deadline() { itsEndpoint.itsTimeout = itsSaved; }

bool oxHTTP::Deadline::apply() {
    if (itsBudget < 0) return true;  // no limit stays no limit
    const uint32_t theElapsed = itsTimer.elapsed();
    if (theElapsed > static_cast<uint32_t>(itsBudget)) return false;
    itsEndpoint.itsTimeout = itsBudget - static_cast<int32_t>(theElapsed);
    return true;
}

void oxHTTP::Deadline::require() {
    if (!apply()) throw oxException(oxErr_timeout);
}

// --- The object --------------------------------------------------------------------------

oxHTTP::oxHTTP(oxNetEndpoint* inNetEndpoint) : itsEndpoint(inNetEndpoint) {
    OX_ASSERT(inNetEndpoint != nullptr);
    if (itsEndpoint) itsEndpoint->itsTimeout = itsTimeout;
    itsHiddenNames.insert("password");
}

oxHTTP::~oxHTTP() = default;

void oxHTTP::check(uint16_t inResult) const {
    if (inResult != oxErr_noError) throw oxException(inResult);
}

httpMethod oxHTTP::getMethodCode(std::string_view inWord) {
    for (const MethodName& theMethod : kHTTPMethods) {
        if (equalsNoCase(theMethod.word, inWord)) return theMethod.code;
    }
    return httpNone;
}

std::string_view oxHTTP::readHeadLine(Head& ioHead) {
    // The line, its CR and its LF must fit into what is left of the head.
    if (ioHead.left < 1) throw oxException(oxErr_noError, kTooLargeText);
    if (!ioHead.deadline.apply()) throwHeadTimeout(ioHead);
    bool theComplete = false;
    const auto theRoom = static_cast<uint32_t>(std::min(itsBufferSize + uint64_t{1}, uint64_t{ioHead.left} - 1));
    const uint16_t theResult = itsEndpoint->readRawLine(itsLineBuffer, theRoom, theComplete);
    // The line's time is what is left of the head's.
    if (theResult == oxErr_timeout) throwHeadTimeout(ioHead);
    check(theResult);
    if (!theComplete) throw oxException(oxErr_noError, kTooLargeText);
    ioHead.left -= static_cast<uint32_t>(itsLineBuffer.size()) + 1;
    std::string_view theLine(itsLineBuffer);
    if (!theLine.empty() && theLine.back() == '\r') theLine.remove_suffix(1);
    if (theLine.size() > itsBufferSize) throw oxException(oxErr_noError, kTooLargeText);
    // Control characters other than TAB never stand in a head: a CR that does not end a
    // line, NUL, DEL and the rest.
    if (oxStringUtils::printableLength(theLine, kHeadText) < theLine.size()) throw Malformed(kFormatText);
    return theLine;
}

// --- Reading -----------------------------------------------------------------------------

void oxHTTP::readMessage(oxHTTPMessage& ioMessage, uint32_t inMaxContent, const pieceCallback& inCallback) {
    readHead(ioMessage);
    readBody(ioMessage, inMaxContent, inCallback);
}

void oxHTTP::readHead(oxHTTPMessage& ioMessage) {
    ioMessage.method = httpNone;
    ioMessage.status = 200;
    itsMessageBegun = false;
    if (!itsEndpoint) throw oxException(oxErr_netConnect);

    oxHTTPFraming theFraming;
    {
        const oxQuietTraffic theQuiet(*itsEndpoint);
        // An idle connection waits up to the time-out for its next message; from its first
        // byte on, the whole head must come within the head's time.
        const uint32_t theEmptyLines = waitForMessage();
        itsMessageBegun = true;
        const HeadBegun theBegun(itsHeadBegun);
        readHeadLines(ioMessage, theFraming, theEmptyLines);
    }
    ioMessage.contentLength = theFraming.length();
    ioMessage.chunked = theFraming.body() == oxHTTPFraming::Body::chunked;
    noteHeadWhole(ioMessage);
}

uint32_t oxHTTP::waitForMessage() {
    // Empty lines that come meanwhile are taken and begin nothing: the wait goes on, within
    // the one idle time.
    Deadline theIdle(*itsEndpoint);
    uint32_t theTaken = 0;
    for (;;) {
        theIdle.require();
        check(itsEndpoint->waitForInput());
        const uint32_t theMore = takeEmptyLines(itsMaxHeadSize - theTaken);
        theTaken += theMore;
        if (theMore == 0 || itsEndpoint->hasUnreadInput()) return theTaken;
    }
}

uint32_t oxHTTP::takeEmptyLines(uint32_t inMost) {
    if (!itsEndpoint || inMost == 0) return 0;
    // Most often the next message's first byte is at hand already: nothing to copy.
    const std::string_view theBuffered = itsEndpoint->unreadInput();
    if (!theBuffered.empty() && theBuffered.front() != '\r' && theBuffered.front() != '\n') return 0;
    const uint32_t theLook = std::min<uint32_t>(inMost, static_cast<uint32_t>(theBuffered.size()) + kEmptyLinesLook);
    std::string theBytes;
    // Those in the read buffer alone where the transport cannot tell what waits in it.
    if (!itsEndpoint->peekInput(theBytes, theLook)) theBytes.assign(theBuffered.substr(0, theLook));
    // Whole lines only: a CR whose LF has not come yet stays for the next reader.
    uint32_t theTaken = 0;
    for (uint32_t i = 0; i < theBytes.size(); ++i) {
        if (theBytes[i] == '\n') {
            theTaken = i + 1;
        } else if (theBytes[i] != '\r' || (i + 1 < theBytes.size() && theBytes[i + 1] != '\n')) {
            break;
        }
    }
    if (theTaken == 0) return 0;
    const oxQuietTraffic theQuiet(*itsEndpoint);
    // They wait already: the read takes them without a wait.
    return itsEndpoint->readExact(theBytes.data(), theTaken) == oxErr_noError ? theTaken : 0;
}

bool oxHTTP::hasPeerGone() {
    if (!itsEndpoint) return true;
    // Looked at after its end came, what the peer sent is all there.
    if (!itsEndpoint->hasPeerEndedSending()) return false;
    // A message of it that waits keeps it present; line ends alone are none, and past the
    // bytes a head may hold the head reader takes nothing more from them.
    const std::string_view theBuffered = itsEndpoint->unreadInput();
    const auto theLook = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{itsMaxHeadSize} + 1, UINT32_MAX));
    if (!holdsLineEndsOnly(theBuffered.substr(0, theLook))) return false;
    std::string theBytes;
    // Those in the read buffer alone where the transport cannot tell what waits in it.
    if (!itsEndpoint->peekInput(theBytes, theLook)) theBytes.assign(theBuffered.substr(0, theLook));
    return holdsLineEndsOnly(theBytes);
}

void oxHTTP::readBody(oxHTTPMessage& ioMessage, uint32_t inLimit, const pieceCallback& inCallback,
                      const std::function<void()>& inAdmitted) {
    if (!itsEndpoint) throw oxException(oxErr_netConnect);
    const uint32_t theLimit = inLimit ? inLimit : itsMaxContentSize;
    if (ioMessage.contentLength > theLimit) throw ContentTooLarge();

    const uint32_t theLastRead = readContent(ioMessage, theLimit, inCallback, inAdmitted);
    if (!oxInfoLog::isLevelDisabled(6))
        oxInfoLog::log(6, "<< DATA length: %i, read: %i", static_cast<int>(ioMessage.contentLength),
                       static_cast<int>(theLastRead));
    if (ioMessage.body && ioMessage.contentLength > 0) logData(true, ioMessage.body, ioMessage.contentLength);
}

void oxHTTP::reserveBody(uint64_t, std::string_view) {}

void oxHTTP::readHeadLines(oxHTTPMessage& ioMessage, oxHTTPFraming& ioFraming, uint32_t inTaken) {
    // Empty lines before the request line count toward the head's size, however they came.
    Head theHead(*itsEndpoint, shorterTimeout(itsEndpoint->itsTimeout, itsHeadTimeout),
                 itsMaxHeadSize - std::min(inTaken, itsMaxHeadSize));
    itsLineBuffer.clear();  // nothing of this head yet
    readFirstLine(ioMessage, theHead);
    if (!itsQuiet && !oxInfoLog::isLevelDisabled(6)) {
        oxInfoLog::log(6, "<< HTTP Message <%s> - Status <%i> - Version <%s>", ioMessage.methodText.c_str(),
                       ioMessage.status, ioMessage.version.c_str());
        oxInfoLog::log(6, "<< HTTP URI <%s>", ioMessage.path.c_str());
    }
    readHeaderLines(ioMessage, ioFraming, theHead);
    ioFraming.settle();
    if (ioMessage.method == httpResponse) return;
    const std::string* theHost = ioMessage.headers.find("Host");
    if (!theHost) {
        if (equalsNoCase(ioMessage.version, "HTTP/1.1")) throw oxException(kHostCode, kHostText);
        return;
    }
    const size_t theEnd = theHost->find_last_not_of(" \t");
    if (!isHostValue(std::string_view(*theHost).substr(0, theEnd == std::string::npos ? 0 : theEnd + 1))) {
        throw oxException(kHostCode, kHostMalformedText);
    }
}

void oxHTTP::throwHeadTimeout(const Head& inHead) const {
    if (inHead.left == inHead.size && itsLineBuffer.empty()) throw oxException(oxErr_timeout);
    throw oxException(kHeadTimeoutCode);
}

void oxHTTP::noteHeadWhole(const oxHTTPMessage& inHead) const {
    oxTrafficClock* theClock = itsEndpoint->getTrafficClock();
    if (!theClock) return;
    if (inHead.announcesBody() && itsEndpoint->hasUnreadInput()) {
        theClock->noteReceived();
    } else {
        theClock->noteMoved();
    }
}

void oxHTTP::readFirstLine(oxHTTPMessage& ioMessage, Head& ioHead) {
    std::string_view theLine;
    do {  // empty lines before the first line are skipped
        theLine = readHeadLine(ioHead);
    } while (theLine.empty());

    const auto theSeparator = std::find_if(theLine.begin(), theLine.end(), isBlank);
    if (theSeparator == theLine.end()) throw Malformed(kFormatText);
    const size_t theWordEnd = static_cast<size_t>(theSeparator - theLine.begin());
    ioMessage.methodText.assign(theLine.substr(0, theWordEnd));
    ioMessage.method = httpNone;
    if (oxStringUtils::compare(theLine.substr(0, std::min<size_t>(theWordEnd, 5)), "HTTP/", false) == 0) {
        parseStatusLine(ioMessage, theLine, theWordEnd);
    } else {
        parseRequestLine(ioMessage, theLine);
    }
}

void oxHTTP::parseStatusLine(oxHTTPMessage& ioMessage, std::string_view inLine, size_t inSeparator) {
    ioMessage.method = httpResponse;
    ioMessage.version = ioMessage.methodText;
    const std::string_view theRest = inLine.substr(inSeparator + 1);
    const auto theCodeEnd = std::find_if(theRest.begin(), theRest.end(), isBlank);
    if (theCodeEnd == theRest.end()) throw Malformed(kFormatText);
    std::string theCode;
    if (!toCText(theRest.substr(0, static_cast<size_t>(theCodeEnd - theRest.begin())), theCode) ||
        !oxStringUtils::toUInt16(theCode.c_str(), ioMessage.status))
        throw Malformed(kFormatText);
}

void oxHTTP::parseRequestLine(oxHTTPMessage& ioMessage, std::string_view inLine) {
    ioMessage.method = getMethodCode(ioMessage.methodText);
    switch (ioMessage.method) {
        case httpOptions:
        case httpGet:
        case httpPost:
        case httpPut:
        case httpDelete:
            break;
        default:
            throw oxException(oxErr_noError, kNotSupportedText, 'r', ioMessage.methodText);
    }
    if (inLine.size() < 11) throw Malformed(kFormatText);
    const std::string_view theVersion = inLine.substr(inLine.size() - 8);
    if (!equalsNoCase(theVersion, "HTTP/1.0") && !equalsNoCase(theVersion, "HTTP/1.1"))
        throw oxException(oxErr_noError, kVersionText, 'v', std::string(theVersion));
    ioMessage.version.assign(theVersion);

    // The target lies between the blank after the method word and the one in front of
    // the version; with nothing between them it is empty.
    const size_t theStart = ioMessage.methodText.size() + 1;
    const size_t theEnd = inLine.size() - 9;
    const std::string_view theTarget =
        theEnd > theStart ? inLine.substr(theStart, theEnd - theStart) : std::string_view();
    ioMessage.path.clear();
    ioMessage.query.clear();
    const size_t theQuestion = theTarget.find('?');
    if (theQuestion != std::string_view::npos) ioMessage.query.assign(theTarget.substr(theQuestion + 1));
    ioMessage.rawPath.assign(theTarget.substr(0, theQuestion));
    urlDecode(ioMessage.rawPath, ioMessage.path);
}

void oxHTTP::readHeaderLines(oxHTTPMessage& ioMessage, oxHTTPFraming& ioFraming, Head& ioHead) {
    for (uint32_t theCount = 0;; ++theCount) {
        const std::string_view theLine = readHeadLine(ioHead);
        if (theLine.empty()) return;
        if (theCount == kMaxHeaderLines) throw oxException(oxErr_noError, kTooLargeText);

        // A line without a colon is a name with an empty value.
        const size_t theColon = theLine.find(':');
        const std::string_view theName = theLine.substr(0, theColon);
        if (!isToken(theName)) throw Malformed(kFormatText);
        const std::string_view theText =
            theColon == std::string_view::npos ? std::string_view() : theLine.substr(theColon + 1);
        ioFraming.addField(theName, theText);
        const std::string_view theValue = theText.substr(std::min(theText.size(), theText.find_first_not_of(" \t")));
        // Two Host lines could name two hosts, two Content-Type lines two types (and two
        // SOAP actions): which one a reader in front went by is unknown.
        if (ioMessage.method != httpResponse && ioMessage.headers.has(theName)) {
            if (equalsNoCase(theName, "Host")) throw oxException(kHostCode, kHostText);
            if (equalsNoCase(theName, "Content-Type")) throw oxException(kTypeRepeatedCode, kTypeRepeatedText);
        }
        if (isListField(theName)) {
            ioMessage.headers.append(theName, theValue);
        } else {
            ioMessage.headers.set(theName, theValue);
        }
        if (!itsQuiet && !oxInfoLog::isLevelDisabled(6)) {
            const std::string theShown = getLoggableValue(std::string(theName), std::string(theValue));
            oxInfoLog::log(6, "<< HEADER field(%i) <%s>:<%s>", static_cast<int>(theLine.size()),
                           std::string(theName).c_str(), theShown.c_str());
        }
    }
}

uint32_t oxHTTP::readContent(oxHTTPMessage& ioMessage, uint32_t inLimit, const pieceCallback& inCallback,
                             const std::function<void()>& inAdmitted) {
    Deadline theBodyDeadline(*itsEndpoint);
    const uint32_t theLength = ioMessage.contentLength;
    const bool theWhole = theLength > 0 && (!inCallback || theLength <= kPieceSize) && !ioMessage.chunked;
    if (inAdmitted && ioMessage.announcesBody()) inAdmitted();
    if (ioMessage.chunked) return readChunkedBody(ioMessage, inLimit, theBodyDeadline);
    if (theWhole) {
        readBodyBytes(ioMessage, 0, theLength, theLength, theBodyDeadline);
        if (inCallback) inCallback(ioMessage, ioMessage.body, theLength, theLength);
        return theLength;
    }
    if (theLength > 0) return readBodyInPieces(ioMessage, inCallback, theBodyDeadline);
    return 0;
}

void oxHTTP::readBodyBytes(oxHTTPMessage& ioMessage, uint64_t inOffset, uint64_t inCount, uint64_t inMost,
                           Deadline& ioDeadline) {
    const uint64_t theEnd = inOffset + inCount;
    for (uint64_t theDone = inOffset; theDone < theEnd;) {
        const auto theStep = static_cast<uint32_t>(std::min<uint64_t>(kBodyStep, theEnd - theDone));
        std::vector<char>& theBuffer = ioMessage.bodyBuffer;
        const uint64_t theSize = theDone + theStep + 1;
        const uint64_t theCapacity = grownCapacity(theBuffer, theSize, inMost + 1);
        if (theCapacity > theBuffer.capacity()) {
            reserveBody(theCapacity, std::string_view(theBuffer.data(), std::min<uint64_t>(theDone, theBuffer.size())));
            theBuffer.reserve(theCapacity);
        }
        if (theSize > theBuffer.size()) theBuffer.resize(theSize);
        ioMessage.body = ioMessage.bodyBuffer.data();
        ioDeadline.require();
        check(itsEndpoint->readExact(ioMessage.body + theDone, theStep));
        theDone += theStep;
    }
    ioMessage.body = ioMessage.bodyBuffer.data();
    ioMessage.body[theEnd] = '\0';
}

uint32_t oxHTTP::readBodyInPieces(oxHTTPMessage& ioMessage, const pieceCallback& inCallback, Deadline& ioDeadline) {
    const uint32_t theLength = ioMessage.contentLength;
    uint32_t theTotal = 0;
    uint32_t thePiece = 0;
    while (theTotal < theLength) {
        thePiece = std::min(kPieceSize, theLength - theTotal);
        readBodyBytes(ioMessage, 0, thePiece, thePiece, ioDeadline);
        theTotal += thePiece;
        inCallback(ioMessage, ioMessage.body, thePiece, theTotal);
    }
    ioMessage.contentLength = thePiece;
    return thePiece;
}

uint32_t oxHTTP::readChunkedBody(oxHTTPMessage& ioMessage, uint32_t inLimit, Deadline& ioDeadline) {
    uint64_t theTotal = 0;
    // What a chunked body may hold beside its data (extensions, trailer fields) is bounded
    // as a head is.
    uint64_t theFramingLeft = itsMaxHeadSize;
    for (;;) {
        const std::string_view theLine = readChunkedLine(ioDeadline);
        uint64_t theSize = 0;
        size_t theExtensions = 0;
        if (!parseChunkLine(theLine, theSize, theExtensions)) throw Malformed(kFormatText);
        spendFraming(theFramingLeft, theExtensions);
        if (theSize > inLimit - theTotal) throw ContentTooLarge();
        if (theSize == 0) break;
        // The buffer may grow up to the limit, not just to this chunk's end: the body's
        // end is not known before the last chunk.
        readBodyBytes(ioMessage, theTotal, theSize, inLimit, ioDeadline);
        theTotal += theSize;
        readChunkEnd(ioDeadline);
    }
    readTrailerSection(ioDeadline, theFramingLeft);
    if (!ioMessage.body)
        oxInfoLog::log(2, "Received \"Transfer-Encoding:chunked\" header but body is null or less than data.");
    ioMessage.contentLength = static_cast<uint32_t>(theTotal);
    return 2;
}

std::string_view oxHTTP::readChunkedLine(Deadline& ioDeadline) {
    // A bare LF is not taken here: a proxy that ends the line elsewhere would find other
    // chunks in the same bytes.
    ioDeadline.require();
    bool theComplete = false;
    check(itsEndpoint->readRawLine(itsLineBuffer, itsBufferSize + 1, theComplete));
    if (!theComplete) throw oxException(oxErr_noError, kTooLargeText);
    std::string_view theLine(itsLineBuffer);
    if (theLine.empty() || theLine.back() != '\r') throw Malformed(kFormatText);
    theLine.remove_suffix(1);
    return theLine;
}

void oxHTTP::spendFraming(uint64_t& ioLeft, uint64_t inBytes) {
    if (inBytes > ioLeft) throw oxException(oxErr_noError, kTooLargeText);
    ioLeft -= inBytes;
}

void oxHTTP::readTrailerSection(Deadline& ioDeadline, uint64_t& ioFramingLeft) {
    // Trailer fields (RFC 9112 7.1.2) are read as header lines are and dropped: nothing in
    // them reaches the head that was read before the body.
    for (uint32_t theCount = 0;; ++theCount) {
        const std::string_view theLine = readChunkedLine(ioDeadline);
        if (theLine.empty()) return;
        if (theCount == kMaxHeaderLines) throw oxException(oxErr_noError, kTooLargeText);
        spendFraming(ioFramingLeft, theLine.size() + 2);
        const size_t theColon = theLine.find(':');
        if (theColon == std::string_view::npos || !isToken(theLine.substr(0, theColon)) ||
            oxStringUtils::printableLength(theLine, kHeadText) < theLine.size()) {
            throw Malformed(kFormatText);
        }
        if (!oxInfoLog::isLevelDisabled(6)) {
            oxInfoLog::log(6, "<< TRAILER field <%s> dropped", std::string(theLine.substr(0, theColon)).c_str());
        }
    }
}

void oxHTTP::readChunkEnd(Deadline& ioDeadline) {
    char theLineEnd[2];
    ioDeadline.require();
    check(itsEndpoint->readExact(theLineEnd, sizeof(theLineEnd)));
    if (theLineEnd[0] != '\r' || theLineEnd[1] != '\n') throw Malformed(kFormatText);
}

bool oxHTTP::isToken(std::string_view inText) { return ::isToken(inText); }

bool oxHTTP::isUTF8Body(const std::string& inContentType) {
    std::string theCharset;
    if (oxContentType::parameter(inContentType, oxContentType::kCharset, theCharset) == oxContentType::Reading::found) {
        const oxCharset::Set theSet = oxCharset::named(theCharset);
        if (theSet == oxCharset::Set::utf8 || theSet == oxCharset::Set::usASCII) return true;
    }
    // JSON between systems is UTF-8 (RFC 8259): "application/json" and every "+json" type.
    const std::string_view theType = getMediaType(inContentType);
    return equalsNoCase(theType, "application/json") ||
           (theType.size() > 5 && equalsNoCase(theType.substr(theType.size() - 5), "+json"));
}

std::string_view oxHTTP::getMediaType(const std::string& inContentType) {
    std::string_view theType = std::string_view(inContentType).substr(0, inContentType.find(';'));
    while (!theType.empty() && isBlank(theType.back())) theType.remove_suffix(1);
    while (!theType.empty() && isBlank(theType.front())) theType.remove_prefix(1);
    return theType;
}

uint32_t oxHTTP::utf8ToLatin1(char* ioData, uint32_t inLength) {
    const std::string_view theText(ioData, inLength);
    uint32_t theOut = 0;
    for (size_t i = 0; i < theText.size();) {
        const size_t theLength = oxStringUtils::utf8SequenceLength(theText.substr(i));
        if (theLength == 0) {  // not a character: dropped
            ++i;
            continue;
        }
        const uint32_t theCharacter = oxLatin1::codePoint(theText.substr(i, theLength));
        if (theCharacter <= 0xFF) ioData[theOut++] = static_cast<char>(theCharacter);
        i += theLength;
    }
    return theOut;
}
