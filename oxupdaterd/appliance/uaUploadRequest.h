#pragma once
// The client side of the upload body that the agent reads for an update package: the
// update type, the original file name, additional arguments, the signature and the
// file size, followed by the package data or by nothing (the package is then a file
// already on the appliance).

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>

#include "netobjects/oxDynamicNetWriter.h"

class uaUploadRequest {
public:
    static constexpr uint32_t kInitialBodySize = 1024;

    uaUploadRequest() = default;
    uaUploadRequest(const uaUploadRequest&) = delete;
    uaUploadRequest& operator=(const uaUploadRequest&) = delete;

    // The fields alone: no package data follow.
    void writeHeader(uint8_t inUpdateType, const std::string& inOriginalFileName, const std::string& inAdditionalArgs,
                     const std::string& inSignature, uint32_t inFileSize);
    // The fields for the package file at inPath, whose inFileSize bytes follow from the
    // data source; throws 1538 when it cannot be opened and 1540 when its size differs.
    void writeHeaderForFile(uint8_t inUpdateType, const std::string& inPath, const std::string& inAdditionalArgs,
                            const std::string& inSignature, uint32_t inFileSize);

    oxNetWriter& getBody() { return itsBody; }
    // The stream from which the package data follow the fields; null when none follow.
    std::istream* getDataSource() const { return itsDataSource; }

private:
    void writeFields(uint8_t inUpdateType, const std::string& inFileName, const std::string& inAdditionalArgs,
                     const std::string& inSignature, uint32_t inFileSize);

    oxDynamicNetWriter itsBody{kInitialBodySize};
    std::ifstream itsFile;
    std::istream* itsDataSource = nullptr;
};
