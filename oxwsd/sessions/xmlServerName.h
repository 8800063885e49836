#pragma once
// A central server's name as a client or an operator spells it, read as a connection to it
// reads it, so that every spelling of one server has one form (canonical), by which the
// daemon tells servers apart (a user is a login name at one, xmlSessionManager::userOf; the
// allowed servers; the pre-login information), and one name that a connection is made with
// (forConnection), which reaches that same server.
// - An address, in whatever form the connection reads it (the daemon's own reader, then
//   every numeric form of the system's resolver: "127.00.0.1", "127.1", "0x7f.1",
//   "2130706433", "::ffff:127.0.0.1", "0:0::1" in any letter case), is written in its own
//   text: IPv4 (IPv4-mapped IPv6 too) as a dotted quad, other IPv6 in its short form. A
//   link-local address keeps its zone, the link it is reached on, written as the name of
//   that interface ("fe80::1%eth0", also for "FE80::1%2" when eth0 has index 2): the same
//   address on two links is two servers.
// - A name is written in lower case without the root's dot: the resolver reads
//   "Central.Example." as "central.example". A "/" in it is written "%2f" (no name holds
//   one), and a text with a colon that is no address is bracketed, as an address is.
// - The port is the one the name gives, kCentralPort (or the caller's) where it gives none.
// Nothing here asks a name service: a name and the address it resolves to stay two forms.

#include <cstdint>
#include <string>

class xmlServerName {
public:
    explicit xmlServerName(const std::string& inName);
    // The same where the port that a name without one is reached on is inPort.
    xmlServerName(const std::string& inName, uint16_t inPort);

    // The host, a colon and the port, always: "central.example:1231", "127.0.0.1:1231",
    // "[2001:db8::7]:1231", "[fe80::1%eth0]:1231". It reads back as itself.
    std::string canonical() const;
    // The name a connection is made with: the canonical host, with its port only where the
    // spelling named one (a caller's port stands for it otherwise): "central.example",
    // "127.0.0.1:4000", "2001:db8::7".
    std::string forConnection() const;

private:
    // The host as a name with a port writes it (an IPv6 address in brackets).
    std::string bracketedHost() const;

    std::string itsHost;
    uint16_t itsPort;
    bool itsPortNamed = false;
    // The host holds colons (an IPv6 address, or a text that is none): bracketed with a port.
    bool itsColons = false;
};
