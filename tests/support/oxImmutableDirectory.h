#pragma once
// A directory made immutable while the object lives (FS_IMMUTABLE_FL, which root may not
// bypass either): nothing in it can be removed, renamed or made. Its flags come back at the
// end, also when a test fails on the way. A file system without the flag, or a process
// without the right to set it, leaves the object unset: the test skips.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <string>

#include "util/oxFileDescriptor.h"

namespace oxtest {

class ImmutableDirectory {
public:
    explicit ImmutableDirectory(const std::string& inPath)
        : itsDirectory(::open(inPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!itsDirectory.isOpen() || ::ioctl(itsDirectory.get(), FS_IOC_GETFLAGS, &itsFlags) != 0) return;
        const int theImmutable = itsFlags | FS_IMMUTABLE_FL;
        itsSet = ::ioctl(itsDirectory.get(), FS_IOC_SETFLAGS, &theImmutable) == 0;
    }
    ~ImmutableDirectory() { restore(); }
    ImmutableDirectory(const ImmutableDirectory&) = delete;
    ImmutableDirectory& operator=(const ImmutableDirectory&) = delete;

    // Whether the directory is immutable now.
    bool isSet() const { return itsSet; }
    // Its flags as they were.
    void restore() {
        if (itsSet) ::ioctl(itsDirectory.get(), FS_IOC_SETFLAGS, &itsFlags);
        itsSet = false;
    }

private:
    oxFileDescriptor itsDirectory;
    int itsFlags = 0;
    bool itsSet = false;
};

}  // namespace oxtest
