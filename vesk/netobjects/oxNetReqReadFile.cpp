/*
 * Writes the file name and a text-mode byte into the body, and sends the answer to a stream. The
 * answer opens with the file's size as a uint32.
 */
#include "netobjects/oxNetReqReadFile.h"

#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxNetReader.h"

uint16_t oxNetReqReadFile::getType() const { return oxNOT_ReadFile; }

std::string oxNetReqReadFile::getTypeName() const { return "oxNOT_ReadFile"; }

std::string oxNetReqReadFile::getName() const { return "ReadFile"; }

bool oxNetReqReadFile::setup(const std::string& inFileName, std::ostream* inStream, bool inTextMode) {
    OX_ASSERT_TEXT(inStream, "theOStream");
    itsBody.reset();
    itsBody.putString(inFileName);
    itsBody.putUInt8(inTextMode ? 1 : 0);
    setStream(inStream);
    // False for a null stream or when the body could not be written.
    return inStream != nullptr && itsBody.good();
}

uint16_t oxNetReqReadFile::readAnswerPrefix(oxNetReader& ioReader) {
    itsFileSize = ioReader.getUInt32();
    // The announced size is checked before any byte reaches the stream. With a limit of 1000, a
    // size of 1001 refuses the whole answer.
    if (itsFileSize <= getMaxReceiveSize()) return oxErr_noError;
    setError(oxErr_unexpectedData, kOxUnexpectedDataText);
    return oxErr_unexpectedData;
}
