#pragma once
// The body of an upload request (Update, UploadToServer) as it arrives: the fields in
// front (uint8 update type, file name, installer arguments, signature as C strings, uint32
// size) are collected, and the package data after them goes to a file of its own in the
// agent's work directory, piece by piece as it comes, never beyond the size that the
// fields announce. No buffer ever holds the package.
//
// The data file is created exclusively with mode 0600 under a name of its own
// (kDataFilePrefix and random characters), through the work directory's descriptor; the
// upload gives it the package's name once every check passed (moveDataTo). Until then
// the body owns it: destroying the body removes it, so an upload that fails or is cut off
// by its peer leaves no file behind.
//
// One thread at a time: the connection's handler thread while the data arrives, then the
// response thread that runs the upload.

#include <cstdint>
#include <string>
#include <vector>

#include "messages/oxErrorMessage.h"
#include "uaUpdateInfo.h"
#include "util/oxFileDescriptor.h"

class uaUpdateManager;
class uaWorkDirectory;

class uaUploadBody {
public:
    // Most bytes in front of the package data; beyond it the request is refused (772).
    static constexpr uint32_t kMaxFieldSize = 64 * 1024;
    static constexpr const char* kDataFilePrefix = "oxupload";

    // The data file goes into inManager's work directory, made when the first data byte
    // arrives.
    explicit uaUploadBody(uaUpdateManager& inManager);
    // Removes a data file that was not moved to its package name.
    ~uaUploadBody();
    uaUploadBody(const uaUploadBody&) = delete;
    uaUploadBody& operator=(const uaUploadBody&) = delete;

    // The next bytes of the body. 772 when the fields outgrow kMaxFieldSize. Whatever keeps
    // the data from its file (no file, a failed write) is kept in storageError and the
    // rest of the data is only counted; the upload reports it once the body is complete.
    uint16_t take(const uint8_t* inData, uint32_t inLength);

    // The record that the fields describe (type, name, arguments, signature, size; the
    // rest as a new record has it); throws std::out_of_range when the body ended inside
    // the fields.
    uaUpdateInfo readFields() const;
    // Bytes of package data that arrived, written or not.
    uint64_t dataSize() const { return itsDataSize; }
    // Bytes of package data in the file.
    uint64_t storedSize() const { return itsStoredSize; }
    // Why data that arrived is not in the file (code 0: nothing kept it out).
    const oxErrorMessage& storageError() const { return itsStorageError; }
    // Flushes the data file to disk, gives it the name in the work directory, which must
    // not exist yet, and closes it; from then on the file is no longer the body's. On failure the errno is
    // kept in outErrno (0 when the file could not be closed cleanly) and the file stays
    // the body's.
    bool moveDataTo(const std::string& inName, int& outErrno);

private:
    // Bytes at the start of inData that still belong to the fields.
    uint32_t fieldPart(const uint8_t* inData, uint32_t inLength);
    void storeData(const uint8_t* inData, uint32_t inLength);
    bool openDataFile();
    void removeDataFile();

    uaUpdateManager& itsManager;
    uaWorkDirectory& itsWorkDirectory;
    std::vector<uint8_t> itsFields;
    // Parts of the fields complete so far: the type byte, the three texts, the size.
    int itsFieldParts = 0;
    uint32_t itsSizeBytesHeld = 0;
    // The largest data the fields allow into the file (0 for a package beyond the limit).
    uint64_t itsDataLimit = 0;
    uint64_t itsDataSize = 0;
    uint64_t itsStoredSize = 0;
    oxFileDescriptor itsDataFile;
    // The data file's name in the work directory while the body owns it.
    std::string itsDataName;
    oxErrorMessage itsStorageError;
};
