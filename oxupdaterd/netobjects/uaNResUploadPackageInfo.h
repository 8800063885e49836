/*
 * Declares the threaded UploadedPackageInfo response, whose request is a single signature string
 * held to a fixed size limit.
 */
#pragma once
// UploadedPackageInfo (type 0x8013): answers the status byte of an uploaded package.

#include "netobjects/oxThreadedNetResponse.h"

class uaNResUploadPackageInfo : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResUploadPackageInfo_type = 0x8013;
    // 16 * 1024 = 16384 bytes. getMaxReceiveSize returns this to bound the request.
    static constexpr uint64_t kMaxRequestSize = 16 * 1024;

    uint16_t getType() const override { return uaNResUploadPackageInfo_type; }
    std::string getTypeName() const override { return "uaNOT_UploadedPackageInfo"; }
    std::string getName() const override { return "UploadedPackageInfo"; }
    uint64_t getMaxReceiveSize() const override { return kMaxRequestSize; }
    uint16_t execute(oxNetReader& ioReader) override;
};
