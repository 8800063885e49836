/*
 * Feeds outgoing packets from a borrowed input stream. fill reads as much as the room allows and
 * reports the stream's end. fillAfterBody lets the object's base fill finish the body first and
 * adds stream bytes only into the room left once the body is complete.
 */
#include "netobjects/oxNetStreamSource.h"

#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "netobjects/oxNetObject.h"

namespace {

// Failed for another reason than its end: a read error, or a stream that never opened.
bool hasFailed(const std::istream& inStream) { return inStream.bad() || (inStream.fail() && !inStream.eof()); }

}  // namespace

uint32_t oxNetStreamSource::fill(uint8_t* outData, uint32_t inRoom, bool& outEnd, oxErrorMessage& ioError) {
    outEnd = false;
    if (!itsStream) {
        outEnd = true;
        return 0;
    }
    uint32_t theCount = 0;
    if (!hasFailed(*itsStream) && inRoom > 0) {
        itsStream->read(reinterpret_cast<char*>(outData), static_cast<std::streamsize>(inRoom));
        theCount = static_cast<uint32_t>(itsStream->gcount());
    }
    if (hasFailed(*itsStream)) {
        ioError = oxErrorMessage(oxErr_readFile, kReadErrorText);
        return 0;
    }
    // At the end of the stream, read sets eofbit and failbit together, which hasFailed lets
    // through. With 300 bytes left and inRoom 1024, the call returns 300 with outEnd set.
    outEnd = itsStream->eof();
    return theCount;
}

uint32_t oxNetStreamSource::fillAfterBody(oxNetObject& ioObject, uint8_t* outData, uint32_t inMaximum,
                                          uint16_t& outError, bool& outEnd) {
    outEnd = false;
    bool theBodySent = false;
    uint32_t theCount = ioObject.oxNetObject::fillPacket(outData, inMaximum, outError, theBodySent);
    if (!theBodySent || outError != oxErr_noError) return theCount;
    bool theStreamEnd = false;
    theCount += fill(outData + theCount, inMaximum - theCount, theStreamEnd, ioObject.errorMessage());
    outError = ioObject.getErrorCode();
    outEnd = theStreamEnd && outError == oxErr_noError;
    return theCount;
}
