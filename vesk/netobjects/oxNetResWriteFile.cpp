/*
 * Receives WriteFile. The request prefix names the file and gives its size, and both are checked
 * before a replacement file is made inside the configured directory. The content then streams into
 * that file, and finishStream commits it. Failures record the file name in the error and log it.
 */
#include "netobjects/oxNetResWriteFile.h"

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxNetReader.h"
#include "util/oxReplacementFile.h"
#include "util/oxStringUtils.h"

oxNetResWriteFile::oxNetResWriteFile(const std::string& inDirectory, uint64_t inMaxSize)
    : itsDirectory(inDirectory), itsMaxSize(inMaxSize) {}

oxNetResWriteFile::~oxNetResWriteFile() = default;

uint16_t oxNetResWriteFile::getType() const { return oxNOT_WriteFile; }

std::string oxNetResWriteFile::getTypeName() const { return "oxNOT_WriteFile"; }

std::string oxNetResWriteFile::getName() const { return "WriteFile"; }

uint16_t oxNetResWriteFile::fail(int inCode, const char* inText) {
    setError(inCode, inText, 'f', itsFileName);
    oxInfoLog::log(0, "%s: %s", getName().c_str(), getErrorMessage().getText().c_str());
    return static_cast<uint16_t>(inCode);
}

uint16_t oxNetResWriteFile::readRequestPrefix(oxNetReader& ioReader) {
    itsFileName = ioReader.getConstString();
    ioReader.getUInt8();  // text mode: the same bytes as binary on this platform
    const uint32_t theSize = ioReader.getUInt32();
    // The announced size is checked against the same limit that the sink applies to the bytes
    // actually received.
    if (theSize > itsMaxSize) return fail(oxErr_unexpectedData, kTooLargeText);
    const std::string thePath = itsDirectory.resolve(itsFileName);
    if (thePath.empty()) return fail(oxErr_accessNotAllowed, oxNetFileDirectory::kRefusedText);
    itsFile = std::make_unique<oxReplacementFile>(thePath);
    if (!itsFile->isOpen()) {
        // The replacement file's error code goes into the message's $e field in hex.
        const std::string theError = "0x" + oxStringUtils::toHexString(itsFile->getError());
        setError(oxErr_openFile, kOpenText, 'f', itsFileName, 'e', theError);
        oxInfoLog::log(0, "%s: %s", getName().c_str(), getErrorMessage().getText().c_str());
        itsFile.reset();
        // Thrown rather than returned, so the error answer carries this message as an oxException.
        throw oxException(getErrorMessage());
    }
    // The temporary file was made where the resolved path led; a link or rename since
    // resolve must not have moved that out of the directory.
    if (!itsDirectory.holds(itsFile->getDescriptor())) {
        itsFile.reset();
        return fail(oxErr_accessNotAllowed, oxNetFileDirectory::kRefusedText);
    }
    // The sink writes into the replacement file's stream, which lives as long as itsFile does.
    setStream(&itsFile->stream());
    return oxErr_noError;
}

uint16_t oxNetResWriteFile::finishStream() {
    // Both a missing file and a failed commit report 1541 with the file name.
    if (!itsFile || !itsFile->commit()) return fail(oxErr_writeFile, kWriteText);
    return oxErr_noError;
}
