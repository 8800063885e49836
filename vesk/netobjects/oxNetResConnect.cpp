#include "netobjects/oxNetResConnect.h"

#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetReader.h"

oxNetResConnect::oxNetResConnect(uint16_t inProtocolVersion, bool inFingerPrint, bool inUpdatable,
                                 bool inSecondFlag) {
    itsServerInfo.fill();
    itsServerInfo.itsProtocolVersion = inProtocolVersion;
    itsServerInfo.itsFingerPrint = inFingerPrint;
    itsServerInfo.itsUpdatable = inUpdatable;
    itsServerInfo.itsSecondFlag = inSecondFlag;
}

uint16_t oxNetResConnect::readFromNet(oxNetReader& ioReader) {
    bool theOption = false;
    if (!ioReader.atEnd()) theOption = ioReader.getBool() && oxServerInfo::processAllowsCompression();
    if (oxNetObjectHandler* theHandler = getNetObjectHandler()) theHandler->setConnectOption(theOption ? 1 : 0);
    itsBody.reset();
    itsBody.putData(itsServerInfo);
    return oxErr_noError;
}
