#include "admission/xmlClientAddress.h"

#include <algorithm>
#include <vector>

#include "util/oxStringUtils.h"

namespace {

// A literal address: only what the dotted and the colon-hex forms are made of. The address
// reader also takes reverse-lookup names, which no proxy writes for the hop it saw.
bool isLiteral(std::string_view inText) {
    return !inText.empty() && std::all_of(inText.begin(), inText.end(), [](char inChar) {
        return oxStringUtils::isHexDigit(inChar) || inChar == '.' || inChar == ':';
    });
}

}  // namespace

xmlClientAddress xmlClientAddress::find(const xmlTrustedProxies& inTrusted, const oxIPv6& inPeer,
                                        const std::string& inPeerText, const std::string* inForwardedFor) {
    xmlClientAddress theClient(inPeer, inPeerText);
    if (inForwardedFor == nullptr || !inTrusted.isTrusted(inPeer)) return theClient;
    // The list's optional white space (RFC 9110) is blanks and TABs; empty items are none.
    const std::vector<std::string_view> theItems =
        oxStringUtils::listItems(*inForwardedFor, ',', oxStringUtils::kBlanks);
    for (auto theItem = theItems.rbegin(); theItem != theItems.rend(); ++theItem) {
        // An item that names no address ends the walk: the hop to its right is the client.
        if (!parse(*theItem, theClient)) break;
        if (!inTrusted.isTrusted(theClient.address())) break;
    }
    return theClient;
}

bool xmlClientAddress::parse(std::string_view inItem, xmlClientAddress& outClient) {
    const std::string_view theItem = oxStringUtils::trimView(inItem, oxStringUtils::kBlanks);
    std::string_view theAddressText = theItem;
    std::string_view thePortText;
    if (!theItem.empty() && theItem.front() == '[') {
        // "[2001:db8::7]" or "[2001:db8::7]:5000"
        const size_t theEnd = theItem.find(']');
        if (theEnd == std::string_view::npos) return false;
        theAddressText = theItem.substr(1, theEnd - 1);
        const std::string_view theRest = theItem.substr(theEnd + 1);
        if (!theRest.empty() && theRest.front() != ':') return false;
        if (!theRest.empty()) thePortText = theRest.substr(1);
    } else if (std::count(theItem.begin(), theItem.end(), ':') == 1) {
        // An IPv4 address with its port; a bare IPv6 address has more colons.
        const size_t theColon = theItem.find(':');
        theAddressText = theItem.substr(0, theColon);
        thePortText = theItem.substr(theColon + 1);
    }
    oxIPv6 theAddress;
    if (!isLiteral(theAddressText) || !theAddress.fromString(std::string(theAddressText)) || !theAddress.isLegal()) {
        return false;
    }
    uint16_t thePort = 0;
    if (!oxStringUtils::toUInt16(std::string(thePortText).c_str(), thePort)) thePort = 0;
    outClient =
        xmlClientAddress(theAddress, thePort == 0 ? theAddress.toString(true) : theAddress.toStringWithPort(thePort));
    return true;
}
