#pragma once
// The answering side of the Connect exchange: needs no authority, reads the requester's
// option byte and answers with this process's oxServerInfo. The derived class supplies
// the type (2), tag and name.

#include "netobjects/oxNetResponse.h"
#include "netobjects/oxServerInfo.h"

class oxNetResConnect : public oxNetResponse {
public:
    // A Connect request is one byte; anything beyond a few KiB is not a Connect.
    static constexpr uint64_t kMaxRequestSize = 4096;

    oxNetResConnect(uint16_t inProtocolVersion, bool inFingerPrint, bool inUpdatable, bool inSecondFlag);

    bool needsAuthority() const override { return false; }
    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }
    uint16_t readFromNet(oxNetReader& ioReader) override;

    const oxServerInfo& getServerInfo() const { return itsServerInfo; }

protected:
    oxServerInfo itsServerInfo;
};
