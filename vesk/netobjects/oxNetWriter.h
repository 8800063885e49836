#pragma once
// Writes the values of the net object protocol into a buffer: every multi-byte integer
// big-endian, texts as raw bytes. This writer works over caller-owned memory and never
// grows: a write past its capacity marks it not good and throws std::out_of_range
// ("oxNetWriter::resizeIfNeeded") without writing anything. oxDynamicNetWriter grows.

#include <cstdint>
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

class oxNetWriter {
public:
    // Writes into inBuffer (not owned) of inCapacity bytes.
    oxNetWriter(void* inBuffer, uint32_t inCapacity);
    virtual ~oxNetWriter() = default;

    oxNetWriter(const oxNetWriter&) = delete;
    oxNetWriter& operator=(const oxNetWriter&) = delete;

    // Takes over a copy of the other writer's bytes, position and good flag.
    virtual void assign(const oxNetWriter& inOther);
    // Makes room for count() + inLength bytes (also for 0), then copies the bytes.
    virtual void putData(const void* inData, uint32_t inLength);
    // Makes sure inNeeded bytes fit into the buffer.
    virtual void resizeIfNeeded(uint32_t inNeeded);

    void putUInt8(uint8_t inValue);
    void putInt8(int8_t inValue);
    void putChar(char inValue);
    // Written 0 or 1.
    void putBool(bool inValue);
    void putUInt16(uint16_t inValue);
    void putInt16(int16_t inValue);
    void putUInt32(uint32_t inValue);
    void putInt32(int32_t inValue);
    void putUInt64(uint64_t inValue);
    void putInt64(int64_t inValue);
    // Chaining form: one byte.
    oxNetWriter& operator<<(uint8_t inValue);

    // The C string form: the text and one NUL (a null text writes the NUL alone).
    void putString(const char* inText);
    // At most inMaxLength - 1 characters, then a NUL.
    void putString(const char* inText, uint32_t inMaxLength);
    // The C string form of the text up to its first NUL byte.
    void putString(const std::string& inText);
    // The counted string: uint32 length, then the bytes.
    void putData(const std::string& inText);
    void putData(const oxIPv6& inAddress);
    void putData(const oxDate& inDate);
    void putData(const oxTime& inTime);
    void putData(const oxDateTime& inDateTime);
    void putData(const oxGUID& inGUID);
    // 00 00 FF FF, the template as C string, the parameter count, then per parameter (in
    // ascending code order) the code byte and the value as C string.
    void putData(const oxMessage& inMessage);
    // The uint32 0xFFFF (the code travels in the object header), then the message form.
    void putData(const oxErrorMessage& inMessage);

    // The item count, then key and value of each item as C strings, in insertion order.
    void putData(const oxProperties& inProperties);
    // The record as a value: name, TTL, 16-bit type, data, comment, 32-bit aging, enabled,
    // 32-bit reference (the record's putRecordValue).
    void putData(const oxResourceRecord& inRecord);

    // Back to the start, good again; the buffer stays.
    void reset();
    // Moves the position back by inCount bytes, not before the start.
    void rewind(uint32_t inCount);
    // Makes room and moves the position forward without writing (to patch earlier values:
    // rewind, write, advance back).
    void advance(uint32_t inCount);
    // Points the writer at another caller-owned buffer.
    void setBuffer(void* inBuffer, uint32_t inCapacity);

    uint8_t* getBuffer() const { return itsBuffer; }
    uint32_t count() const { return static_cast<uint32_t>(itsCurPos - itsBuffer); }
    uint32_t capacity() const { return itsCapacity; }
    bool good() const { return itsGood; }

protected:
    // For subclasses that bring their own buffer later.
    oxNetWriter() = default;
    // Count plus a length, refused when it does not fit into 32 bits.
    uint32_t neededFor(uint64_t inLength);

    uint8_t* itsBuffer = nullptr;
    uint8_t* itsCurPos = nullptr;
    uint32_t itsCapacity = 0;
    bool itsGood = true;

private:
    template <typename T>
    void putBigEndian(T inValue);
};
