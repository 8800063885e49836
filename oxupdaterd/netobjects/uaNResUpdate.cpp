/*
 * Runs an Update request: the base class uploads the package, and the package is then installed by
 * the signature that the upload produced.
 */
#include "netobjects/uaNResUpdate.h"

#include "debug/oxInfoLog.h"
#include "uaServer.h"

uint16_t uaNResUpdate::execute(oxNetReader&) {
    oxInfoLog::logMessage(3, oxMessage("Upload and update request from [$d].", 'd', getPeerDescription()));
    uaServer& theServer = uaServer::requireInstance();
    oxErrorMessage theError;
    std::string theSignature;
    upload(theSignature, theError);
    // Installation is attempted only when the upload left no error.
    if (theError.getErrorValue() == 0) theServer.installUpdate(theSignature, theError);
    // An error from either step arrives here and is refused at the update manager's refusal log
    // level.
    if (theError.getErrorValue() != 0) return refuse(theError, uaUpdateManager::kRefusalLogLevel);
    return 0;
}
