#pragma once
// Update (type 3): uploads a package, checks its signature and installs it.

#include "netobjects/uaNResUpload.h"

class uaNResUpdate : public uaNResUpload {
public:
    static constexpr uint16_t uaNResUpdate_type = 3;

    uint16_t getType() const override { return uaNResUpdate_type; }
    std::string getTypeName() const override { return "oxNOT_Update"; }
    std::string getName() const override { return "Update"; }
    uint16_t execute(oxNetReader& ioReader) override;
};
