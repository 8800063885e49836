#pragma once
// UploadToServer (type 0x8012): uploads a package and checks its signature.

#include "netobjects/oxThreadedNetResponse.h"
#include "uaUpdateManager.h"

class uaNResUploadToServer : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResUploadToServer_type = 0x8012;
    static constexpr uint64_t kMaxRequestSize = uaUpdateManager::kMaxPackageSize + 64 * 1024;

    uint16_t getType() const override { return uaNResUploadToServer_type; }
    std::string getTypeName() const override { return "uaNOT_UploadToServer"; }
    std::string getName() const override { return "UploadToServer"; }
    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }
    uint16_t execute(oxNetReader& ioReader) override;
};
