// The installation of an uploaded package: the package opened once, a second signature
// check over that open file, tar reading the same open file into a fresh directory below
// the work directory, the package's "run.sh" with its arguments as separate words, then
// the clean-up. The package and the unpacked directory are opened below the work
// directory's held descriptor, tar starts in the unpacked directory it is handed open, and
// the clean-up removes by descriptor. run.sh starts as a shell starts it by its path: by
// its absolute path (execve reads its "#!" line; /bin/sh runs one without), in the agent's
// own working directory, once the way to the unpacked directory is found to lead to the
// directory held and to be one that only root can change, so that only what tar unpacked
// from the checked package can run. No command line goes through a shell, and the
// process's own working directory never changes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "threads/oxEvent.h"
#include "threads/oxExec.h"
#include "threads/oxStMutex.h"
#include "uaArgumentWords.h"
#include "uaFileWriting.h"
#include "uaInstallerProcess.h"
#include "uaSignature.h"
#include "uaUpdateManager.h"
#include "util/oxDirectoryChain.h"
#include "util/oxStream.h"

namespace {

constexpr const char* kNoUpdateText = "Error updating. An update for the given signature does not exist.";
constexpr const char* kNotReadyText =
    "Unable to execute installer. Upload of \"$s\" was not completed or already installed.";
constexpr const char* kUnknownFileText = "Error updating. Unknown file \"$f\".";
constexpr const char* kBadArgumentsText = "Error updating. The installer arguments \"$a\" are not complete words.";
constexpr const char* kDirectoryText = "Error updating. Unable to create directory \"$d\".";
constexpr const char* kTarFailedText = "Got error ($i) while running 'tar' command.";
constexpr const char* kInstallerFailedText = "Got error ($i) while running '$s' '$a' command.";
constexpr const char* kStoppedText = "The installation of \"$s\" was stopped.";
constexpr const char* kNotStartedText = "The installer \"$s\" is not started: \"$a\" $r.";
constexpr size_t kExtensionLength = 4;

[[noreturn]] void logAndThrow(const oxErrorMessage& inError) {
    oxInfoLog::logMessage(0, inError);
    throw oxException(inError);
}

}  // namespace

void uaUpdateManager::installUpdate(const std::string& inSignature, oxErrorMessage& ioError) {
    oxStMutex theUpdateLock(itsUpdateMutex);
    settleEndedInstallers();
    uaUpdateInfo theRecord;
    if (oxStringUtils::trimWhiteSpace(inSignature).empty() || !getUpdateInfo(inSignature, theRecord)) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kNoUpdateText);
        return;
    }
    // A refusal of a package that is not ready (installed, failed, being installed) leaves
    // its record as it stands: a second request for an installed package must not make it
    // look as if it had never been installed.
    if (theRecord.updateStatus != uaUpdateStatus_uploaded) {
        ioError = oxErrorMessage(oxErr_notFound, kNotReadyText, 's', theRecord.originalFileName);
        return;
    }
    // A failure from here on leaves the record failed, as the installation left it (its
    // unpacked directory gone), in one change.
    const auto theFail = [&] {
        theRecord.updateStatus = uaUpdateStatus_noneOrFailed;
        storeUnderSignatureOnly(theRecord);
    };
    bool theFailing = true;
    try {
        theFailing = runInstallation(theRecord, ioError);
    } catch (const oxException& inException) {
        // A stop of the agent leaves the installation as it is (the installer may be
        // replacing the agent itself): "installing" until the next start.
        if (inException.errorMessage.getErrorValue() != oxErr_stopped) theFail();
        throw;
    } catch (...) {
        theFail();
        throw;
    }
    if (ioError.getErrorValue() != 0 && theFailing) theFail();
}

bool uaUpdateManager::runInstallation(uaUpdateInfo& ioRecord, oxErrorMessage& ioError) {
    ioError = oxErrorMessage();

    // The archive yields a directory named like the package without its extension.
    const std::string thePackageName = oxStream::getFileName(ioRecord.originalFileName);
    const bool theCompressed = oxStringUtils::endsWith(thePackageName, ".tgz", false);
    if (!theCompressed && !oxStringUtils::endsWith(thePackageName, ".tar", false)) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kUnknownFileText, 'f', ioRecord.originalFileName);
        return true;
    }
    std::vector<std::string> theArguments;
    if (!uaSplitArgumentWords(ioRecord.additionalArgs, theArguments)) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kBadArgumentsText, 'a',
                                 oxStringUtils::makePrintable(ioRecord.additionalArgs, oxStringUtils::kLogLine));
        return true;
    }
    // Only once no other user can change the work directory or a directory above it.
    if (!ensureWorkDirectory(ioError)) return true;
    // What tar unpacks is what was checked: both read this one open file. The file may
    // also have changed on disk since the upload.
    const oxFileDescriptor thePackage = openPackage(ioRecord, ioError);
    if (!thePackage.isOpen()) return true;
    if (!uaVerifySignature(thePackage.get(), ioRecord.tmpFileName, ioRecord.signature, getSigningKey()) ||
        ::lseek(thePackage.get(), 0, SEEK_SET) != 0) {
        ioError = oxErrorMessage(oxErr_writeFile, uaUpdateManager::kVerificationFailedText, 'f', ioRecord.tmpFileName);
        return true;
    }

    std::string theDirectoryName;
    int theErrno = 0;
    const oxFileDescriptor theDirectory =
        itsWorkDirectory.makeUniqueDirectory(kUnpackPrefix, theDirectoryName, theErrno);
    if (!theDirectory.isOpen()) {
        ioError = oxErrorMessage(oxErr_createDirectory, kDirectoryText, 'd', itsWorkDirectory.pathOf(kUnpackPrefix));
        return true;
    }
    // On disk before tar or run.sh starts: a start after a crash from here on does not
    // take the package for one that was never installed.
    const uaUpdateInfo theUploaded = ioRecord;
    ioRecord.tmpDirName = itsWorkDirectory.pathOf(theDirectoryName);
    ioRecord.updateStatus = uaUpdateStatus_installing;
    const Saved theMark = storeUnderSignatureOnly(ioRecord, false, IfUnsaved::undo);
    if (!theMark.isSaved) {
        // Without the mark on disk a crash would leave the package "uploaded", ready to
        // be installed a second time: nothing starts, and the record stays as it was.
        removeUnpacked(ioRecord);
        ioRecord = theUploaded;
        ioError = notSavedError(kInstallNotSavedText, ioRecord.originalFileName, theMark);
        return false;
    }
    try {
        unpack(ioRecord, thePackage, theDirectory, theCompressed);
        const std::string theUnpacked = thePackageName.substr(0, thePackageName.size() - kExtensionLength);
        const std::string theInstaller =
            oxStream::joinPath(oxStream::joinPath(ioRecord.tmpDirName, theUnpacked), kInstallerName);
        runInstaller(ioRecord, theDirectory, theUnpacked, theInstaller, theArguments);
    } catch (const oxException& inException) {
        // A stopped agent leaves the installer running from it.
        if (inException.errorMessage.getErrorValue() != oxErr_stopped) removeUnpacked(ioRecord);
        throw;
    } catch (...) {
        removeUnpacked(ioRecord);
        throw;
    }

    // Installed, and then its files go. Unsaved, the installation stays recorded in memory
    // (so that it is not run again while the agent runs) and is saved at the next change or
    // the stop; the file says "installing", which a start after a crash makes failed.
    const Retired theFiles = retireFiles(ioRecord);
    ioRecord.tmpFileName.clear();
    ioRecord.tmpDirName.clear();
    ioRecord.updateStatus = uaUpdateStatus_installed;
    const Saved theInstalled = storeUpdateInfo(ioRecord, IfUnsaved::keep);
    settleRetired(theFiles, theInstalled.isMade);
    if (!theInstalled.isSaved) {
        ioError = notSavedError(kInstalledNotSavedText, ioRecord.originalFileName, theInstalled);
        return false;
    }
    return true;
}

oxFileDescriptor uaUpdateManager::openPackage(const uaUpdateInfo& inRecord, oxErrorMessage& ioError) {
    // A record from before may name a package elsewhere (an older agent kept them in the
    // shared temporary directory): only files in the work directory are the agent's own.
    if (!itsWorkDirectory.contains(inRecord.tmpFileName)) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kNotLocalText, 'f', inRecord.tmpFileName);
        return oxFileDescriptor();
    }
    oxFileDescriptor thePackage = openPackageFile(inRecord.tmpFileName, "installed");
    if (!thePackage.isOpen()) {
        ioError = oxErrorMessage(oxErr_writeFile, uaUpdateManager::kVerificationFailedText, 'f', inRecord.tmpFileName);
    }
    return thePackage;
}

oxFileDescriptor uaUpdateManager::openPackageFile(const std::string& inPath, const char* inUse) {
    oxTrustedFile::Result theResult;
    oxFileDescriptor thePackage = itsWorkDirectory.openFile(oxStream::getFileName(inPath), theResult);
    if (!thePackage.isOpen()) {
        oxInfoLog::log(0, "The package \"%s\" cannot be %s: it %s.", inPath.c_str(), inUse, theResult.reason().c_str());
    }
    return thePackage;
}

void uaUpdateManager::unpack(const uaUpdateInfo& inRecord, const oxFileDescriptor& inPackage,
                             const oxFileDescriptor& inDirectory, bool inCompressed) {
    std::vector<std::string> theArgv = {"tar", "-x"};
    if (inCompressed) theArgv.emplace_back("-z");
    theArgv.insert(theArgv.end(), {"-f", "-"});
    int theExitCode = 0;
    if (!runCommand(inRecord, {theArgv, inPackage.get(), inDirectory.get(), {}}, theExitCode)) {
        logAndThrow(oxErrorMessage(oxErr_commandFailed, kTarFailedText, 'i', oxStringUtils::toHexString(theExitCode)));
    }
}

void uaUpdateManager::runInstaller(const uaUpdateInfo& inRecord, const oxFileDescriptor& inUnpacked,
                                   const std::string& inPackage, const std::string& inInstaller,
                                   const std::vector<std::string>& inArguments) {
    oxInfoLog::log(5, "Doing the command \"%s\" with arguments \"%s\".", inInstaller.c_str(),
                   inRecord.additionalArgs.c_str());
    // Started by its path: only while that path leads to the directory that tar unpacked
    // into, and no other user can change it or a directory above it.
    const oxDirectoryChain::Result theWay =
        oxDirectoryChain(::geteuid()).checkHeld(inRecord.tmpDirName, inUnpacked.get());
    if (!theWay.isSafe()) {
        logAndThrow(oxErrorMessage(oxErr_createDirectory, kNotStartedText, 's', inInstaller, 'a', theWay.directory, 'r',
                                   theWay.reason()));
    }
    int theExitCode = 0;
    bool theSucceeded = false;
    if (isInstaller(inUnpacked, inPackage, theExitCode)) {
        std::vector<std::string> theArgv = {inInstaller};
        theArgv.insert(theArgv.end(), inArguments.begin(), inArguments.end());
        // Its process is noted before it execs: should the agent end before it does, the
        // next start knows that it still runs.
        const std::string theDirectoryName = oxStream::getFileName(inRecord.tmpDirName);
        int theNoteErrno = 0;
        const auto theNote = [&](pid_t inPid) {
            return uaInstallerProcess::of(inPid).writeNote(itsWorkDirectory, theDirectoryName, theNoteErrno);
        };
        theSucceeded = runCommand(inRecord, {theArgv, -1, -1, theNote}, theExitCode);
        if (theNoteErrno != 0) {
            logAndThrow(oxErrorMessage(oxErr_createDirectory, kNotStartedText, 's', inInstaller, 'a',
                                       itsWorkDirectory.pathOf(uaInstallerProcess::noteName(theDirectoryName)), 'r',
                                       "cannot be written: " + uaErrnoText(theNoteErrno)));
        }
    }
    if (!theSucceeded) {
        logAndThrow(oxErrorMessage(oxErr_commandFailed, kInstallerFailedText, 'i',
                                   oxStringUtils::toHexString(theExitCode), 's', inInstaller, 'a',
                                   oxStringUtils::makePrintable(inRecord.additionalArgs, oxStringUtils::kLogLine)));
    }
}

bool uaUpdateManager::isInstaller(const oxFileDescriptor& inUnpacked, const std::string& inPackage, int& outError) {
    const oxFileDescriptor thePackage(
        ::openat(inUnpacked.get(), inPackage.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat theStat {};
    if (!thePackage.isOpen() || ::fstatat(thePackage.get(), kInstallerName, &theStat, AT_SYMLINK_NOFOLLOW) != 0) {
        outError = errno;
        return false;
    }
    // Run as a shell runs it by its path: a regular file that someone may execute.
    outError = S_ISREG(theStat.st_mode) && (theStat.st_mode & 0111) != 0 ? 0 : EACCES;
    return outError == 0;
}

void uaUpdateManager::removeUnpacked(uaUpdateInfo& ioRecord) {
    if (itsWorkDirectory.contains(ioRecord.tmpDirName)) {
        itsWorkDirectory.removeTree(oxStream::getFileName(ioRecord.tmpDirName));
        uaInstallerProcess::removeNote(itsWorkDirectory, oxStream::getFileName(ioRecord.tmpDirName));
    }
    ioRecord.tmpDirName.clear();
}

bool uaUpdateManager::runCommand(const uaUpdateInfo& inRecord, const Command& inCommand, int& outExitCode) {
    oxExec theExec(oxExec::kChunkSize, oxExec::kChunkSize);
    theExec.setStandardInput(inCommand.input);
    theExec.setWorkingDirectory(inCommand.directory);
    theExec.setForkedHook(inCommand.forked);
    const bool theEnded = theExec.execute(inCommand.argv, itsSettings.commandTimeoutMs, itsSettings.stopEvent);
    outExitCode = theExec.getExitCode();
    if (outExitCode == oxExec::kNotEnded && itsSettings.stopEvent != nullptr && itsSettings.stopEvent->isSet()) {
        throw oxException(oxErr_stopped, kStoppedText, 's', inRecord.originalFileName);
    }
    // A child killed at the time-out or by a signal counts as failed whatever its code.
    return theEnded && outExitCode == 0;
}
