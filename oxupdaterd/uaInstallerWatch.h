#pragma once
// The installations that a start found under way: their record says "installing" and the
// installer that an agent before started still runs. Until it ends, its record and its
// unpacked directory stay as they are, and no upload or installation may take that
// package's place (uaUpdateManager refuses them). Whether the installers have ended is
// looked at when asked (at each upload and installation, and periodically), not by a
// thread of each one's own.
//
// Used under the manager's update lock, or at start before any request.

#include <string>
#include <vector>

#include "uaInstallerProcess.h"
#include "uaUpdateInfo.h"

class uaInstallerWatch {
public:
    struct Installation {
        std::string signature;
        std::string originalFileName;
        std::string tmpDirName;
        uaInstallerProcess installer;
    };

    void add(const uaUpdateInfo& inRecord, const uaInstallerProcess& inInstaller);
    bool isEmpty() const { return itsInstallations.empty(); }
    // The installation under way of the signature (letter case ignored) or of a package
    // of that original file name, if any.
    const Installation* find(const std::string& inSignature, const std::string& inOriginalFileName) const;
    // The installations whose installer has ended; they are watched no more.
    std::vector<Installation> takeEnded();

private:
    std::vector<Installation> itsInstallations;
};
