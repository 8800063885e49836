// The HTTP reader over the scripted endpoint of the netobjects tests: the peer's bytes
// come in chunks (size picked by the first byte), with or without the endpoint's
// read-ahead, and are read as one message after the other: request and status lines,
// header lines, bodies by length and by chunks, UTF-8 folding. Small limits let the line,
// head, header-count and content limits be reached, and a subclass's lower limit of a body
// and the memory it is asked for. A message that is read must be one
// that no other reader could frame another way; what was read then goes through the
// codings, and the path as sent must decode to the path; a request names its host once
// (HTTP/1.1: at all), the lines of a list field are one list, and no field of a trailer
// section joins the head. The framing and field
// checks read the header fields from the raw bytes, before the reader puts repeated names
// together. The
// endpoint has a traffic clock, which the reader sets aside while a head arrives and must
// always put back; it counts at most one read per message (the scripted endpoint tells it
// of none itself: what it counts is a head whose body bytes came with it).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "debug/oxInfoLog.h"
#include "net/oxTrafficClock.h"
#include "oxScriptedEndpoint.h"
#include "protocols/oxHTTP.h"

namespace {

// The header fields of a head as they came, before the reader puts repeated names
// together: (name, value after the colon). The head starts at inStart of the stream, and
// the reader took it, so its lines end in LF (CR LF) and hold no bare CR; empty lines
// before the first line are skipped like the reader does.
std::vector<std::pair<std::string_view, std::string_view>> rawFields(std::string_view inStream) {
    std::vector<std::pair<std::string_view, std::string_view>> theFields;
    bool theFirst = true;
    while (!inStream.empty()) {
        const size_t theEnd = inStream.find('\n');
        std::string_view theLine = inStream.substr(0, theEnd);
        inStream.remove_prefix(theEnd == std::string_view::npos ? inStream.size() : theEnd + 1);
        if (!theLine.empty() && theLine.back() == '\r') theLine.remove_suffix(1);
        if (theLine.empty()) {
            if (theFirst) continue;
            break;
        }
        if (!theFirst) {
            const size_t theColon = std::min(theLine.find(':'), theLine.size());
            theFields.emplace_back(theLine.substr(0, theColon), theLine.substr(std::min(theColon + 1, theLine.size())));
        }
        theFirst = false;
    }
    return theFields;
}

std::string_view trimBlanks(std::string_view inValue) {
    const size_t theFirst = inValue.find_first_not_of(' ');
    if (theFirst == std::string_view::npos) return {};
    return inValue.substr(theFirst, inValue.find_last_not_of(' ') - theFirst + 1);
}

bool isDigits(std::string_view inText) {
    return !inText.empty() && std::all_of(inText.begin(), inText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isNamed(std::string_view inName, std::string_view inWanted) {
    return oxStringUtils::compare(inName, inWanted, false) == 0;
}

// What an accepted head must hold, field by field as it came: names without blanks or
// control characters, values without control characters but TAB, one length (repeated
// only as the same number) or one field "chunked" alone, not both.
bool isUnambiguous(std::string_view inHead) {
    std::string_view theLength;
    unsigned theCodings = 0;
    bool theChunked = false;
    for (const auto& [theName, theValue] : rawFields(inHead)) {
        if (theName.empty() || theName.find_first_of(" \t") != std::string_view::npos) return false;
        if (oxStringUtils::printableLength(theName, oxHTTP::kHeadText) < theName.size()) return false;
        if (oxStringUtils::printableLength(theValue, oxHTTP::kHeadText) < theValue.size()) return false;
        if (isNamed(theName, "Content-Length")) {
            std::string_view theDigits = trimBlanks(theValue);
            if (!isDigits(theDigits)) return false;
            theDigits.remove_prefix(std::min(theDigits.find_first_not_of('0'), theDigits.size() - 1));
            if (!theLength.empty() && theDigits != theLength) return false;
            theLength = theDigits;
        } else if (isNamed(theName, "Transfer-Encoding")) {
            ++theCodings;
            theChunked = isNamed(trimBlanks(theValue), "chunked");
        }
    }
    if (theCodings == 0) return true;
    return theCodings == 1 && theChunked && theLength.empty();
}

// What an accepted request must name, as its fields came: at most one Host, and one at all
// in HTTP/1.1; the lines of each list field (X-Forwarded-For, Content-Encoding) read as one
// list, in their order.
bool namesItsHostAndHops(const oxHTTPMessage& inMessage, std::string_view inHead) {
    if (inMessage.method == httpResponse) return true;
    unsigned theHosts = 0;
    for (const auto& [theName, theValue] : rawFields(inHead)) {
        if (isNamed(theName, "Host")) ++theHosts;
    }
    if (theHosts > 1 || (theHosts == 0 && isNamed(inMessage.version, "HTTP/1.1"))) return false;
    for (const std::string_view theList : oxHTTP::kListFields) {
        std::string theItems;
        bool theNamed = false;
        for (const auto& [theName, theValue] : rawFields(inHead)) {
            if (!isNamed(theName, theList)) continue;
            if (theNamed) theItems += ", ";
            theItems += theValue.substr(std::min(theValue.find_first_not_of(" \t"), theValue.size()));
            theNamed = true;
        }
        std::string theRead;
        if (inMessage.headers.get(std::string(theList).c_str(), theRead) != theNamed || theRead != theItems)
            return false;
    }
    return true;
}

// Every field the reader kept came in the head: a trailer section's fields are dropped,
// never merged into it.
bool keepsOnlyItsHead(const oxHTTPMessage& inMessage, std::string_view inHead) {
    const auto theFields = rawFields(inHead);
    return std::all_of(inMessage.headers.begin(), inMessage.headers.end(), [&](const auto& inKept) {
        return std::any_of(theFields.begin(), theFields.end(),
                           [&](const auto& inField) { return isNamed(inField.first, inKept.first); });
    });
}

// A reader that notes the most that its body's buffer was allowed to hold.
class GatedReader : public oxHTTP {
public:
    using oxHTTP::oxHTTP;
    uint32_t itsLimit = UINT32_MAX;
    uint64_t itsReserved = 0;

    // The head, then its body within itsLimit, as a server that decides between the two reads.
    void readGated(oxHTTPMessage& ioMessage, const pieceCallback& inCallback) {
        itsReserved = 0;
        readHead(ioMessage);
        readBody(ioMessage, std::min(itsLimit, itsMaxContentSize), inCallback);
    }

protected:
    void reserveBody(uint64_t inBytes, std::string_view) override { itsReserved = std::max(itsReserved, inBytes); }
};

std::string decoded(std::string_view inText) {
    std::string theText;
    oxHTTP::urlDecode(inText, theText);
    return theText;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    oxInfoLog::setDestination(oxLogDestination_none);
    oxInfoLog::setLevel(6);  // the lines are made (masking, data dumps), not written
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    const uint8_t theMode = inData[0];
    const size_t theChunk = 1 + theMode % 32;
    auto theEndpoint = std::make_unique<oxScriptedEndpoint>();
    if (theMode & 0x40) theEndpoint->setBufferSize(oxNetEndpoint::kDefaultBufferSize);
    oxTrafficClock theClock;
    theEndpoint->setTrafficClock(&theClock);
    for (size_t i = 1; i < inSize; i += theChunk)
        theEndpoint->addChunk(std::string(reinterpret_cast<const char*>(inData + i), std::min(theChunk, inSize - i)));

    // With 0x20 a subclass lowers every body's limit: no body beyond it is read, and the
    // body's buffer never grows beyond what the subclass was asked for.
    GatedReader theReader(theEndpoint.get());
    if (theMode & 0x20) theReader.itsLimit = 512;
    theReader.itsBufferSize = 64;
    theReader.itsMaxHeadSize = 256;
    theReader.itsMaxContentSize = 2048;
    uint64_t thePieces = 0;
    const oxHTTP::pieceCallback theCallback = [&](oxHTTPMessage&, const char* inPiece, uint32_t inLength, uint32_t) {
        if (inPiece[inLength] != '\0') __builtin_trap();
        ++thePieces;
    };
    // Without read-ahead the endpoint takes no byte beyond a message, so every message
    // starts where the bytes read so far end; with it only the first one is known to start
    // at the beginning.
    const std::string_view theStream(reinterpret_cast<const char*>(inData + 1), inSize - 1);
    const bool theReadsAhead = (theMode & 0x40) != 0;
    for (int theRound = 0; theRound < 16 && !theEndpoint->itsChunks.empty(); ++theRound) {
        const size_t theStart = theEndpoint->itsBytesRead;
        oxHTTPMessage theMessage;
        try {
            theReader.readGated(theMessage, (theMode & 0x80) ? theCallback : oxHTTP::pieceCallback());
        } catch (const std::exception&) {
            if (theEndpoint->getTrafficClock() != &theClock) __builtin_trap();
            break;
        }
        if (theEndpoint->getTrafficClock() != &theClock) __builtin_trap();
        if (theClock.getReceived() > static_cast<uint64_t>(theRound) + 1) __builtin_trap();
        if ((!theReadsAhead || theRound == 0) && !isUnambiguous(theStream.substr(theStart))) __builtin_trap();
        if ((!theReadsAhead || theRound == 0) && !namesItsHostAndHops(theMessage, theStream.substr(theStart)))
            __builtin_trap();
        if ((!theReadsAhead || theRound == 0) && !keepsOnlyItsHead(theMessage, theStream.substr(theStart)))
            __builtin_trap();
        if (theMessage.bodyBuffer.capacity() > theReader.itsReserved) __builtin_trap();
        if (theMessage.body) {
            if (theMessage.contentLength > theReader.itsLimit) __builtin_trap();
            if (theMessage.body[theMessage.contentLength] != '\0') __builtin_trap();
            const std::string theEncoded = oxHTTP::base64Encode(theMessage.body, theMessage.contentLength);
            if (oxHTTP::base64Decode(theEncoded.data(), theEncoded.size()) !=
                std::string(theMessage.body, theMessage.contentLength))
                __builtin_trap();
        }
        std::string thePath = theMessage.path;
        oxHTTP::urlEncode(thePath);
        if (oxHTTP::urlDecode(thePath.c_str()) != theMessage.path) __builtin_trap();
        // The path as sent decodes to the path, and every start of the decoded path comes
        // from the start of the path as sent that encodedLength names.
        const std::string_view theRaw = theMessage.rawPath;
        if (decoded(theRaw) != theMessage.path) __builtin_trap();
        for (size_t theLength = 0; theLength <= theMessage.path.size(); ++theLength) {
            const size_t theSent = oxHTTP::encodedLength(theRaw, theLength);
            if (decoded(theRaw.substr(0, theSent)) != std::string_view(theMessage.path).substr(0, theLength))
                __builtin_trap();
        }
        (void)oxHTTP::parseQuery(theMessage.query.c_str());
    }
    return 0;
}
