#pragma once
// A response that answers with its body and then the bytes of a borrowed input stream:
// each packet is filled from the stream once the body is out, and the response is done
// when the stream reported its end. A stream that fails to read ends the answer with an
// error reply (1540) instead of a short answer. The derived response supplies type, tag
// and name.

#include <istream>

#include "netobjects/oxNetResponse.h"
#include "netobjects/oxNetStreamSource.h"

class oxNetResStreamToNet : public oxNetResponse {
public:
    explicit oxNetResStreamToNet(std::istream* inStream = nullptr) : itsSource(inStream) {}

    // The body's next part, then stream bytes in the room left.
    uint32_t fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) override;

    // Borrowed: the owner keeps the stream alive until the response is final.
    void setStream(std::istream* inStream) { itsSource.setStream(inStream); }
    std::istream* getStream() const { return itsSource.getStream(); }

private:
    oxNetStreamSource itsSource;
};
