/*
 * Walks an absolute path from "/" one component at a time, opening each directory below the one
 * before. For every directory on the way it decides from fstat, the ACL helper and the owner of
 * the entry below whether another user could change it. check stops at the first directory that
 * fails and names it; checkHeld then compares the directory reached with one already open, by
 * device and inode. Result::reason gives the words shown after a directory's name.
 */
#include "util/oxDirectoryChain.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/oxAccessControlList.h"

namespace {

constexpr uid_t kRootUser = 0;
// With O_DIRECTORY and O_NOFOLLOW, a symbolic link fails to open instead of being followed; O_PATH
// needs no read permission.
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

using Fault = oxDirectoryChain::Fault;
using Result = oxDirectoryChain::Result;

Result unreachable(const std::string& inDirectory, int inErrno) { return {Fault::unreachable, inDirectory, inErrno}; }

// Why the component below inParent could not be opened as a directory.
Result openFailure(int inParent, const std::string& inName, const std::string& inPath, int inErrno) {
    struct stat theStat {};
    // With these flags, a link or any other non-directory gives ENOTDIR, and fstatat without
    // following tells the two apart; other errors keep their errno.
    if (inErrno == ENOTDIR && ::fstatat(inParent, inName.c_str(), &theStat, AT_SYMLINK_NOFOLLOW) == 0) {
        return {S_ISLNK(theStat.st_mode) ? Fault::symbolicLink : Fault::notDirectory, inPath};
    }
    return unreachable(inPath, inErrno);
}

std::string joined(const std::string& inDirectory, const std::string& inName) {
    // Avoids a double slash below the root: "/" and "etc" give "/etc".
    return inDirectory == "/" ? "/" + inName : inDirectory + "/" + inName;
}

}  // namespace

std::string oxDirectoryChain::Result::reason() const {
    switch (fault) {
        case Fault::none:
            return "can be changed by no other user";
        case Fault::notAbsolute:
            return "is not an absolute path";
        case Fault::unreachable:
            return std::string("cannot be opened: ") + std::strerror(error);
        case Fault::notDirectory:
            return "is not a directory";
        case Fault::symbolicLink:
            return "is a symbolic link";
        case Fault::foreignOwner:
            return "belongs to another user";
        case Fault::writableByOthers:
            return "can be written by other users";
        case Fault::elsewhere:
            return "no longer leads to the directory opened";
    }
    return std::string();
}

oxDirectoryChain::oxDirectoryChain(uid_t inTrustedUser) : itsTrustedUser(inTrustedUser) {}

bool oxDirectoryChain::isTrustedOwner(uid_t inOwner) const { return inOwner == kRootUser || inOwner == itsTrustedUser; }

oxDirectoryChain::Fault oxDirectoryChain::failure(int inDirectory, const struct stat& inStat,
                                                  const uid_t* inEntryOwner) const {
    if (!S_ISDIR(inStat.st_mode)) return Fault::notDirectory;
    // Ownership comes before write access, since an owner can change the mode whatever it is now.
    if (!isTrustedOwner(inStat.st_uid)) return Fault::foreignOwner;
    if (!oxAccessControlList::othersMayWrite(inDirectory, inStat, itsTrustedUser)) return Fault::none;
    // Others may add entries beside the one on the way, but not rename or remove it.
    const bool theEntryKept =
        (inStat.st_mode & S_ISVTX) != 0 && inEntryOwner != nullptr && isTrustedOwner(*inEntryOwner);
    return theEntryKept ? Fault::none : Fault::writableByOthers;
}

oxDirectoryChain::Result oxDirectoryChain::check(const std::string& inPath, oxFileDescriptor* outDirectory) const {
    if (inPath.empty() || inPath.front() != '/') return {Fault::notAbsolute, inPath};
    std::string theWalked = "/";
    oxFileDescriptor theCurrent(::open(theWalked.c_str(), kWalkFlags));
    struct stat theStat {};
    // The root itself must open; it is judged with the first component, or at the end for the path
    // "/".
    if (!theCurrent.isOpen() || ::fstat(theCurrent.get(), &theStat) != 0) return unreachable(theWalked, errno);
    size_t theStart = 0;
    while (theStart < inPath.size()) {
        const size_t theEnd = std::min(inPath.find('/', theStart), inPath.size());
        const std::string theName = inPath.substr(theStart, theEnd - theStart);
        theStart = theEnd + 1;
        // Empty components from repeated or trailing slashes are skipped: "/tmp//x/" walks /tmp,
        // then /tmp/x.
        if (theName.empty()) continue;
        const std::string theNextPath = joined(theWalked, theName);
        oxFileDescriptor theNext(::openat(theCurrent.get(), theName.c_str(), kWalkFlags));
        if (!theNext.isOpen()) return openFailure(theCurrent.get(), theName, theNextPath, errno);
        struct stat theNextStat {};
        if (::fstat(theNext.get(), &theNextStat) != 0) return unreachable(theNextPath, errno);
        // The parent is judged only after the child opens, because the child's owner decides
        // whether a sticky parent passes; a failure names the parent.
        const Fault theFault = failure(theCurrent.get(), theStat, &theNextStat.st_uid);
        if (theFault != Fault::none) return {theFault, theWalked};
        // The move closes the parent's descriptor, so one directory at a time is held open.
        theCurrent = std::move(theNext);
        theStat = theNextStat;
        theWalked = theNextPath;
    }
    const Fault theFault = failure(theCurrent.get(), theStat, nullptr);
    if (theFault != Fault::none) return {theFault, theWalked};
    // Handed out only when every directory on the way passed.
    if (outDirectory != nullptr) *outDirectory = std::move(theCurrent);
    return {};
}

oxDirectoryChain::Result oxDirectoryChain::checkHeld(const std::string& inPath, int inHeld) const {
    oxFileDescriptor theDirectory;
    Result theResult = check(inPath, &theDirectory);
    if (!theResult.isSafe()) return theResult;
    struct stat theReached {};
    struct stat theHeld {};
    // The path is walked anew and must reach inHeld's device and inode; a failed fstat counts as a
    // mismatch.
    if (::fstat(theDirectory.get(), &theReached) != 0 || ::fstat(inHeld, &theHeld) != 0 ||
        theReached.st_dev != theHeld.st_dev || theReached.st_ino != theHeld.st_ino) {
        return {Fault::elsewhere, inPath};
    }
    return theResult;
}
