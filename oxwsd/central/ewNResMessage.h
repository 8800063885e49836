#pragma once
// A message that the central server pushes at any time: one text, read and discarded.
// Left-over data is reported as an assertion; the message still succeeds. It comes from
// the server this connection chose to reach, so it needs no login of the server to us.
// Its run time is logged by the response's own "Message executed in N msec." line.

#include <string>

#include "netobjects/oxNetResponse.h"

class ewNResMessage : public oxNetResponse {
public:
    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;
    bool needsAuthority() const override;
    uint16_t readFromNet(oxNetReader& ioReader) override;
};
