/*
 * Declares the threaded response that answers GetServiceVersion. Its only request field is a
 * service name, and its receive limit is fixed.
 */
#pragma once
// GetServiceVersion (type 0x8043): the version and build of a service program.

#include "netobjects/oxThreadedNetResponse.h"

class uaNResGetServiceVersion : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetServiceVersion_type = 0x8043;
    // 16 * 1024 = 16384 bytes. getMaxReceiveSize returns this as the largest request accepted.
    static constexpr uint64_t kMaxRequestSize = 16 * 1024;

    uint16_t getType() const override { return uaNResGetServiceVersion_type; }
    std::string getTypeName() const override { return "uaNOT_GetServiceVersion"; }
    std::string getName() const override { return "GetServiceVersion"; }
    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }
    uint16_t execute(oxNetReader& ioReader) override;
};
