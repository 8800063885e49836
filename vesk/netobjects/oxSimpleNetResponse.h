#pragma once
// The response to a small coded exchange: the first request packet begins with the
// one-byte request code, which the response keeps; the rest goes to readFromNet as for
// any response. Its first answer packet carries a one-byte answer code and the uint32
// length of the answer body before the body. The derived response supplies type, tag
// and name, and sets the answer code with its answer.

#include "netobjects/oxNetResponse.h"

class oxSimpleNetResponse : public oxNetResponse {
public:
    // Bytes before the answer body in the first answer packet: code and length.
    static constexpr uint32_t kAnswerPrefixSize = 5;

    // Takes the request code off the first packet (772 when it is empty).
    uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) override;
    // Answer code and body length before the first part of the body.
    uint32_t fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) override;

    uint8_t getRequestCode() const { return itsRequestCode; }
    uint8_t getAnswerCode() const { return itsAnswerCode; }
    void setAnswerCode(uint8_t inCode) { itsAnswerCode = inCode; }

private:
    uint8_t itsRequestCode = 0;
    uint8_t itsAnswerCode = 0;
};
