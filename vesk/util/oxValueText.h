#pragma once
// Stateless checks, readers and normalisers of value texts: hex strings, durations,
// sizes, MAC addresses, host and domain names, IPv4 texts, CIDR and range texts and the
// fields of DNS LOC records. They answer with a boolean and never throw.

#include "util/oxIPv4.h"
#include "util/oxIPv6.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace oxValueText {

// Groups of one or two hex digits joined by single ':' ('0a:1:ff').
bool isHexString(const char* inText, size_t inLength);

// A duration in seconds: digits only, or numbers each followed by a unit D, H, M, S or W
// (either case; '1h30m'). A refused text or an overflow sets -1 and gives false; an empty
// text gives false and leaves outSeconds alone.
bool parseDuration(const char* inText, size_t inLength, int32_t& outSeconds);
bool isDuration(const char* inText, size_t inLength);

// An unsigned 32-bit decimal with an optional K, M or G suffix; only the form is tested.
bool isSize(const std::string& inText);

// Twelve hex digits (separators TAB, space, '-', '.', ':' skipped) as '00:1A:2B:3C:4D:5E'
// or '00.1A2B.3C4D.5E'; out is written only on success.
bool formatMACColon(const std::string& inText, std::string& outText);
bool formatMACDotted(const std::string& inText, std::string& outText);
// The colon form when it can be made, else the text unchanged.
std::string normalizeMAC(const std::string& inText);
// The text without separators, letters in lower case.
std::string stripMAC(const std::string& inText);
// After stripMAC: an even, non-zero number of hex digits.
bool isHexPairs(const std::string& inText);
// The same test on the text as it is.
bool isHexPairsUnstripped(const std::string& inText);
// The same non-separator characters in the same order, ignoring case.
bool equalMAC(const char* a, const char* b);

// Host and domain names; underscores allowed. The lenient form also lets '-', '/' and
// '_' begin and end labels.
bool isDomainName(const char* inText, size_t inLength);
bool isDomainNameLenient(const char* inText, size_t inLength);

// A dotted quad of octets 0 to 255, leading zeros allowed.
bool isIPv4Text(const char* inText, size_t inLength);
// The same, or '*' in place of the last given octet ('10.*', '*').
bool isIPv4Wildcard(const char* inText, size_t inLength);

// "address[/prefix]" with a possibly short address ('10/8'); outAddress is set to the text
// or its address part before the decision.
bool splitIPv4CIDR(const std::string& inText, std::string& outAddress, uint32_t& outPrefix);
// The network address for the prefix, with "/prefix" unless it is 32 ('10.1.2.3/24' gives
// '10.1.2.0/24'); short addresses are completed with ".255".
bool normalizeIPv4CIDR(const std::string& inText, std::string& outText);
bool isIPv4CIDR(const std::string& inText);

// "first/prefix" when the pair is one block (true), else "first-last" (false).
bool formatIPv4Range(const oxIPv4& inFirst, const oxIPv4& inLast, std::string& outText);
std::string formatIPv4Range(const oxIPv4& inFirst, const oxIPv4& inLast);
// The compressed address text without the final '0' of "::0", then "/" and the prefix.
std::string toCIDRText(const oxIPv6& inAddress, uint16_t inPrefix);
bool formatAddressRange(const oxIPv6& inFirst, const oxIPv6& inLast, std::string& outText);
std::string formatAddressRange(const oxIPv6& inFirst, const oxIPv6& inLast);
std::string formatAddressRange(const std::pair<oxIPv6, oxIPv6>& inRange);
// "first-last" (prefix 129), "address/prefix" (IPv4 prefixes and dotted masks for mapped
// addresses, short IPv4 addresses completed with ".0") or one address (prefix 128).
bool parseAddressRange(const std::string& inText, oxIPv6& outFirst, oxIPv6& outLast, uint16_t& outPrefix);
bool parseAddressRange(const std::string& inText, oxIPv6& outFirst, oxIPv6& outLast);
// The text is exactly what oxIPv6::toCIDRString writes for its range (ignoring case).
bool isCanonicalCIDR(const std::string& inText);

// Fields of a DNS LOC record: 0 latitude, 1 longitude, 2 altitude, 3 size, 4 horizontal
// and 5 vertical precision.
bool isLOCField(int inField, const char* inText, size_t inLength, bool inAllowEmpty);

}  // namespace oxValueText
