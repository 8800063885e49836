/*
 * Fills answer packets with the body and then the properties. On the first packet it checks that
 * every item fits, and it marks the response done after the last packet.
 */
#include "netobjects/oxNetResPropertiesToNet.h"

#include "messages/oxErrorCodes.h"

uint32_t oxNetResPropertiesToNet::fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) {
    outLast = false;
    if (itsPacketsSent == 1) {
        // Nothing of a store that cannot be sent goes out.
        outError = itsSource.checkItems(inMaximum, errorMessage());
        if (outError != oxErr_noError) return 0;
    }
    const uint32_t theCount = itsSource.fillAfterBody(*this, outData, inMaximum, 0, outError, outLast);
    if (outLast) setNextState(oxNOS_done);
    return theCount;
}
