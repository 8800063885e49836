#pragma once
// UploadToServer (type 0x8012): uploads a package and checks its signature.

#include "netobjects/uaNResUpload.h"

class uaNResUploadToServer : public uaNResUpload {
public:
    static constexpr uint16_t uaNResUploadToServer_type = 0x8012;

    uint16_t getType() const override { return uaNResUploadToServer_type; }
    std::string getTypeName() const override { return "uaNOT_UploadToServer"; }
    std::string getName() const override { return "UploadToServer"; }
    uint16_t execute(oxNetReader& ioReader) override;
};
