/*
 * Identifies the WriteFile request and builds its body: the file name, the text-mode flag and a
 * zero size field, with the stream attached so its bytes are sent after the body.
 */
#include "netobjects/oxNetReqWriteFile.h"

#include "netobjects/oxNetObjectHeader.h"

uint16_t oxNetReqWriteFile::getType() const { return oxNOT_WriteFile; }

std::string oxNetReqWriteFile::getTypeName() const { return "oxNOT_WriteFile"; }

std::string oxNetReqWriteFile::getName() const { return "WriteFile"; }

bool oxNetReqWriteFile::setup(const std::string& inFileName, std::istream* inStream, bool inTextMode) {
    itsBody.reset();
    itsBody.putString(inFileName);
    itsBody.putUInt8(inTextMode ? 1 : 0);
    itsBody.putUInt32(0);
    setStream(inStream);
    return inStream != nullptr && itsBody.good();
}
