/*
 * Sends a properties store after an object's body. The first fill with four bytes of room writes
 * the count, fixed from the store at that moment. Each later fill resumes the visit at itsNext and
 * writes whole items until one does not fit or the count is reached. fillAfterBody runs the
 * object's base fill first and gives fill only the room left.
 */
#include "netobjects/oxNetPropertiesSource.h"

#include <cstring>
#include <stdexcept>

#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "netobjects/oxNetObject.h"
#include "netobjects/oxNetWriter.h"
#include "util/oxProperties.h"

namespace {

// The bytes of an item on the wire: both texts up to their first NUL, each with its NUL.
uint64_t itemSize(const std::string& inKey, const std::string& inValue) {
    // Example: key "ab" with an empty value takes 2 + 0 + 2 = 4 bytes.
    return uint64_t{std::strlen(inKey.c_str())} + std::strlen(inValue.c_str()) + 2;
}

uint16_t tooLarge(const std::string& inKey, oxErrorMessage& ioError) {
    ioError = oxErrorMessage(oxErr_invalidArgument, oxNetPropertiesSource::kItemTooLargeText, 'n', inKey);
    return oxErr_invalidArgument;
}

}  // namespace

void oxNetPropertiesSource::restart() {
    itsCountSent = false;
    itsCount = 0;
    itsNext = 0;
}

uint16_t oxNetPropertiesSource::checkItems(uint32_t inPacketSize, oxErrorMessage& ioError) const {
    uint16_t theResult = oxErr_noError;
    // The visit stops at the first item that does not fit, so only that key is reported.
    itsProperties.visitItems(0, [&](const std::string& inKey, const std::string& inValue) {
        if (itemSize(inKey, inValue) <= inPacketSize) return true;
        theResult = tooLarge(inKey, ioError);
        return false;
    });
    return theResult;
}

uint32_t oxNetPropertiesSource::fill(uint8_t* outData, uint32_t inRoom, bool inFreshPacket, bool& outDone,
                                     oxErrorMessage& ioError) {
    outDone = false;
    oxNetWriter theWriter(outData, inRoom);
    if (!itsCountSent) {
        // Returning 0 without outDone makes the caller start a new packet.
        if (inRoom < sizeof(uint32_t)) return 0;  // the count opens the next packet
        itsCount = static_cast<unsigned>(itsProperties.getCount());
        theWriter.putUInt32(itsCount);
        itsCountSent = true;
        itsNext = 0;
    }
    std::string theRefused;
    unsigned theIndex = itsNext;
    // The visit's result becomes the index the next fill starts from.
    itsNext = itsProperties.visitItems(itsNext, [&](const std::string& inKey, const std::string& inValue) {
        // Never more items than the count that went out.
        if (theIndex >= itsCount) return false;
        const uint32_t theStart = theWriter.count();
        try {
            theWriter.putString(inKey);
            theWriter.putString(inValue);
            ++theIndex;
            return true;
        } catch (const std::out_of_range&) {
            // Taken back whole: the item opens the next packet.
            theWriter.rewind(theWriter.count() - theStart);
            // Kept for the error text in case this packet held nothing else.
            theRefused = inKey;
            return false;
        }
    });
    // A count of 0 is done as soon as the count is written.
    if (itsNext >= itsCount) {
        outDone = true;
    } else if (inFreshPacket && theWriter.count() == 0) {
        // The error goes only into ioError; the caller gets 0 bytes and outDone false.
        tooLarge(theRefused, ioError);
    }
    return theWriter.count();
}

uint32_t oxNetPropertiesSource::fillAfterBody(oxNetObject& ioObject, uint8_t* outData, uint32_t inMaximum,
                                              uint32_t inUsed, uint16_t& outError, bool& outDone) {
    outDone = false;
    bool theBodySent = false;
    // The qualified call runs the base fill without virtual dispatch. An override that calls
    // fillAfterBody would otherwise call itself again.
    uint32_t theCount = ioObject.oxNetObject::fillPacket(outData, inMaximum, outError, theBodySent);
    if (!theBodySent || outError != oxErr_noError) return theCount;
    bool theItemsSent = false;
    // The packet is fresh only when neither a prefix nor body bytes come before the items.
    theCount +=
        fill(outData + theCount, inMaximum - theCount, inUsed + theCount == 0, theItemsSent, ioObject.errorMessage());
    // fill reports a too-large item through the object's message, so the code is read back from
    // the object.
    outError = ioObject.getErrorCode();
    outDone = theItemsSent && outError == oxErr_noError;
    return theCount;
}
