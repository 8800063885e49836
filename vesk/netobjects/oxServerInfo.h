#pragma once
// The record with which the answering side of a connection describes itself in the
// Connect exchange. Wire order: u16 protocol version, u8 fingerprint flag, u8 platform
// code, C string platform text, u8 kind code, C string program version, u8 updatable,
// u32 build number, u8 second flag, C string GUID text, u8 connection option. Fields
// from the program version on are optional when reading.

#include <cstdint>
#include <string>

class oxNetReader;
class oxNetWriter;
class oxServerSettings;

class oxServerInfo {
public:
    static constexpr uint16_t kProtocolVersion = 4160;
    static constexpr uint8_t kPlatformLinux64 = 12;
    static constexpr uint8_t kKindNew = 2;
    static constexpr uint8_t kKindFilled = 1;

    // Every number 0, every text empty, kind code 2.
    oxServerInfo() = default;

    // This process's values; the server's settings give the fingerprint flag, the
    // updatable flag, the connection option and the GUID, which is taken from the
    // preference "GUID" or made once and stored there. Without a server (null) those
    // stay false and empty.
    void fill(oxServerSettings* inServer);

    // The eleven fields in wire order.
    void writeTo(oxNetWriter& ioWriter) const;
    // Fields 1 to 5 always; the later ones only while data is left.
    void readFrom(oxNetReader& ioReader);

    uint16_t itsProtocolVersion = 0;
    bool itsFingerPrint = false;
    uint8_t itsPlatformCode = 0;
    std::string itsPlatformText;
    uint8_t itsKindCode = kKindNew;
    std::string itsVersionText;
    bool itsUpdatable = false;
    uint32_t itsBuildNumber = 0;
    bool itsSecondFlag = false;
    std::string itsGUIDText;
    bool itsConnectionOption = false;
};
