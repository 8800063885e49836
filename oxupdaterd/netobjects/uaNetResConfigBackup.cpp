/*
 * Runs the configuration backup and restore requests. Each reads its fields, logs its start at
 * level 4, checks that the request was wholly read, and hands the work to a backup host. The host
 * is the one given at construction, or else the process object.
 */
#include "netobjects/uaNetResConfigBackup.h"

#include <vector>

#include "appliance/uaApplianceBackup.h"
#include "appliance/uaBackupFile.h"
#include "debug/oxInfoLog.h"
#include "messages/oxException.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/uaNetResponseAppliance.h"
#include "threads/oxProcess.h"

namespace {

// Returns the given host. Otherwise it returns the process object when that object is a
// uaApplianceBackupHost, and otherwise it throws oxErr_internal.
uaApplianceBackupHost& hostOrProcess(uaApplianceBackupHost* inHost) {
    if (inHost != nullptr) return *inHost;
    if (auto* theHost = dynamic_cast<uaApplianceBackupHost*>(oxProcess::instance())) return *theHost;
    throw oxException(oxErr_internal, "The appliance backup is not available in this process.");
}

}  // namespace

uint16_t uaNResConfigBackup::execute(oxNetReader& ioReader) {
    const bool theFull = ioReader.getBool();
    logRequestStart(*this, 4);
    checkWholeRead(ioReader);
    uaBackupFile theFile;
    hostOrProcess(itsHost).backupAppliance(theFull, theFile);
    // The answer is the backup file in its net form, streamed in by operator<<.
    itsBody << theFile;
    return 0;
}

uint16_t uaNResConfigRestore::execute(oxNetReader& ioReader) {
    const uint32_t theCount = ioReader.getUInt32();
    std::vector<uaBackupFile> theFiles;
    for (uint32_t i = 0; i < theCount; ++i) {
        // Nothing is reserved for the count: a count beyond the data fails at the
        // first entry that is missing.
        uaBackupFile theFile;
        ioReader >> theFile;
        theFiles.push_back(std::move(theFile));
    }
    logRequestStart(*this, 4);
    checkWholeRead(ioReader);
    // Every file is read before the host restores any, so a request that ends early fails before
    // anything is restored.
    hostOrProcess(itsHost).restoreAppliance(theFiles);
    oxInfoLog::log(3, "Server has been restored successfully.");
    return 0;
}
