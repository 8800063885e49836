// The upload of one update package: the body's fields, the checks that run before the
// package touches the records, the package file in the work directory and the signature.
// The package data is already in its file when this runs (uaUploadBody).

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "threads/oxStMutex.h"
#include "uaErrnoText.h"
#include "uaFileNames.h"
#include "uaSignature.h"
#include "uaUpdateManager.h"
#include "uaUploadBody.h"
#include "util/oxStream.h"

namespace {

constexpr const char* kTooLargeText = "Error updating file \"$f\". File is too large.";
constexpr const char* kBadNameText = "Error updating file \"$f\". The file name is not valid.";
constexpr const char* kDuplicateText =
    "Error uploading the update package. A package with this signature already exists.";
constexpr const char* kInstallingText =
    "Error uploading the update package. The installer of the package \"$f\" of that name still runs.";

// The path with its links resolved, empty when it does not exist.
std::string resolvePath(const std::string& inPath) {
    char theResolved[PATH_MAX];
    return ::realpath(inPath.c_str(), theResolved) != nullptr ? std::string(theResolved) : std::string();
}

// Copies the open source into the open target; false when it holds more than inLimit
// bytes (it may have grown since it was checked).
bool copyInto(int inSource, uint64_t inLimit, int inTarget) {
    uint8_t theBuffer[65536];
    uint64_t theCopied = 0;
    for (;;) {
        const ssize_t theCount = ::read(inSource, theBuffer, sizeof(theBuffer));
        if (theCount < 0 && errno == EINTR) continue;
        if (theCount == 0) return true;
        if (theCount < 0) return false;
        theCopied += static_cast<uint64_t>(theCount);
        if (theCopied > inLimit ||
            !oxStream::writeAll(inTarget, reinterpret_cast<const char*>(theBuffer), static_cast<size_t>(theCount)))
            return false;
    }
}

// The names of the path below the directory (as the setting writes it, or as its links
// resolve), in order; outBase is the directory's path that the path begins with. Nothing
// when the path lies elsewhere, names the directory itself, or holds "." or "..".
std::vector<std::string> namesBelow(const std::string& inPath, const std::string& inDirectory, std::string& outBase) {
    const std::string thePath = oxStream::makeAbsolutePath(inPath);
    const std::string theWritten = oxStream::removeTrailingSeparator(oxStream::makeAbsolutePath(inDirectory));
    for (const std::string& theBase : {theWritten, resolvePath(inDirectory)}) {
        if (theBase.empty() || !oxStringUtils::startsWith(thePath, oxStream::joinPath(theBase, ""), true)) continue;
        std::vector<std::string> theNames;
        for (const std::string& theName : oxStringUtils::split(thePath.substr(theBase.size()), '/')) {
            if (theName == "." || theName == "..") return {};
            if (!theName.empty()) theNames.push_back(theName);
        }
        outBase = theBase;
        return theNames;
    }
    return {};
}

// Opens the package file at the path when it lies below the directory. The directory is
// opened once and the path walked from it one name at a time, never through a symbolic
// link, so no link or rename on the way can lead the agent to another file. Only a regular
// file is opened, judged before the open (a FIFO or a device of the user's never sees
// root open it) and again after it.
oxFileDescriptor openBelow(const std::string& inPath, const std::string& inDirectory, struct stat& outStat) {
    std::string theBase;
    const std::vector<std::string> theNames = namesBelow(inPath, inDirectory, theBase);
    if (theNames.empty()) return oxFileDescriptor();
    oxFileDescriptor theDirectory(::open(theBase.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (size_t theIndex = 0; theIndex + 1 < theNames.size() && theDirectory.isOpen(); ++theIndex) {
        theDirectory = oxFileDescriptor(
            ::openat(theDirectory.get(), theNames[theIndex].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    const char* theName = theNames.back().c_str();
    struct stat theFound {};
    if (!theDirectory.isOpen() || ::fstatat(theDirectory.get(), theName, &theFound, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(theFound.st_mode)) {
        return oxFileDescriptor();
    }
    oxFileDescriptor theFile(
        ::openat(theDirectory.get(), theName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!theFile.isOpen() || ::fstat(theFile.get(), &outStat) != 0 || !S_ISREG(outStat.st_mode) ||
        outStat.st_dev != theFound.st_dev || outStat.st_ino != theFound.st_ino) {
        return oxFileDescriptor();
    }
    return theFile;
}

}  // namespace

void uaUpdateManager::uaUpdateThread(uaUploadBody& ioBody, std::string& outSignature, oxErrorMessage& ioError) {
    uaUpdateInfo theRecord = ioBody.readFields();
    ioError = oxErrorMessage();
    const uint64_t theDataSize = ioBody.dataSize();

    oxStMutex theUpdateLock(itsUpdateMutex);
    settleEndedInstallers();
    // Refusals that must not touch an older package of the same name come first.
    oxFileDescriptor theLocalSource;
    if (!checkUpload(theRecord, theDataSize, theLocalSource, ioError)) return;
    if (isDuplicate(theRecord.signature)) {
        ioError = oxErrorMessage(oxErr_fileExists, kDuplicateText);
        return;
    }
    // An installer that an agent before left running keeps its package and directory.
    if (const uaInstallerWatch::Installation* theRunning =
            itsInstallers.find(theRecord.signature, theRecord.originalFileName)) {
        ioError = oxStringUtils::equalString(theRunning->signature, theRecord.signature)
                      ? oxErrorMessage(oxErr_fileExists, kDuplicateText)
                      : oxErrorMessage(oxErr_fileExists, kInstallingText, 'f', theRunning->originalFileName);
        return;
    }

    // A failure leaves the record failed, without a file (in memory at least: a record
    // that a start finds "uploading" goes); the file goes once no record on disk names it.
    const auto theFail = [&] {
        theRecord.updateStatus = uaUpdateStatus_noneOrFailed;
        theRecord.tmpFileName.clear();
        storeUnderSignatureOnly(theRecord, true);
    };
    // Until it proved good the package replaces no older one of the same name, only what
    // its signature had before.
    theRecord.updateStatus = uaUpdateStatus_uploading;
    if (!storePackage(theRecord, theDataSize > 0 ? &ioBody : nullptr, theLocalSource, ioError)) {
        theFail();
        return;
    }
    const std::string thePath = theRecord.tmpFileName;
    oxInfoLog::log(5, "uaUpdateThread: Updating <%s:%u> to <%s>",
                   oxStream::getFileName(theRecord.originalFileName).c_str(), theRecord.fileSize, thePath.c_str());

    if (!verifyStoredPackage(thePath, theRecord.signature)) {
        ioError = oxErrorMessage(oxErr_writeFile, uaUpdateManager::kVerificationFailedText, 'f', thePath);
        theFail();
        return;
    }
    theRecord.updateStatus = uaUpdateStatus_uploaded;
    const Saved theSaved = storeUpdateInfo(theRecord, IfUnsaved::undo);
    if (!theSaved.isSaved()) {
        // The older package of that name stays; this one goes with its file. Should the
        // record file hold this one all the same (the change could not be taken back
        // there), so do the records, and the answer still says that it was not saved.
        ioError = notSavedError(kUploadNotSavedText, thePath, theSaved);
        if (!theSaved.isMade()) theFail();
        return;
    }
    outSignature = theRecord.signature;
}

bool uaUpdateManager::checkUpload(const uaUpdateInfo& inHeader, uint64_t inDataSize, oxFileDescriptor& outLocalSource,
                                  oxErrorMessage& ioError) {
    // The name finds the package's installer and reaches log lines: a plain file name, or
    // for a package already on the agent a path that ends in one.
    const std::string& theName = inHeader.originalFileName;
    if (inDataSize > 0 ? !uaIsPlainFileName(theName) : !uaIsPlainFilePath(theName)) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kBadNameText, 'f',
                                 oxStringUtils::makePrintable(theName, oxStringUtils::kLogLine));
        return false;
    }
    if (inHeader.fileSize > kMaxPackageSize) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kTooLargeText, 'f', theName);
        return false;
    }
    if (inDataSize > 0) {
        if (inDataSize != inHeader.fileSize) {
            ioError = oxErrorMessage(oxErr_unexpectedData, kOxUnexpectedDataText);
            return false;
        }
        return true;
    }
    // A package already on the agent: only from below the package directory.
    struct stat theStat {};
    outLocalSource = openBelow(inHeader.originalFileName, getLocalPackageDirectory(), theStat);
    if (!outLocalSource.isOpen()) {
        ioError = oxErrorMessage(oxErr_unexpectedData, uaUpdateManager::kNotLocalText, 'f', inHeader.originalFileName);
        return false;
    }
    if (static_cast<uint64_t>(theStat.st_size) > kMaxPackageSize) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kTooLargeText, 'f', inHeader.originalFileName);
        return false;
    }
    return true;
}

bool uaUpdateManager::isDuplicate(const std::string& inSignature) {
    uaUpdateInfo theRecord;
    return getUpdateInfo(inSignature, theRecord) && itsWorkDirectory.holds(theRecord.tmpFileName) &&
           theRecord.updateStatus == uaUpdateStatus_uploaded;
}

bool uaUpdateManager::storePackage(uaUpdateInfo& ioRecord, uaUploadBody* ioData, const oxFileDescriptor& inLocalSource,
                                   oxErrorMessage& ioError) {
    if (ioData != nullptr && ioData->storageError().getErrorValue() != oxErr_noError) {
        ioError = ioData->storageError();
        return false;
    }
    std::string theName;
    if (!choosePackageName(oxStream::getFileName(ioRecord.originalFileName), theName, ioError)) return false;
    // The record names the file before the file gets its name: whatever a crash leaves of
    // it, the next start finds it through the record ("uploading") and removes both.
    ioRecord.tmpFileName = itsWorkDirectory.pathOf(theName);
    const Saved theSaved = storeUnderSignatureOnly(ioRecord, true, IfUnsaved::undo);
    if (!theSaved.isSaved()) {
        ioError = notSavedError(kUploadNotSavedText, ioRecord.tmpFileName, theSaved);
        return false;
    }
    const bool thePlaced = ioData != nullptr ? placeUploadedData(theName, *ioData, ioRecord.tmpFileName, ioError)
                                             : copyLocalPackage(theName, inLocalSource, ioRecord.tmpFileName, ioError);
    // The file's name is on disk, as its data is, before a record says it is uploaded.
    if (thePlaced && !itsWorkDirectory.flush()) {
        ioError = oxErrorMessage(oxErr_writeFile, kWriteText, 'f', ioRecord.tmpFileName);
        return false;
    }
    return thePlaced;
}

bool uaUpdateManager::copyLocalPackage(const std::string& inName, const oxFileDescriptor& inSource,
                                       const std::string& inPath, oxErrorMessage& ioError) {
    int theErrno = 0;
    oxFileDescriptor thePackage = itsWorkDirectory.createFile(inName, theErrno);
    if (!thePackage.isOpen()) {
        ioError = oxErrorMessage(oxErr_openFile, kOpenText, 'f', inPath, 'e', uaErrnoText(theErrno));
        return false;
    }
    const bool theDone = copyInto(inSource.get(), kMaxPackageSize, thePackage.get()) && ::fsync(thePackage.get()) == 0;
    const bool theClosed = ::close(thePackage.release()) == 0;
    if (!theDone || !theClosed) {
        // The record names the file: it goes with the record's failure.
        ioError = oxErrorMessage(oxErr_writeFile, kWriteText, 'f', inPath);
        return false;
    }
    return true;
}

bool uaUpdateManager::placeUploadedData(const std::string& inName, uaUploadBody& ioData, const std::string& inPath,
                                        oxErrorMessage& ioError) {
    int theErrno = 0;
    if (ioData.moveDataTo(inName, theErrno)) return true;
    // The body still owns the file and removes it.
    ioError = theErrno != 0 ? oxErrorMessage(oxErr_openFile, kOpenText, 'f', inPath, 'e', uaErrnoText(theErrno))
                            : oxErrorMessage(oxErr_writeFile, kWriteText, 'f', inPath);
    return false;
}

bool uaUpdateManager::choosePackageName(const std::string& inName, std::string& outName, oxErrorMessage& ioError) {
    if (!ensureWorkDirectory(ioError)) return false;
    outName = inName;
    if (itsWorkDirectory.exists(outName)) {
        // Keep the older file: the new one goes to a fresh name ending in the same name.
        std::string thePlaceholder;
        int theErrno = 0;
        itsWorkDirectory.createUniqueFile(kPlaceholderPrefix, thePlaceholder, theErrno);
        outName = thePlaceholder + inName;
        if (!thePlaceholder.empty()) itsWorkDirectory.removeFile(thePlaceholder);
    }
    return true;
}

bool uaUpdateManager::verifyStoredPackage(const std::string& inPath, const std::string& inSignature) {
    const oxFileDescriptor thePackage = openPackageFile(inPath, "used");
    return thePackage.isOpen() && uaVerifySignature(thePackage.get(), inPath, inSignature, getSigningKey());
}
