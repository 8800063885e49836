#pragma once
// The Connect request (type 2), the first exchange on every connection: one option byte
// (whether this side allows compression); the answer is the peer's oxServerInfo.

#include "netobjects/oxNetRequest.h"

class oxServerInfo;

class oxNetReqConnect : public oxNetRequest {
public:
    explicit oxNetReqConnect(bool inCompressionAllowed = false);

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    // Reads the answer into the record and notes the agreed option on the handler.
    uint16_t readFromNet(oxNetReader& ioReader) override;

    // Remembers the record that receives the answer and writes the option byte.
    virtual void setServerInfo(oxServerInfo* outInfo);

private:
    uint8_t itsOption;
    oxServerInfo* itsServerInfo = nullptr;
};
