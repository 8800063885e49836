#pragma once
// A request that sends the bytes of a borrowed input stream after its body: each packet
// is filled from the stream once the body is out, and the request waits for its answer
// once the stream reported its end. A stream that fails to read fails the request (1540)
// instead of ending the data early. The derived request supplies type, tag and name.

#include <istream>

#include "netobjects/oxNetRequest.h"
#include "netobjects/oxNetStreamSource.h"

class oxNetReqStreamToNet : public oxNetRequest {
public:
    explicit oxNetReqStreamToNet(std::istream* inStream = nullptr) : itsSource(inStream) {}

    // Prefix, the body's next part, then stream bytes in the room left.
    uint32_t fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) override;

    // Borrowed: the caller keeps the stream alive until the request is final.
    void setStream(std::istream* inStream) { itsSource.setStream(inStream); }
    std::istream* getStream() const { return itsSource.getStream(); }

private:
    oxNetStreamSource itsSource;
};
