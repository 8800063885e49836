/*
 * Keeps the agent's package directory open by descriptor and carries out every entry operation
 * relative to that descriptor, so a later swap of a name on the path cannot redirect the work.
 * open() records the parent, name and path, and openLocked() checks the way through the parent,
 * makes the directory if needed, opens it without following a link, checks that it is private and
 * sets its mode. use() checks it again before each job, or makes it again when it was removed.
 * itsMutex guards the parent, the path and the held descriptor; entry operations take a shared
 * handle from held() and then work without the lock. Fresh names come from createUnique(), which
 * retries on EEXIST up to kNameAttempts times.
 */
#include "uaWorkDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "uaErrnoText.h"
#include "util/oxDirectoryChain.h"
#include "util/oxRandom.h"
#include "util/oxStream.h"

namespace {

// The $d, $e, $a and $r markers are filled by oxErrorMessage from the letter and value pairs
// passed with each text, such as 'd' with the path.
constexpr const char* kCannotOpenText = "Unable to create directory \"$d\": $e.";
constexpr const char* kNotPrivateText =
    "The package directory \"$d\" is not private: it and the directory it lies in must belong to the agent's user "
    "and be writable by no one else.";
constexpr const char* kUnsafeText = "The package directory \"$d\" is not private: \"$a\" $r.";
constexpr const char* kNoDirectoryText = "The agent has no package directory.";
constexpr const char* kReplacedText = "The package directory \"$d\" was replaced.";
// Fresh names are drawn again when one exists already; beyond this something else is wrong.
constexpr int kNameAttempts = 100;
// Unpacked packages nest a few levels; a tree deeper than this is left in place.
constexpr int kMaxTreeDepth = 64;

// A name of an entry in the directory itself: not empty, not "." or ".." (the directory
// and the data directory), without '/'.
bool isEntryName(const std::string& inName) {
    // Only the shape of the name is checked: "a/b" and ".." are refused, while "..x" or ".hidden"
    // pass.
    return !inName.empty() && inName != "." && inName != ".." && inName.find('/') == std::string::npos;
}

// The descriptor of a held directory; -1 (openat and its kin fail with EBADF) for none.
int descriptorOf(const std::shared_ptr<const oxFileDescriptor>& inHeld) { return inHeld ? inHeld->get() : -1; }

// For a name that is none: no descriptor, errno EINVAL.
int refuseName() {
    // Sets errno the way a failed system call would, so a caller that reads errno after a refused
    // name sees EINVAL.
    errno = EINVAL;
    return -1;
}

// Owned by the effective user with neither the group nor the others write bit set; read and search
// bits do not matter, so 0755 passes and 0775 fails.
bool isPrivate(const struct stat& inStat) {
    return S_ISDIR(inStat.st_mode) && inStat.st_uid == ::geteuid() && (inStat.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isPrivate(int inDirectory) {
    struct stat theStat {};
    // A directory whose status cannot be read counts as not private.
    return ::fstat(inDirectory, &theStat) == 0 && isPrivate(theStat);
}

// A directory held that was removed: no name leads to it any more.
bool isGone(int inDirectory) {
    struct stat theStat {};
    // A failed fstat counts as not gone, so the directory is then checked as usual rather than
    // made again.
    return ::fstat(inDirectory, &theStat) == 0 && theStat.st_nlink == 0;
}

oxErrorMessage unsafeError(const std::string& inPath, const oxDirectoryChain::Result& inChain) {
    // A fault at the package directory's own path is reported as a replacement; any other fault
    // names the directory on the way and the chain's reason.
    if (inChain.fault == oxDirectoryChain::Fault::elsewhere && inChain.directory == inPath) {
        return oxErrorMessage(oxErr_createDirectory, kReplacedText, 'd', inPath);
    }
    return oxErrorMessage(oxErr_createDirectory, kUnsafeText, 'd', inPath, 'a', inChain.directory, 'r',
                          inChain.reason());
}

// Runs inCreate (which gives an errno, 0 on success) with fresh names until one does not
// exist yet.
template <typename Create>
bool createUnique(const std::string& inPrefix, std::string& outName, int& outErrno, Create inCreate) {
    oxRandom theRandom;
    // Stops at the first success or at any error other than EEXIST; after 100 collisions in a row
    // it returns false with EEXIST and an empty name.
    for (int theAttempt = 0; theAttempt < kNameAttempts; ++theAttempt) {
        outName = inPrefix + theRandom.randomText(uaWorkDirectory::kUniqueLength);
        outErrno = inCreate(outName);
        if (outErrno != EEXIST) break;
    }
    if (outErrno != 0) outName.clear();
    return outErrno == 0;
}

// Empties the open directory, depth first, through descriptors alone.
bool removeEntries(int inDirectory, int inDepth) {
    std::vector<std::string> theNames;
    if (!oxStream::listEntries(inDirectory, theNames)) return false;
    bool theEmptied = true;
    for (const std::string& theName : theNames) {
        // On Linux a plain unlinkat of a directory fails with EISDIR, and only that failure leads
        // to a descent; any other failure, or a tree deeper than kMaxTreeDepth, leaves the entry
        // in place, but the loop still goes on with the rest.
        if (::unlinkat(inDirectory, theName.c_str(), 0) == 0) continue;
        if (errno != EISDIR || inDepth >= kMaxTreeDepth) {
            theEmptied = false;
            continue;
        }
        const oxFileDescriptor theChild(
            ::openat(inDirectory, theName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // theEmptied comes last so that an earlier failure still lets this entry be tried; the
        // children go before the AT_REMOVEDIR, which needs an empty directory.
        theEmptied = theChild.isOpen() && removeEntries(theChild.get(), inDepth + 1) &&
                     ::unlinkat(inDirectory, theName.c_str(), AT_REMOVEDIR) == 0 && theEmptied;
    }
    return theEmptied;
}

}  // namespace

bool uaWorkDirectory::open(std::shared_ptr<oxHeldDirectory> inParent, const std::string& inName,
                           oxErrorMessage& ioError) {
    // The whole update and reopen happen under the lock, so use() and held() never see a new path
    // with an old descriptor.
    const std::lock_guard<std::mutex> theLock(itsMutex);
    itsParent = std::move(inParent);
    itsName = inName;
    itsPath = oxStream::joinPath(itsParent->getPath(), inName);
    // Dropping the old descriptor first means nothing is open when openLocked fails; handles
    // already given out by held() keep the old one alive until their callers finish.
    itsDirectory.reset();
    return openLocked(ioError);
}

bool uaWorkDirectory::open(const std::string& inPath, oxErrorMessage& ioError) {
    // "/srv/x/packages/" gives the parent "/srv/x" and the name "packages"; for a directory
    // directly below the root the parent text comes out empty and "/" is used instead.
    const std::string thePath = oxStream::removeTrailingSeparator(oxStream::makeAbsolutePath(inPath));
    const std::string theParentPath = oxStream::removeTrailingSeparator(oxStream::getDirectory(thePath));
    auto theParent = std::make_shared<oxHeldDirectory>(theParentPath.empty() ? "/" : theParentPath);
    theParent->hold(::geteuid());
    return open(std::move(theParent), oxStream::getFileName(thePath), ioError);
}

bool uaWorkDirectory::openLocked(oxErrorMessage& ioError) {
    // Made and opened below the data directory held, and only while no other user could
    // change it or a directory above it.
    const oxDirectoryChain::Result theWay = itsParent->check();
    // The way is checked before mkdirat, so nothing is made below a parent that another user could
    // change.
    if (!theWay.isSafe()) {
        ioError = unsafeError(itsPath, theWay);
        return false;
    }
    const oxHeldDirectory::Handle theParent = itsParent->open();
    // With no parent handle, -1 makes mkdirat and openat fail with EBADF, and that is reported as
    // the errno.
    const int theParentFd = theParent ? theParent->get() : -1;
    // EEXIST is accepted so an existing directory is reused; the O_DIRECTORY and O_NOFOLLOW open
    // below then refuses a file or a link under that name.
    if (::mkdirat(theParentFd, itsName.c_str(), kMode) != 0 && errno != EEXIST) {
        ioError = oxErrorMessage(oxErr_createDirectory, kCannotOpenText, 'd', itsPath, 'e', uaErrnoText(errno));
        return false;
    }
    oxFileDescriptor theDirectory(
        ::openat(theParentFd, itsName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!theDirectory.isOpen()) {
        ioError = oxErrorMessage(oxErr_createDirectory, kCannotOpenText, 'd', itsPath, 'e', uaErrnoText(errno));
        return false;
    }
    // Readable by its owner alone: the packages are the agent's business.
    struct stat theStat {};
    // The mode is compared with all of its bits (setuid, setgid and sticky included) and fchmod
    // runs only when they differ, for example 0750 becomes 0700; a failed fchmod is reported as
    // not private.
    if (!isPrivate(theDirectory.get()) || !isPrivate(theParentFd) || ::fstat(theDirectory.get(), &theStat) != 0 ||
        ((theStat.st_mode & 07777) != kMode && ::fchmod(theDirectory.get(), kMode) != 0)) {
        ioError = oxErrorMessage(oxErr_createDirectory, kNotPrivateText, 'd', itsPath);
        return false;
    }
    // The directory is published only after every check passed; its const shared handle lets
    // callers of held() outlive a later reopen.
    itsDirectory = std::make_shared<const oxFileDescriptor>(std::move(theDirectory));
    return true;
}

bool uaWorkDirectory::use(oxErrorMessage& ioError) {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    // Without a parent, open() was never called, so there is nothing to make again.
    if (!itsParent) {
        ioError = oxErrorMessage(oxErr_createDirectory, kNoDirectoryText);
        return false;
    }
    if (itsDirectory && isGone(itsDirectory->get())) {
        // Removed while the agent runs (its files with it): a new one takes its place.
        oxInfoLog::log(1, "The package directory \"%s\" is gone: it is made again.", itsPath.c_str());
        itsDirectory.reset();
    }
    // A directory that was never opened, or was just found gone, is made and checked afresh below
    // the parent.
    if (!itsDirectory) return openLocked(ioError);
    return checkLocked(ioError);
}

bool uaWorkDirectory::checkLocked(oxErrorMessage& ioError) {
    const oxDirectoryChain::Result theWay = itsParent->check();
    const oxDirectoryChain::Result theChain =
        theWay.isSafe() ? oxDirectoryChain(::geteuid()).checkHeld(itsPath, itsDirectory->get()) : theWay;
    if (!theChain.isSafe()) {
        ioError = unsafeError(itsPath, theChain);
        return false;
    }
    // The data directory too, as at open: the one held, which the check above found at
    // its path.
    const oxHeldDirectory::Handle theParent = itsParent->open();
    // A parent that cannot be opened now counts as not private.
    if (!isPrivate(itsDirectory->get()) || !theParent || !isPrivate(theParent->get())) {
        ioError = oxErrorMessage(oxErr_createDirectory, kNotPrivateText, 'd', itsPath);
        return false;
    }
    return true;
}

std::string uaWorkDirectory::getPath() {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    return itsPath;
}

bool uaWorkDirectory::contains(const std::string& inFilePath) {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    // Only the strings are compared, and the filesystem is not touched: with the path
    // "/d/packages", "/d/packages/a" matches, but "/d/packages/sub/a" and "/d/packagesX/a" do not.
    return !itsPath.empty() && oxStream::getDirectory(inFilePath) == itsPath + "/" &&
           isEntryName(oxStream::getFileName(inFilePath));
}

bool uaWorkDirectory::holds(const std::string& inFilePath) {
    return contains(inFilePath) && exists(oxStream::getFileName(inFilePath));
}

std::string uaWorkDirectory::pathOf(const std::string& inName) { return oxStream::joinPath(getPath(), inName); }

uaWorkDirectory::Held uaWorkDirectory::held() {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    return itsDirectory;
}

oxFileDescriptor uaWorkDirectory::createFile(const std::string& inName, int& outErrno) {
    // The local handle keeps the descriptor open for the whole call even if open() replaces the
    // directory meanwhile.
    const Held theDirectory = held();
    oxFileDescriptor theFile(isEntryName(inName)
                                 ? ::openat(descriptorOf(theDirectory), inName.c_str(),
                                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR)
                                 : refuseName());
    // errno is read straight after the open, or after refuseName set it to EINVAL.
    outErrno = theFile.isOpen() ? 0 : errno;
    return theFile;
}

oxFileDescriptor uaWorkDirectory::createUniqueFile(const std::string& inPrefix, std::string& outName, int& outErrno) {
    oxFileDescriptor theFile;
    // Each attempt assigns theFile, so after a failure it holds the closed descriptor from the
    // last try.
    createUnique(inPrefix, outName, outErrno, [&](const std::string& inName) {
        int theErrno = 0;
        theFile = createFile(inName, theErrno);
        return theErrno;
    });
    return theFile;
}

oxFileDescriptor uaWorkDirectory::openFile(const std::string& inName, oxTrustedFile::Result& outResult) {
    oxFileDescriptor theFile;
    if (!isEntryName(inName)) {
        // A bad name is reported as unreachable with EINVAL, without any system call.
        outResult = {oxTrustedFile::Fault::unreachable, EINVAL};
        return theFile;
    }
    const Held theDirectory = held();
    outResult = oxTrustedFile(::geteuid()).openToRead(descriptorOf(theDirectory), inName, theFile);
    return theFile;
}

oxFileDescriptor uaWorkDirectory::makeUniqueDirectory(const std::string& inPrefix, std::string& outName,
                                                      int& outErrno) {
    const Held theHeld = held();
    const int theParent = descriptorOf(theHeld);
    if (!createUnique(inPrefix, outName, outErrno, [&](const std::string& inName) {
            if (!isEntryName(inName)) return EINVAL;
            // mkdirat fails with EEXIST on a name that is taken, which lets createUnique draw a
            // new one.
            return ::mkdirat(theParent, inName.c_str(), kMode) == 0 ? 0 : errno;
        })) {
        return oxFileDescriptor();
    }
    oxFileDescriptor theDirectory(
        ::openat(theParent, outName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // If the open after mkdirat fails, the directory stays made and outName still names it.
    outErrno = theDirectory.isOpen() ? 0 : errno;
    return theDirectory;
}

bool uaWorkDirectory::exists(const std::string& inName) {
    struct stat theStat {};
    // The handle from held() lives until the end of the full expression, so the descriptor stays
    // open during fstatat.
    return isEntryName(inName) && ::fstatat(descriptorOf(held()), inName.c_str(), &theStat, AT_SYMLINK_NOFOLLOW) == 0;
}

bool uaWorkDirectory::link(const std::string& inName, const std::string& inNewName, int& outErrno) {
    const Held theHeld = held();
    const int theDirectory = descriptorOf(theHeld);
    const bool theLinked = isEntryName(inName) && isEntryName(inNewName)
                               ? ::linkat(theDirectory, inName.c_str(), theDirectory, inNewName.c_str(), 0) == 0
                               : refuseName() == 0;
    outErrno = theLinked ? 0 : errno;
    return theLinked;
}

bool uaWorkDirectory::linkUnique(const std::string& inName, const std::string& inPrefix, std::string& outName,
                                 int& outErrno) {
    return createUnique(inPrefix, outName, outErrno, [&](const std::string& inNewName) {
        int theErrno = 0;
        link(inName, inNewName, theErrno);
        // link's errno, EEXIST above all, is what makes createUnique try another name.
        return theErrno;
    });
}

bool uaWorkDirectory::lookAt(const std::string& inName, struct stat& outStat) {
    // refuseName() == 0 is always false here; the call only leaves errno at EINVAL.
    if (!isEntryName(inName)) return refuseName() == 0;
    return ::fstatat(descriptorOf(held()), inName.c_str(), &outStat, AT_SYMLINK_NOFOLLOW) == 0;
}

bool uaWorkDirectory::renameUnique(const std::string& inName, const std::string& inPrefix, std::string& outName,
                                   int& outErrno) {
    if (!isEntryName(inName)) {
        outErrno = EINVAL;
        return false;
    }
    const Held theHeld = held();
    const int theDirectory = descriptorOf(theHeld);
    return createUnique(inPrefix, outName, outErrno, [&](const std::string& inNewName) {
        if (!isEntryName(inNewName)) return EINVAL;
        // RENAME_NOREPLACE makes renameat2 fail with EEXIST instead of overwriting, which is the
        // collision createUnique retries on.
        return ::renameat2(theDirectory, inName.c_str(), theDirectory, inNewName.c_str(), RENAME_NOREPLACE) == 0
                   ? 0
                   : errno;
    });
}

bool uaWorkDirectory::removeFile(const std::string& inName) {
    // With flags 0 a directory is not removed; its EISDIR is what remove() checks for.
    return isEntryName(inName) && ::unlinkat(descriptorOf(held()), inName.c_str(), 0) == 0;
}

bool uaWorkDirectory::removeTree(const std::string& inName) {
    if (!isEntryName(inName)) return false;
    const Held theHeld = held();
    const int theParent = descriptorOf(theHeld);
    const oxFileDescriptor theTree(
        ::openat(theParent, inName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A tree that is already missing counts as removed; any other failure to open it does not.
    if (!theTree.isOpen()) return errno == ENOENT;
    return removeEntries(theTree.get(), 1) && ::unlinkat(theParent, inName.c_str(), AT_REMOVEDIR) == 0;
}

bool uaWorkDirectory::remove(const std::string& inName) {
    if (removeFile(inName)) return true;
    // Only a failure on a directory is passed on to removeTree; any other failed removal returns
    // false.
    return errno == EISDIR && removeTree(inName);
}

bool uaWorkDirectory::flush() {
    const Held theHeld = held();
    // Calling fsync on the directory's descriptor makes name changes in it durable; with no
    // directory it fails.
    return theHeld && ::fsync(theHeld->get()) == 0;
}

bool uaWorkDirectory::list(std::vector<std::string>& outNames) {
    const Held theHeld = held();
    return theHeld && oxStream::listEntries(theHeld->get(), outNames);
}
