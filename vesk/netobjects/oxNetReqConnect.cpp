/*
 * Sends one option byte and reads the peer's server info into a record the caller registered. Only
 * when a record is set is the answer read and the agreed option passed to the handler.
 */
#include "netobjects/oxNetReqConnect.h"

#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxServerInfo.h"

oxNetReqConnect::oxNetReqConnect(bool inCompressionAllowed) : itsOption(inCompressionAllowed ? 1 : 0) {}

uint16_t oxNetReqConnect::getType() const { return oxNOT_Connect; }

std::string oxNetReqConnect::getTypeName() const { return "oxNOT_Connect"; }

std::string oxNetReqConnect::getName() const { return "Connect"; }

void oxNetReqConnect::setServerInfo(oxServerInfo* outInfo) {
    itsServerInfo = outInfo;
    itsBody.reset();
    itsBody.putUInt8(itsOption);
}

uint16_t oxNetReqConnect::readFromNet(oxNetReader& ioReader) {
    if (!itsServerInfo) return oxErr_noError;
    itsServerInfo->readFrom(ioReader);
    if (oxNetObjectHandler* theHandler = getNetObjectHandler()) {
        // The option holds only when both this side and the server allow it.
        theHandler->setConnectOption(itsOption != 0 && itsServerInfo->itsConnectionOption ? 1 : 0);
    }
    return ioReader.good() ? oxErr_noError : oxErr_unexpectedData;
}
