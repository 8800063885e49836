#include "netobjects/uaNResUploadToServer.h"

#include "debug/oxInfoLog.h"
#include "messages/oxException.h"
#include "uaServer.h"

uint16_t uaNResUploadToServer::execute(oxNetReader&) {
    oxInfoLog::logMessage(3, oxMessage("Upload request from [$d].", 'd', getPeerDescription()));
    oxErrorMessage theError;
    std::string theSignature;
    upload(theSignature, theError);
    if (theError.getErrorValue() != 0) throw oxException(theError);
    return 0;
}
