/*
 * Uploads a package and checks its signature through the base class without installing it. Any
 * error is refused at the update manager's refusal log level.
 */
#include "netobjects/uaNResUploadToServer.h"

#include "debug/oxInfoLog.h"
#include "uaServer.h"

uint16_t uaNResUploadToServer::execute(oxNetReader&) {
    oxInfoLog::logMessage(3, oxMessage("Upload request from [$d].", 'd', getPeerDescription()));
    oxErrorMessage theError;
    std::string theSignature;
    upload(theSignature, theError);
    if (theError.getErrorValue() != 0) return refuse(theError, uaUpdateManager::kRefusalLogLevel);
    return 0;
}
