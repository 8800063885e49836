#pragma once
// The peers whose "X-Forwarded-For" header the web daemon believes: the reverse proxies
// in front of it. A request from any other peer is logged in under the peer's own address,
// so a client cannot name an address of its choice to the central server.
//
// The preference "TrustedProxies" is a comma-separated list of addresses ("192.0.2.10",
// "2001:db8::5"), networks ("10.1.0.0/16", "2001:db8::/48"), the word "local" for clients
// of the local socket, or "*" for every peer. Without the preference the loopback
// addresses and the local socket are trusted.

#include <string>
#include <vector>

#include "util/oxIPv6.h"

class xmlTrustedProxies {
public:
    static constexpr const char* kPreferenceKey = "TrustedProxies";
    static constexpr const char* kDefault = "127.0.0.1, ::1, local";
    static constexpr const char* kEveryone = "*";
    static constexpr const char* kLocalSocket = "local";

    // The default list.
    xmlTrustedProxies();

    // Replaces the list with the items of the text; items that name nothing are skipped
    // and returned in outRefused. An empty text trusts no one.
    void parse(const std::string& inText, std::vector<std::string>& outRefused);
    // Whether a peer with this address is trusted; the zero address is a client of the
    // local socket.
    bool isTrusted(const oxIPv6& inPeer) const;

private:
    struct Network {
        oxIPv6 first;
        oxIPv6 last;
    };
    // One item into the list; false when it names nothing.
    bool add(const std::string& inItem);

    bool itsEveryone = false;
    bool itsLocalSocket = false;
    std::vector<Network> itsNetworks;
};
