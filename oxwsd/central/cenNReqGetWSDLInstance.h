#pragma once
// Fetches the central server's WSDL model. Body: the one byte given (every caller passes
// 1). The answer is the model's net form, read into the shared model, which the request
// holds until it is destroyed.

#include <cstdint>
#include <memory>
#include <string>

#include "netobjects/oxNetRequest.h"

class oxWSDL;

class cenNReqGetWSDLInstance : public oxNetRequest {
public:
    cenNReqGetWSDLInstance(std::shared_ptr<oxWSDL> ioModel, uint8_t inFlag);

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    uint16_t readFromNet(oxNetReader& ioReader) override;

private:
    std::shared_ptr<oxWSDL> itsModel;
};
