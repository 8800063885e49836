#pragma once
// The answering side of the Connect exchange: needs no authority, reads the requester's
// option byte and answers with this process's oxServerInfo, filled from the settings of
// the server that accepted the connection when the answer is made. The derived class
// supplies the type (2), tag and name and the fields it fixes.

#include "netobjects/oxNetResponse.h"
#include "netobjects/oxServerInfo.h"

class oxNetResConnect : public oxNetResponse {
public:
    // A Connect request is one byte; anything beyond a few KiB is not a Connect.
    static constexpr uint64_t kMaxRequestSize = 4096;

    // The answer carries these in place of the filled-in values.
    oxNetResConnect(uint16_t inProtocolVersion, bool inFingerPrint, bool inSecondFlag);

    bool needsAuthority() const override { return false; }
    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }
    uint16_t readFromNet(oxNetReader& ioReader) override;

    const oxServerInfo& getServerInfo() const { return itsServerInfo; }

protected:
    oxServerInfo itsServerInfo;

private:
    uint16_t itsProtocolVersion;
    bool itsFingerPrint;
    bool itsSecondFlag;
};
