#pragma once
// The WriteFile request (type 7): the file name (C string), a text-mode flag and a uint32
// 0, then the bytes of a borrowed input stream; the peer writes them into the named file.

#include <istream>
#include <string>

#include "netobjects/oxNetReqStreamToNet.h"

class oxNetReqWriteFile : public oxNetReqStreamToNet {
public:
    uint16_t getType() const override;
    std::string getTypeName() const override;
    std::string getName() const override;

    // Writes the body and takes the stream (borrowed); true when the body is complete,
    // false without a stream.
    bool setup(const std::string& inFileName, std::istream* inStream, bool inTextMode);
};
