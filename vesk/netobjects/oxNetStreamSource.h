#pragma once
// The stream part of the kinds that send the bytes of a borrowed input stream after
// their body: it fills the rest of each packet from the stream until the stream reports
// its end. A stream that fails to read is an error, never taken for the end of the data.

#include <cstdint>
#include <istream>

class oxErrorMessage;
class oxNetObject;

class oxNetStreamSource {
public:
    static constexpr const char* kReadErrorText = "Error reading the data to be sent.";

    explicit oxNetStreamSource(std::istream* inStream = nullptr) : itsStream(inStream) {}

    // Borrowed: the owner keeps the stream alive until the object is done with it.
    void setStream(std::istream* inStream) { itsStream = inStream; }
    std::istream* getStream() const { return itsStream; }

    // Reads up to inRoom bytes into outData and returns how many came. outEnd is set once
    // the stream reported its end (at once without a stream). A stream that failed (a
    // read error, or one that was never good) sets error 1540 in ioError instead.
    uint32_t fill(uint8_t* outData, uint32_t inRoom, bool& outEnd, oxErrorMessage& ioError);
    // One packet of an object that sends its body and then the stream: the body's next
    // part (the object's base fill), then stream bytes in the room left. outEnd once both
    // are out; a failed stream sets the object's error, which outError then carries.
    uint32_t fillAfterBody(oxNetObject& ioObject, uint8_t* outData, uint32_t inMaximum, uint16_t& outError,
                           bool& outEnd);

private:
    std::istream* itsStream;
};
