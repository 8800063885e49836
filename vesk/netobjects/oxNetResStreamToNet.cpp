/*
 * Fills answer packets with the body and then stream bytes, and marks the response done once the
 * source reports the last packet.
 */
#include "netobjects/oxNetResStreamToNet.h"

uint32_t oxNetResStreamToNet::fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) {
    const uint32_t theCount = itsSource.fillAfterBody(*this, outData, inMaximum, outError, outLast);
    if (outLast) setNextState(oxNOS_done);
    return theCount;
}
