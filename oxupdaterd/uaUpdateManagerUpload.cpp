// The upload of one update package: the body's fields, the checks that run before the
// package touches the records, the package file in the work directory and the signature.

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetReader.h"
#include "threads/oxStMutex.h"
#include "uaFileWriting.h"
#include "uaSignature.h"
#include "uaUpdateManager.h"
#include "util/oxStream.h"

namespace {

constexpr const char* kTooLargeText = "Error updating file \"$f\". File is too large.";
constexpr const char* kBadNameText = "Error updating file \"$f\". The file name is not valid.";
constexpr const char* kNotLocalText = "Error updating file \"$f\". The file is not in the package directory.";
constexpr const char* kOpenText = "Error opening file \"$f\" error: $e.";
constexpr const char* kWriteText = "Error writing to file \"$f\".";
constexpr const char* kDuplicateText =
    "Error uploading the update package. A package with this signature already exists.";

// A name that stays inside the directory it is joined to.
bool isBareFileName(const std::string& inName) {
    return !inName.empty() && inName != "." && inName != ".." && inName.find('/') == std::string::npos;
}

std::string errnoText(int inErrno) { return "0x" + oxStringUtils::toHexString(inErrno); }

// The resolved path, empty when it does not exist.
std::string resolvePath(const std::string& inPath) {
    char theResolved[PATH_MAX];
    return ::realpath(inPath.c_str(), theResolved) != nullptr ? std::string(theResolved) : std::string();
}

// Copies the package's bytes from the body in pieces, so the body is never held twice.
bool copyInto(oxNetReader& ioReader, uint32_t inLength, int inTarget) {
    uint8_t theBuffer[65536];
    while (inLength > 0) {
        const uint32_t thePiece = inLength < sizeof(theBuffer) ? inLength : static_cast<uint32_t>(sizeof(theBuffer));
        ioReader.getData(theBuffer, thePiece);
        if (!uaWriteAll(inTarget, theBuffer, thePiece)) return false;
        inLength -= thePiece;
    }
    return true;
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
        if (theCopied > inLimit || !uaWriteAll(inTarget, theBuffer, static_cast<uint64_t>(theCount))) return false;
    }
}

// Opens the package file at the resolved path when the file opened is a regular file
// below the directory. The place is taken from the open descriptor itself, so no link
// or rename between the check and the copy can lead the agent to another file, and a
// FIFO put in its place cannot block it.
uaFileDescriptor openBelow(const std::string& inResolvedPath, const std::string& inDirectory, struct stat& outStat) {
    if (inResolvedPath.empty() || inDirectory.empty()) return uaFileDescriptor();
    uaFileDescriptor theFile(::open(inResolvedPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!theFile.isOpen() || ::fstat(theFile.get(), &outStat) != 0 || !S_ISREG(outStat.st_mode)) {
        return uaFileDescriptor();
    }
    const std::string theOpened = resolvePath("/proc/self/fd/" + std::to_string(theFile.get()));
    if (!oxStringUtils::startsWith(theOpened, oxStream::joinPath(inDirectory, ""), true)) return uaFileDescriptor();
    return theFile;
}

}  // namespace

struct uaUpdateManager::UploadHeader {
    int updateType = 0;
    std::string originalFileName;
    std::string additionalArgs;
    std::string signature;
    uint32_t fileSize = 0;
};

void uaUpdateManager::uaUpdateThread(oxNetReader& ioReader, std::string& outSignature, oxErrorMessage& ioError) {
    UploadHeader theHeader;
    theHeader.updateType = ioReader.getUInt8();
    theHeader.originalFileName = ioReader.getConstString();
    theHeader.additionalArgs = ioReader.getConstString();
    theHeader.signature = ioReader.getConstString();
    theHeader.fileSize = ioReader.getUInt32();
    ioError = oxErrorMessage();
    const uint32_t theDataSize = ioReader.remaining();

    oxStMutex theUpdateLock(itsUpdateMutex);
    // Refusals that must not touch an older package of the same name come first.
    uaFileDescriptor theLocalSource;
    if (!checkUpload(theHeader, theDataSize, theLocalSource, ioError)) return;
    if (isDuplicate(theHeader.signature)) {
        ioError = oxErrorMessage(oxErr_fileExists, kDuplicateText);
        return;
    }

    uaUpdateInfo theRecord;
    theRecord.updateType = theHeader.updateType;
    theRecord.originalFileName = theHeader.originalFileName;
    theRecord.additionalArgs = theHeader.additionalArgs;
    theRecord.signature = theHeader.signature;
    theRecord.fileSize = theHeader.fileSize;
    theRecord.updateStatus = uaUpdateStatus_uploading;
    // An older package of the same name is replaced only once this one proved good.
    putUpdateInfo(theRecord);

    std::string thePath;
    if (!storePackage(theHeader, theDataSize > 0 ? &ioReader : nullptr, theLocalSource, thePath, ioError)) {
        setUpdateStatus(theHeader.signature, uaUpdateStatus_none);
        return;
    }
    oxInfoLog::log(5, "uaUpdateThread: Updating <%s:%u> to <%s>", oxStream::getFileName(theHeader.originalFileName).c_str(),
                   theHeader.fileSize, thePath.c_str());

    if (!uaVerifySignature(thePath, theHeader.signature, getSigningKey())) {
        ioError = oxErrorMessage(oxErr_writeFile, uaUpdateManager::kVerificationFailedText, 'f', thePath);
        oxStream::removeFile(thePath);
        setUpdateStatus(theHeader.signature, uaUpdateStatus_none);
        return;
    }
    outSignature = theHeader.signature;
    theRecord.tmpFileName = thePath;
    theRecord.updateStatus = uaUpdateStatus_uploaded;
    storeUpdateInfo(theRecord);
}

bool uaUpdateManager::checkUpload(const UploadHeader& inHeader, uint32_t inDataSize, uaFileDescriptor& outLocalSource,
                                  oxErrorMessage& ioError) {
    if (inHeader.fileSize > kMaxPackageSize) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kTooLargeText, 'f', inHeader.originalFileName);
        return false;
    }
    if (inDataSize > 0) {
        if (!isBareFileName(inHeader.originalFileName)) {
            ioError = oxErrorMessage(oxErr_unexpectedData, kBadNameText, 'f', inHeader.originalFileName);
            return false;
        }
        if (inDataSize != inHeader.fileSize) {
            ioError = oxErrorMessage(oxErr_unexpectedData, kOxUnexpectedDataText);
            return false;
        }
        return true;
    }
    // A package already on the agent: only from below the package directory.
    const std::string theSource = resolvePath(inHeader.originalFileName);
    struct stat theStat {};
    outLocalSource = openBelow(theSource, resolvePath(getLocalPackageDirectory()), theStat);
    if (!outLocalSource.isOpen()) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kNotLocalText, 'f', inHeader.originalFileName);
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
    return getUpdateInfo(inSignature, theRecord) && !theRecord.tmpFileName.empty() &&
           oxStream::fileExists(theRecord.tmpFileName) && theRecord.updateStatus == uaUpdateStatus_uploaded;
}

bool uaUpdateManager::storePackage(const UploadHeader& inHeader, oxNetReader* ioData,
                                   const uaFileDescriptor& inLocalSource, std::string& outPath,
                                   oxErrorMessage& ioError) {
    const std::string theName = oxStream::getFileName(inHeader.originalFileName);
    const int theFd = createPackageFile(theName, outPath, ioError);
    if (theFd < 0) return false;
    const bool theDone = ioData != nullptr ? copyInto(*ioData, inHeader.fileSize, theFd)
                                         : copyInto(inLocalSource.get(), kMaxPackageSize, theFd);
    const bool theClosed = ::close(theFd) == 0;
    if (!theDone || !theClosed) {
        ioError = oxErrorMessage(oxErr_writeFile, kWriteText, 'f', outPath);
        oxStream::removeFile(outPath);
        return false;
    }
    return true;
}

int uaUpdateManager::createPackageFile(const std::string& inName, std::string& outPath, oxErrorMessage& ioError) {
    if (!ensureWorkDirectory(ioError)) return -1;
    outPath = oxStream::joinPath(itsWorkDirectory, inName);
    if (oxStream::fileExists(outPath) || oxStream::isSymbolicLink(outPath)) {
        // Keep the older file: the new one goes to a fresh name ending in the same name.
        const std::string thePlaceholder = oxStream::makeTempFile(itsWorkDirectory, "");
        outPath = thePlaceholder + inName;
        if (!thePlaceholder.empty()) oxStream::removeFile(thePlaceholder);
    }
    const int theFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (theFd < 0) ioError = oxErrorMessage(oxErr_openFile, kOpenText, 'f', outPath, 'e', errnoText(errno));
    return theFd;
}

bool uaUpdateManager::ensureWorkDirectory(oxErrorMessage& ioError) {
    if (!itsWorkDirectory.empty() && oxStream::isDirectory(itsWorkDirectory)) return true;
    std::string theTemplate = oxStream::joinPath(itsTempDirectory, kWorkDirectoryTemplate);
    if (::mkdtemp(theTemplate.data()) == nullptr) {
        ioError = oxErrorMessage(oxErr_createDirectory, "Unable to create directory \"$d\": $e.", 'd', theTemplate,
                                 'e', errnoText(errno));
        return false;
    }
    itsWorkDirectory = theTemplate;
    return true;
}
