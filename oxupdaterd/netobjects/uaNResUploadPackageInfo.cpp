/*
 * Looks up the uploaded package's record by the request's signature and answers only its update
 * status, narrowed to one byte.
 */
#include "netobjects/uaNResUploadPackageInfo.h"

#include "netobjects/oxNetReader.h"
#include "uaServer.h"

uint16_t uaNResUploadPackageInfo::execute(oxNetReader& ioReader) {
    const std::string theSignature = ioReader.getConstString();
    uaUpdateInfo theRecord;
    uaServer::requireInstance().getUpdateInfo(theSignature, theRecord);
    itsBody.reset();
    itsBody.putUInt8(static_cast<uint8_t>(theRecord.updateStatus));
    return 0;
}
