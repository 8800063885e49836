/*
 * Writes the pid file at the first acceptable path and later removes it. writeAt resolves the
 * directory, checks the walk to it for the effective user and opens the file below the directory
 * descriptor it holds. It then truncates and writes the file and records its device and inode,
 * which remove compares before it unlinks the name.
 */
#include "threads/oxPidFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "debug/oxLogHook.h"
#include "util/oxDirectoryChain.h"
#include "util/oxStream.h"
#include "util/oxTrustedFile.h"

namespace {

// The directory with its links resolved; empty when it does not exist.
std::string resolved(const std::string& inDirectory) {
    char theResolved[PATH_MAX];
    // realpath fails for a missing directory, which gives the empty text that writeAt refuses.
    return ::realpath(inDirectory.c_str(), theResolved) != nullptr ? std::string(theResolved) : std::string();
}

}  // namespace

std::string oxPidFile::write(const std::vector<std::string>& inPaths) {
    for (const std::string& thePath : inPaths) {
        if (writeAt(thePath)) return thePath;
    }
    return std::string();
}

bool oxPidFile::writeAt(const std::string& inPath) {
    const std::string theDirectoryPath = resolved(oxStream::getDirectory(inPath));
    const std::string theName = oxStream::getFileName(inPath);
    if (theDirectoryPath.empty() || theName.empty()) return false;
    oxFileDescriptor theWay;
    // theWay receives the open descriptor of the directory the checked walk reached, and the file
    // is opened relative to it.
    const oxDirectoryChain::Result theChain = oxDirectoryChain(::geteuid()).check(theDirectoryPath, &theWay);
    if (!theChain.isSafe()) {
        // A directory that is missing or none is no danger, only no place for the file.
        if (theChain.fault != oxDirectoryChain::Fault::unreachable &&
            theChain.fault != oxDirectoryChain::Fault::notDirectory) {
            oxLogHook::log(0, "The pid file \"%s\" is not written: \"%s\" %s.", inPath.c_str(),
                           theChain.directory.c_str(), theChain.reason().c_str());
        }
        return false;
    }
    oxFileDescriptor theFile;
    // O_CREAT without O_TRUNC means the file is emptied only after it has been trusted, so an
    // untrusted file is never truncated.
    const oxTrustedFile::Result theTrust =
        oxTrustedFile(::geteuid()).open(theWay.get(), theName, O_WRONLY | O_CREAT, kMode, theFile);
    if (!theTrust.isTrusted()) {
        if (theTrust.fault != oxTrustedFile::Fault::unreachable) {
            oxLogHook::log(0, "The pid file \"%s\" is not written: it %s.", inPath.c_str(), theTrust.reason().c_str());
        }
        return false;
    }
    const std::string theText = std::to_string(::getpid()) + "\n";
    struct stat theStat {};
    // fstat after the write records the device and inode of the file actually written.
    if (::ftruncate(theFile.get(), 0) != 0 || !oxStream::writeAll(theFile.get(), theText.data(), theText.size()) ||
        ::fstat(theFile.get(), &theStat) != 0) {
        return false;
    }
    // The directory is kept only on success, so remove does nothing when every path was refused.
    itsDirectory = std::move(theWay);
    itsPath = inPath;
    itsName = theName;
    itsDevice = theStat.st_dev;
    itsInode = theStat.st_ino;
    return true;
}

void oxPidFile::remove() {
    if (!itsDirectory.isOpen()) return;
    struct stat theStat {};
    // The name is unlinked only while it still names the recorded file, and AT_SYMLINK_NOFOLLOW
    // keeps a link placed there from matching. ENOENT means the file is already gone and is not
    // logged.
    if (::fstatat(itsDirectory.get(), itsName.c_str(), &theStat, AT_SYMLINK_NOFOLLOW) == 0 &&
        theStat.st_dev == itsDevice && theStat.st_ino == itsInode &&
        ::unlinkat(itsDirectory.get(), itsName.c_str(), 0) != 0 && errno != ENOENT) {
        oxLogHook::log(0, "The pid file \"%s\" cannot be removed: %s.", itsPath.c_str(), std::strerror(errno));
    }
    itsDirectory.reset();
}
