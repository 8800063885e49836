#pragma once
// The ReadFile request (type 6): the file name (C string) and a text-mode flag; the
// answer is the uint32 file size, then the file's bytes, which go into a borrowed output
// stream as they arrive.

#include <ostream>
#include <string>

#include "netobjects/oxNetReqNetToStream.h"

class oxNetReqReadFile : public oxNetReqNetToStream {
public:
    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;

    // Writes the body and takes the stream (borrowed, and needed); true when the body is
    // complete, false without a stream.
    bool setup(const std::string& inFileName, std::ostream* inStream, bool inTextMode);
    // The file size; a size beyond the receive limit is refused at once (772).
    uint16_t readAnswerPrefix(oxNetReader& ioReader) override;

    // The size the peer announced.
    uint32_t getFileSize() const { return itsFileSize; }

private:
    uint32_t itsFileSize = 0;
};
