/*
 * Strips the prefix from the first answer packet and writes the rest to the stream sink, under the
 * receive limit. The sink is finished and the request done only when the last packet succeeds.
 */
#include "netobjects/oxNetReqNetToStream.h"

#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetReader.h"

void oxNetReqNetToStream::startSending() {
    itsSink.restart();
    oxNetRequest::startSending();
}

uint16_t oxNetReqNetToStream::readAnswerPrefix(oxNetReader&) { return oxErr_noError; }

uint16_t oxNetReqNetToStream::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    uint32_t thePrefix = 0;
    if (itsPacketsReceived == 1) {
        oxNetReader theReader(inData, inLength);
        if (const uint16_t theResult = readAnswerPrefix(theReader)) return theResult;
        // The prefix length is the number of bytes the reader consumed, so the stream gets
        // everything after it.
        thePrefix = theReader.count();
    }
    uint16_t theResult = itsSink.write(inData + thePrefix, inLength - thePrefix, getMaxReceiveSize(), errorMessage());
    if (theResult == oxErr_noError && inLast) theResult = itsSink.finish(errorMessage());
    if (theResult == oxErr_noError && inLast) setNextState(oxNOS_done);
    return theResult;
}
