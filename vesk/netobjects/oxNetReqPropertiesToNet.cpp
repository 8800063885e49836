/*
 * Checks the store against the handler's packet size before sending and resets the source at each
 * start. Each packet is built as prefix, then body part, then items. When the last item is out,
 * the modified flag is cleared.
 */
#include "netobjects/oxNetReqPropertiesToNet.h"

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "netobjects/oxNetObjectHandler.h"
#include "util/oxProperties.h"

void oxNetReqPropertiesToNet::prepareSend() {
    const oxNetObjectHandler* theHandler = getNetObjectHandler();
    // Without a handler the packet size is unknown, so the check is skipped.
    if (!theHandler || itsSource.checkItems(theHandler->getMaxPacketData(), errorMessage()) == oxErr_noError) return;
    setState(oxNOS_error);
    throw oxException(getErrorMessage());
}

void oxNetReqPropertiesToNet::startSending() {
    itsSource.restart();
    oxNetRequest::startSending();
}

uint32_t oxNetReqPropertiesToNet::fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) {
    const uint32_t thePrefix = writePrefix(outData, inMaximum);
    // The prefix length goes in as inUsed, so a packet with a prefix is never counted as fresh.
    const uint32_t theCount =
        itsSource.fillAfterBody(*this, outData + thePrefix, inMaximum - thePrefix, thePrefix, outError, outLast);
    if (outLast) {
        itsProperties.setModified(false);
        setNextState(oxNOS_idle);  // waits for the answer
    }
    return thePrefix + theCount;
}
