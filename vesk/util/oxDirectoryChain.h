#pragma once
// Whether another user can change a directory or any directory above it, as a process
// that works below a directory must know before it trusts what it finds there.
//
// A directory is safe when it belongs to root or the trusted user and no other user can
// write to it (oxAccessControlList: a group write bit counts as another user's unless the
// group is root's, and an access ACL that lets another user or group write counts too).
// A directory that others may write is still safe on the way to another one when it is
// sticky (as /tmp is) and the entry below it belongs to root or the trusted user: others
// can neither rename nor remove that entry. The directory at the end of the way has no
// entry below it, so it must not be writable by others at all.
//
// The way is walked with descriptors: "/" is opened, then each component of the path
// below the one before (O_PATH, O_DIRECTORY, O_NOFOLLOW) and checked with fstat, so what
// is checked is what is opened, and a symbolic link anywhere on the way is refused, never
// followed. The path must be absolute; "." and ".." are taken as written.
//
// Any thread; an object holds no state beyond its trusted user.

#include <sys/types.h>

#include <string>

#include "util/oxFileDescriptor.h"

class oxDirectoryChain {
public:
    // Why a directory on the way fails.
    enum class Fault {
        none,
        notAbsolute,  // the path does not start at "/"
        unreachable,  // it cannot be opened (error holds the errno)
        notDirectory,
        symbolicLink,
        foreignOwner,      // it belongs to another user
        writableByOthers,  // another user may rename or remove what lies in it
        elsewhere,         // the path no longer leads to the directory held open
    };

    // What a check found.
    struct Result {
        Fault fault = Fault::none;
        // The first directory on the way that fails; empty when none does.
        std::string directory;
        int error = 0;

        bool isSafe() const { return fault == Fault::none; }
        // Words that follow the directory's name: "belongs to another user", "is a
        // symbolic link", ...
        std::string reason() const;
    };

    explicit oxDirectoryChain(uid_t inTrustedUser);

    // Walks to the directory at the absolute path and checks every directory on the way;
    // when outDirectory is given and the way is safe, it receives the directory at its
    // end, opened with O_PATH.
    Result check(const std::string& inPath, oxFileDescriptor* outDirectory = nullptr) const;
    // The same, and the way must lead to the directory that inHeld has open (one that was
    // opened at this path before): else the path itself is named, as elsewhere.
    Result checkHeld(const std::string& inPath, int inHeld) const;

private:
    bool isTrustedOwner(uid_t inOwner) const;
    // Why the open directory fails, none when it is safe; inEntryOwner belongs to the entry
    // below it on the way, or is null at the way's end.
    Fault failure(int inDirectory, const struct stat& inStat, const uid_t* inEntryOwner) const;

    uid_t itsTrustedUser;
};
