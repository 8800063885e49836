#pragma once
// The stream part of the kinds that write the data they receive into a borrowed output
// stream as it arrives, so that nothing is held in memory: never more than the object's
// limit, and a stream that fails is an error rather than a silently lost tail.

#include <cstdint>
#include <ostream>

class oxErrorMessage;

class oxNetStreamSink {
public:
    static constexpr const char* kWriteErrorText = "Error writing the received data.";

    explicit oxNetStreamSink(std::ostream* inStream = nullptr) : itsStream(inStream) {}

    // Borrowed: the owner keeps the stream alive until the object is done with it.
    void setStream(std::ostream* inStream) { itsStream = inStream; }
    std::ostream* getStream() const { return itsStream; }
    // Bytes written so far.
    uint64_t getCount() const { return itsCount; }
    // Counts from 0 again (a request sent once more).
    void restart() { itsCount = 0; }

    // Writes the bytes and returns 0; 772 in ioError once more than inLimit bytes came in
    // all (nothing of this part is written), 1541 when the stream fails or is missing.
    uint16_t write(const uint8_t* inData, uint32_t inLength, uint64_t inLimit, oxErrorMessage& ioError);
    // Flushes the stream after the last part; 1541 when it failed.
    uint16_t finish(oxErrorMessage& ioError);

private:
    uint16_t failed(oxErrorMessage& ioError);

    std::ostream* itsStream;
    uint64_t itsCount = 0;
};
