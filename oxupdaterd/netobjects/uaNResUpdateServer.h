#pragma once
// UpdateServer (type 0x8014): installs a package uploaded before.

#include "netobjects/oxThreadedNetResponse.h"
#include "uaRequestsUnderWay.h"

class uaNResUpdateServer : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResUpdateServer_type = 0x8014;
    static constexpr uint64_t kMaxRequestSize = 16 * 1024;

    uint16_t getType() const override { return uaNResUpdateServer_type; }
    std::string getTypeName() const override { return "uaNOT_UpdateServer"; }
    std::string getName() const override { return "UpdateServer"; }
    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }
    uint16_t execute(oxNetReader& ioReader) override;

private:
    // From the start of the installation until the object goes (uaServer::beginRequest).
    uaRequestsUnderWay::Mark itsUnderWay;
};
