#pragma once
// The agent's private directory for package files: "packages" in its data directory,
// which only root may enter. It is made (mode 0700) and opened once at start; from then
// on every use first checks that its name still leads to the directory opened then, so a
// directory put in its place is never taken for it. The directory it lies in must belong
// to the agent's user and be writable by no one else, or no other user could be kept from
// replacing it.
//
// Any thread.

#include <sys/types.h>

#include <mutex>
#include <string>

#include "messages/oxErrorMessage.h"
#include "uaFileDescriptor.h"

class uaWorkDirectory {
public:
    static constexpr const char* kName = "packages";
    static constexpr unsigned kMode = 0700;

    // Makes the directory at the path when it is missing and opens it; false with ioError
    // set (and nothing open) when it cannot be made or opened, or it or its parent are
    // not private to this user.
    bool open(const std::string& inPath, oxErrorMessage& ioError);
    // The path of the directory opened, after checking that its name still leads there;
    // empty with ioError set when none is open or it was replaced.
    std::string use(oxErrorMessage& ioError);
    // The path, unchecked; empty while none is open.
    std::string getPath();
    // The file's directory is this one (the path as open gave it).
    bool contains(const std::string& inFilePath);

private:
    std::mutex itsMutex;
    std::string itsPath;
    uaFileDescriptor itsDirectory;
    dev_t itsDevice = 0;
    ino_t itsInode = 0;
};
