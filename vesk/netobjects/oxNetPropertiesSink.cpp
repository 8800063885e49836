/*
 * Takes a properties answer packet by packet. The first packet resets the counters and reads the
 * item count. Each packet's length is added to a running total, which is checked against the limit
 * before the packet is parsed. Each key and value read is counted and set at once, and any reader
 * range error becomes the unexpected-data error.
 */
#include "netobjects/oxNetPropertiesSink.h"

#include <stdexcept>

#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "netobjects/oxNetReader.h"
#include "util/oxProperties.h"

namespace {

// The least an item takes: two empty C strings.
constexpr uint64_t kSmallestItem = 2;

uint16_t unexpected(oxErrorMessage& ioError) {
    ioError = oxErrorMessage(oxErr_unexpectedData, kOxUnexpectedDataText);
    return oxErr_unexpectedData;
}

}  // namespace

uint16_t oxNetPropertiesSink::receive(const uint8_t* inData, uint32_t inLength, bool inFirst, bool inLast,
                                      uint64_t inLimit, oxErrorMessage& ioError) {
    if (inFirst) {
        itsBytes = 0;
        itsCount = 0;
        itsItems = 0;
    }
    itsBytes += inLength;
    if (itsBytes > inLimit) return unexpected(ioError);
    oxNetReader theReader(inData, inLength);
    try {
        if (inFirst) {
            itsCount = theReader.getUInt32();
            // The product is 64-bit, and the count's own four bytes come off the limit. With
            // inLimit 100, a count of 48 (96 bytes) passes and 49 (98 bytes) fails.
            if (itsCount * kSmallestItem > inLimit - sizeof(uint32_t)) return unexpected(ioError);
        }
        while (!theReader.atEnd()) {
            const char* theKey = theReader.getConstString();
            const char* theValue = theReader.getConstString();
            // Counted after both strings are read, so a surplus item is refused before it is set.
            if (++itsItems > itsCount) return unexpected(ioError);
            itsProperties.setProperty(theKey, theValue);
        }
    } catch (const std::out_of_range&) {
        return unexpected(ioError);
    }
    if (inLast && itsItems != itsCount) return unexpected(ioError);
    return oxErr_noError;
}
