/*
 * Keeps the agent's update records and the work-directory files they name, and removes a file only
 * once the record file no longer names it. A change that replaces a record first retires the old
 * record's files, giving each package file a second name with the unpack prefix. After the change,
 * the retired files are removed, or queued in itsRetired by signature until removeRetiredOnceSaved
 * finds the record file current. At start, loadRecordFile sets aside installations whose installer
 * from the previous agent still runs, settles unfinished uploads, installations and missing
 * packages, and clears unnamed work-directory entries. checkInstallers later settles the
 * installations that were set aside, under itsUpdateMutex.
 */
#include "uaUpdateManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "threads/oxStMutex.h"
#include "uaSignature.h"
#include "util/oxStream.h"

uaUpdateManager::uaUpdateManager(Settings inSettings) : itsSettings(std::move(inSettings)) {
    // The flush call from the settings is set at construction, before any load or save can use the
    // record file.
    itsRecords.file().setFlushCall(itsSettings.recordFlush);
}

uaUpdateManager::~uaUpdateManager() = default;

// ---- Records ----

uaUpdateManager::Saved uaUpdateManager::storeUpdateInfo(const uaUpdateInfo& inRecord, IfUnsaved inIfUnsaved) {
    // Old records are retired before the replace, so their second names are on disk before a
    // record file without them.
    std::vector<Retired> theRetired;
    for (const uaUpdateInfo& theOld : itsRecords.replacedBy(inRecord))
        theRetired.push_back(retireFiles(theOld, inRecord));
    const Saved theSaved = itsRecords.replace(inRecord, inIfUnsaved);
    // isMade tells each retirement whether the old record is really gone, or still names its
    // files.
    for (Retired& theOld : theRetired) settleRetired(std::move(theOld), theSaved.isMade());
    removeRetiredOnceSaved();
    return theSaved;
}

uaUpdateManager::Saved uaUpdateManager::storeUnderSignatureOnly(const uaUpdateInfo& inRecord, bool inRemoveOld,
                                                                IfUnsaved inIfUnsaved) {
    uaUpdateInfo theOld;
    // Only a record with the same signature is retired, and only when inRemoveOld asks for it;
    // otherwise its files are left as they are.
    const bool theRetiring = inRemoveOld && itsRecords.get(inRecord.signature, theOld);
    Retired theRetired = theRetiring ? retireFiles(theOld, inRecord) : Retired();
    const Saved theSaved = itsRecords.put(inRecord, inIfUnsaved);
    if (theRetiring) settleRetired(std::move(theRetired), theSaved.isMade());
    removeRetiredOnceSaved();
    return theSaved;
}

bool uaUpdateManager::getUpdateInfo(const std::string& inSignature, uaUpdateInfo& outRecord) {
    return itsRecords.get(inSignature, outRecord);
}

uaUpdateManager::Saved uaUpdateManager::setUpdateStatus(const std::string& inSignature, int inStatus) {
    // A status change retires nothing. The call after it only lets queued removals go ahead once
    // the file is current.
    const Saved theSaved = itsRecords.setStatus(inSignature, inStatus, IfUnsaved::keep);
    removeRetiredOnceSaved();
    return theSaved;
}

uaUpdateManager::RecordMap uaUpdateManager::getUpdateInfos() { return itsRecords.all(); }

oxErrorMessage uaUpdateManager::notSavedError(const char* inText, const std::string& inFile,
                                              const Saved& inSaved) const {
    // The error carries the file concerned, the record file's path and the reason that Saved
    // gives.
    return oxErrorMessage(oxErr_writeFile, inText, 'f', inFile, 'r', getRecordFilePath(), 'e', inSaved.why);
}

// Merges two retirements of one signature. The same path keeps one entry, and the second names of
// both are appended to it; a directory already listed is not added again.
void uaUpdateManager::Retired::add(Retired&& inMore) {
    for (RetiredFile& theMore : inMore.files) {
        const auto theSame = std::find_if(files.begin(), files.end(),
                                          [&](const RetiredFile& inFile) { return inFile.path == theMore.path; });
        if (theSame == files.end()) {
            files.push_back(std::move(theMore));
        } else {
            theSame->secondNames.insert(theSame->secondNames.end(), theMore.secondNames.begin(),
                                        theMore.secondNames.end());
        }
    }
    for (std::string& theMore : inMore.directories) {
        if (std::find(directories.begin(), directories.end(), theMore) == directories.end()) {
            directories.push_back(std::move(theMore));
        }
    }
}

uaUpdateManager::Retired uaUpdateManager::retireFiles(const uaUpdateInfo& inRecord, const uaUpdateInfo& inKept) {
    // The key is the retired record's signature, so that later retirements of it merge in
    // settleRetired.
    Retired theRetired{inRecord.signature, {}, {}};
    // A record from before may name files elsewhere (an older agent kept them in the shared
    // temporary directory): those are not the agent's to remove.
    const std::string& thePath = inRecord.tmpFileName;
    // Skips a file that the kept record still names, and any path outside the work directory.
    if (thePath != inKept.tmpFileName && itsWorkDirectory.contains(thePath)) {
        RetiredFile theFile{thePath, {}};
        const std::string theName = oxStream::getFileName(thePath);
        std::string theSecond;
        int theErrno = 0;
        // An unpacked directory's name is of that kind already, and a file of that name (one
        // that a start left) is removed by name.
        if (thePath != inKept.tmpDirName && !oxStringUtils::startsWith(theName, kUnpackPrefix, true) &&
            itsWorkDirectory.linkUnique(theName, kUnpackPrefix, theSecond, theErrno)) {
            theFile.secondNames.push_back(theSecond);
            // The second name is on disk before the record file that no longer names the file.
            itsWorkDirectory.flush();
        }
        theRetired.files.push_back(std::move(theFile));
    }
    // The directory is retired only when the kept record names another one and it lies inside the
    // work directory.
    if (inRecord.tmpDirName != inKept.tmpDirName && itsWorkDirectory.contains(inRecord.tmpDirName)) {
        theRetired.directories.push_back(inRecord.tmpDirName);
    }
    return theRetired;
}

void uaUpdateManager::settleRetired(Retired inRetired, bool inDropped) {
    // The change was not made, so the old record still names its files, and only the second names
    // made for it are removed.
    if (!inDropped) {
        for (const RetiredFile& theFile : inRetired.files) {
            for (const std::string& theName : theFile.secondNames) itsWorkDirectory.removeFile(theName);
        }
        return;
    }
    if (!inRetired.isEmpty()) {
        const std::lock_guard<std::mutex> theLock(itsRetiredMutex);
        const std::string theKey = inRetired.key;
        // try_emplace keeps an existing entry for the signature, and add merges the new files into
        // it.
        itsRetired.try_emplace(theKey, Retired{theKey, {}, {}}).first->second.add(std::move(inRetired));
    }
    removeRetiredOnceSaved();
}

size_t uaUpdateManager::countRetired() {
    const std::lock_guard<std::mutex> theLock(itsRetiredMutex);
    return itsRetired.size();
}

// Removes the queued files once the record file is current; until then a record on disk still
// names them, and they stay queued for a later call.
void uaUpdateManager::removeRetiredOnceSaved() {
    std::map<std::string, Retired, oxStringUtils::NoCaseLess> theDue;
    {
        // Until the file holds the changes that dropped them, a record on disk names them.
        const std::lock_guard<std::mutex> theLock(itsRetiredMutex);
        if (itsRetired.empty() || !itsRecords.isFileCurrent()) return;
        // The queue is swapped out under the lock, so the removals run without holding
        // itsRetiredMutex. Entries taken here are not queued again.
        theDue.swap(itsRetired);
    }
    for (const auto& [theKey, theRetired] : theDue) {
        for (const RetiredFile& theFile : theRetired.files) {
            // A change since may have named it again (an older package whose replacement
            // was taken back).
            const bool theNamed = itsRecords.anyRecordNames(theFile.path);
            // The file's own name goes first: a crash in between leaves a second name, which
            // a start removes. Should it stay (its removal failed), so does the second name,
            // with which the next start removes it.
            if (!theNamed) itsWorkDirectory.removeFile(oxStream::getFileName(theFile.path));
            // A file that could not be removed keeps its second names, so the next start can
            // remove it by them. A file named again keeps only its own name.
            if (!theNamed && itsWorkDirectory.holds(theFile.path)) continue;
            for (const std::string& theName : theFile.secondNames) itsWorkDirectory.removeFile(theName);
        }
        for (const std::string& theDirectory : theRetired.directories) {
            // A directory that a record names again stays; otherwise the tree goes first, and then
            // its installer note.
            if (itsRecords.anyRecordNames(theDirectory)) continue;
            itsWorkDirectory.removeTree(oxStream::getFileName(theDirectory));
            uaInstallerProcess::removeNote(itsWorkDirectory, oxStream::getFileName(theDirectory));
        }
    }
}

void uaUpdateManager::saveRecordFile() {
    // Saves at stop and then removes what the saved file has made due.
    itsRecords.saveAtStop();
    removeRetiredOnceSaved();
}

// ---- The record file ----

void uaUpdateManager::loadRecordFile() {
    RecordMap theRecords;
    const uaRecordFile::Outcome theOutcome = itsRecords.load(theRecords);
    // Installations whose installer still runs are taken out before settle, so they keep their
    // installing status, and they are merged back afterwards.
    RecordMap theRunning = takeRunningInstallations(theRecords);
    uaUpdateRecords::Unfinished theUnfinished;
    bool theChanged = uaUpdateRecords::settle(theRecords, theUnfinished);
    // The call comes before the ||, so it runs even when settle already reported a change.
    theChanged = settleMissingPackages(theRecords) || theChanged;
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
    std::vector<Retired> theRetired;
    // Each dropped upload's files are retired before adopt, so their second names exist before the
    // change can be saved.
    for (const uaUpdateInfo& theRecord : theUnfinished.dropped) theRetired.push_back(retireFiles(theRecord));
    itsRecords.adopt(std::move(theRecords), theChanged);
    // adopt has made the change, so true queues the files until the record file is current.
    for (Retired& theFiles : theRetired) settleRetired(std::move(theFiles), true);
    // Only a loaded or missing file gives the full set of records; with any other outcome,
    // removing entries that no record names could remove files that records still name.
    if (theOutcome == uaRecordFile::Outcome::loaded || theOutcome == uaRecordFile::Outcome::missing) {
        removeUnnamedEntries();
        itsRecords.file().removeLeftovers();
    }
}

void uaUpdateManager::warnUnfinished(const uaUpdateInfo& inRecord) {
    // What the line says of the package is what the work directory holds.
    const bool theKept = itsWorkDirectory.holds(inRecord.tmpFileName);
    oxInfoLog::log(2,
                   "The installation of \"%s\" had not ended when the agent did: the outcome of its installer is "
                   "unknown, and it is recorded as failed. %s",
                   inRecord.originalFileName.c_str(),
                   theKept ? "Its package stays until the central server sends it again."
                           : "Its package is gone: it is installed only once the central server sends it again.");
}

// Marks an uploaded record whose package file, inside the work directory, no longer exists as
// failed and clears its file name. Files outside the work directory are left alone, and an
// unusable work directory changes nothing.
bool uaUpdateManager::settleMissingPackages(RecordMap& ioRecords) {
    oxErrorMessage theError;
    if (!ensureWorkDirectory(theError)) return false;
    bool theChanged = false;
    for (auto& [theKey, theRecord] : ioRecords) {
        if (theRecord.updateStatus != uaUpdateStatus_uploaded || !itsWorkDirectory.contains(theRecord.tmpFileName) ||
            itsWorkDirectory.holds(theRecord.tmpFileName)) {
            continue;
        }
        oxInfoLog::log(2,
                       "The package file \"%s\" of \"%s\" is gone: the upload is recorded as failed, and the "
                       "package is installed only once the central server sends it again.",
                       theRecord.tmpFileName.c_str(), theRecord.originalFileName.c_str());
        theRecord.updateStatus = uaUpdateStatus_noneOrFailed;
        theRecord.tmpFileName.clear();
        theChanged = true;
    }
    return theChanged;
}

uaUpdateManager::RecordMap uaUpdateManager::takeRunningInstallations(RecordMap& ioRecords) {
    RecordMap theRunning;
    oxErrorMessage theError;
    if (!ensureWorkDirectory(theError)) return theRunning;
    // A record counts only with the installing status, a directory inside the work directory, and
    // a note that says its installer runs.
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
        // The iterator is advanced before extract invalidates its node, so the loop can go on.
        auto theNode = ioRecords.extract(theIt++);
        theRunning.insert(std::move(theNode));
    }
    return theRunning;
}

bool uaUpdateManager::watchesInstallers() {
    // itsInstallers is reached only under itsUpdateMutex, as in checkInstallers.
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
        // Its unpacked directory goes once the record is saved without it.
        theRecord.tmpDirName.clear();
        theRecord.updateStatus = uaUpdateStatus_noneOrFailed;
        // inRemoveOld retires the old record's unpacked directory, which then goes once the failed
        // record is saved.
        storeUnderSignatureOnly(theRecord, true);
    }
}

// Clears work-directory entries that no record names. Entries with our prefixes are removed.
// Another entry is removed only when it is a regular file with more than one link that shares its
// device and inode with one of ours: a dropped package file whose second name remains.
void uaUpdateManager::removeUnnamedEntries() {
    oxErrorMessage theError;
    std::vector<std::string> theNames;
    if (!ensureWorkDirectory(theError) || !itsWorkDirectory.list(theNames)) return;
    std::vector<std::string> theOurs;
    std::vector<std::string> theOthers;
    for (const std::string& theName : theNames) {
        // A running installer's note stays with the directory that a record names.
        const std::string theNoted = uaInstallerProcess::directoryOfNote(theName);
        // An installer note counts as named when a record names the directory it belongs to.
        if (itsRecords.anyRecordNames(itsWorkDirectory.pathOf(theName)) ||
            (!theNoted.empty() && itsRecords.anyRecordNames(itsWorkDirectory.pathOf(theNoted)))) {
            continue;
        }
        const bool theOfOurKind = oxStringUtils::startsWith(theName, uaUploadBody::kDataFilePrefix, true) ||
                                  oxStringUtils::startsWith(theName, kUnpackPrefix, true) ||
                                  oxStringUtils::startsWith(theName, kPlaceholderPrefix, true);
        (theOfOurKind ? theOurs : theOthers).push_back(theName);
    }
    // A package file that a change dropped shares its file with a second name of ours.
    std::set<std::pair<dev_t, ino_t>> theSecondNames;
    struct stat theStat {};
    // The identities of our entries are collected before any removal, since removing them first
    // would lower the others' link counts.
    for (const std::string& theName : theOurs) {
        if (itsWorkDirectory.lookAt(theName, theStat) && S_ISREG(theStat.st_mode)) {
            theSecondNames.emplace(theStat.st_dev, theStat.st_ino);
        }
    }
    for (const std::string& theName : theOthers) {
        if (itsWorkDirectory.lookAt(theName, theStat) && S_ISREG(theStat.st_mode) && theStat.st_nlink > 1 &&
            theSecondNames.count({theStat.st_dev, theStat.st_ino}) > 0) {
            itsWorkDirectory.removeFile(theName);
        }
    }
    // Our entries go last, after the link test has used their device and inode numbers.
    for (const std::string& theName : theOurs) itsWorkDirectory.remove(theName);
}

// ---- Settings ----

std::string uaUpdateManager::getSigningKey() const {
    // Without a signing-key call in the settings, the built-in default key is used.
    return itsSettings.signingKey ? itsSettings.signingKey() : std::string(kDefaultUpdateSigningKey);
}

std::string uaUpdateManager::getLocalPackageDirectory() const {
    // Without a local-package-directory call, the system's temporary directory is used.
    return itsSettings.localPackageDirectory ? itsSettings.localPackageDirectory() : oxStream::getTempDirectory();
}

bool uaUpdateManager::openDataDirectory(std::shared_ptr<oxHeldDirectory> inData, oxErrorMessage& ioError) {
    // The record file and the work directory share the one held data directory.
    itsRecords.file().setDirectory(inData);
    return itsWorkDirectory.open(std::move(inData), uaWorkDirectory::kName, ioError);
}

bool uaUpdateManager::openDataDirectory(const std::string& inPath, oxErrorMessage& ioError) {
    // The path is made absolute and loses its trailing separator, and is then held for the
    // effective user.
    auto theData =
        std::make_shared<oxHeldDirectory>(oxStream::removeTrailingSeparator(oxStream::makeAbsolutePath(inPath)));
    theData->hold(::geteuid());
    return openDataDirectory(std::move(theData), ioError);
}

std::string uaUpdateManager::getWorkDirectoryPath() { return itsWorkDirectory.getPath(); }

// Every step that touches the work directory first checks through here that it can be used.
bool uaUpdateManager::ensureWorkDirectory(oxErrorMessage& ioError) { return itsWorkDirectory.use(ioError); }
