#pragma once
// A directory that files are read and written below, by their names in it (openat,
// renameat, unlinkat), never by their whole paths: what a path leads to may change
// between two uses, a directory held open does not.
//
// Held: the directory is reached by the checked walk of oxDirectoryChain and held open
// only when no other user can change it or any directory above it. While the way is not
// safe nothing is held, and every use gets no directory, so that nothing below it is
// read or written then; check() holds it once the way is safe again. A directory held
// stays held when the way turns unsafe later (check() says so): its entries cannot be
// changed by another user that way, only the directory moved.
//
// Unheld (until hold() is called): each use gets the directory that its path leads to
// then, for a caller that does not check the way to it (the one opened before while the
// path still leads to it, so that a use costs no descriptor).
//
// Any thread.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "util/oxDirectoryChain.h"
#include "util/oxFileDescriptor.h"

class oxHeldDirectory {
public:
    // A descriptor of the directory (not O_PATH where the directory can be read, so that
    // fchmod and fsync work on it); it stays open as long as a handle is kept.
    using Handle = std::shared_ptr<const oxFileDescriptor>;

    explicit oxHeldDirectory(std::string inPath);
    // The unheld directory that a file's path names ("." for a bare name).
    static std::shared_ptr<oxHeldDirectory> directoryOf(const std::string& inFilePath);

    const std::string& getPath() const { return itsPath; }
    // Whether hold() was called: from then on never opened by its path.
    bool isHeld() const;
    // Walks the way with oxDirectoryChain(inTrustedUser) and holds the directory at its
    // end when the way is safe, in place of any held before; holds nothing when it is not.
    // From now on the directory is held, never opened by its path.
    oxDirectoryChain::Result hold(uid_t inTrustedUser);
    // Held: whether the way is safe and still leads to the directory held; with nothing
    // held yet, holds the directory when the way is safe now. Unheld: safe.
    oxDirectoryChain::Result check();
    // The directory for a use: the one held, or unheld the one its path leads to now;
    // null when there is none.
    Handle open() const;

private:
    const std::string itsPath;
    mutable std::mutex itsMutex;
    bool itsChecked = false;
    uid_t itsTrustedUser = 0;
    // Held: the directory held. Unheld: the one opened last, and its identity.
    mutable Handle itsHeld;
    mutable dev_t itsOpenedDevice = 0;
    mutable ino_t itsOpenedInode = 0;
};
