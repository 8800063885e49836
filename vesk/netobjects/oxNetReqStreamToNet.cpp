/*
 * Fills each outgoing packet of a stream-sending request: the prefix first, then the body and the
 * stream bytes from the shared source, and goes idle once the source reports the last packet.
 */
#include "netobjects/oxNetReqStreamToNet.h"

uint32_t oxNetReqStreamToNet::fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) {
    const uint32_t thePrefix = writePrefix(outData, inMaximum);
    const uint32_t theCount =
        itsSource.fillAfterBody(*this, outData + thePrefix, inMaximum - thePrefix, outError, outLast);
    if (outLast) setNextState(oxNOS_idle);  // waits for the answer
    return thePrefix + theCount;
}
