/*
 * Gives an endpoint with no socket behind it: connecting and listening are refused, accept and
 * newEndpoint yield null, close does nothing and it always reports open.
 */
#include "net/oxMemoryEndpoint.h"

#include "messages/oxErrorCodes.h"

oxMemoryEndpoint::oxMemoryEndpoint() : oxNetEndpoint(nullptr, -1) {
    // Buffer size 0 sends every read and every nonempty write straight to netRead and netWrite.
    setBufferSize(0);
    itsKind = kKindTCP;
}

uint16_t oxMemoryEndpoint::connect(const oxIPv6&, uint16_t) { return oxErr_notSupported; }

uint16_t oxMemoryEndpoint::connect(const char*, uint16_t) { return oxErr_notSupported; }

uint16_t oxMemoryEndpoint::startListen(uint16_t, const oxIPv6&) { return oxErr_notSupported; }

std::unique_ptr<oxNetEndpoint> oxMemoryEndpoint::accept() { return nullptr; }

uint16_t oxMemoryEndpoint::close() { return oxErr_noError; }

bool oxMemoryEndpoint::isOpen() const { return true; }

std::unique_ptr<oxNetEndpoint> oxMemoryEndpoint::newEndpoint(oxEvent*, int32_t) { return nullptr; }
