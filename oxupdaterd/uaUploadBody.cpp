#include "uaUploadBody.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetReader.h"
#include "uaErrnoText.h"
#include "uaUpdateManager.h"
#include "uaWorkDirectory.h"
#include "util/oxStream.h"

namespace {

// The fields in their order: the type byte (part 0), three texts (1 to 3), the size (4).
constexpr int kTypePart = 0;
constexpr int kLastTextPart = 3;
constexpr int kFieldsComplete = 5;
constexpr uint32_t kSizeBytes = 4;

}  // namespace

uaUploadBody::uaUploadBody(uaUpdateManager& inManager)
    : itsManager(inManager), itsWorkDirectory(inManager.workDirectory()) {}

uaUploadBody::~uaUploadBody() { removeDataFile(); }

uint16_t uaUploadBody::take(const uint8_t* inData, uint32_t inLength) {
    if (itsFieldParts < kFieldsComplete) {
        const uint32_t theFieldBytes = fieldPart(inData, inLength);
        if (itsFields.size() + theFieldBytes > kMaxFieldSize) return oxErr_unexpectedData;
        itsFields.insert(itsFields.end(), inData, inData + theFieldBytes);
        if (itsFieldParts == kFieldsComplete) {
            const uint8_t* theSize = itsFields.data() + itsFields.size() - kSizeBytes;
            const uint32_t theFileSize = oxNetReader(theSize, kSizeBytes).getUInt32();
            // A package beyond the limit is refused: none of its data goes to a file.
            itsDataLimit = theFileSize <= uaUpdateManager::kMaxPackageSize ? theFileSize : 0;
        }
        inData += theFieldBytes;
        inLength -= theFieldBytes;
    }
    if (inLength > 0) storeData(inData, inLength);
    return oxErr_noError;
}

uint32_t uaUploadBody::fieldPart(const uint8_t* inData, uint32_t inLength) {
    uint32_t thePos = 0;
    while (itsFieldParts < kFieldsComplete && thePos < inLength) {
        if (itsFieldParts == kTypePart) {
            ++thePos;
            ++itsFieldParts;
        } else if (itsFieldParts <= kLastTextPart) {
            const void* theEnd = std::memchr(inData + thePos, 0, inLength - thePos);
            if (theEnd == nullptr) return inLength;
            thePos = static_cast<uint32_t>(static_cast<const uint8_t*>(theEnd) - inData) + 1;
            ++itsFieldParts;
        } else {
            // The size, whose bytes may come in several pieces.
            const uint32_t theTake = std::min(kSizeBytes - itsSizeBytesHeld, inLength - thePos);
            itsSizeBytesHeld += theTake;
            thePos += theTake;
            if (itsSizeBytesHeld == kSizeBytes) ++itsFieldParts;
        }
    }
    return thePos;
}

void uaUploadBody::storeData(const uint8_t* inData, uint32_t inLength) {
    itsDataSize += inLength;
    if (itsStorageError.getErrorValue() != oxErr_noError || itsStoredSize >= itsDataLimit) return;
    // Bytes past the announced size are counted, never written: the upload refuses them.
    const auto theCount = static_cast<uint32_t>(std::min<uint64_t>(inLength, itsDataLimit - itsStoredSize));
    if (!itsDataFile.isOpen() && !openDataFile()) return;
    if (!oxStream::writeAll(itsDataFile.get(), reinterpret_cast<const char*>(inData), theCount)) {
        itsStorageError =
            oxErrorMessage(oxErr_writeFile, uaUpdateManager::kWriteText, 'f', itsWorkDirectory.pathOf(itsDataName));
        return;
    }
    itsStoredSize += theCount;
}

bool uaUploadBody::openDataFile() {
    if (!itsManager.ensureWorkDirectory(itsStorageError)) return false;
    int theErrno = 0;
    std::string theName;
    oxFileDescriptor theFile = itsWorkDirectory.createUniqueFile(kDataFilePrefix, theName, theErrno);
    if (!theFile.isOpen()) {
        itsStorageError = oxErrorMessage(oxErr_openFile, uaUpdateManager::kOpenText, 'f',
                                         itsWorkDirectory.pathOf(kDataFilePrefix), 'e', uaErrnoText(theErrno));
        return false;
    }
    itsDataFile = std::move(theFile);
    itsDataName = theName;
    return true;
}

bool uaUploadBody::moveDataTo(const std::string& inName, int& outErrno) {
    outErrno = 0;
    // The data is on disk before it has the package's name (once, not at every piece).
    if (::fsync(itsDataFile.get()) != 0) {
        outErrno = errno;
        return false;
    }
    // A second name never replaces what is at the new name; the old name then goes. Should
    // it stay, the package has two names, which no file root trusts has: the upload fails
    // with the removal's reason (its record, which names the new name, takes that with it),
    // and the old name stays the body's.
    if (!itsWorkDirectory.link(itsDataName, inName, outErrno)) return false;
    if (!itsWorkDirectory.removeFile(itsDataName) && errno != ENOENT) {
        outErrno = errno;
        oxInfoLog::log(0, "The upload data \"%s\" cannot be removed once it is named \"%s\": %s.",
                       itsWorkDirectory.pathOf(itsDataName).c_str(), inName.c_str(), std::strerror(outErrno));
        return false;
    }
    itsDataName = inName;
    if (::close(itsDataFile.release()) != 0) return false;
    itsDataName.clear();
    return true;
}

void uaUploadBody::removeDataFile() {
    itsDataFile.reset();
    if (!itsDataName.empty()) itsWorkDirectory.removeFile(itsDataName);
    itsDataName.clear();
}

uaUpdateInfo uaUploadBody::readFields() const {
    oxNetReader theReader(itsFields.data(), static_cast<uint32_t>(itsFields.size()));
    uaUpdateInfo theFields;
    theFields.updateType = theReader.getUInt8();
    theFields.originalFileName = theReader.getConstString();
    theFields.additionalArgs = theReader.getConstString();
    theFields.signature = theReader.getConstString();
    theFields.fileSize = theReader.getUInt32();
    return theFields;
}
