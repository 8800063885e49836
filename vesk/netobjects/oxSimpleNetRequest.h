#pragma once
// A request for a small coded exchange: its first packet begins with a one-byte request
// code, then the body; the first answer packet begins with a one-byte answer code and
// the uint32 length of the answer body, both kept, then the answer body, which goes to
// readFromNet as for any request. The derived request supplies type, tag and name.

#include "netobjects/oxNetRequest.h"

class oxSimpleNetRequest : public oxNetRequest {
public:
    // Bytes before the answer body in the first answer packet: code and length.
    static constexpr uint32_t kAnswerPrefixSize = 5;

    explicit oxSimpleNetRequest(uint8_t inRequestCode);

    // The code, on the first packet only.
    uint32_t writePrefix(uint8_t* outData, uint32_t inMaximum) override;
    // Takes the answer code and length off the first answer packet (772 when it is
    // shorter than both), then receives the rest as any request.
    uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) override;

    uint8_t getRequestCode() const { return itsRequestCode; }
    uint8_t getAnswerCode() const { return itsAnswerCode; }
    // The answer body's length as the peer announced it.
    uint32_t getAnswerLength() const { return itsAnswerLength; }

private:
    uint8_t itsRequestCode;
    uint8_t itsAnswerCode = 0;
    uint32_t itsAnswerLength = 0;
};
