#pragma once
// The configuration backup and restore responses. They hand the work to the agent's
// server object (uaApplianceBackupHost, found through the process object unless one is
// given), which runs the backup and restore scripts under its backup lock.

#include <cstdint>
#include <string>

#include "netobjects/oxThreadedNetResponse.h"

class uaApplianceBackupHost;

// ConfigBackup (0x801a): request one byte, full (not 0) or delta (0); answer the new
// backup file in net form.
class uaNResConfigBackup : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResConfigBackup_type = 0x801a;

    // A null host: the process object, which must be an uaApplianceBackupHost.
    explicit uaNResConfigBackup(uaApplianceBackupHost* inHost = nullptr) : itsHost(inHost) {}
    ~uaNResConfigBackup() override = default;
    uint16_t getType() const override { return uaNResConfigBackup_type; }
    std::string getTypeName() const override { return "uaNOT_ConfigBackup"; }
    std::string getName() const override { return "ConfigBackup"; }
    uint16_t execute(oxNetReader& ioReader) override;

private:
    uaApplianceBackupHost* itsHost;
};

// ConfigRestore (0x801b): request a uint32 count and that many backup files in net form;
// empty answer.
class uaNResConfigRestore : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResConfigRestore_type = 0x801b;

    explicit uaNResConfigRestore(uaApplianceBackupHost* inHost = nullptr) : itsHost(inHost) {}
    ~uaNResConfigRestore() override = default;
    uint16_t getType() const override { return uaNResConfigRestore_type; }
    std::string getTypeName() const override { return "uaNOT_ConfigRestore"; }
    std::string getName() const override { return "ConfigRestore"; }
    uint16_t execute(oxNetReader& ioReader) override;

private:
    uaApplianceBackupHost* itsHost;
};
