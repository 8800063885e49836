#include "protocols/oxHTTP.h"

#include <algorithm>
#include <cstring>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxNetEndpoint.h"

namespace {

bool isBlank(char inChar) { return inChar == ' ' || inChar == '\t'; }

bool equalsNoCase(std::string_view inA, std::string_view inB) { return oxStringUtils::compare(inA, inB, false) == 0; }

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

// Grows the body buffer to inSize bytes (new bytes zero); its capacity doubles as it
// grows, but never beyond inCap bytes.
void growBody(std::vector<char>& ioBuffer, uint64_t inSize, uint64_t inCap) {
    if (inSize <= ioBuffer.size()) return;
    if (inSize > ioBuffer.capacity()) ioBuffer.reserve(std::min(std::max<uint64_t>(ioBuffer.capacity() * 2, inSize), inCap));
    ioBuffer.resize(inSize);
}

}  // namespace

// --- Deadline --------------------------------------------------------------------------

oxHTTP::Deadline::Deadline(oxNetEndpoint& ioEndpoint) : itsEndpoint(ioEndpoint), itsSaved(ioEndpoint.itsTimeout) {}

oxHTTP::Deadline::~Deadline() { itsEndpoint.itsTimeout = itsSaved; }

bool oxHTTP::Deadline::apply() {
    if (itsSaved < 0) return true;  // no limit stays no limit
    const uint32_t theElapsed = itsTimer.elapsed();
    if (theElapsed > static_cast<uint32_t>(itsSaved)) return false;
    itsEndpoint.itsTimeout = itsSaved - static_cast<int32_t>(theElapsed);
    return true;
}

void oxHTTP::Deadline::require() {
    if (!apply()) throw oxException(oxErr_timeout);
}

// --- The object --------------------------------------------------------------------------

oxHTTP::oxHTTP(oxNetEndpoint* inNetEndpoint) : itsEndpoint(inNetEndpoint) {
    OX_ASSERT(inNetEndpoint != nullptr);
    itsLineBuffer.assign(itsBufferSize + 1, '\0');
    itsReadPosition = itsLineBuffer.data();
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

void oxHTTP::prepareBuffer(uint32_t inSize) {
    if (itsLineBuffer.size() <= inSize) itsLineBuffer.resize(uint64_t{inSize} + 1, '\0');
    itsReadPosition = itsLineBuffer.data();
}

uint32_t oxHTTP::readLineInto(Deadline& ioDeadline, bool& outComplete) {
    ioDeadline.require();
    uint32_t theLength = itsBufferSize + 1;  // the room, the NUL included
    check(itsEndpoint->readLine(itsReadPosition, theLength, outComplete));
    return theLength;
}

// --- Reading -----------------------------------------------------------------------------

void oxHTTP::readMessage(oxHTTPMessage& ioMessage, uint32_t inMaxContent, const pieceCallback& inCallback) {
    ioMessage.method = httpNone;
    ioMessage.status = 200;
    prepareBuffer(itsBufferSize);
    if (!itsEndpoint) throw oxException(oxErr_netConnect);

    // An idle connection waits up to the time-out for its next message; from its first
    // byte on, the whole head must come within one more time-out.
    check(itsEndpoint->waitForInput());
    {
        Deadline theHeadDeadline(*itsEndpoint);
        readFirstLine(ioMessage, theHeadDeadline);
        if (!oxInfoLog::isLevelDisabled(6)) {
            oxInfoLog::log(6, "<< HTTP Message <%s> - Status <%i> - Version <%s>", ioMessage.methodText.c_str(),
                           ioMessage.status, ioMessage.version.c_str());
            oxInfoLog::log(6, "<< HTTP URI <%s>", ioMessage.path.c_str());
        }
        readHeaderLines(ioMessage, theHeadDeadline);
    }

    ioMessage.contentLength = 0;
    std::string theLengthText;
    if (ioMessage.headers.get("Content-Length", theLengthText) && !theLengthText.empty()) {
        std::string theDigits;
        if (!toCText(theLengthText, theDigits) || !oxStringUtils::toUInt32(theDigits.c_str(), ioMessage.contentLength))
            throw oxException(oxErr_noError, kLengthCorruptText);
    }
    const uint32_t theLimit = inMaxContent ? inMaxContent : itsMaxContentSize;
    if (ioMessage.contentLength > theLimit) throw oxException(oxErr_noError, kContentTooLargeText);

    std::string theContentType;
    const bool theIsUTF8 = ioMessage.headers.get("Content-Type", theContentType) && isUTF8Body(theContentType);

    readBody(ioMessage, theLimit, inCallback);

    if (theIsUTF8 && ioMessage.body && ioMessage.contentLength > 0) {
        ioMessage.contentLength = utf8ToLatin1(ioMessage.body, ioMessage.contentLength);
        ioMessage.body[ioMessage.contentLength] = '\0';
    }
    if (ioMessage.body && ioMessage.contentLength > 0) logData(true, ioMessage.body, ioMessage.contentLength);
}

void oxHTTP::readFirstLine(oxHTTPMessage& ioMessage, Deadline& ioDeadline) {
    uint32_t theLength = 0;
    bool theComplete = false;
    do {  // empty lines before the first line are skipped
        theLength = readLineInto(ioDeadline, theComplete);
    } while (theLength == 0 && theComplete);
    if (!theComplete) throw oxException(oxErr_noError, kTooLargeText);

    const std::string_view theLine(itsReadPosition, theLength);
    const auto theSeparator = std::find_if(theLine.begin(), theLine.end(), isBlank);
    if (theSeparator == theLine.end()) throw oxException(oxErr_noError, kFormatText);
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
    if (theCodeEnd == theRest.end()) throw oxException(oxErr_noError, kFormatText);
    std::string theCode;
    if (!toCText(theRest.substr(0, static_cast<size_t>(theCodeEnd - theRest.begin())), theCode) ||
        !oxStringUtils::toUInt16(theCode.c_str(), ioMessage.status))
        throw oxException(oxErr_noError, kFormatText);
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
    if (inLine.size() < 11) throw oxException(oxErr_noError, kFormatText);
    const std::string_view theVersion = inLine.substr(inLine.size() - 8);
    if (!equalsNoCase(theVersion, "HTTP/1.0") && !equalsNoCase(theVersion, "HTTP/1.1"))
        throw oxException(oxErr_noError, kVersionText, 'v', std::string(theVersion));
    ioMessage.version.assign(theVersion);

    // The target lies between the blank after the method word and the one in front of
    // the version; with nothing between them it is empty.
    const size_t theStart = ioMessage.methodText.size() + 1;
    const size_t theEnd = inLine.size() - 9;
    const std::string_view theTarget = theEnd > theStart ? inLine.substr(theStart, theEnd - theStart) : std::string_view();
    ioMessage.path.clear();
    ioMessage.query.clear();
    const size_t theQuestion = theTarget.find('?');
    if (theQuestion != std::string_view::npos) ioMessage.query.assign(theTarget.substr(theQuestion + 1));
    urlDecode(theTarget.substr(0, theQuestion), ioMessage.path);
}

void oxHTTP::readHeaderLines(oxHTTPMessage& ioMessage, Deadline& ioDeadline) {
    for (uint32_t theCount = 0;; ++theCount) {
        bool theComplete = false;
        const uint32_t theLength = readLineInto(ioDeadline, theComplete);
        if (theLength == 0 && theComplete) return;
        if (theCount == kMaxHeaderLines) throw oxException(oxErr_noError, kTooLargeText);

        const std::string_view theLine(itsReadPosition, theLength);
        const size_t theColon = theLine.find(':');
        const std::string_view theName = theLine.substr(0, theColon);
        std::string_view theValue;
        if (theColon != std::string_view::npos) {
            theValue = theLine.substr(theColon + 1);
            while (!theValue.empty() && isBlank(theValue.front())) theValue.remove_prefix(1);
        }
        ioMessage.headers.set(theName, theValue);
        if (!oxInfoLog::isLevelDisabled(6)) {
            const std::string theShown = getLoggableValue(std::string(theName), std::string(theValue));
            oxInfoLog::log(6, "<< HEADER field(%i) <%s>:<%s>", static_cast<int>(theLength), std::string(theName).c_str(),
                           theShown.c_str());
        }
        if (!theComplete) throw oxException(oxErr_noError, kTooLargeText);
    }
}

void oxHTTP::readBody(oxHTTPMessage& ioMessage, uint32_t inLimit, const pieceCallback& inCallback) {
    Deadline theBodyDeadline(*itsEndpoint);
    uint32_t theLastRead = 0;
    const uint32_t theLength = ioMessage.contentLength;
    if (theLength > 0 && (!inCallback || theLength <= kPieceSize)) {
        readBodyBytes(ioMessage, 0, theLength, theBodyDeadline);
        theLastRead = theLength;
        if (inCallback) inCallback(ioMessage, ioMessage.body, theLength, theLength);
    } else if (theLength > 0) {
        theLastRead = readBodyInPieces(ioMessage, inCallback, theBodyDeadline);
    } else if (ioMessage.headers.equals("Transfer-Encoding", "chunked")) {
        theLastRead = readChunkedBody(ioMessage, inLimit, theBodyDeadline);
    }
    if (!oxInfoLog::isLevelDisabled(6))
        oxInfoLog::log(6, "<< DATA length: %i, read: %i", static_cast<int>(ioMessage.contentLength),
                       static_cast<int>(theLastRead));
}

void oxHTTP::readBodyBytes(oxHTTPMessage& ioMessage, uint64_t inOffset, uint64_t inCount, Deadline& ioDeadline) {
    const uint64_t theEnd = inOffset + inCount;
    for (uint64_t theDone = inOffset; theDone < theEnd;) {
        const auto theStep = static_cast<uint32_t>(std::min<uint64_t>(kBodyStep, theEnd - theDone));
        growBody(ioMessage.bodyBuffer, theDone + theStep + 1, theEnd + 1);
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
        readBodyBytes(ioMessage, 0, thePiece, ioDeadline);
        theTotal += thePiece;
        inCallback(ioMessage, ioMessage.body, thePiece, theTotal);
    }
    ioMessage.contentLength = thePiece;
    return thePiece;
}

uint32_t oxHTTP::readChunkedBody(oxHTTPMessage& ioMessage, uint32_t inLimit, Deadline& ioDeadline) {
    uint64_t theTotal = 0;
    char theLineEnd[2];
    for (;;) {
        bool theComplete = false;
        const uint32_t theLength = readLineInto(ioDeadline, theComplete);
        uint64_t theSize = 0;
        if (!theComplete || !parseChunkSize(std::string_view(itsReadPosition, theLength), theSize))
            throw oxException(oxErr_noError, kFormatText);
        if (theSize > inLimit - theTotal) throw oxException(oxErr_noError, kContentTooLargeText);
        if (theSize > 0) {
            readBodyBytes(ioMessage, theTotal, theSize, ioDeadline);
            theTotal += theSize;
        }
        ioDeadline.require();
        check(itsEndpoint->readExact(theLineEnd, sizeof(theLineEnd)));
        if (theSize == 0) break;
    }
    if (!ioMessage.body)
        oxInfoLog::log(2, "Received \"Transfer-Encoding:chunked\" header but body is null or less than data.");
    ioMessage.contentLength = static_cast<uint32_t>(theTotal);
    return sizeof(theLineEnd);
}

bool oxHTTP::isUTF8Body(std::string_view inContentType) {
    if (oxStringUtils::contains(std::string(inContentType), "charset=utf-8", false)) return true;
    // JSON between systems is UTF-8 (RFC 8259): "application/json" and every "+json" type.
    std::string_view theType = inContentType.substr(0, inContentType.find(';'));
    while (!theType.empty() && isBlank(theType.back())) theType.remove_suffix(1);
    while (!theType.empty() && isBlank(theType.front())) theType.remove_prefix(1);
    return equalsNoCase(theType, "application/json") ||
           (theType.size() > 5 && equalsNoCase(theType.substr(theType.size() - 5), "+json"));
}

uint32_t oxHTTP::utf8ToLatin1(char* ioData, uint32_t inLength) {
    auto* theBytes = reinterpret_cast<uint8_t*>(ioData);
    uint32_t theOut = 0;
    uint32_t theValue = 0;
    for (uint32_t i = 0; i < inLength; ++i) {
        const uint8_t theByte = theBytes[i];
        if (theByte < 0x80) {
            theValue = theByte;
        } else if (theByte < 0xC0) {
            // Past 26 bits the value stays too large, however many bytes follow.
            theValue = theValue > 0x3FFFFFF ? 0xFFFFFFFF : (theValue << 6) | (theByte & 0x3F);
        } else if (theByte < 0xE0) {
            theValue = theByte & 0x1F;
        } else if (theByte < 0xF0) {
            theValue = theByte & 0x0F;
        } else {
            theValue = theByte & 0x07;
        }
        const bool theCompletes = i + 1 == inLength || (theBytes[i + 1] & 0xC0) != 0x80;
        if (theCompletes && theValue <= 0xFF) theBytes[theOut++] = static_cast<uint8_t>(theValue);
    }
    return theOut;
}
