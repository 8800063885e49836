#pragma once
// The agent's private directory for package files: "packages" in its data directory,
// which only root may enter. It is made (mode 0700) and opened below the data directory
// held open (oxHeldDirectory), and all work in it goes through the descriptor held from
// then on (openat, mkdirat, linkat, unlinkat), never through its name again. One that is
// gone (removed while the agent runs) is made again, private, below the data directory
// at its next use.
//
// It is used only while no other user can change it or any directory above it
// (oxDirectoryChain: each belongs to root or the agent's user and no one else may write
// it, unless it is sticky and the entry below it is root's), no symbolic link lies on its
// path, and its path and the data directory's still lead to the directories held: that is
// checked at start and again by use(), before each upload and installation. The
// directory itself and the data directory it lies in must moreover belong to the agent's
// user and be writable by no one else.
//
// Any thread.

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messages/oxErrorMessage.h"
#include "util/oxFileDescriptor.h"
#include "util/oxHeldDirectory.h"
#include "util/oxTrustedFile.h"

class uaWorkDirectory {
public:
    static constexpr const char* kName = "packages";
    static constexpr unsigned kMode = 0700;
    // The random characters that follow a prefix in a fresh name.
    static constexpr unsigned kUniqueLength = 6;

    // Makes the directory of that name below the parent held (the data directory) when
    // it is missing and opens it; false with ioError set (1546, and nothing open) when it
    // cannot be made or opened or is not safe (see above). The place is kept either way:
    // use() tries again.
    bool open(std::shared_ptr<oxHeldDirectory> inParent, const std::string& inName, oxErrorMessage& ioError);
    // The same at the path, below its parent directory held from now on.
    bool open(const std::string& inPath, oxErrorMessage& ioError);
    // Before an upload or installation: true when the directory is open (opening it now
    // when start could not, making it again when it is gone) and still safe, it and the
    // data directory still private; false with ioError set (1546) else.
    bool use(oxErrorMessage& ioError);
    // The path, unchecked; empty before open.
    std::string getPath();
    // The file's directory is this one (the path as open gave it) and its name names an
    // entry in it: not ".", "..", nor empty.
    bool contains(const std::string& inFilePath);
    // The path names an entry of the directory (contains) that is there (exists).
    bool holds(const std::string& inFilePath);
    // The path of an entry of the directory.
    std::string pathOf(const std::string& inName);

    // --- Entries of the directory, by their names in it, through the descriptor. Each
    // fails (errno EINVAL) for a name that names no entry (empty, ".", "..", or holding a
    // '/'), and (errno EBADF) while the directory is not open; they do not check it.

    // Created exclusively with mode 0600, never through a link, open for reading and
    // writing; closed with outErrno set on failure.
    oxFileDescriptor createFile(const std::string& inName, int& outErrno);
    // The same under a fresh name: the prefix and kUniqueLength random characters.
    oxFileDescriptor createUniqueFile(const std::string& inPrefix, std::string& outName, int& outErrno);
    // Opened for reading, never through a link, without waiting for a FIFO's writer, and
    // only when it is a file root may trust (oxTrustedFile: a regular file of root or the
    // agent's user with one link that no one else may write); outResult says why not.
    oxFileDescriptor openFile(const std::string& inName, oxTrustedFile::Result& outResult);
    // A fresh directory (mode 0700) under the prefix and random characters, opened.
    oxFileDescriptor makeUniqueDirectory(const std::string& inPrefix, std::string& outName, int& outErrno);
    // Anything (a link too) of that name.
    bool exists(const std::string& inName);
    // A second name for a file; never replaces what has the new name.
    bool link(const std::string& inName, const std::string& inNewName, int& outErrno);
    // The same under a fresh name: the prefix and kUniqueLength random characters.
    bool linkUnique(const std::string& inName, const std::string& inPrefix, std::string& outName, int& outErrno);
    // The entry's status, never through a link; false with errno set when there is none.
    bool lookAt(const std::string& inName, struct stat& outStat);
    // Gives an entry a fresh name (the prefix and random characters); never replaces
    // what has that name.
    bool renameUnique(const std::string& inName, const std::string& inPrefix, std::string& outName, int& outErrno);
    bool removeFile(const std::string& inName);
    // The directory and everything below it, never following a link; true when it is gone.
    bool removeTree(const std::string& inName);
    // A file, a link or a directory tree; true when it is gone.
    bool remove(const std::string& inName);
    // Flushes the directory's entries (names made, changed or removed) to disk.
    bool flush();
    // The names of the entries ("." and ".." left out); false while it cannot be read.
    bool list(std::vector<std::string>& outNames);

private:
    using Held = std::shared_ptr<const oxFileDescriptor>;

    bool openLocked(oxErrorMessage& ioError);
    // Whether the directory held and the way to it are still as open left them.
    bool checkLocked(oxErrorMessage& ioError);
    // The held descriptor, null while none is open. It is handed out as a shared handle,
    // not as its number: once the lock is released, open() may replace the directory held
    // and close the old descriptor, whose number could then name another file; the handle
    // keeps the caller's descriptor open until the caller is done below it.
    Held held();

    std::mutex itsMutex;
    std::shared_ptr<oxHeldDirectory> itsParent;
    std::string itsName;
    std::string itsPath;
    Held itsDirectory;
};
