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
//
// What prepares the installer (its unpacked directory, tar, its note) comes before the
// installation is recorded as running: a failure there (a full disk, say) leaves the
// package uploaded, to be installed again once its cause is gone, and says the system's
// reason. From the mark on, a failure leaves the installation failed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <streambuf>
#include <utility>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "threads/oxEvent.h"
#include "threads/oxExec.h"
#include "threads/oxStMutex.h"
#include "uaArgumentWords.h"
#include "uaErrnoText.h"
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
// 1541 and 262: what prepares the installer failed, and nothing was started.
constexpr const char* kNoDirectoryText =
    "The installation of \"$f\" is not started. Unable to create directory \"$d\": $e.";
constexpr const char* kTarFailedText =
    "The installation of \"$f\" is not started. Got error ($i) while running 'tar' command: $e.";
constexpr const char* kNoNoteText = "The installation of \"$f\" is not started. Unable to write \"$n\": $e.";
// 1540: the system failed a check of the package or its installer ($e: the call and why).
constexpr const char* kCheckFailedText = "The installation of \"$f\" is not started. Unable to read \"$p\": $e.";
constexpr const char* kInstallerFailedText = "Got error ($i) while running '$s' '$a' command.";
constexpr const char* kStoppedText = "The installation of \"$s\" was stopped.";
// 260: the system had no pipe or process for run.sh, which never ran.
constexpr const char* kStartFailedText = "The installation of \"$f\" is not started. Unable to start \"$s\": $e.";
constexpr const char* kNotStartedText = "The installer \"$s\" is not started: \"$a\" $r.";
constexpr size_t kExtensionLength = 4;
// How much of a command's output its error shows at most.
constexpr size_t kMaxCommandOutput = 4096;

[[noreturn]] void logAndThrow(const oxErrorMessage& inError) {
    oxInfoLog::logMessage(0, inError);
    throw oxException(inError);
}

// Keeps the first bytes written to it and lets the rest go.
class FirstBytes : public std::streambuf {
public:
    explicit FirstBytes(std::string& outText) : itsText(outText) {}

protected:
    int_type overflow(int_type inChar) override {
        if (!traits_type::eq_int_type(inChar, traits_type::eof()) && itsText.size() < kMaxCommandOutput) {
            itsText += traits_type::to_char_type(inChar);
        }
        return traits_type::not_eof(inChar);
    }
    std::streamsize xsputn(const char* inText, std::streamsize inCount) override {
        itsText.append(inText, std::min(static_cast<size_t>(inCount), kMaxCommandOutput - itsText.size()));
        return inCount;
    }

private:
    std::string& itsText;
};

// Whether the directory has room for what tar writes at once (a record of 10240 bytes): 0,
// or the errno of the file system's refusal (a full disk: ENOSPC). What it writes goes at
// once.
int roomFor(int inDirectory) {
    constexpr const char* kName = "room";
    constexpr size_t kTarRecord = 10240;
    const oxFileDescriptor theFile(
        ::openat(inDirectory, kName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!theFile.isOpen()) return errno == EEXIST ? 0 : errno;
    const std::string theRecord(kTarRecord, '\0');
    const int theErrno = oxStream::writeAll(theFile.get(), theRecord.data(), theRecord.size()) ? 0 : errno;
    // It lies in the unpacked directory, which goes with what lies in it.
    if (::unlinkat(inDirectory, kName, 0) != 0) {
        oxInfoLog::log(2, "The file \"%s\" that measured the room left for tar cannot be removed: %s.", kName,
                       std::strerror(errno));
    }
    return theErrno;
}

// The first line of a command's output that holds anything, as a log line may show it.
std::string firstLine(const std::string& inOutput) {
    for (const std::string& theLine : oxStringUtils::split(inOutput, '\n')) {
        if (!oxStringUtils::trim(theLine).empty()) {
            return oxStringUtils::makePrintable(theLine, oxStringUtils::kLogLine);
        }
    }
    return "it wrote nothing";
}

}  // namespace

void uaUpdateManager::installUpdate(const std::string& inSignature, oxErrorMessage& ioError) {
    oxStMutex theUpdateLock(itsUpdateMutex);
    settleEndedInstallers();
    uaUpdateInfo theRecord;
    if (oxStringUtils::trim(inSignature).empty() || !getUpdateInfo(inSignature, theRecord)) {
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
    // A failure from here on leaves the record failed, in one change; its unpacked
    // directory goes once no record on disk names it.
    const auto theFail = [&] {
        theRecord.updateStatus = uaUpdateStatus_noneOrFailed;
        theRecord.tmpDirName.clear();
        storeUnderSignatureOnly(theRecord, true);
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

bool uaUpdateManager::runInstallation(const uaUpdateInfo& inUploaded, oxErrorMessage& ioError) {
    ioError = oxErrorMessage();

    // The archive yields a directory named like the package without its extension.
    const std::string thePackageName = oxStream::getFileName(inUploaded.originalFileName);
    const bool theCompressed = oxStringUtils::endsWith(thePackageName, ".tgz", false);
    if (!theCompressed && !oxStringUtils::endsWith(thePackageName, ".tar", false)) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kUnknownFileText, 'f', inUploaded.originalFileName);
        return true;
    }
    std::vector<std::string> theArguments;
    if (!uaSplitArgumentWords(inUploaded.additionalArgs, theArguments)) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kBadArgumentsText, 'a',
                                 oxStringUtils::makePrintable(inUploaded.additionalArgs, oxStringUtils::kLogLine));
        return true;
    }
    // Only once no other user can change the work directory or a directory above it. A way
    // that is not safe now (or cannot be looked at) says nothing of the package: it is
    // refused, and stays uploaded for the request again once the way is safe.
    if (!ensureWorkDirectory(ioError)) return false;
    // What tar unpacks is what was checked: both read this one open file. The file may
    // also have changed on disk since the upload.
    bool theFailing = true;
    const oxFileDescriptor thePackage = openCheckedPackage(inUploaded, ioError, theFailing);
    if (!thePackage.isOpen()) return theFailing;

    // What prepares the installer changes no record: should it fail, the package stays
    // uploaded, ready to be installed again.
    std::string theDirectoryName;
    int theErrno = 0;
    const oxFileDescriptor theDirectory =
        itsWorkDirectory.makeUniqueDirectory(kUnpackPrefix, theDirectoryName, theErrno);
    if (!theDirectory.isOpen()) {
        ioError = oxErrorMessage(oxErr_writeFile, kNoDirectoryText, 'f', inUploaded.originalFileName, 'd',
                                 itsWorkDirectory.pathOf(kUnpackPrefix), 'e', std::strerror(theErrno));
        return false;
    }
    // The installation's record, with its unpacked directory; the package's record stays
    // as it was uploaded until the mark below is made.
    uaUpdateInfo theInstalling = inUploaded;
    theInstalling.tmpDirName = itsWorkDirectory.pathOf(theDirectoryName);
    const std::string theUnpacked = thePackageName.substr(0, thePackageName.size() - kExtensionLength);
    const std::string theInstaller =
        oxStream::joinPath(oxStream::joinPath(theInstalling.tmpDirName, theUnpacked), kInstallerName);
    oxFileDescriptor theNote;
    try {
        theNote = prepareInstaller(theInstalling, thePackage, theDirectory, theUnpacked, theCompressed, ioError);
    } catch (const oxException& inException) {
        // A stopped agent leaves tar running in its directory: the next start removes it.
        if (inException.errorMessage.getErrorValue() != oxErr_stopped) removeUnpacked(theInstalling);
        throw;
    } catch (...) {
        removeUnpacked(theInstalling);
        throw;
    }
    if (!theNote.isOpen()) {
        removeUnpacked(theInstalling);
        return false;
    }
    // On disk before run.sh starts: a start after a crash from here on does not take the
    // package for one that was never installed.
    theInstalling.updateStatus = uaUpdateStatus_installing;
    const Saved theMark = storeUnderSignatureOnly(theInstalling, false, IfUnsaved::undo);
    if (!theMark.isSaved()) {
        // Without the mark on disk a crash would leave the package "uploaded", ready to
        // be installed a second time: run.sh does not start. Should the file hold the mark
        // all the same (it could not be taken back), the installation is failed, as a
        // start would record it.
        ioError = notSavedError(kInstallNotSavedText, inUploaded.originalFileName, theMark);
        if (theMark.isMade()) return true;
        theNote.reset();
        removeUnpacked(theInstalling);
        return false;
    }
    // From here on the record on disk names the unpacked directory: a failure leaves the
    // record failed (installUpdate), and the directory goes once that is saved.
    if (!runInstaller(theInstalling, theDirectory, theInstaller, theArguments, theNote, ioError)) {
        // run.sh did not start: the package is uploaded again, its directory to go once
        // that is saved. Should that save fail, the installation is failed, as a start
        // would record it.
        return !storeUnderSignatureOnly(inUploaded, true, IfUnsaved::undo).isMade();
    }

    // Installed, and then its files go. Unsaved, the installation stays recorded in memory
    // (so that it is not run again while the agent runs) and is saved at the next change or
    // the stop; the file says "installing", which a start after a crash makes failed: the
    // files stay until no record on disk names them.
    Retired theFiles = retireFiles(theInstalling);
    uaUpdateInfo theInstalled = theInstalling;
    theInstalled.tmpFileName.clear();
    theInstalled.tmpDirName.clear();
    theInstalled.updateStatus = uaUpdateStatus_installed;
    const Saved theSaved = storeUpdateInfo(theInstalled, IfUnsaved::keep);
    settleRetired(std::move(theFiles), theSaved.isMade());
    if (!theSaved.isSaved()) {
        ioError = notSavedError(kInstalledNotSavedText, inUploaded.originalFileName, theSaved);
        return false;
    }
    return true;
}

oxFileDescriptor uaUpdateManager::prepareInstaller(const uaUpdateInfo& inRecord, const oxFileDescriptor& inPackage,
                                                   const oxFileDescriptor& inUnpacked, const std::string& inPackageName,
                                                   bool inCompressed, oxErrorMessage& ioError) {
    if (!unpack(inRecord, inPackage, inUnpacked, inCompressed, ioError)) return oxFileDescriptor();
    const std::string thePackageDirectory = oxStream::joinPath(inRecord.tmpDirName, inPackageName);
    const std::string theInstaller = oxStream::joinPath(thePackageDirectory, kInstallerName);
    const InstallerLook theLook = lookForInstaller(inUnpacked, inPackageName);
    if (theLook.call != nullptr) {
        // The system failed to look: nothing says that the package lacks its installer.
        ioError = checkFailed(inRecord, theLook.atDirectory ? thePackageDirectory : theInstaller, theLook.call,
                              theLook.error);
        return oxFileDescriptor();
    }
    if (theLook.error != 0) {
        logAndThrow(oxErrorMessage(oxErr_commandFailed, kInstallerFailedText, 'i',
                                   oxStringUtils::toHexString(theLook.error), 's', theInstaller, 'a',
                                   oxStringUtils::makePrintable(inRecord.additionalArgs, oxStringUtils::kLogLine)));
    }
    int theErrno = 0;
    oxFileDescriptor theNote =
        uaInstallerProcess::reserveNote(itsWorkDirectory, oxStream::getFileName(inRecord.tmpDirName), theErrno);
    if (!theNote.isOpen()) ioError = noteNotWritten(inRecord, theErrno);
    return theNote;
}

oxErrorMessage uaUpdateManager::noteNotWritten(const uaUpdateInfo& inRecord, int inErrno) {
    return oxErrorMessage(
        oxErr_writeFile, kNoNoteText, 'f', inRecord.originalFileName, 'n',
        itsWorkDirectory.pathOf(uaInstallerProcess::noteName(oxStream::getFileName(inRecord.tmpDirName))), 'e',
        std::strerror(inErrno));
}

oxFileDescriptor uaUpdateManager::openCheckedPackage(const uaUpdateInfo& inRecord, oxErrorMessage& ioError,
                                                     bool& outFailing) {
    outFailing = true;
    // A record from before may name a package elsewhere (an older agent kept them in the
    // shared temporary directory): only files in the work directory are the agent's own.
    if (!itsWorkDirectory.contains(inRecord.tmpFileName)) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kNotLocalText, 'f', inRecord.tmpFileName);
        return oxFileDescriptor();
    }
    oxTrustedFile::Result theTrust;
    oxFileDescriptor thePackage = itsWorkDirectory.openFile(oxStream::getFileName(inRecord.tmpFileName), theTrust);
    // Where the system fails to open, read or rewind the package, nothing is known of it:
    // it stays uploaded. A package that is gone, may not be trusted or does not carry its
    // signature is failed.
    if (!thePackage.isOpen() && theTrust.fault == oxTrustedFile::Fault::unreachable && theTrust.error != ENOENT) {
        outFailing = false;
        ioError = checkFailed(inRecord, inRecord.tmpFileName, "open", theTrust.error);
        return thePackage;
    }
    if (!thePackage.isOpen()) {
        oxInfoLog::log(0, "The package \"%s\" cannot be installed: it %s.", inRecord.tmpFileName.c_str(),
                       theTrust.reason().c_str());
        ioError = oxErrorMessage(oxErr_writeFile, kVerificationFailedText, 'f', inRecord.tmpFileName);
        return thePackage;
    }
    int theReadError = 0;
    const bool theVerified =
        uaVerifySignature(thePackage.get(), inRecord.tmpFileName, inRecord.signature, getSigningKey(), &theReadError);
    const char* theCall = theReadError != 0 ? "read" : nullptr;
    if (theVerified && ::lseek(thePackage.get(), 0, SEEK_SET) != 0) {
        theReadError = errno;
        theCall = "lseek";
    }
    if (theCall != nullptr) {
        outFailing = false;
        ioError = checkFailed(inRecord, inRecord.tmpFileName, theCall, theReadError);
        return oxFileDescriptor();
    }
    if (!theVerified) {
        ioError = oxErrorMessage(oxErr_writeFile, kVerificationFailedText, 'f', inRecord.tmpFileName);
        return oxFileDescriptor();
    }
    return thePackage;
}

oxErrorMessage uaUpdateManager::checkFailed(const uaUpdateInfo& inRecord, const std::string& inPath, const char* inCall,
                                            int inErrno) {
    oxErrorMessage theError(oxErr_readFile, kCheckFailedText, 'f', inRecord.originalFileName, 'p', inPath, 'e',
                            std::string(inCall) + ": " + std::strerror(inErrno));
    oxInfoLog::logMessage(0, theError);
    return theError;
}

oxFileDescriptor uaUpdateManager::openPackageFile(const std::string& inPath, const char* inUse) {
    oxTrustedFile::Result theResult;
    oxFileDescriptor thePackage = itsWorkDirectory.openFile(oxStream::getFileName(inPath), theResult);
    if (!thePackage.isOpen()) {
        oxInfoLog::log(0, "The package \"%s\" cannot be %s: it %s.", inPath.c_str(), inUse, theResult.reason().c_str());
    }
    return thePackage;
}

bool uaUpdateManager::unpack(const uaUpdateInfo& inRecord, const oxFileDescriptor& inPackage,
                             const oxFileDescriptor& inDirectory, bool inCompressed, oxErrorMessage& ioError) {
    std::vector<std::string> theArgv = {"tar", "-x"};
    if (inCompressed) theArgv.emplace_back("-z");
    theArgv.insert(theArgv.end(), {"-f", "-"});
    int theExitCode = 0;
    int theStartError = 0;
    std::string theOutput;
    if (runCommand(inRecord, {theArgv, inPackage.get(), inDirectory.get(), {}, &theOutput}, theExitCode,
                   theStartError)) {
        return true;
    }
    // The reason is the system's when it could not start tar (no pipe or process to be had)
    // or the file system has no room left (tar may say only that it wrote fewer bytes than
    // it had), else what tar said (a broken archive, say).
    const int theRoom = theStartError != 0 ? theStartError : roomFor(inDirectory.get());
    ioError = oxErrorMessage(oxErr_commandFailed, kTarFailedText, 'f', inRecord.originalFileName, 'i',
                             oxStringUtils::toHexString(theExitCode), 'e',
                             theRoom != 0 ? std::string(std::strerror(theRoom)) : firstLine(theOutput));
    oxInfoLog::logMessage(0, ioError);
    return false;
}

bool uaUpdateManager::runInstaller(const uaUpdateInfo& inRecord, const oxFileDescriptor& inUnpacked,
                                   const std::string& inInstaller, const std::vector<std::string>& inArguments,
                                   oxFileDescriptor& ioNote, oxErrorMessage& ioError) {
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
    std::vector<std::string> theArgv = {inInstaller};
    theArgv.insert(theArgv.end(), inArguments.begin(), inArguments.end());
    // A stop asked for before run.sh starts (while the mark was saved, say) comes first:
    // run.sh does not start, and the installation is answered with the stop's error. Once
    // it runs, a stop leaves it running, and its installation "installing".
    if (isStopAsked()) {
        ioError = stoppedError(inRecord);
        return false;
    }
    // Its process is noted before it execs: should the agent end before it does, the next
    // start knows that it still runs. The stop is looked at again once the child is forked
    // and noted, right before it may exec: a stop asked for while the child was made (a
    // slow fork or note) still comes first, and the child ends without running run.sh.
    int theNoteErrno = 0;
    bool theStoppedFirst = false;
    const auto theNote = [&](pid_t inPid) {
        if (!uaInstallerProcess::of(inPid).fillNote(ioNote, theNoteErrno)) return false;
        theStoppedFirst = isStopAsked();
        return !theStoppedFirst;
    };
    int theExitCode = 0;
    int theStartError = 0;
    bool theSucceeded = false;
    try {
        theSucceeded = runCommand(inRecord, {theArgv, -1, -1, theNote, nullptr}, theExitCode, theStartError);
    } catch (const oxException&) {
        // The stop's error for a child that never ran run.sh is this installation's answer.
        if (!theStoppedFirst) throw;
    }
    if (theStoppedFirst) {
        ioError = stoppedError(inRecord);
        return false;
    }
    if (theStartError != 0) {
        ioError = startFailed(inRecord, inInstaller, theStartError);
        return false;
    }
    if (theNoteErrno != 0) {
        ioError = noteNotWritten(inRecord, theNoteErrno);
        return false;
    }
    if (!theSucceeded) {
        logAndThrow(oxErrorMessage(oxErr_commandFailed, kInstallerFailedText, 'i',
                                   oxStringUtils::toHexString(theExitCode), 's', inInstaller, 'a',
                                   oxStringUtils::makePrintable(inRecord.additionalArgs, oxStringUtils::kLogLine)));
    }
    return true;
}

uaUpdateManager::InstallerLook uaUpdateManager::lookForInstaller(const oxFileDescriptor& inUnpacked,
                                                                 const std::string& inPackage) {
    // What says that the package lacks its installer: no such name, or one of another kind
    // (a link among them). Any other failure is the system's.
    const auto lacks = [](int inErrno) { return inErrno == ENOENT || inErrno == ENOTDIR || inErrno == ELOOP; };
    const oxFileDescriptor thePackage(
        ::openat(inUnpacked.get(), inPackage.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!thePackage.isOpen()) return {errno, lacks(errno) ? nullptr : "openat", true};
    struct stat theStat {};
    if (::fstatat(thePackage.get(), kInstallerName, &theStat, AT_SYMLINK_NOFOLLOW) != 0) {
        return {errno, lacks(errno) ? nullptr : "fstatat", false};
    }
    // Run as a shell runs it by its path: a regular file that someone may execute.
    return {S_ISREG(theStat.st_mode) && (theStat.st_mode & 0111) != 0 ? 0 : EACCES, nullptr, false};
}

void uaUpdateManager::removeUnpacked(const uaUpdateInfo& inRecord) {
    if (itsWorkDirectory.contains(inRecord.tmpDirName)) {
        itsWorkDirectory.removeTree(oxStream::getFileName(inRecord.tmpDirName));
        uaInstallerProcess::removeNote(itsWorkDirectory, oxStream::getFileName(inRecord.tmpDirName));
    }
}

oxErrorMessage uaUpdateManager::startFailed(const uaUpdateInfo& inRecord, const std::string& inInstaller, int inErrno) {
    oxErrorMessage theError(oxErr_resFull, kStartFailedText, 'f', inRecord.originalFileName, 's', inInstaller, 'e',
                            std::strerror(inErrno));
    oxInfoLog::logMessage(0, theError);
    return theError;
}

bool uaUpdateManager::runCommand(const uaUpdateInfo& inRecord, const Command& inCommand, int& outExitCode,
                                 int& outStartError) {
    oxExec theExec(oxExec::kChunkSize, oxExec::kChunkSize);
    theExec.setStandardInput(inCommand.input);
    theExec.setWorkingDirectory(inCommand.directory);
    theExec.setForkedHook(inCommand.forked);
    bool theEnded = false;
    if (inCommand.output != nullptr) {
        FirstBytes theKept(*inCommand.output);
        std::ostream theOutput(&theKept);
        theEnded =
            theExec.run(inCommand.argv, std::string(), &theOutput, itsSettings.commandTimeoutMs, itsSettings.stopEvent);
    } else {
        theEnded = theExec.execute(inCommand.argv, itsSettings.commandTimeoutMs, itsSettings.stopEvent);
    }
    outExitCode = theExec.getExitCode();
    outStartError = theExec.getStartError();
    if (outExitCode == oxExec::kNotEnded && isStopAsked()) throw oxException(stoppedError(inRecord));
    // A child killed at the time-out or by a signal counts as failed whatever its code.
    return theEnded && outExitCode == 0;
}

bool uaUpdateManager::isStopAsked() const { return itsSettings.stopEvent != nullptr && itsSettings.stopEvent->isSet(); }

oxErrorMessage uaUpdateManager::stoppedError(const uaUpdateInfo& inRecord) {
    return oxErrorMessage(oxErr_stopped, kStoppedText, 's', inRecord.originalFileName);
}
