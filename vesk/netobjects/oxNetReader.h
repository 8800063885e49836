#pragma once
// Reads the values of the net object protocol from a byte range: every multi-byte integer
// big-endian, texts as raw bytes. Each read checks the bounds first; a read that would pass
// the end marks the reader as not good and throws std::out_of_range with the name of the
// failing read ("oxNetReader::getData", "oxNetReader::getConstString",
// "oxNetReader::getString"). The failing step does not move the position; earlier steps
// of a compound read stay consumed.
//
// The reader never owns the data; C strings handed out by getConstString point into it.

#include <cstdint>
#include <memory>
#include <string>

class oxIPv6;
class oxDate;
class oxTime;
class oxDateTime;
class oxGUID;
class oxMessage;
class oxErrorMessage;
class oxProperties;
class oxResourceRecord;

class oxNetReader {
public:
    oxNetReader(const void* inData, uint32_t inSize);
    virtual ~oxNetReader() = default;

    // Points the reader at new data: position at the start, good again.
    void setData(const void* inData, uint32_t inSize);

    bool good() const { return itsGood; }
    // Bytes consumed so far.
    uint32_t count() const { return static_cast<uint32_t>(itsCurPos - itsBegin); }
    uint32_t size() const { return itsSize; }
    bool atEnd() const { return count() >= size(); }
    uint32_t remaining() const { return itsSize - count(); }

    uint8_t getUInt8();
    int8_t getInt8();
    char getChar();
    // Any non-zero byte is true.
    bool getBool();
    uint16_t getUInt16();
    int16_t getInt16();
    uint32_t getUInt32();
    int32_t getInt32();
    uint64_t getUInt64();
    int64_t getInt64();
    // Chaining form for flags.
    oxNetReader& operator>>(bool& outValue);

    // Copies inLength bytes; a null destination skips them.
    void getData(void* outData, uint32_t inLength);
    // The counted string: uint32 length, then the bytes.
    void getData(std::string& outText);
    // The C string at the position; the pointer stays valid as long as the data does.
    const char* getConstString();
    // Copies at most inBufferSize - 1 characters and a NUL; always moves past the whole
    // C string. inBufferSize must be at least 1.
    void getString(char* outBuffer, uint32_t inBufferSize);
    // A copy of the C string; null (without reading) when the reader is not good.
    std::unique_ptr<char[]> getString();

    oxIPv6 getIPv6();
    oxDate getDate();
    oxTime getTime();
    oxDateTime getDateTime();
    void getGUID(oxGUID& outGUID);
    // Fills the message (text when the marker is 0xFFFF, then the parameters, first code
    // read wins); returns the parameter count read.
    uint32_t getMessage(oxMessage& ioMessage);
    // The low 16 bits of the leading uint32 become the code, then the message form.
    uint32_t getErrorMessage(oxErrorMessage& ioMessage);

    // The item count, then key and value of each item as C strings (set in that order).
    void getProperties(oxProperties& ioProperties);
    // The record as a value, in putData's field order, set through the record's setters
    // once every field is read (the record's getRecordValue).
    void getData(oxResourceRecord& ioRecord);

    // Moves back by inCount bytes, not before the start.
    void stepBack(uint32_t inCount);

private:
    // Throws (and marks the reader not good) unless inCount bytes remain.
    void require(uint64_t inCount, const char* inWhere);
    template <typename T>
    T getBigEndian();

    const uint8_t* itsBegin = nullptr;
    const uint8_t* itsCurPos = nullptr;
    uint32_t itsSize = 0;
    bool itsGood = true;
};
