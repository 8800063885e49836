/*
 * Fills the upload request body with the update type, file name, additional arguments, signature
 * and file size. writeHeader takes a name directly and sets no data source. writeHeaderForFile
 * opens the file, checks that its size matches and sets the stream as the data source. Each header
 * call resets the body first, so one request object can be reused.
 */
#include "appliance/uaUploadRequest.h"

#include "messages/oxException.h"
#include "util/oxStream.h"

void uaUploadRequest::writeFields(uint8_t inUpdateType, const std::string& inFileName,
                                  const std::string& inAdditionalArgs, const std::string& inSignature,
                                  uint32_t inFileSize) {
    // The fields are written in this fixed order for both header variants.
    itsBody.putUInt8(inUpdateType);
    itsBody.putString(inFileName);
    itsBody.putString(inAdditionalArgs);
    itsBody.putString(inSignature);
    itsBody.putUInt32(inFileSize);
}

void uaUploadRequest::writeHeader(uint8_t inUpdateType, const std::string& inOriginalFileName,
                                  const std::string& inAdditionalArgs, const std::string& inSignature,
                                  uint32_t inFileSize) {
    // The data source is cleared so that a file from an earlier call is not sent with this header.
    itsBody.reset();
    itsDataSource = nullptr;
    writeFields(inUpdateType, inOriginalFileName, inAdditionalArgs, inSignature, inFileSize);
}

void uaUploadRequest::writeHeaderForFile(uint8_t inUpdateType, const std::string& inPath,
                                         const std::string& inAdditionalArgs, const std::string& inSignature,
                                         uint32_t inFileSize) {
    itsBody.reset();
    itsDataSource = nullptr;
    // A stream left open from an earlier call is closed and its error flags cleared before the new
    // file is opened.
    if (itsFile.is_open()) itsFile.close();
    itsFile.clear();
    itsFile.open(inPath, std::ios::in | std::ios::binary);
    if (!itsFile.is_open()) throw oxException(oxErr_openFile, "Error opening file \"$f\".", 'f', inPath);
    // The size is found by seeking to the end, then the stream is rewound so reading starts at
    // byte 0.
    itsFile.seekg(0, std::ios::end);
    const std::streamoff theSize = itsFile.tellg();
    itsFile.seekg(0, std::ios::beg);
    // A failed tellg (negative) or any mismatch, such as a 1000-byte file announced as 999 bytes,
    // throws before the body is written. A file larger than uint32_t can hold can never match.
    if (theSize < 0 || static_cast<uint64_t>(theSize) != inFileSize) {
        throw oxException(oxErr_readFile, "Error reading from file \"$f\", file size not as expected.", 'f', inPath);
    }
    std::string theFolder;
    std::string theName;
    // Only the name part of the path is sent; "/tmp/x/config.tar", for example, gives
    // "config.tar".
    oxStream::splitPath(inPath, theFolder, theName);
    itsDataSource = &itsFile;
    writeFields(inUpdateType, theName, inAdditionalArgs, inSignature, inFileSize);
}
