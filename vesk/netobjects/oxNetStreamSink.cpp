/*
 * Writes each received part into the borrowed stream and keeps a running byte count. It refuses a
 * part that would push the total past the caller's limit, and turns a missing or failed stream
 * into the write-file error.
 */
#include "netobjects/oxNetStreamSink.h"

#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"

uint16_t oxNetStreamSink::failed(oxErrorMessage& ioError) {
    ioError = oxErrorMessage(oxErr_writeFile, kWriteErrorText);
    return oxErr_writeFile;
}

uint16_t oxNetStreamSink::write(const uint8_t* inData, uint32_t inLength, uint64_t inLimit, oxErrorMessage& ioError) {
    // The check comes before any write, so a refused part leaves both the stream and itsCount
    // untouched.
    if (itsCount + inLength > inLimit) {
        ioError = oxErrorMessage(oxErr_unexpectedData, kOxUnexpectedDataText);
        return oxErr_unexpectedData;
    }
    if (inLength == 0) return oxErr_noError;
    if (!itsStream) return failed(ioError);
    itsStream->write(reinterpret_cast<const char*>(inData), static_cast<std::streamsize>(inLength));
    if (!itsStream->good()) return failed(ioError);
    itsCount += inLength;
    return oxErr_noError;
}

uint16_t oxNetStreamSink::finish(oxErrorMessage& ioError) {
    if (!itsStream) return oxErr_noError;
    return itsStream->flush().good() ? oxErr_noError : failed(ioError);
}
