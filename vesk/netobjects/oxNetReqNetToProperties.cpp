/*
 * Passes each answer packet to the sink, treating the packet with received count 1 as the first.
 * Only a successful last packet clears the modified flag and ends the request.
 */
#include "netobjects/oxNetReqNetToProperties.h"

#include "messages/oxErrorCodes.h"
#include "util/oxProperties.h"

uint16_t oxNetReqNetToProperties::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    const uint16_t theResult =
        itsSink.receive(inData, inLength, itsPacketsReceived == 1, inLast, getMaxReceiveSize(), errorMessage());
    if (theResult != oxErr_noError || !inLast) return theResult;
    itsProperties.setModified(false);
    setNextState(oxNOS_done);
    return oxErr_noError;
}
