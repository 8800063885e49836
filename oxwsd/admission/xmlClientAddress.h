#pragma once
// Who a request comes from, as the daemon can know it: the peer it saw, or, behind reverse
// proxies it trusts, the address the nearest untrusted hop was seen at. Everything that
// names or counts a client (the login pauses, the per-address shares, the log lines, the
// address a login reports to the central server) takes it from here.
//
// Each proxy appends the address it saw to "X-Forwarded-For", so only the right end of the
// list is written by hops the daemon trusts; the left end is whatever the client wrote. The
// list (every line of the field, read as one list) is therefore walked from the right,
// starting at the peer: while the current hop is a trusted proxy, the item to its left is
// the hop it saw. The walk stops at the first hop that is not a trusted proxy (that is the
// client) and at an item that names no address ("unknown", a host name, a hidden name):
// then the client is the hop to its right, the last one the trusted chain vouched for.
//
// An item is an address with an optional port: "192.0.2.7", "192.0.2.7:5000",
// "2001:db8::7", "[2001:db8::7]" or "[2001:db8::7]:5000"; a port that is no number from 1 to
// 65535 is left off. The text of a client named by an item is its compressed address, with
// the port when the item had one; a client that is the peer itself is written as the peer
// is logged, with its port.

#include <cstdint>
#include <string>
#include <string_view>

#include "admission/xmlTrustedProxies.h"
#include "util/oxIPv6.h"

class xmlClientAddress {
public:
    // No client address (a request that came over no network connection).
    xmlClientAddress() = default;

    // The client of a request from the peer (inPeer, the zero address for the local socket;
    // inPeerText, its address and port as logged) whose "X-Forwarded-For" field holds
    // inForwardedFor (every line of it, joined by commas; null when the request has none).
    static xmlClientAddress find(const xmlTrustedProxies& inTrusted, const oxIPv6& inPeer,
                                 const std::string& inPeerText, const std::string* inForwardedFor);
    // One item of the list, or a client address text as toText writes it; false when it
    // names no legal address (outClient untouched then).
    static bool parse(std::string_view inItem, xmlClientAddress& outClient);

    // The address (zero: none), by which the client is counted and paused.
    const oxIPv6& address() const { return itsAddress; }
    // The address as it is logged and reported to the central server.
    const std::string& toText() const { return itsText; }

private:
    xmlClientAddress(const oxIPv6& inAddress, std::string inText) : itsAddress(inAddress), itsText(std::move(inText)) {}

    oxIPv6 itsAddress;
    std::string itsText;
};
