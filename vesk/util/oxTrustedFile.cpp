/*
 * Opens a directory entry with openat and the fixed flags, then judges the opened descriptor with
 * fstat and oxAccessControlList, and hands the descriptor to the caller only on a verdict of none.
 * openToRead and openToAppend are fixed flag sets over open; read builds on openToRead and
 * collects the content up to a byte limit. Result carries the fault and any errno, and reason
 * turns it into words.
 */
#include "util/oxTrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/oxAccessControlList.h"

namespace {

// Files of uid 0 pass the owner test as well as those of the trusted user.
constexpr uid_t kRootUser = 0;
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

using Fault = oxTrustedFile::Fault;
using Result = oxTrustedFile::Result;

// What a failed open says about the entry: O_NOFOLLOW refuses a link with ELOOP, a
// directory opened for writing gives EISDIR, a FIFO without a reader ENXIO.
Result openFailure(int inErrno) {
    switch (inErrno) {
        case ELOOP:
            return {Fault::symbolicLink, inErrno};
        case EISDIR:
        case ENXIO:
            return {Fault::notRegular, inErrno};
        default:
            return {Fault::unreachable, inErrno};
    }
}

}  // namespace

// Only an unreachable fault with ENOENT counts as missing; any other errno, or any other fault,
// does not.
bool oxTrustedFile::Result::isMissing() const { return fault == Fault::unreachable && error == ENOENT; }

std::string oxTrustedFile::Result::reason() const {
    switch (fault) {
        case Fault::none:
            return "may be trusted";
        case Fault::unreachable:
            return std::string("cannot be opened: ") + std::strerror(error);
        case Fault::symbolicLink:
            return "is a symbolic link";
        case Fault::notRegular:
            return "is not a regular file";
        case Fault::foreignOwner:
            return "belongs to another user";
        case Fault::linked:
            return "has more than one link";
        case Fault::writableByOthers:
            return "can be written by other users";
        case Fault::tooLarge:
            return "is too large";
    }
    // Reached only for a value outside the enumerators; the reason is then empty.
    return std::string();
}

oxTrustedFile::oxTrustedFile(uid_t inTrustedUser) : itsTrustedUser(inTrustedUser) {}

// The tests run in a fixed order and the first failure is reported, so a file of another user with
// two names reads foreignOwner; only an fstat failure carries an errno.
oxTrustedFile::Result oxTrustedFile::judge(int inFile) const {
    struct stat theStat {};
    if (::fstat(inFile, &theStat) != 0) return {Fault::unreachable, errno};
    if (!S_ISREG(theStat.st_mode)) return {Fault::notRegular, 0};
    if (theStat.st_uid != kRootUser && theStat.st_uid != itsTrustedUser) return {Fault::foreignOwner, 0};
    if (theStat.st_nlink != 1) return {Fault::linked, 0};
    if (oxAccessControlList::othersMayWrite(inFile, theStat, itsTrustedUser)) return {Fault::writableByOthers, 0};
    return {};
}

oxTrustedFile::Result oxTrustedFile::open(int inDirectory, const std::string& inName, int inFlags, mode_t inMode,
                                          oxFileDescriptor& outFile) const {
    outFile.reset();
    // The caller's flags are or-ed with kOpenFlags, so no caller can drop O_NOFOLLOW or the other
    // fixed flags.
    oxFileDescriptor theFile(::openat(inDirectory, inName.c_str(), inFlags | kOpenFlags, inMode));
    if (!theFile.isOpen()) return openFailure(errno);
    const Result theResult = judge(theFile.get());
    // The descriptor moves out only on a trusted verdict; outFile was cleared above, so any other
    // result leaves it without this file.
    if (theResult.isTrusted()) outFile = std::move(theFile);
    return theResult;
}

oxTrustedFile::Result oxTrustedFile::openToRead(int inDirectory, const std::string& inName,
                                                oxFileDescriptor& outFile) const {
    return open(inDirectory, inName, O_RDONLY, 0, outFile);
}

oxTrustedFile::Result oxTrustedFile::openToAppend(int inDirectory, const std::string& inName, mode_t inMode,
                                                  oxFileDescriptor& outFile) const {
    // A file created here is judged like one that already existed, so its verdict depends on the
    // mode it ends up with.
    return open(inDirectory, inName, O_WRONLY | O_APPEND | O_CREAT, inMode, outFile);
}

oxTrustedFile::Result oxTrustedFile::read(int inDirectory, const std::string& inName, size_t inLimit,
                                          std::string& outText) const {
    oxFileDescriptor theFile;
    const Result theResult = openToRead(inDirectory, inName, theFile);
    if (!theResult.isTrusted()) return theResult;
    std::string theText;
    char theBuffer[65536];
    for (;;) {
        const ssize_t theCount = ::read(theFile.get(), theBuffer, sizeof(theBuffer));
        // An interrupted read is retried; any other read error ends with unreachable and that
        // errno.
        if (theCount < 0 && errno == EINTR) continue;
        if (theCount < 0) return {Fault::unreachable, errno};
        if (theCount == 0) break;
        // The running size is tested before each append: with inLimit 100000, a 150000-byte file
        // passes the first 65536-byte chunk and fails at 131072, while a file of exactly inLimit
        // bytes is accepted.
        if (theText.size() + static_cast<size_t>(theCount) > inLimit) return {Fault::tooLarge, 0};
        theText.append(theBuffer, static_cast<size_t>(theCount));
    }
    // Written only after end of file, so an error or tooLarge never hands over part of the text.
    outText = std::move(theText);
    return theResult;
}
