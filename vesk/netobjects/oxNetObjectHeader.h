#pragma once
// The object header that opens every packet payload of the net object protocol:
//   u16 id, u8 type byte, u8 status bits, u16 error
// and, when the type byte is 255 (types 255 and up), u16 type and u16 reserved (0).
// All integers are big-endian.

#include <cstdint>

class oxNetReader;
class oxNetWriter;

// Type numbers that the protocol layer itself knows.
enum oxNetObjectType : uint16_t {
    oxNOT_KeepAlive = 0,  // header only: keep-alive
    oxNOT_Login = 1,      // the login of every family ("oxNOT_Login")
    oxNOT_Connect = 2,
    oxNOT_Error = 5,  // header only: connection error
    oxNOT_ReadFile = 6,
    oxNOT_WriteFile = 7,
    oxNOT_CrashDump = 14,
    oxNOT_AddReverseConnection = 26,
};

class oxNetObjectHeader {
public:
    // Status bits.
    static constexpr uint8_t kRequester = 0x01;  // sent by the side that created the request
    static constexpr uint8_t kNew = 0x02;        // first packet of a request
    static constexpr uint8_t kCancel = 0x04;
    static constexpr uint8_t kLast = 0x08;  // last packet of the data, or a final reply

    static constexpr uint8_t kLongTypeEscape = 255;
    static constexpr uint32_t kShortSize = 6;
    static constexpr uint32_t kLongSize = 10;
    static constexpr uint32_t kMaxSize = kLongSize;

    oxNetObjectHeader() = default;
    oxNetObjectHeader(uint16_t inId, uint16_t inType, uint8_t inStatus, uint16_t inError)
        : id(inId), type(inType), status(inStatus), error(inError) {}

    // 6 for types below 255, else 10.
    static uint32_t sizeFor(uint16_t inType) { return inType < kLongTypeEscape ? kShortSize : kLongSize; }
    uint32_t size() const { return sizeFor(type); }

    // Writes the header; a writer without room throws std::out_of_range.
    void write(oxNetWriter& ioWriter) const;
    // Reads a header; a payload shorter than its header throws std::out_of_range.
    void read(oxNetReader& ioReader);

    bool has(uint8_t inBits) const { return (status & inBits) != 0; }

    uint16_t id = 0;
    uint16_t type = 0;
    uint8_t status = 0;
    uint16_t error = 0;
    uint16_t reserved = 0;
};
