/*
 * Serves ReadFile. The one request packet names a file, which is resolved inside the configured
 * directory, opened read-only, checked to be a regular file still inside that directory, and
 * sized. The answer body is the 32-bit size, and the open stream supplies the content. The buffer
 * and the stream are kept as members so they outlive the sending that reads them.
 */
#include "netobjects/oxNetResReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <istream>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxNetReader.h"

oxNetResReadFile::oxNetResReadFile(const std::string& inDirectory) : itsDirectory(inDirectory) {}

oxNetResReadFile::~oxNetResReadFile() = default;

uint16_t oxNetResReadFile::getType() const { return oxNOT_ReadFile; }

std::string oxNetResReadFile::getTypeName() const { return "oxNOT_ReadFile"; }

std::string oxNetResReadFile::getName() const { return "ReadFile"; }

uint16_t oxNetResReadFile::fail(int inCode, const char* inText, const std::string& inFileName) {
    setError(inCode, inText, 'f', inFileName);
    oxInfoLog::log(0, "%s: %s", getName().c_str(), getErrorMessage().getText().c_str());
    return static_cast<uint16_t>(inCode);
}

uint16_t oxNetResReadFile::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    // Anything other than one non-empty first packet that is also the last is refused, so
    // readFromNet sees the whole request.
    if (itsPacketsReceived != 1 || inLength == 0 || !inLast) {
        OX_ASSERT_TEXT(false, "(size > 0) && eot");
        setError(oxErr_unexpectedData, kOxUnexpectedDataText);
        return oxErr_unexpectedData;
    }
    return oxNetResStreamToNet::receiveData(inData, inLength, inLast);
}

uint16_t oxNetResReadFile::readFromNet(oxNetReader& ioReader) {
    const std::string theName = ioReader.getConstString();
    ioReader.getUInt8();  // text mode: the same bytes as binary on this platform
    // Bytes left after the name and the flag make the request malformed (772).
    if (!ioReader.atEnd()) {
        setError(oxErr_unexpectedData, kOxUnexpectedDataText);
        return oxErr_unexpectedData;
    }
    const std::string thePath = itsDirectory.resolve(theName);
    // An empty resolved path is the directory's refusal.
    if (thePath.empty()) return fail(oxErr_accessNotAllowed, oxNetFileDirectory::kRefusedText, theName);
    // Not following a link that took the place of the resolved file, not waiting on a
    // FIFO, and checked again where the open file lies.
    const int theFile = ::open(thePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat theStatus {};
    if (theFile < 0) return fail(oxErr_openFile, kOpenText, theName);
    // Made before the checks so that each early return below closes the descriptor through the
    // buffer.
    auto theBuffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(theFile, std::ios::in | std::ios::binary);
    // Directories, FIFOs and devices are refused here; O_NONBLOCK only kept the open from waiting.
    if (::fstat(theFile, &theStatus) != 0 || !S_ISREG(theStatus.st_mode))
        return fail(oxErr_openFile, kOpenText, theName);
    if (!itsDirectory.holds(theFile)) return fail(oxErr_accessNotAllowed, oxNetFileDirectory::kRefusedText, theName);
    auto theStream = std::make_unique<std::istream>(theBuffer.get());
    // The size comes from seeking to the end and back; a failed seek makes tellg return -1, which
    // is caught below.
    theStream->seekg(0, std::ios::end);
    const std::streamoff theSize = theStream->tellg();
    theStream->seekg(0, std::ios::beg);
    if (theSize < 0 || !theStream->good()) return fail(oxErr_openFile, kOpenText, theName);
    // The size field has 32 bits: a larger file would be announced wrongly.
    if (static_cast<uint64_t>(theSize) > UINT32_MAX) return fail(oxErr_unexpectedData, kTooLargeText, theName);
    // The body holds only the size; the content follows from the stream once the body is out.
    itsBody.reset();
    itsBody.putUInt32(static_cast<uint32_t>(theSize));
    // Ownership moves to the members only on success, so on any failure the locals free the file.
    itsFile = std::move(theBuffer);
    itsFileStream = std::move(theStream);
    setStream(itsFileStream.get());
    return oxErr_noError;
}
