/*
 * Passes arriving packet bytes to an upload body that is created on demand, then hands that body
 * to the server's update thread.
 */
#include "netobjects/uaNResUpload.h"

#include "uaServer.h"

uint16_t uaNResUpload::takeData(const uint8_t* inData, uint32_t inLength) { return body().take(inData, inLength); }

void uaNResUpload::upload(std::string& outSignature, oxErrorMessage& ioError) {
    uaServer& theServer = uaServer::requireInstance();
    itsUnderWay = theServer.beginRequest();
    theServer.uaUpdateThread(body(), outSignature, ioError);
}

uaUploadBody& uaNResUpload::body() {
    // Created on first use, from takeData or from upload, over the server's update manager.
    if (!itsBody) itsBody = std::make_unique<uaUploadBody>(uaServer::requireInstance().getUpdateManager());
    return *itsBody;
}
