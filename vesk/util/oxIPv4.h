#pragma once
// The 32-bit IPv4 address value: four octets a.b.c.d in network byte order in one word
// (a is the byte at the lowest address). 0.0.0.0 means no address but is also a valid
// parse result. Order, prefixes and ranges use the host-order value.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

class oxIPv4 {
public:
    static constexpr size_t kTextSize = 16;      // "255.255.255.255" with the NUL
    static constexpr size_t kArpaTextSize = 30;  // "255.255.255.255.in-addr.arpa." with the NUL

    oxIPv4() = default;
    // The value as already in network order.
    explicit oxIPv4(uint32_t inValue) : itsAddress(inValue) {}
    oxIPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { setAddress(a, b, c, d); }
    // 0, then fromString.
    explicit oxIPv4(const char* inText);
    explicit oxIPv4(const std::string& inText);
    explicit oxIPv4(std::string_view inText);

    void setAddress(uint32_t inValue) { itsAddress = inValue; }
    void setAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    // Octet n: 1 is a, 2 b, 3 c, 4 d; n - 1 is taken modulo 4.
    void setOctet(uint8_t n, uint8_t inValue);
    uint8_t getOctet(uint8_t n) const;

    // The word in network order, as stored.
    uint32_t getAddress() const { return itsAddress; }
    // a·2^24 + b·2^16 + c·2^8 + d: the value that orders addresses.
    uint32_t toHostOrder() const;
    static oxIPv4 fromHostOrder(uint32_t inValue);
    bool isZero() const { return itsAddress == 0; }

    // Dotted quad or d.c.b.a.in-addr.arpa. (either case); on failure the address becomes 0
    // and the result is false. A null text is refused.
    bool fromString(const char* inText);
    bool fromString(const std::string& inText);
    bool fromString(std::string_view inText);
    // The parser tables are constant data, so they are always ready.
    static bool tablesBuilt();

    // "a.b.c.d". The buffer forms take a caller's buffer of at least kTextSize (or, for the
    // reverse names, kArpaTextSize) characters, or a buffer of any size as a std::span,
    // into which the text is cut to fit (NUL included).
    std::string toString() const;
    const char* toString(char* outBuffer) const;
    const char* toString(std::span<char> outBuffer) const;
    // "d.c.b.a.in-addr.arpa."
    std::string arpaFormat() const;
    const char* arpaFormat(char* outBuffer) const;
    const char* arpaFormat(std::span<char> outBuffer) const;
    // The reverse name of the /24 zone: "c.b.a.in-addr.arpa."
    std::string zoneArpaFormat() const;
    const char* zoneArpaFormat(char* outBuffer) const;
    const char* zoneArpaFormat(std::span<char> outBuffer) const;
    // The quoted hex of the mapped address: "'00000000000000000000ffff" + 8 hex digits + "'".
    std::string toQuotedHex() const;
    void toQuotedHex(std::ostream& ioStream) const;

    // Prefix 0: 0.0.0.0; 32 or more: the address; else address AND mask.
    oxIPv4 getNetworkAddress(uint16_t inPrefix) const;
    // Prefix 0: 255.255.255.255; 32 or more: the address; else address OR NOT mask.
    oxIPv4 getLastAddress(uint16_t inPrefix) const;
    static oxIPv4 getMask(uint16_t inPrefix);
    // Of a subnet mask: 32 minus the trailing zero bits; 0.0.0.0 gives 0.
    uint16_t getPrefixLength() const;
    // 32 when equal; p when [first, last] is one block of more than one address; else 33.
    static uint16_t getPrefixLength(const oxIPv4& inFirst, const oxIPv4& inLast);
    static bool rangesOverlap(const oxIPv4& inFirst1, const oxIPv4& inLast1, const oxIPv4& inFirst2,
                              const oxIPv4& inLast2);
    // first1 <= first2 and last2 <= last1.
    static bool rangeContains(const oxIPv4& inFirst1, const oxIPv4& inLast1, const oxIPv4& inFirst2,
                              const oxIPv4& inLast2);
    // "first-last" (only with inAllowRange), "address/prefix" (short addresses completed
    // with ".0") or one address. outFirst and outLast are network-order words, written only
    // on success.
    static bool parseRange(const std::string& inText, uint32_t& outFirst, uint32_t& outLast, bool inAllowRange);

    friend bool operator==(const oxIPv4& a, const oxIPv4& b) { return a.itsAddress == b.itsAddress; }
    friend bool operator<(const oxIPv4& a, const oxIPv4& b) { return a.toHostOrder() < b.toHostOrder(); }
    friend bool operator<=(const oxIPv4& a, const oxIPv4& b) { return !(b < a); }
    friend bool operator>(const oxIPv4& a, const oxIPv4& b) { return b < a; }
    friend bool operator>=(const oxIPv4& a, const oxIPv4& b) { return !(a < b); }

private:
    uint32_t itsAddress = 0;
};
