#pragma once
// The address value of the system: 16 bytes in network order (byte 0 most significant).
// An IPv4 address is held IPv4-mapped (::ffff:a.b.c.d); all zero means no address.
// Addresses order as unsigned 128-bit numbers.
//
// The text form is this system's own: mapped addresses as a dotted quad, others as hex
// groups in which the right-most run of two or more zero groups among the first seven is
// written "::" and the last group is always written ('::0', '2001:db8::0').

#include "util/oxIPv4.h"

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

class oxIPv6 {
public:
    static constexpr size_t kTextSize = 40;      // the longest hex text, 39 characters, with the NUL
    static constexpr size_t kArpaTextSize = 74;  // the ip6.arpa name, 73 characters, with the NUL

    using Bytes = std::array<uint8_t, 16>;

    oxIPv6() = default;
    oxIPv6(const oxIPv6&) = default;
    oxIPv6& operator=(const oxIPv6&) = default;
    // The mapped address of an IPv4 value.
    oxIPv6(const oxIPv4& inAddress);  // NOLINT(google-explicit-constructor): an IPv4 value is an address
    oxIPv6(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    // The 16 raw bytes in network order (as in in6_addr).
    explicit oxIPv6(const uint8_t (&inBytes)[16]);
    explicit oxIPv6(const Bytes& inBytes) : itsAddress(inBytes) {}
    // The zero address, then fromString; callers test isLegal.
    explicit oxIPv6(const char* inText);
    explicit oxIPv6(const std::string& inText);

    const Bytes& getBytes() const { return itsAddress; }
    static bool isZero(const uint8_t* inBytes, size_t inCount);
    static bool isZero(const Bytes& inBytes, size_t inCount);
    bool isZero() const { return isZero(itsAddress.data(), itsAddress.size()); }

    // Sets the mapped address; always true.
    bool setIPv4(const uint8_t inBytes[4]);
    bool setIPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    bool isIPv4() const;
    // The IPv4 value of bytes 12 to 15 (reported when the address is neither mapped nor zero).
    oxIPv4 toIPv4() const;
    // Neither the zero address nor ::ffff:0.0.0.0.
    bool isLegal() const;
    // ::1 or ::ffff:127.0.0.1.
    bool isLoopback() const;
    // A link-local unicast address (fe80::/10): the same address may be another host's on
    // each link, and a connection to it names its link (a zone: "fe80::1%eth0").
    bool isLinkLocal() const { return itsAddress[0] == 0xFE && (itsAddress[1] & 0xC0) == 0x80; }

    // Mapped: the dotted quad; otherwise hex groups without leading zeros, with "::" when
    // inCompress is set.
    std::string toString(bool inCompress = true) const;
    // With a port, as an endpoint is named: "a.b.c.d:port" for a mapped address, else
    // "[groups]:port" with "::".
    std::string toStringWithPort(uint16_t inPort) const;
    // The same into a caller's buffer of at least kTextSize characters; returns the buffer.
    const char* toString(char* outBuffer, bool inCompress) const;
    // The same into a buffer of any size, cut to fit (NUL included).
    const char* toString(std::span<char> outBuffer, bool inCompress = true) const;
    // A number after the buffer would be taken as the compress flag: a buffer with its
    // size is a std::span.
    template <std::integral Size>
    requires(!std::same_as<Size, bool>) const char* toString(char* outBuffer, Size inSize) const = delete;
    // Hex groups for every address, mapped ones included.
    std::string toHexString(bool inCompress, bool inSuppressLeadingZeros) const;
    const char* toHexString(std::span<char> outBuffer, bool inCompress, bool inSuppressLeadingZeros) const;
    // d.c.b.a.in-addr.arpa. for a mapped address, else the 32 nibbles and "ip6.arpa.".
    std::string arpaFormat() const;
    // The same into a caller's buffer of at least kArpaTextSize characters.
    const char* arpaFormat(char* outBuffer) const;
    // The same into a buffer of any size, cut to fit (NUL included).
    const char* arpaFormat(std::span<char> outBuffer) const;
    // "'" + 32 lower-case hex digits + "'".
    std::string toQuotedHex() const;
    void toQuotedHex(std::ostream& ioStream) const;

    // Reads colon-hex (with an optional dotted tail), dotted quad, d.c.b.a.in-addr.arpa. or
    // the ip6.arpa name. A refused text leaves the zero address and gives false; a null
    // text gives true and the zero address.
    bool fromString(const char* inText);
    bool fromString(const std::string& inText);

    // Mapped addresses change inside their IPv4 part (modulo 2^32); others modulo 2^128.
    oxIPv6& operator+=(int32_t n);
    oxIPv6& operator-=(int32_t n);

    // Every bit after the prefix cleared or set. A mapped address with a prefix of 95 or
    // less is reported and the prefix read as an IPv4 prefix.
    oxIPv6 getNetworkAddress(uint16_t inPrefix) const;
    oxIPv6 getLastAddress(uint16_t inPrefix) const;
    // The address under which a peer counts toward a per-address share or limit: an IPv4
    // address (mapped) itself, an IPv6 address its network of inIPv6PrefixLength bits (128
    // or more: itself), since one network hands its hosts many addresses.
    oxIPv6 countedAddress(uint32_t inIPv6PrefixLength) const;
    // The prefix length by which IPv6 peers count unless the settings name another.
    static constexpr uint32_t kDefaultCountedPrefixLength = 64;
    // Both mapped: address OR NOT mask over the IPv4 parts.
    static oxIPv6 getBroadcastAddress(const oxIPv6& inAddress, const oxIPv6& inSubnetMask);
    // For [this, inLast]: p (0..127) for one block of more than one address, 128 when equal, else 129.
    uint16_t getPrefixLength(const oxIPv6& inLast) const;
    // "address/prefix" (IPv4 prefix for mapped addresses) when [this, inLast] is one block of
    // legal addresses; else false and outText untouched.
    bool toCIDRString(const oxIPv6& inLast, std::string& outText) const;
    static uint64_t getRangeSize(const oxIPv6& inFirst, const oxIPv6& inLast);
    static uint64_t getRangeSize64(const oxIPv6& inFirst, const oxIPv6& inLast);
    static bool rangesOverlap(const oxIPv6& inFirst1, const oxIPv6& inLast1, const oxIPv6& inFirst2,
                              const oxIPv6& inLast2);
    // Appends first, first + 1, ..., last; stops where the increment wraps around.
    static void listRange(const oxIPv6& inFirst, const oxIPv6& inLast, std::vector<oxIPv6>& outList);
    static void listCount(const oxIPv6& inFirst, int32_t inCount, std::vector<oxIPv6>& outList);
    static void toIPv4List(const std::vector<oxIPv6>& inList, std::vector<oxIPv4>& outList);
    static void fromIPv4List(const std::vector<oxIPv4>& inList, std::vector<oxIPv6>& outList);

    friend bool operator==(const oxIPv6& a, const oxIPv6& b) = default;
    friend std::strong_ordering operator<=>(const oxIPv6& a, const oxIPv6& b) = default;

private:
    unsigned __int128 toNumber() const;
    void setNumber(unsigned __int128 inValue);
    void addSigned(int64_t n);
    const char* writeHex(std::span<char> outBuffer, bool inCompress, bool inSuppressLeadingZeros) const;
    bool readArpa(const char* inAddress, size_t inLength);
    bool readColonHex(const char* inText, size_t inLength);

    Bytes itsAddress{};
};
