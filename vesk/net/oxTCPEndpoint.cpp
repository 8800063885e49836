/*
 * Marks the endpoint as TCP and makes new endpoints of this same plain kind.
 */
#include "net/oxTCPEndpoint.h"

oxTCPEndpoint::oxTCPEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs) : oxIPEndpoint(inCancelEvent, inTimeoutMs) {
    itsKind = kKindTCP;
}

std::unique_ptr<oxNetEndpoint> oxTCPEndpoint::newEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs) {
    return std::make_unique<oxTCPEndpoint>(inCancelEvent, inTimeoutMs);
}
