#pragma once
// Update (type 3): uploads a package, checks its signature and installs it.

#include "netobjects/oxThreadedNetResponse.h"
#include "uaUpdateManager.h"

class uaNResUpdate : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResUpdate_type = 3;
    static constexpr uint64_t kMaxRequestSize = uaUpdateManager::kMaxPackageSize + 64 * 1024;

    uint16_t getType() const override { return uaNResUpdate_type; }
    std::string getTypeName() const override { return "oxNOT_Update"; }
    std::string getName() const override { return "Update"; }
    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }
    uint16_t execute(oxNetReader& ioReader) override;
};
