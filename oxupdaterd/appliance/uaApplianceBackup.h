#pragma once
// Configuration backup and restore of the appliance: the backup script writes a new
// full or delta backup into "appliance-backup" on the data partition and names it;
// restore writes the received files into a fresh "appliance-restore" folder there and
// runs the restore script over it. Both run under the agent's backup lock.

#include <string>
#include <vector>

#include "appliance/uaBackupFile.h"

class oxMutex;

// What the backup and restore responses need of the agent's server object.
class uaApplianceBackupHost {
public:
    virtual ~uaApplianceBackupHost() = default;
    virtual void backupAppliance(bool inFull, uaBackupFile& outFile) = 0;
    virtual void restoreAppliance(const std::vector<uaBackupFile>& inFiles) = 0;
};

class uaApplianceBackup {
public:
    static constexpr const char* kBackupFolder = "appliance-backup";
    static constexpr const char* kRestoreFolder = "appliance-restore";
    // The backup script's exit code for a delta without a full backup to build on.
    static constexpr int kNoFullBackup = 3;

    // inBackupLock is held for the whole of each backup and each restore.
    explicit uaApplianceBackup(oxMutex& inBackupLock) : itsBackupLock(inBackupLock) {}

    // Runs the backup script (a delta that finds no full backup is made again as a full
    // one) and fills the entry's date, time, name and data; throws oxException.
    void backup(bool inFull, uaBackupFile& outFile);
    // Writes the files into a fresh restore folder and runs the restore script; throws
    // oxException (293 for a name that is no plain file name, before anything changes).
    void restore(const std::vector<uaBackupFile>& inFiles);

    // The first line of the data partition marker file, else the default partition.
    static std::string getDataPartition();
    // Throws 293 unless the name is a plain file name (not empty, no '/', not "." or "..").
    static void checkRestoreFileName(const std::string& inFileName);

private:
    oxMutex& itsBackupLock;
};
