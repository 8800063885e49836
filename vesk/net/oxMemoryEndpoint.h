#pragma once
// The ground of an endpoint over memory instead of a socket (bytes to read that are already
// at hand, a count of bytes written): it never connects, listens or accepts, is always open,
// and never reads ahead, so that what its reader left unread is where the reader stopped.
// A subclass gives netRead and netWrite.

#include <cstdint>
#include <memory>

#include "net/oxNetEndpoint.h"

class oxMemoryEndpoint : public oxNetEndpoint {
public:
    oxMemoryEndpoint();

    uint16_t connect(const oxIPv6& inAddress, uint16_t inPort) override;
    uint16_t connect(const char* inHostName, uint16_t inPort) override;
    uint16_t startListen(uint16_t inPort, const oxIPv6& inAddress) override;
    std::unique_ptr<oxNetEndpoint> accept() override;
    uint16_t close() override;
    bool isOpen() const override;
    std::unique_ptr<oxNetEndpoint> newEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs) override;
};
