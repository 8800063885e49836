#pragma once
// The plain TCP endpoint: the web daemon's HTTP listener and its connections.

#include "net/oxIPEndpoint.h"

class oxTCPEndpoint : public oxIPEndpoint {
public:
    oxTCPEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs);
    ~oxTCPEndpoint() override = default;

    std::unique_ptr<oxNetEndpoint> newEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs) override;
};
