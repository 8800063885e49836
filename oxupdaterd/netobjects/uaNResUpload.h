#pragma once
// The base of the two requests that upload a package (Update, UploadToServer): the
// package data goes to its file as the packets arrive (uaUploadBody), so only the fields
// in front of it are held in memory; the work then runs the upload on that body.

#include <memory>
#include <string>

#include "netobjects/oxThreadedNetResponse.h"
#include "uaRequestsUnderWay.h"
#include "uaUpdateManager.h"
#include "uaUploadBody.h"

class uaNResUpload : public oxThreadedNetResponse {
public:
    static constexpr uint64_t kMaxRequestSize = uaUpdateManager::kMaxPackageSize + uaUploadBody::kMaxFieldSize;

    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }

protected:
    // Hands the bytes to the body.
    uint16_t takeData(const uint8_t* inData, uint32_t inLength) override;
    // uaServer::uaUpdateThread over the body that arrived; from here on the request is
    // under way until the object goes (uaServer::beginRequest).
    void upload(std::string& outSignature, oxErrorMessage& ioError);

private:
    uaUploadBody& body();

    std::unique_ptr<uaUploadBody> itsBody;
    uaRequestsUnderWay::Mark itsUnderWay;
};
