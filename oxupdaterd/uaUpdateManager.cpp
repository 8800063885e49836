#include "uaUpdateManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "threads/oxStMutex.h"
#include "uaSignature.h"
#include "util/oxStream.h"

uaUpdateManager::uaUpdateManager(Settings inSettings) : itsSettings(std::move(inSettings)) {}

uaUpdateManager::~uaUpdateManager() = default;

// ---- Records ----

void uaUpdateManager::storeUpdateInfo(const uaUpdateInfo& inRecord) {
    std::vector<uaUpdateInfo> theRetired;
    for (const uaUpdateInfo& theOld : itsRecords.replacedBy(inRecord)) theRetired.push_back(retireFiles(theOld, inRecord));
    itsRecords.replace(inRecord);
    for (const uaUpdateInfo& theOld : theRetired) removePackageFiles(theOld, inRecord);
}

void uaUpdateManager::putUpdateInfo(const uaUpdateInfo& inRecord, bool inRemoveOld) {
    uaUpdateInfo theOld;
    const bool theRetiring = inRemoveOld && itsRecords.get(inRecord.signature, theOld);
    if (theRetiring) theOld = retireFiles(theOld, inRecord);
    itsRecords.put(inRecord);
    if (theRetiring) removePackageFiles(theOld, inRecord);
}

bool uaUpdateManager::getUpdateInfo(const std::string& inSignature, uaUpdateInfo& outRecord) {
    return itsRecords.get(inSignature, outRecord);
}

void uaUpdateManager::setUpdateStatus(const std::string& inSignature, int inStatus) {
    itsRecords.setStatus(inSignature, inStatus);
}

uaUpdateManager::RecordMap uaUpdateManager::getUpdateInfos() { return itsRecords.all(); }

uaUpdateInfo uaUpdateManager::retireFiles(const uaUpdateInfo& inRecord, const uaUpdateInfo& inKept) {
    uaUpdateInfo theFiles = inRecord;
    bool theRenamed = false;
    for (std::string* thePath : {&theFiles.tmpFileName, &theFiles.tmpDirName}) {
        const std::string theName = oxStream::getFileName(*thePath);
        if (*thePath == inKept.tmpFileName || *thePath == inKept.tmpDirName || !itsWorkDirectory.contains(*thePath) ||
            oxStringUtils::startsWith(theName, kUnpackPrefix, true)) {
            continue;
        }
        std::string theRetired;
        int theErrno = 0;
        if (itsWorkDirectory.renameUnique(theName, kUnpackPrefix, theRetired, theErrno)) {
            *thePath = itsWorkDirectory.pathOf(theRetired);
            theRenamed = true;
        }
    }
    // The new names are on disk before the record file that no longer names the old ones.
    if (theRenamed) itsWorkDirectory.flush();
    return theFiles;
}

void uaUpdateManager::removePackageFiles(const uaUpdateInfo& inRecord, const uaUpdateInfo& inKept) {
    // A record from before may name files elsewhere (an older agent kept them in the shared
    // temporary directory): those are not the agent's to remove.
    if (inRecord.tmpFileName != inKept.tmpFileName && itsWorkDirectory.contains(inRecord.tmpFileName)) {
        itsWorkDirectory.removeFile(oxStream::getFileName(inRecord.tmpFileName));
    }
    if (inRecord.tmpDirName != inKept.tmpDirName && itsWorkDirectory.contains(inRecord.tmpDirName)) {
        itsWorkDirectory.removeTree(oxStream::getFileName(inRecord.tmpDirName));
        uaInstallerProcess::removeNote(itsWorkDirectory, oxStream::getFileName(inRecord.tmpDirName));
    }
}

// ---- The record file ----

void uaUpdateManager::loadRecordFile() {
    RecordMap theRecords;
    const uaRecordFile::Outcome theOutcome = itsRecords.load(theRecords);
    RecordMap theRunning = takeRunningInstallations(theRecords);
    uaUpdateRecords::Unfinished theUnfinished;
    const bool theChanged = uaUpdateRecords::settle(theRecords, theUnfinished);
    theRecords.merge(theRunning);
    for (const uaUpdateInfo& theRecord : theUnfinished.dropped) {
        oxInfoLog::log(3, "The upload of \"%s\" had not ended when the agent did: its record and file are removed.",
                       theRecord.originalFileName.c_str());
    }
    for (const uaUpdateInfo& theRecord : theUnfinished.failed) {
        warnUnfinished(theRecord);
        // Its installer has ended: what noted it goes.
        if (itsWorkDirectory.contains(theRecord.tmpDirName)) {
            uaInstallerProcess::removeNote(itsWorkDirectory, oxStream::getFileName(theRecord.tmpDirName));
        }
    }
    // Files go once no record names them, under names that the next start removes should
    // this one end in between.
    std::vector<uaUpdateInfo> theRetired;
    for (const uaUpdateInfo& theRecord : theUnfinished.dropped) theRetired.push_back(retireFiles(theRecord));
    itsRecords.adopt(std::move(theRecords), theChanged);
    for (const uaUpdateInfo& theFiles : theRetired) removePackageFiles(theFiles);
    if (theOutcome == uaRecordFile::Outcome::loaded || theOutcome == uaRecordFile::Outcome::missing) {
        removeUnnamedEntries();
        itsRecords.file().removeLeftovers();
    }
}

void uaUpdateManager::warnUnfinished(const uaUpdateInfo& inRecord) {
    oxInfoLog::log(2,
                   "The installation of \"%s\" had not ended when the agent did: the outcome of its installer is "
                   "unknown, and it is recorded as failed. Its package stays until the central server sends it "
                   "again.",
                   inRecord.originalFileName.c_str());
}

uaUpdateManager::RecordMap uaUpdateManager::takeRunningInstallations(RecordMap& ioRecords) {
    RecordMap theRunning;
    oxErrorMessage theError;
    if (!ensureWorkDirectory(theError)) return theRunning;
    for (auto theIt = ioRecords.begin(); theIt != ioRecords.end();) {
        const uaUpdateInfo& theRecord = theIt->second;
        const uaInstallerProcess theInstaller =
            theRecord.updateStatus == uaUpdateStatus_installing && itsWorkDirectory.contains(theRecord.tmpDirName)
                ? uaInstallerProcess::readNote(itsWorkDirectory, oxStream::getFileName(theRecord.tmpDirName))
                : uaInstallerProcess();
        if (!theInstaller.isRunning()) {
            ++theIt;
            continue;
        }
        oxInfoLog::log(2,
                       "The installer of \"%s\" that the agent before started still runs (pid %d): the package stays "
                       "in installation until it ends.",
                       theRecord.originalFileName.c_str(), static_cast<int>(theInstaller.getPid()));
        itsInstallers.add(theRecord, theInstaller);
        auto theNode = ioRecords.extract(theIt++);
        theRunning.insert(std::move(theNode));
    }
    return theRunning;
}

bool uaUpdateManager::watchesInstallers() {
    oxStMutex theUpdateLock(itsUpdateMutex);
    return !itsInstallers.isEmpty();
}

void uaUpdateManager::checkInstallers() {
    oxStMutex theUpdateLock(itsUpdateMutex);
    settleEndedInstallers();
}

void uaUpdateManager::settleEndedInstallers() {
    for (const uaInstallerWatch::Installation& theEnded : itsInstallers.takeEnded()) {
        uaUpdateInfo theRecord;
        // Only the record as the start found it: nothing else may have taken its place.
        if (!getUpdateInfo(theEnded.signature, theRecord) || theRecord.updateStatus != uaUpdateStatus_installing ||
            theRecord.tmpDirName != theEnded.tmpDirName) {
            continue;
        }
        warnUnfinished(theRecord);
        uaUpdateInfo theFiles;
        theFiles.tmpDirName = theRecord.tmpDirName;
        theRecord.tmpDirName.clear();
        theRecord.updateStatus = uaUpdateStatus_none;
        putUpdateInfo(theRecord);
        removePackageFiles(theFiles);
    }
}

void uaUpdateManager::removeUnnamedEntries() {
    oxErrorMessage theError;
    std::vector<std::string> theNames;
    if (!ensureWorkDirectory(theError) || !itsWorkDirectory.list(theNames)) return;
    for (const std::string& theName : theNames) {
        const bool theOurs = oxStringUtils::startsWith(theName, uaUploadBody::kDataFilePrefix, true) ||
                             oxStringUtils::startsWith(theName, kUnpackPrefix, true) ||
                             oxStringUtils::startsWith(theName, kPlaceholderPrefix, true);
        // A running installer's note stays with the directory that a record names.
        const std::string theNoted = uaInstallerProcess::directoryOfNote(theName);
        const bool theNamed = itsRecords.names(itsWorkDirectory.pathOf(theName)) ||
                              (!theNoted.empty() && itsRecords.names(itsWorkDirectory.pathOf(theNoted)));
        if (theOurs && !theNamed) itsWorkDirectory.remove(theName);
    }
}

// ---- Settings ----

std::string uaUpdateManager::getSigningKey() const {
    return itsSettings.signingKey ? itsSettings.signingKey() : std::string(kDefaultUpdateSigningKey);
}

std::string uaUpdateManager::getLocalPackageDirectory() const {
    return itsSettings.localPackageDirectory ? itsSettings.localPackageDirectory() : oxStream::getTempDirectory();
}

bool uaUpdateManager::openDataDirectory(std::shared_ptr<oxHeldDirectory> inData, oxErrorMessage& ioError) {
    itsRecords.file().setDirectory(inData);
    return itsWorkDirectory.open(std::move(inData), uaWorkDirectory::kName, ioError);
}

bool uaUpdateManager::openDataDirectory(const std::string& inPath, oxErrorMessage& ioError) {
    auto theData = std::make_shared<oxHeldDirectory>(oxStream::removeTrailingSeparator(oxStream::makeAbsolutePath(inPath)));
    theData->hold(::geteuid());
    return openDataDirectory(std::move(theData), ioError);
}

std::string uaUpdateManager::getWorkDirectoryPath() { return itsWorkDirectory.getPath(); }

bool uaUpdateManager::ensureWorkDirectory(oxErrorMessage& ioError) { return itsWorkDirectory.use(ioError); }
