#pragma once
// A file that root may trust: a daemon uses a file it did not just create (its settings,
// the addresses of its logins, its packages, its log) only when it is a regular file of
// root or of the daemon's own user, with one link, that no one else may write (its mode
// and its access ACL: oxAccessControlList). A file of another user, or a second name of a
// file that another user keeps, might say anything; a link might lead anywhere.
//
// The file is opened below a directory that the caller holds open, by its name there,
// never through a symbolic link (O_NOFOLLOW), without blocking on a FIFO and without
// becoming the controlling terminal; then what was opened is judged, so what is judged
// is what is used.
//
// Any thread; an object holds no state beyond its trusted user.

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "util/oxFileDescriptor.h"

class oxTrustedFile {
public:
    enum class Fault {
        none,
        unreachable,  // it cannot be opened (error holds the errno; ENOENT: missing)
        symbolicLink,
        notRegular,        // a directory, a FIFO, a device, a socket
        foreignOwner,      // it belongs to another user
        linked,            // it has more than one name
        writableByOthers,  // another user may write it
        tooLarge,          // larger than the reader takes
    };

    struct Result {
        Fault fault = Fault::none;
        int error = 0;

        bool isTrusted() const { return fault == Fault::none; }
        bool isMissing() const;
        // The words that follow the file's name: "is a symbolic link", "has more than one
        // link", ...
        std::string reason() const;
    };

    // Root and inTrustedUser own the files that may be trusted.
    explicit oxTrustedFile(uid_t inTrustedUser);

    // Judges the open file.
    Result judge(int inFile) const;
    // Opens the entry of the directory for reading; outFile holds it only when it is
    // trusted.
    Result openToRead(int inDirectory, const std::string& inName, oxFileDescriptor& outFile) const;
    // The whole content of the entry, at most inLimit bytes (a larger file: tooLarge);
    // outText is untouched unless the file is trusted and read to its end.
    Result read(int inDirectory, const std::string& inName, size_t inLimit, std::string& outText) const;
    // Opens the entry for appending (O_APPEND), creating it with the mode when it is
    // missing; outFile holds it only when it is trusted.
    Result openToAppend(int inDirectory, const std::string& inName, mode_t inMode, oxFileDescriptor& outFile) const;
    // Opens the entry with the flags of open(2) (and those above), the mode for O_CREAT;
    // outFile holds it only when it is trusted.
    Result open(int inDirectory, const std::string& inName, int inFlags, mode_t inMode,
                oxFileDescriptor& outFile) const;

private:
    uid_t itsTrustedUser;
};
