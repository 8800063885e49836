/*
 * Installs a package uploaded earlier, named by the signature string that is the request's only
 * field, and refuses the request on error.
 */
#include "netobjects/uaNResUpdateServer.h"

#include "debug/oxInfoLog.h"
#include "netobjects/oxNetReader.h"
#include "uaServer.h"

uint16_t uaNResUpdateServer::execute(oxNetReader& ioReader) {
    const std::string theSignature = ioReader.getConstString();
    oxInfoLog::logMessage(3, oxMessage("Update request from [$d].", 'd', getPeerDescription()));
    oxErrorMessage theError;
    uaServer& theServer = uaServer::requireInstance();
    // The request is marked as under way before installing, and the mark is held in the object
    // until the object goes.
    itsUnderWay = theServer.beginRequest();
    theServer.installUpdate(theSignature, theError);
    if (theError.getErrorValue() != 0) return refuse(theError, uaUpdateManager::kRefusalLogLevel);
    return 0;
}
