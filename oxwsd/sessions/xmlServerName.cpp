#include "sessions/xmlServerName.h"

#include "net/oxIPEndpoint.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxIPv6.h"
#include "util/oxStringUtils.h"

namespace {

// The address that a connection to the host reaches without asking a name service: the
// daemon's own reader first, as connectToAnyServer reads a literal, then every numeric form
// the system's resolver takes (leading zeros, fewer parts, hex, octal, one number), and the
// link that the zone of a link-local address names (0: none).
bool readAddress(const std::string& inHost, oxIPv6& outAddress, uint32_t& outZone) {
    outZone = 0;
    return (outAddress.fromString(inHost) && outAddress.isLegal()) ||
           oxIPEndpoint::readNumericHost(inHost, outAddress, outZone);
}

// The host's text as an address's, when it is one: a link-local one with its zone, the
// interface's name however the zone names it ("fe80::1%2" and "fe80::1%eth0" are one link).
bool addressText(const std::string& inHost, std::string& outText) {
    oxIPv6 theAddress;
    uint32_t theZone = 0;
    if (!readAddress(inHost, theAddress, theZone)) return false;
    outText = theAddress.toString(true);
    if (theZone != 0) outText += '%' + oxIPEndpoint::zoneText(theZone);
    return true;
}

// A name in lower case, with no "/" (which joins server and login name in a user).
std::string nameText(const std::string& inName) {
    std::string theText;
    theText.reserve(inName.size());
    for (const char theChar : inName) {
        if (theChar == '/') {
            theText += "%2f";
        } else {
            theText += oxStringUtils::toLower(theChar);
        }
    }
    return theText;
}

}  // namespace

xmlServerName::xmlServerName(const std::string& inName) : xmlServerName(inName, xmlSessionManager::kCentralPort) {}

xmlServerName::xmlServerName(const std::string& inName, uint16_t inPort) : itsHost(inName), itsPort(inPort) {
    itsPortNamed = xmlSessionManager::splitServerName(inName, itsHost, itsPort);
    if (itsHost.size() > 2 && itsHost.front() == '[' && itsHost.back() == ']')
        itsHost = itsHost.substr(1, itsHost.size() - 2);
    std::string theText;
    if (!addressText(itsHost, theText)) {
        // A name reaches the same host whatever its letter case and with or without the
        // root's dot; so does a numeric text with that dot, which reaches nothing.
        const size_t theLast = itsHost.find_last_not_of('.');
        const size_t theKept = theLast == std::string::npos ? 0 : theLast + 1;
        const bool theStripped = theKept != itsHost.size();
        itsHost.erase(theKept);
        if (!theStripped || !addressText(itsHost, theText)) theText = nameText(itsHost);
    }
    itsHost = std::move(theText);
    itsColons = itsHost.find(':') != std::string::npos;
}

std::string xmlServerName::bracketedHost() const { return itsColons ? '[' + itsHost + ']' : itsHost; }

std::string xmlServerName::canonical() const { return bracketedHost() + ':' + std::to_string(itsPort); }

std::string xmlServerName::forConnection() const { return itsPortNamed ? canonical() : itsHost; }
