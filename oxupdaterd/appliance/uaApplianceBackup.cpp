/*
 * Creates and restores appliance configuration backups by running the backup and restore scripts
 * against folders on the data partition, and turns any failure into an oxException. backup runs
 * the script in full or delta mode, runs it again as a full backup when a delta has nothing to
 * build on, and reads the file the script names into a uaBackupFile. restore checks every name
 * first, rebuilds the restore folder, writes each file into it and then runs the restore script
 * over it. Both hold the shared backup lock for their whole run, so they never overlap with each
 * other or with any other holder of that lock.
 */
#include "appliance/uaApplianceBackup.h"

#include "appliance/uaAppliancePaths.h"
#include "appliance/uaApplianceScript.h"
#include "debug/oxInfoLog.h"
#include "messages/oxException.h"
#include "threads/oxStMutex.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"

namespace {

// checkRun fills the "$i" placeholder with the script's exit code as hexadecimal text.
constexpr const char* kBackupFailed = "Error while creating backup file. Got error: $i.";
constexpr const char* kRestoreFailed = "Error while restoring appliance. Got error: $i.";

// Marked noreturn so a caller's failure branch needs no code after it; the path fills the "$f"
// placeholder.
[[noreturn]] void throwFileError(int inCode, const char* inTemplate, const std::string& inPath) {
    throw oxException(inCode, inTemplate, 'f', inPath);
}

// The mode and the target folder go to the script as two separate arguments, with empty input.
// Output is captured because backup reads the new file's name from it.
uaApplianceScript::Result runBackupScript(const char* inMode, const std::string& inFolder) {
    return uaApplianceScript::run(uaAppliancePaths::kBackupScript, {inMode, inFolder}, std::string());
}

}  // namespace

// Both paths go through uaAppliancePaths::resolve, so a system-root prefix applies to them too. If
// the marker file cannot be read, or its first line is empty, the default partition is used; a
// marker line "/data", for example, yields resolve("/data").
std::string uaApplianceBackup::getDataPartition() {
    std::string theLine;
    if (oxStream::readFirstLine(uaAppliancePaths::resolve(uaAppliancePaths::kDataMarkerFile), theLine) &&
        !theLine.empty()) {
        return uaAppliancePaths::resolve(theLine.c_str());
    }
    return uaAppliancePaths::resolve(uaAppliancePaths::kDefaultDataPartition);
}

void uaApplianceBackup::checkRestoreFileName(const std::string& inFileName) {
    // Refusing '/', "." and ".." keeps every restored file directly inside the restore folder
    // after joinPath. For example, "../x" and "a/b" both throw, and "x.tar" passes.
    if (inFileName.empty() || inFileName == "." || inFileName == ".." || inFileName.find('/') != std::string::npos) {
        throw oxException(oxErr_invalidArgument, "\"$f\" is no valid name of a restore file", 'f', inFileName);
    }
}

void uaApplianceBackup::backup(bool inFull, uaBackupFile& outFile) {
    // The lock is held from before the script runs until the file has been read, so a restore
    // cannot run in between.
    oxStMutex theLock(itsBackupLock);
    const std::string theFolder = oxStream::joinPath(getDataPartition(), kBackupFolder);

    uaApplianceScript::Result theRun = runBackupScript(inFull ? "full" : "delta", theFolder);
    // Only a delta request is retried. A full run that exits with this code goes on to checkRun
    // and throws. The retry's result replaces the first one, so checkRun sees only the second exit
    // code.
    if (!inFull && theRun.exitCode == kNoFullBackup) {
        oxInfoLog::log(3,
                       "Unable to create delta file because no full backup exists, executing script again to "
                       "create full backup...");
        theRun = runBackupScript("full", theFolder);
    }
    uaApplianceScript::checkRun(theRun, kBackupFailed);

    // The trimmed output is taken as a name relative to the backup folder; output " b.tar\n", for
    // example, gives "b.tar".
    const std::string theFileName = oxStringUtils::trim(theRun.output);
    const std::string thePath = oxStream::joinPath(theFolder, theFileName);
    oxInfoLog::log(3, "Backup script executed successfully, full path to new file is %s", thePath.c_str());

    // outFile is filled step by step. If reading the data fails, fileName has already been set by
    // the time the exception is thrown.
    if (!oxStream::getFileTime(thePath, outFile.date, outFile.time)) {
        throwFileError(oxErr_fileInfo, "Error getting file information for \"$f\".", thePath);
    }
    outFile.fileName = theFileName;
    if (!oxStream::readFile(thePath, outFile.data, true)) {
        throwFileError(oxErr_readFile, "Error reading from file \"$f\".", thePath);
    }
    oxInfoLog::log(3, "Finished reading backup file binary data, filesize is %zu", outFile.data.size());
}

void uaApplianceBackup::restore(const std::vector<uaBackupFile>& inFiles) {
    // Every name is checked before the lock is taken and before anything on disk changes, so a
    // single bad name leaves the restore folder as it was.
    for (const uaBackupFile& theFile : inFiles) checkRestoreFileName(theFile.fileName);

    oxStMutex theLock(itsBackupLock);
    const std::string theFolder = oxStream::joinPath(getDataPartition(), kRestoreFolder);
    oxInfoLog::log(3, "Restore folder is %s", theFolder.c_str());

    // The folder is removed and recreated, so files from an earlier restore never reach the
    // script. When the folder is absent, only the creation step runs.
    if (oxStream::isDirectory(theFolder) && !oxStream::removeTree(theFolder)) {
        throwFileError(oxErr_removeDirectory, "Error removing directory \"$f\".", theFolder);
    }
    if (!oxStream::makeDirectory(theFolder, 0755)) {
        throwFileError(oxErr_createDirectory, "Error creating directory \"$f\".", theFolder);
    }
    // A failed write throws with the earlier files already in the folder, and the restore script
    // is not run.
    for (const uaBackupFile& theFile : inFiles) {
        const std::string thePath = oxStream::joinPath(theFolder, theFile.fileName);
        if (!oxStream::writeFile(thePath, theFile.data)) {
            throwFileError(oxErr_writeFile, "Error writing to file \"$f\".", thePath);
        }
        oxInfoLog::log(3, "Wrote restore file %s, filesize is  %zu", thePath.c_str(), theFile.data.size());
    }

    // The script runs only after every file has been written, and it gets the folder as its only
    // argument.
    const uaApplianceScript::Result theRun =
        uaApplianceScript::run(uaAppliancePaths::kRestoreScript, {theFolder}, std::string());
    uaApplianceScript::checkRun(theRun, kRestoreFailed);
}
