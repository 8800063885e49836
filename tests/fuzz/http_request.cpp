// The HTTP reader over the scripted endpoint of the netobjects tests: the peer's bytes
// come in chunks (size picked by the first byte), with or without the endpoint's
// read-ahead, and are read as one message after the other: request and status lines,
// header lines, bodies by length and by chunks, UTF-8 folding. Small limits let the line,
// head, header-count and content limits be reached. A message that is read must be one
// that no other reader could frame another way; what was read then goes through the
// codings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "debug/oxInfoLog.h"
#include "oxScriptedEndpoint.h"
#include "protocols/oxHTTP.h"

namespace {

bool isControl(char inChar) {
    const auto theByte = static_cast<unsigned char>(inChar);
    return (theByte < 0x20 && inChar != '\t') || theByte == 0x7F;
}

// What an accepted head must hold: names without blanks, colons or control characters,
// values without control characters but TAB, one length or "chunked" alone, not both.
bool isUnambiguous(const oxHTTPMessage& inMessage) {
    for (const auto& [theName, theValue] : inMessage.headers) {
        if (theName.empty() || theName.find_first_of(" \t:") != std::string::npos) return false;
        if (std::any_of(theName.begin(), theName.end(), isControl)) return false;
        if (std::any_of(theValue.begin(), theValue.end(), isControl)) return false;
    }
    std::string theCoding;
    if (!inMessage.headers.get("Transfer-Encoding", theCoding)) return true;
    const size_t theFirst = theCoding.find_first_not_of(' ');
    const std::string_view theWord =
        theFirst == std::string::npos ? std::string_view() : std::string_view(theCoding).substr(theFirst, 7);
    return !inMessage.headers.has("Content-Length") && theWord.size() == 7 &&
           oxStringUtils::compare(theWord, "chunked", false) == 0 &&
           theCoding.find_first_not_of(' ', theFirst + 7) == std::string::npos;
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
    for (size_t i = 1; i < inSize; i += theChunk)
        theEndpoint->addChunk(std::string(reinterpret_cast<const char*>(inData + i), std::min(theChunk, inSize - i)));

    oxHTTP theReader(theEndpoint.get());
    theReader.itsBufferSize = 64;
    theReader.itsMaxHeadSize = 256;
    theReader.itsMaxContentSize = 2048;
    uint64_t thePieces = 0;
    const oxHTTP::pieceCallback theCallback = [&](oxHTTPMessage&, const char* inPiece, uint32_t inLength, uint32_t) {
        if (inPiece[inLength] != '\0') __builtin_trap();
        ++thePieces;
    };
    for (int theRound = 0; theRound < 16 && !theEndpoint->itsChunks.empty(); ++theRound) {
        oxHTTPMessage theMessage;
        try {
            theReader.readMessage(theMessage, 0, (theMode & 0x80) ? theCallback : oxHTTP::pieceCallback());
        } catch (const std::exception&) {
            break;
        }
        if (!isUnambiguous(theMessage)) __builtin_trap();
        if (theMessage.body) {
            if (theMessage.body[theMessage.contentLength] != '\0') __builtin_trap();
            const std::string theEncoded = oxHTTP::base64Encode(theMessage.body, theMessage.contentLength);
            if (oxHTTP::base64Decode(theEncoded.data(), theEncoded.size()) !=
                std::string(theMessage.body, theMessage.contentLength))
                __builtin_trap();
        }
        std::string thePath = theMessage.path;
        oxHTTP::urlEncode(thePath);
        if (oxHTTP::urlDecode(thePath.c_str()) != theMessage.path) __builtin_trap();
        (void)oxHTTP::parseQuery(theMessage.query.c_str());
    }
    return 0;
}
