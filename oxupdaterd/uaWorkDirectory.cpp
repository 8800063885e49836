#include "uaWorkDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "messages/oxErrorCodes.h"
#include "uaFileWriting.h"
#include "util/oxStream.h"

namespace {

constexpr const char* kCannotOpenText = "Unable to create directory \"$d\": $e.";
constexpr const char* kNotPrivateText =
    "The package directory \"$d\" is not private: it and the directory it lies in must belong to the agent's user "
    "and be writable by no one else.";
constexpr const char* kNoDirectoryText = "The agent has no package directory.";
constexpr const char* kReplacedText = "The package directory \"$d\" was replaced.";

bool isPrivate(const struct stat& inStat) {
    return S_ISDIR(inStat.st_mode) && inStat.st_uid == ::geteuid() && (inStat.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool uaWorkDirectory::open(const std::string& inPath, oxErrorMessage& ioError) {
    const std::string thePath = oxStream::removeTrailingSeparator(oxStream::makeAbsolutePath(inPath));
    if (::mkdir(thePath.c_str(), kMode) != 0 && errno != EEXIST) {
        ioError = oxErrorMessage(oxErr_createDirectory, kCannotOpenText, 'd', thePath, 'e', uaErrnoText(errno));
        return false;
    }
    uaFileDescriptor theDirectory(::open(thePath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!theDirectory.isOpen()) {
        ioError = oxErrorMessage(oxErr_createDirectory, kCannotOpenText, 'd', thePath, 'e', uaErrnoText(errno));
        return false;
    }
    struct stat theStat {};
    struct stat theParent {};
    const std::string theParentPath = oxStream::getDirectory(thePath);
    if (::fstat(theDirectory.get(), &theStat) != 0 || !isPrivate(theStat) ||
        ::stat(theParentPath.empty() ? "." : theParentPath.c_str(), &theParent) != 0 || !isPrivate(theParent)) {
        ioError = oxErrorMessage(oxErr_createDirectory, kNotPrivateText, 'd', thePath);
        return false;
    }
    // Readable by its owner alone: the packages are the agent's business.
    if ((theStat.st_mode & 07777) != kMode && ::fchmod(theDirectory.get(), kMode) != 0) {
        ioError = oxErrorMessage(oxErr_createDirectory, kNotPrivateText, 'd', thePath);
        return false;
    }
    const std::lock_guard<std::mutex> theLock(itsMutex);
    itsPath = thePath;
    itsDirectory = std::move(theDirectory);
    itsDevice = theStat.st_dev;
    itsInode = theStat.st_ino;
    return true;
}

std::string uaWorkDirectory::use(oxErrorMessage& ioError) {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    if (!itsDirectory.isOpen()) {
        ioError = oxErrorMessage(oxErr_createDirectory, kNoDirectoryText);
        return std::string();
    }
    struct stat theStat {};
    if (::lstat(itsPath.c_str(), &theStat) != 0 || theStat.st_dev != itsDevice || theStat.st_ino != itsInode ||
        !isPrivate(theStat)) {
        ioError = oxErrorMessage(oxErr_createDirectory, kReplacedText, 'd', itsPath);
        return std::string();
    }
    return itsPath;
}

std::string uaWorkDirectory::getPath() {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    return itsPath;
}

bool uaWorkDirectory::contains(const std::string& inFilePath) {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    return !itsPath.empty() && oxStream::getDirectory(inFilePath) == itsPath + "/";
}
