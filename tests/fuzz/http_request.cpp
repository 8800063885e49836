// The HTTP reader over the scripted endpoint of the netobjects tests: the peer's bytes
// come in chunks (size picked by the first byte), with or without the endpoint's
// read-ahead, and are read as one message after the other: request and status lines,
// header lines, bodies by length and by chunks, UTF-8 folding. Small limits let the line,
// header-count and content limits be reached. What was read then goes through the codings.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "debug/oxInfoLog.h"
#include "oxScriptedEndpoint.h"
#include "protocols/oxHTTP.h"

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
