#pragma once
// One uploaded update package: how it arrived, where its files lie and how far it got.

#include <cstdint>
#include <string>

#include "util/oxStringUtils.h"

enum uaUpdateStatus : int {
    uaUpdateStatus_noneOrFailed = 0,  // none, or failed
    uaUpdateStatus_uploading = 1,
    uaUpdateStatus_uploaded = 2,  // uploaded and verified, ready to install
    uaUpdateStatus_installing = 3,
    uaUpdateStatus_installed = 4,
};

struct uaUpdateInfo {
    int updateType = 0;
    // As the central server sent it: a bare name, or a path on the agent when the upload
    // carried no data.
    std::string originalFileName;
    std::string additionalArgs;
    // Hexadecimal text; also the record's key.
    std::string signature;
    uint32_t fileSize = 0;
    int updateStatus = uaUpdateStatus_noneOrFailed;
    // The stored package file; empty until the upload has one, cleared once installed.
    std::string tmpFileName;
    // The unpacked directory; set by the installation, cleared when it removed it.
    std::string tmpDirName;

    bool operator==(const uaUpdateInfo&) const = default;
};
