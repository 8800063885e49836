#pragma once
// A request whose answer goes into a borrowed output stream as it arrives: the first
// answer packet may begin with a prefix (readAnswerPrefix), and every answer byte after
// it is written to the stream, never more than the request's receive limit. The derived
// request supplies type, tag and name.

#include <ostream>

#include "netobjects/oxNetRequest.h"
#include "netobjects/oxNetStreamSink.h"

class oxNetReqNetToStream : public oxNetRequest {
public:
    explicit oxNetReqNetToStream(std::ostream* inStream = nullptr) : itsSink(inStream) {}

    // Counts the answer bytes from 0 again, then as any request.
    void startSending() override;
    // The prefix of the first packet, then the bytes into the stream; after the last
    // packet the stream is flushed and the request is done.
    uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) override;
    // Reads the prefix of the first answer packet; none here. A short packet may throw
    // std::out_of_range (772).
    virtual uint16_t readAnswerPrefix(oxNetReader& ioReader);

    // Borrowed: the caller keeps the stream alive until the request is final.
    void setStream(std::ostream* inStream) { itsSink.setStream(inStream); }
    std::ostream* getStream() const { return itsSink.getStream(); }
    // Answer bytes written to the stream so far.
    uint64_t getReceivedCount() const { return itsSink.getCount(); }

private:
    oxNetStreamSink itsSink;
};
