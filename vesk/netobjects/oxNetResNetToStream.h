#pragma once
// A response that writes the request's data into a borrowed output stream as it
// arrives: the first packet may begin with a prefix (readRequestPrefix), and every
// request byte after it goes to the stream, never more than the response's receive
// limit. After the last packet the stream is finished and the empty answer is sent. The
// derived response supplies type, tag and name.

#include <ostream>

#include "netobjects/oxNetResponse.h"
#include "netobjects/oxNetStreamSink.h"

class oxNetResNetToStream : public oxNetResponse {
public:
    explicit oxNetResNetToStream(std::ostream* inStream = nullptr) : itsSink(inStream) {}

    uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) override;
    // Reads the prefix of the first request packet; none here. A short packet may throw
    // std::out_of_range (772), an oxException is the error answer.
    virtual uint16_t readRequestPrefix(oxNetReader& ioReader);

    // Borrowed: the owner keeps the stream alive until the response is final.
    void setStream(std::ostream* inStream) { itsSink.setStream(inStream); }
    std::ostream* getStream() const { return itsSink.getStream(); }
    // Request bytes written to the stream so far.
    uint64_t getReceivedCount() const { return itsSink.getCount(); }

protected:
    // After the last byte: flushes the stream (1541 when that failed).
    virtual uint16_t finishStream();

private:
    oxNetStreamSink itsSink;
};
