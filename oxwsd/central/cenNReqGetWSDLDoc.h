#pragma once
// Fetches the HTML documentation of the WSDL for a set of namespaces: body and answer as
// cenNReqGetWSDL; only type, tag and name differ.

#include "central/cenNReqGetWSDL.h"

class cenNReqGetWSDLDoc : public cenNReqGetWSDL {
public:
    using cenNReqGetWSDL::cenNReqGetWSDL;

    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
};
