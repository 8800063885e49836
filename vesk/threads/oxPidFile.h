#pragma once
// The pid file of a daemon: "<pid>\n" in the first of its paths where no other user could
// have prepared anything. Root writes it, so a directory that another user can change (or
// one that lies below such a directory) could lead the write anywhere: a link planted at
// the file's name would make root truncate the file it leads to.
//
// The directory is reached by the checked walk of oxDirectoryChain (after its links are
// resolved: /var/run is a link on most systems) and held open; the file is opened below it
// by its name, never through a link, and used only when root may trust it (oxTrustedFile:
// a regular file of root or the daemon's user with one link that no one else may write;
// created with mode 0644 when missing). At the end it is removed by its name below the
// directory held, and only while that name is still the file written.
//
// One thread.

#include <sys/types.h>

#include <string>
#include <vector>

#include "util/oxFileDescriptor.h"

class oxPidFile {
public:
    static constexpr mode_t kMode = 0644;

    // Writes the process's pid into the first of the paths where that is safe; the path
    // written, or empty. A path refused because another user could have changed its
    // directory or file is named in a level-0 line with the reason.
    std::string write(const std::vector<std::string>& inPaths);
    // Removes the file written, when its name still leads to it; a removal that fails is
    // named in a level-0 line with the reason.
    void remove();

private:
    bool writeAt(const std::string& inPath);

    oxFileDescriptor itsDirectory;
    // The path written, for messages, and the file's name below the directory held.
    std::string itsPath;
    std::string itsName;
    dev_t itsDevice = 0;
    ino_t itsInode = 0;
};
