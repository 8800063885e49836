/*
 * Feeds each request packet into the properties sink and prepares on the first packet. Once the
 * last packet is stored, it logs the execution time and starts sending the empty answer.
 */
#include "netobjects/oxNetResNetToProperties.h"

#include "messages/oxErrorCodes.h"
#include "threads/oxThread.h"

uint16_t oxNetResNetToProperties::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    if (itsPacketsReceived == 1) prepare(oxThread::getCurrentThread());
    const uint16_t theResult =
        itsSink.receive(inData, inLength, itsPacketsReceived == 1, inLast, getMaxReceiveSize(), errorMessage());
    if (theResult != oxErr_noError || !inLast) return theResult;
    logExecutionTime();
    startSending();
    return oxErr_noError;
}
