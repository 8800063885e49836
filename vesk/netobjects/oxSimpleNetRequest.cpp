/*
 * Adds a one-byte request code before the first outgoing packet. From the first incoming packet it
 * reads a fixed answer prefix, a code byte and a uint32 length, and passes the rest to the base
 * request.
 */
#include "netobjects/oxSimpleNetRequest.h"

#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetReader.h"

oxSimpleNetRequest::oxSimpleNetRequest(uint8_t inRequestCode) : itsRequestCode(inRequestCode) {}

uint32_t oxSimpleNetRequest::writePrefix(uint8_t* outData, uint32_t inMaximum) {
    if (itsPacketsSent != 1 || inMaximum == 0) return 0;
    outData[0] = itsRequestCode;
    return 1;
}

uint16_t oxSimpleNetRequest::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    if (itsPacketsReceived != 1) return oxNetRequest::receiveData(inData, inLength, inLast);
    // A first packet shorter than the prefix is refused with the unexpected-data error and is not
    // read.
    if (inLength < kAnswerPrefixSize) {
        setError(oxErr_unexpectedData, kOxUnexpectedDataText);
        return oxErr_unexpectedData;
    }
    oxNetReader theReader(inData, kAnswerPrefixSize);
    itsAnswerCode = theReader.getUInt8();
    itsAnswerLength = theReader.getUInt32();
    return oxNetRequest::receiveData(inData + kAnswerPrefixSize, inLength - kAnswerPrefixSize, inLast);
}
