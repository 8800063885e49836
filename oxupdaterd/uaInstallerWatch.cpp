/*
 * Keeps the installations whose installer was still running at start. They can be looked up by
 * signature or by original file name, and those whose process has ended are handed back and
 * dropped from the list.
 */
#include "uaInstallerWatch.h"

#include "util/oxStringUtils.h"

void uaInstallerWatch::add(const uaUpdateInfo& inRecord, const uaInstallerProcess& inInstaller) {
    itsInstallations.push_back({inRecord.signature, inRecord.originalFileName, inRecord.tmpDirName, inInstaller});
}

const uaInstallerWatch::Installation* uaInstallerWatch::find(const std::string& inSignature,
                                                             const std::string& inOriginalFileName) const {
    for (const Installation& theInstallation : itsInstallations) {
        // Either match is enough: the same signature or the same original file name.
        if (oxStringUtils::equalString(theInstallation.signature, inSignature) ||
            theInstallation.originalFileName == inOriginalFileName) {
            return &theInstallation;
        }
    }
    return nullptr;
}

std::vector<uaInstallerWatch::Installation> uaInstallerWatch::takeEnded() {
    std::vector<Installation> theEnded;
    for (auto theIt = itsInstallations.begin(); theIt != itsInstallations.end();) {
        if (theIt->installer.isRunning()) {
            ++theIt;
            continue;
        }
        theEnded.push_back(std::move(*theIt));
        // erase returns the next element, so the iterator moves on only when an installation is
        // kept.
        theIt = itsInstallations.erase(theIt);
    }
    return theEnded;
}
