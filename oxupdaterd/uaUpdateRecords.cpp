#include "uaUpdateRecords.h"

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "threads/oxStMutex.h"

bool uaUpdateRecords::replaces(const uaUpdateInfo& inNew, const uaUpdateInfo& inOld) {
    // A newer package of the same name replaces the older one.
    return inOld.originalFileName == inNew.originalFileName && !oxStringUtils::equalString(inOld.signature, inNew.signature);
}

std::vector<uaUpdateInfo> uaUpdateRecords::replacedBy(const uaUpdateInfo& inRecord) {
    std::vector<uaUpdateInfo> theReplaced;
    if (oxStringUtils::trim(inRecord.signature).empty()) return theReplaced;
    oxStMutex theLock(itsUpdateInfoMutex);
    for (const auto& [theKey, theRecord] : itsUpdateInfos) {
        if (replaces(inRecord, theRecord)) theReplaced.push_back(theRecord);
    }
    return theReplaced;
}

void uaUpdateRecords::replace(const uaUpdateInfo& inRecord) {
    if (oxStringUtils::trim(inRecord.signature).empty()) {
        OX_ASSERT(false);
        return;
    }
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        for (auto theIt = itsUpdateInfos.begin(); theIt != itsUpdateInfos.end();) {
            if (replaces(inRecord, theIt->second)) {
                theIt = itsUpdateInfos.erase(theIt);
            } else {
                ++theIt;
            }
        }
        itsUpdateInfos.erase(inRecord.signature);
        itsUpdateInfos.emplace(inRecord.signature, inRecord);
        changedLocked();
    }
    save(false);
}

void uaUpdateRecords::put(const uaUpdateInfo& inRecord) {
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        // The key keeps the letter case of the record stored last.
        itsUpdateInfos.erase(inRecord.signature);
        itsUpdateInfos.emplace(inRecord.signature, inRecord);
        changedLocked();
    }
    save(false);
}

void uaUpdateRecords::setStatus(const std::string& inSignature, int inStatus) {
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        const auto theIt = itsUpdateInfos.find(inSignature);
        if (theIt == itsUpdateInfos.end() || theIt->second.updateStatus == inStatus) return;
        theIt->second.updateStatus = inStatus;
        changedLocked();
    }
    save(false);
}

bool uaUpdateRecords::get(const std::string& inSignature, uaUpdateInfo& outRecord) {
    oxStMutex theLock(itsUpdateInfoMutex);
    const auto theIt = itsUpdateInfos.find(inSignature);
    if (theIt == itsUpdateInfos.end()) {
        outRecord.updateStatus = uaUpdateStatus_none;
        return false;
    }
    outRecord = theIt->second;
    return true;
}

uaUpdateRecords::RecordMap uaUpdateRecords::all() {
    oxStMutex theLock(itsUpdateInfoMutex);
    return itsUpdateInfos;
}

bool uaUpdateRecords::names(const std::string& inPath) {
    oxStMutex theLock(itsUpdateInfoMutex);
    for (const auto& [theKey, theRecord] : itsUpdateInfos) {
        if (theRecord.tmpFileName == inPath || theRecord.tmpDirName == inPath) return true;
    }
    return false;
}

bool uaUpdateRecords::isFileCurrent() {
    oxStMutex theLock(itsUpdateInfoMutex);
    return itsSavedChanges == itsChanges;
}

uaRecordFile::Outcome uaUpdateRecords::load(RecordMap& outRecords) {
    const uaRecordFile::Outcome theOutcome = itsFile.load(outRecords);
    oxStMutex theLock(itsSaveMutex);
    itsFileRead = theOutcome == uaRecordFile::Outcome::loaded || theOutcome == uaRecordFile::Outcome::missing;
    return theOutcome;
}

void uaUpdateRecords::adopt(RecordMap inRecords, bool inChanged) {
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        // Records that the map holds already (none at a start) win.
        itsUpdateInfos.merge(inRecords);
        if (inChanged) changedLocked();
    }
    if (inChanged) save(false);
}

void uaUpdateRecords::saveAtStop() {
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        if (itsSavedChanges == itsChanges) return;
    }
    save(true);
}

bool uaUpdateRecords::settle(RecordMap& ioRecords, Unfinished& outUnfinished) {
    bool theChanged = false;
    for (auto theIt = ioRecords.begin(); theIt != ioRecords.end();) {
        uaUpdateInfo& theRecord = theIt->second;
        if (theRecord.updateStatus == uaUpdateStatus_uploading) {
            outUnfinished.dropped.push_back(std::move(theRecord));
            theIt = ioRecords.erase(theIt);
            theChanged = true;
            continue;
        }
        if (theRecord.updateStatus == uaUpdateStatus_installing) {
            outUnfinished.failed.push_back(theRecord);
            theRecord.updateStatus = uaUpdateStatus_none;
            theChanged = true;
        }
        ++theIt;
    }
    return theChanged;
}

void uaUpdateRecords::save(bool inAtStop) {
    oxStMutex theSaveLock(itsSaveMutex);
    std::string theWhy;
    if (!itsFileRead) {
        // The start could not read the data directory: a file there may hold the records
        // of an agent before. They are kept beside the map's, and a file that cannot be
        // read is never written over.
        RecordMap theStored;
        const uaRecordFile::Outcome theOutcome = itsFile.load(theStored);
        if (theOutcome == uaRecordFile::Outcome::refused) {
            theWhy = "the file there cannot be read";
        } else if (theOutcome != uaRecordFile::Outcome::unreachable) {
            Unfinished theUnfinished;
            settle(theStored, theUnfinished);
            oxStMutex theLock(itsUpdateInfoMutex);
            itsUpdateInfos.merge(theStored);
            itsFileRead = true;
        }
    }
    RecordMap theRecords;
    uint64_t theChanges = 0;
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        theRecords = itsUpdateInfos;
        theChanges = itsChanges;
    }
    if (theWhy.empty() && itsFile.save(theRecords, theWhy)) {
        if (itsSaveFailing) oxInfoLog::log(1, "The update records are saved to \"%s\" again.", itsFile.getPath().c_str());
        itsSaveFailing = false;
        oxStMutex theLock(itsUpdateInfoMutex);
        itsSavedChanges = theChanges;
        return;
    }
    if (!itsSaveFailing || inAtStop) {
        oxInfoLog::log(0, "Unable to save the update records to \"%s\": %s. %s", itsFile.getPath().c_str(),
                       theWhy.c_str(),
                       inAtStop ? "Their changes since the last save are lost."
                                : "They are kept in memory and saved again at the next change.");
    }
    itsSaveFailing = true;
}
