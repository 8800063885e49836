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
    if (oxStringUtils::trim(inRecord.signature).empty()) {
        OX_ASSERT(false);
        return;
    }
    std::vector<uaUpdateInfo> theReplaced;
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        // A newer package of the same name replaces the older one and its files.
        for (auto theIt = itsUpdateInfos.begin(); theIt != itsUpdateInfos.end();) {
            const bool theSameName = theIt->second.originalFileName == inRecord.originalFileName;
            if (theSameName && !oxStringUtils::equalString(theIt->first, inRecord.signature)) {
                theReplaced.push_back(std::move(theIt->second));
                theIt = itsUpdateInfos.erase(theIt);
            } else {
                ++theIt;
            }
        }
        putUpdateInfo(inRecord);
    }
    // Outside the map lock: a status query never waits for files to be removed.
    for (const uaUpdateInfo& theOld : theReplaced) removePackageFiles(theOld, inRecord);
}

void uaUpdateManager::putUpdateInfo(const uaUpdateInfo& inRecord) {
    oxStMutex theLock(itsUpdateInfoMutex);
    itsUpdateInfos.erase(inRecord.signature);
    itsUpdateInfos.emplace(inRecord.signature, inRecord);
}

bool uaUpdateManager::getUpdateInfo(const std::string& inSignature, uaUpdateInfo& outRecord) {
    oxStMutex theLock(itsUpdateInfoMutex);
    const auto theIt = itsUpdateInfos.find(inSignature);
    if (theIt == itsUpdateInfos.end()) {
        outRecord.updateStatus = uaUpdateStatus_none;
        return false;
    }
    outRecord = theIt->second;
    return true;
}

void uaUpdateManager::setUpdateStatus(const std::string& inSignature, int inStatus) {
    oxStMutex theLock(itsUpdateInfoMutex);
    const auto theIt = itsUpdateInfos.find(inSignature);
    if (theIt != itsUpdateInfos.end()) theIt->second.updateStatus = inStatus;
}

uaUpdateManager::RecordMap uaUpdateManager::getUpdateInfos() {
    oxStMutex theLock(itsUpdateInfoMutex);
    return itsUpdateInfos;
}

void uaUpdateManager::removePackageFiles(const uaUpdateInfo& inRecord, const uaUpdateInfo& inKept) {
    // A record from before may name files elsewhere (an older agent kept them in the shared
    // temporary directory): those are not the agent's to remove.
    if (inRecord.tmpFileName != inKept.tmpFileName && itsWorkDirectory.contains(inRecord.tmpFileName)) {
        itsWorkDirectory.removeFile(oxStream::getFileName(inRecord.tmpFileName));
    }
    if (inRecord.tmpDirName != inKept.tmpDirName && itsWorkDirectory.contains(inRecord.tmpDirName)) {
        itsWorkDirectory.removeTree(oxStream::getFileName(inRecord.tmpDirName));
    }
}

// ---- The record file ----

void uaUpdateManager::saveUpdateInfos(const RecordMap& inRecords) {
    if (!inRecords.empty()) itsRecordFile.save(inRecords);
}

void uaUpdateManager::loadAndRemoveRecordFile() {
    RecordMap theRecords;
    const uaRecordFile::Outcome theOutcome = itsRecordFile.load(theRecords);
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        for (auto& [theKey, theRecord] : theRecords) itsUpdateInfos[theKey] = theRecord;
        itsRecordsRead = theOutcome == uaRecordFile::Outcome::loaded || theOutcome == uaRecordFile::Outcome::missing;
    }
    // The file describes the agent that wrote it, not this one.
    if (theOutcome == uaRecordFile::Outcome::loaded) itsRecordFile.remove();
}

void uaUpdateManager::saveRecordFile() {
    RecordMap theRecords = getUpdateInfos();
    if (theRecords.empty()) return;
    bool theRead = false;
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        theRead = itsRecordsRead;
    }
    if (!theRead) {
        // The start could not read the data directory: a file there may hold records of an
        // agent before. They are kept beside the map's, and a file that cannot be read is
        // never written over.
        RecordMap theStored;
        if (itsRecordFile.load(theStored) == uaRecordFile::Outcome::refused) {
            oxInfoLog::log(0, "Unable to save the update records to \"%s\": the file there cannot be read.",
                           getRecordFilePath().c_str());
            return;
        }
        theRecords.merge(theStored);
    }
    itsRecordFile.save(theRecords);
}

// ---- Settings ----

std::string uaUpdateManager::getSigningKey() const {
    return itsSettings.signingKey ? itsSettings.signingKey() : std::string(kDefaultUpdateSigningKey);
}

std::string uaUpdateManager::getLocalPackageDirectory() const {
    return itsSettings.localPackageDirectory ? itsSettings.localPackageDirectory() : oxStream::getTempDirectory();
}

bool uaUpdateManager::openDataDirectory(std::shared_ptr<oxHeldDirectory> inData, oxErrorMessage& ioError) {
    itsRecordFile.setDirectory(inData);
    return itsWorkDirectory.open(std::move(inData), uaWorkDirectory::kName, ioError);
}

bool uaUpdateManager::openDataDirectory(const std::string& inPath, oxErrorMessage& ioError) {
    auto theData = std::make_shared<oxHeldDirectory>(oxStream::removeTrailingSeparator(oxStream::makeAbsolutePath(inPath)));
    theData->hold(::geteuid());
    return openDataDirectory(std::move(theData), ioError);
}

std::string uaUpdateManager::getWorkDirectoryPath() { return itsWorkDirectory.getPath(); }

bool uaUpdateManager::ensureWorkDirectory(oxErrorMessage& ioError) { return itsWorkDirectory.use(ioError); }
