/*
 * Takes the one-byte request code off the first request packet and puts the answer code and the
 * uint32 from bytesLeft before the first answer body; later packets, and the rest of each first
 * packet, go to oxNetResponse.
 */
#include "netobjects/oxSimpleNetResponse.h"

#include <stdexcept>

#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetWriter.h"

uint16_t oxSimpleNetResponse::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    if (itsPacketsReceived != 1) return oxNetResponse::receiveData(inData, inLength, inLast);
    if (inLength == 0) {
        setError(oxErr_unexpectedData, kOxUnexpectedDataText);
        return oxErr_unexpectedData;
    }
    itsRequestCode = inData[0];
    return oxNetResponse::receiveData(inData + 1, inLength - 1, inLast);
}

uint32_t oxSimpleNetResponse::fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) {
    if (itsPacketsSent != 1) return oxNetResponse::fillPacket(outData, inMaximum, outError, outLast);
    // The five-byte prefix is never split across packets: less room throws.
    if (inMaximum < kAnswerPrefixSize) throw std::length_error("oxSimpleNetResponse::fillPacket");
    oxNetWriter theWriter(outData, kAnswerPrefixSize);
    theWriter.putUInt8(itsAnswerCode);
    // This is read before the base writes any body, so it counts the whole body still to send.
    theWriter.putUInt32(bytesLeft());
    return kAnswerPrefixSize +
           oxNetResponse::fillPacket(outData + kAnswerPrefixSize, inMaximum - kAnswerPrefixSize, outError, outLast);
}
