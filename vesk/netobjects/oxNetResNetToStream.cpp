/*
 * Streams request bytes into the sink. The first packet's prefix is read and skipped, the rest
 * goes to the sink up to the receive limit, and after the last packet finishStream decides whether
 * the answer is sent.
 */
#include "netobjects/oxNetResNetToStream.h"

#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetReader.h"
#include "threads/oxThread.h"

uint16_t oxNetResNetToStream::readRequestPrefix(oxNetReader&) { return oxErr_noError; }

uint16_t oxNetResNetToStream::finishStream() { return itsSink.finish(errorMessage()); }

uint16_t oxNetResNetToStream::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    OX_ASSERT_TEXT(inLength > 0, "size > 0");
    uint32_t thePrefix = 0;
    if (itsPacketsReceived == 1) {
        prepare(oxThread::getCurrentThread());
        oxNetReader theReader(inData, inLength);
        if (const uint16_t theResult = readRequestPrefix(theReader)) return theResult;
        // Only the bytes the prefix reader consumed are skipped: a name "ab" (3 bytes) plus a flag
        // and a size is 3+1+4 = 8 bytes, so a 100-byte packet gives the sink 92.
        thePrefix = theReader.count();
    }
    uint16_t theResult = itsSink.write(inData + thePrefix, inLength - thePrefix, getMaxReceiveSize(), errorMessage());
    if (theResult != oxErr_noError || !inLast) return theResult;
    logExecutionTime();
    theResult = finishStream();
    if (theResult == oxErr_noError) startSending();
    return theResult;
}
