#pragma once
// What tells one state of a file from another without reading it: device and inode, size,
// and the modification and change times to the nanosecond. A change within the tick of
// the clock that dates files can keep every one of them (a save in place of the same
// size), so a stamp taken while its file was that young does not vouch for the file
// staying as read: mayChangeUnseen (git's "racily clean").

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

class oxFileStamp {
public:
    // No file.
    oxFileStamp() = default;
    explicit oxFileStamp(const struct stat& inStatus);

    bool operator==(const oxFileStamp&) const = default;

    // Whether a look at the file that began at inLookSecond (wall clock) may have missed,
    // or may miss, a change that leaves the stamp as it is: when the look fell within a
    // second of the file's last change. Judged by the change time, which every write sets
    // and no user can set back or ahead (a modification time set into the future would
    // otherwise make every look a racy one); a second covers the tick of every file system,
    // whole seconds included. False for no file.
    bool mayChangeUnseen(std::time_t inLookSecond) const;

private:
    std::uint64_t itsDevice = 0;
    std::uint64_t itsInode = 0;
    std::int64_t itsSize = -1;
    std::int64_t itsModifiedSeconds = 0;
    std::int64_t itsModifiedNanoseconds = 0;
    std::int64_t itsChangedSeconds = 0;
    std::int64_t itsChangedNanoseconds = 0;
};
