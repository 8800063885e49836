#pragma once
// The log file as a daemon writes it. Each line opens the file, writes and closes it, so
// that a file moved aside by a rotation is followed at once; but the file is opened
// below a descriptor of its directory held since the last check of the way to it
// (oxHeldDirectory: no other user may change the directory or one above it, ACLs
// included), with O_NOFOLLOW|O_APPEND|O_CLOEXEC, created with mode 0640 when missing,
// and written only when it is a file root may trust (oxTrustedFile: a regular file of
// root or the daemon's user with one link that no one else may write). The way is
// checked again at most once a second, and at once when the path names another
// directory.
//
// A line that the file must not take is refused with the reason, for the log to write
// elsewhere; one that cannot be written (no such directory, no access) is lost, except
// when the process is out of descriptors: then it goes through the descriptor of the
// last line written to that file, which stays open for that.
//
// Not thread-safe: the log calls it under its mutex.

#include <cstdint>
#include <memory>
#include <string>

#include "util/oxDirectoryChain.h"
#include "util/oxFileDescriptor.h"
#include "util/oxHeldDirectory.h"

class oxLogFile {
public:
    static constexpr int64_t kWayCheckIntervalMs = 1000;
    static constexpr unsigned kMode = 0640;

    enum class Outcome { written, lost, refused };
    struct Result {
        Outcome outcome = Outcome::written;
        // Refused: the directory or file at fault with the reason, as "\"/var/log\" can
        // be written by other users".
        std::string why;
    };

    // Appends the line to the file at the path (a relative one below the working
    // directory).
    Result append(const std::string& inPath, const std::string& inLine);

private:
    // The directory held for the path's directory, its way checked when due.
    void checkWay(const std::string& inDirectory);
    // A line that found no descriptor: through the last file's when it is that file.
    Result lose(int inErrno, const std::string& inPath, const std::string& inLine);

    std::unique_ptr<oxHeldDirectory> itsDirectory;
    oxDirectoryChain::Result itsWay;
    int64_t itsCheckedAtMs = 0;
    oxFileDescriptor itsLastFile;
    std::string itsLastPath;
};
