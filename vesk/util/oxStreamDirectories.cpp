// oxStream: directories, tree removal and copy, file search, disk space and scope guards.

#include "util/oxStream.h"

#include "debug/oxAssert.h"
#include "messages/oxException.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr mode_t kDirectoryMode = 0755;
constexpr int kOpenDescriptors = 16;

// Without one trailing '/', except for the root itself.
std::string directoryPath(const std::string& inPath) {
    // The root is returned unchanged because stripping its only separator would leave an empty
    // path, which opendir and mkdir reject.
    return inPath == "/" ? inPath : oxStream::removeTrailingSeparator(inPath);
}

// Deleter for DirectoryHandle, so each opendir or fdopendir handle is closed on every return path,
// including an early return from inside a visit. unique_ptr never calls it with null.
struct DirectoryCloser {
    void operator()(DIR* inDirectory) const { ::closedir(inDirectory); }
};
using DirectoryHandle = std::unique_ptr<DIR, DirectoryCloser>;

// Only "." and ".." match. For "..", [0] and [1] are '.' and [2] ends the name; ".hidden" and
// "..x" are ordinary entries.
bool isDotEntry(const char* inName) {
    return inName[0] == '.' && (inName[1] == '\0' || (inName[1] == '.' && inName[2] == '\0'));
}

// Calls inVisit with the name of every entry except "." and ".."; false when the directory
// cannot be opened or a visit returns false (which ends the listing).
bool forEachEntry(const std::string& inDirectory, const std::function<bool(const std::string&)>& inVisit) {
    DirectoryHandle theDirectory(::opendir(inDirectory.c_str()));
    if (!theDirectory) return false;
    // Entries arrive in readdir order, which is not sorted.
    while (const dirent* theEntry = ::readdir(theDirectory.get())) {
        if (isDotEntry(theEntry->d_name)) continue;
        // When a visit stops the listing, the handle still closes on return.
        if (!inVisit(theEntry->d_name)) return false;
    }
    return true;
}

// nftw callback for removeTree. FTW_DNR is an unreadable directory whose contents were not
// visited, so its rmdir only works if it is already empty.
int removeEntry(const char* inPath, const struct stat* /*inStatus*/, int inType, struct FTW* /*inWalk*/) {
    // Depth-first: contents before their directory. Failures are left for the final test.
    if (inType == FTW_DP || inType == FTW_D || inType == FTW_DNR) {
        ::rmdir(inPath);
    } else {
        ::unlink(inPath);
    }
    // Returning 0 keeps the walk going, so one entry that cannot be removed does not stop removal
    // of the rest.
    return 0;
}

bool pathIsGone(const std::string& inPath) {
    struct stat theStatus {};
    // lstat does not follow links, so a dangling symlink still counts as present. Only ENOENT
    // means gone; a permission error gives false.
    return ::lstat(inPath.c_str(), &theStatus) != 0 && errno == ENOENT;
}

// stat follows links, so a link to a file is copied as a regular file and a link to a directory is
// descended into. Files are copied without their times. Recursion stops at the first entry that
// fails, because forEachEntry ends on a false visit.
bool copyTreeEntry(const std::string& inSource, const std::string& inTarget) {
    struct stat theStatus {};
    if (::stat(inSource.c_str(), &theStatus) != 0) return true;  // skipped
    if (S_ISREG(theStatus.st_mode)) return oxStream::copyFile(inSource, inTarget, false);
    if (!S_ISDIR(theStatus.st_mode)) return true;  // neither file nor directory: skipped
    // An existing target directory is reused and merged into. A non-directory at the target makes
    // mkdir fail.
    if (!oxStream::isDirectory(inTarget) && ::mkdir(inTarget.c_str(), kDirectoryMode) != 0) return false;
    return forEachEntry(inSource, [&](const std::string& inName) {
        return copyTreeEntry(oxStream::joinPath(inSource, inName), oxStream::joinPath(inTarget, inName));
    });
}

}  // namespace

bool oxStream::changeDirectory(const std::string& inDirName) {
    if (inDirName.empty()) {
        // An empty name is reported through OX_ASSERT, then treated as success with the working
        // directory unchanged.
        OX_ASSERT(!inDirName.empty());
        return true;
    }
    return ::chdir(inDirName.c_str()) == 0;
}

// The caller's descriptor is neither consumed nor moved: openat(".") gives a separate descriptor
// with its own position. outNames is cleared first, so it is empty on failure.
bool oxStream::listEntries(int inDirectory, std::vector<std::string>& outNames) {
    outNames.clear();
    // fdopendir takes the descriptor over and closedir closes it: a copy opened for reading.
    const int theListing = ::openat(inDirectory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DirectoryHandle theDirectory(theListing >= 0 ? ::fdopendir(theListing) : nullptr);
    if (!theDirectory) {
        // fdopendir failed and did not take the descriptor over, so it is closed here.
        if (theListing >= 0) ::close(theListing);
        return false;
    }
    while (const dirent* theEntry = ::readdir(theDirectory.get())) {
        if (!isDotEntry(theEntry->d_name)) outNames.emplace_back(theEntry->d_name);
    }
    return true;
}

bool oxStream::isDirectory(const std::string& inPath) {
    // Tested by opening, so a directory without read permission reports false and a symlink to a
    // directory reports true.
    const DirectoryHandle theDirectory(::opendir(directoryPath(inPath).c_str()));
    return theDirectory != nullptr;
}

bool oxStream::makeDirectory(const std::string& inPath, unsigned inMode) {
    return ::mkdir(directoryPath(inPath).c_str(), static_cast<mode_t>(inMode)) == 0;
}

// Recurses on the parent that getDirectory gives, so ancestors are created first. Recursion ends
// at an empty path or an existing directory.
bool oxStream::makeDirectories(const std::string& inPath) {
    const std::string thePath = directoryPath(inPath);
    if (thePath.empty() || isDirectory(thePath)) return true;
    if (!makeDirectories(getDirectory(thePath))) return false;
    // A directory created by someone else between the test and here makes mkdir fail with EEXIST,
    // giving false.
    return ::mkdir(thePath.c_str(), kDirectoryMode) == 0;
}

bool oxStream::removeTree(const std::string& inPath) {
    // Without trailing '/': "link/" would make the walk start inside the link's target.
    std::string thePath = inPath;
    while (thePath.size() > 1 && isSeparator(thePath.back())) thePath.pop_back();
    // The root is never removed.
    if (thePath == "/") return false;
    // An already missing path is success, so repeated calls all return true.
    if (pathIsGone(thePath)) return true;
    ::nftw(thePath.c_str(), removeEntry, kOpenDescriptors, FTW_DEPTH | FTW_PHYS);
    return pathIsGone(thePath);
}

// Appends to ioFiles without clearing it. The pattern is matched against the entry name only, with
// fnmatch flags 0, so "*" also matches names starting with '.'. Entries that cannot be stat'ed are
// skipped silently, and stat follows links into linked directories.
void oxStream::findFiles(const std::string& inDirectory, const char* inPattern, std::vector<std::string>& ioFiles,
                         bool inRecursive) {
    forEachEntry(inDirectory.empty() ? "./" : inDirectory, [&](const std::string& inName) {
        const std::string theFull = joinPath(inDirectory, inName);
        struct stat theStatus {};
        if (::stat(theFull.c_str(), &theStatus) != 0) return true;
        if (S_ISREG(theStatus.st_mode) && ::fnmatch(inPattern, inName.c_str(), 0) == 0) ioFiles.push_back(theFull);
        if (S_ISDIR(theStatus.st_mode) && inRecursive) findFiles(theFull, inPattern, ioFiles, inRecursive);
        return true;
    });
}

bool oxStream::getDiskSpace(const std::string& inPath, oxDiskSpace& outSpace) {
    // The directory part of the absolute path is used. An empty input, or a directory that does
    // not exist, falls back to the current directory.
    std::string theDirectory = getDirectory(makeAbsolutePath(inPath));
    if (inPath.empty() || !isDirectory(theDirectory)) theDirectory = getCurrentDirectory();
    // Set before statvfs, so the caller sees which directory was tried even on failure.
    outSpace.directory = theDirectory;
    struct statvfs theStatus {};
    if (::statvfs(theDirectory.c_str(), &theStatus) != 0) return false;
    // f_frsize is the unit of the block counts: with 4096 and f_blocks 1000, total is 4096000
    // bytes. f_bavail excludes the blocks reserved for privileged users, which f_bfree includes.
    const std::uint64_t theBlockSize = theStatus.f_frsize;
    outSpace.total = theBlockSize * theStatus.f_blocks;
    outSpace.free = theBlockSize * theStatus.f_bfree;
    outSpace.available = theBlockSize * theStatus.f_bavail;
    return true;
}

// The target's parent must exist. Same-named files in an existing target are overwritten.
bool oxStream::copyTree(const std::string& inSource, const std::string& inTarget) {
    return copyTreeEntry(inSource, inTarget);
}

// --- Scope guards ---

oxStream::autoDirectory::autoDirectory(const std::string& inDirectory) : itsSavedDirectory(getCurrentDirectory()) {
    // The directory is saved before changing. If the change fails, the throw means no destructor
    // runs, and the working directory was never changed.
    if (!changeDirectory(inDirectory)) {
        throw oxException(oxErr_environment, "Unable to change directory to \"$d\".", 'd', inDirectory);
    }
}

oxStream::autoDirectory::~autoDirectory() {
    // Skipped when nothing was saved. A failed change back is ignored, since a destructor must not
    // throw.
    if (!itsSavedDirectory.empty()) changeDirectory(itsSavedDirectory);
}

oxStream::autoDeleter::autoDeleter(const std::string& inPath) : itsPath(inPath) {}

oxStream::autoDeleter::~autoDeleter() {
    // isDirectory follows links, so a symlink to a directory goes to removeTree, whose FTW_PHYS
    // walk unlinks only the link.
    if (isDirectory(itsPath)) {
        removeTree(itsPath);
    } else {
        ::unlink(itsPath.c_str());
    }
}
