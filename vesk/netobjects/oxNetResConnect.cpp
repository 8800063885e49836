/*
 * Answers a Connect request with this process's server info, filled from the accepting server's
 * settings and overridden by the version and flags given to the constructor.
 */
#include "netobjects/oxNetResConnect.h"

#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxServerSettings.h"

oxNetResConnect::oxNetResConnect(uint16_t inProtocolVersion, bool inFingerPrint, bool inSecondFlag)
    : itsProtocolVersion(inProtocolVersion), itsFingerPrint(inFingerPrint), itsSecondFlag(inSecondFlag) {}

uint16_t oxNetResConnect::readFromNet(oxNetReader& ioReader) {
    oxNetObjectHandler* theHandler = getNetObjectHandler();
    oxServerSettings* theServer = theHandler != nullptr ? theHandler->getServerSettings() : nullptr;
    // fill gets null when there is no handler or no settings; the three fields set below replace
    // whatever fill wrote there.
    itsServerInfo.fill(theServer);
    itsServerInfo.itsProtocolVersion = itsProtocolVersion;
    itsServerInfo.itsFingerPrint = itsFingerPrint;
    itsServerInfo.itsSecondFlag = itsSecondFlag;

    bool theOption = false;
    // The option is on only when the requester asked for it and the accepting server allows
    // compression; an empty request leaves it off.
    if (!ioReader.atEnd()) theOption = ioReader.getBool() && theServer != nullptr && theServer->isCompressionAllowed();
    if (theHandler != nullptr) theHandler->setConnectOption(theOption ? 1 : 0);
    itsBody.reset();
    itsServerInfo.writeTo(itsBody);
    return oxErr_noError;
}
