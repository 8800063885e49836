#pragma once
// A request addressed to one server behind the peer: its body begins with the uint32
// server id, all 32 bits set when none is given. The derived request writes the rest
// of its body after it and supplies type, tag and name.

#include "netobjects/oxNetRequest.h"

class oxServerNetRequest : public oxNetRequest {
public:
    static constexpr uint32_t kNoServer = 0xFFFFFFFF;

    explicit oxServerNetRequest(uint32_t inServerId = kNoServer);

    // Rewrites the id at the start of the body in place; the rest of the body stays.
    void setServerId(uint32_t inServerId);
    uint32_t getServerId() const { return itsServerId; }

private:
    uint32_t itsServerId;
};
