#pragma once
// Connect (type 2) of the update agent: the server information with protocol version
// 769, the fingerprint flag always set and the second flag clear.

#include "netobjects/oxNetResConnect.h"

class uaNResConnect : public oxNetResConnect {
public:
    static constexpr uint16_t uaNResConnect_type = 2;
    static constexpr uint16_t kProtocolVersion = 0x0301;

    uaNResConnect();

    uint16_t getType() const override { return uaNResConnect_type; }
    std::string getTypeName() const override { return "oxNOT_Connect"; }
    std::string getName() const override { return "Connect"; }
};
