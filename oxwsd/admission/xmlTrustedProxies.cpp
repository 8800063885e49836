/*
 * Holds the trusted peers in three forms: a flag for every peer, a flag for local-socket clients,
 * and a list of address ranges. parse clears all three and feeds each comma-separated item through
 * add, which turns an address or network into its first and last address. isTrusted checks the two
 * flags first and then scans the ranges in order.
 */
#include "admission/xmlTrustedProxies.h"

#include "util/oxStringUtils.h"

namespace {

// Bits of an IPv4 prefix below those of the whole mapped address.
constexpr uint16_t kMappedPrefixOffset = 96;

}  // namespace

xmlTrustedProxies::xmlTrustedProxies() {
    std::vector<std::string> theRefused;
    // Items of the compiled default that add refuses are not reported anywhere.
    parse(kDefault, theRefused);
}

void xmlTrustedProxies::parse(const std::string& inText, std::vector<std::string>& outRefused) {
    // All three forms are reset first, so a new text replaces the list rather than extending it,
    // and an empty text leaves nothing trusted.
    itsEveryone = false;
    itsLocalSocket = false;
    itsNetworks.clear();
    for (const std::string_view theField : oxStringUtils::listItems(inText, ',', oxStringUtils::kWhiteSpace)) {
        const std::string theItem(theField);
        if (!add(theItem)) outRefused.push_back(theItem);
    }
}

bool xmlTrustedProxies::add(const std::string& inItem) {
    if (inItem == kEveryone) {
        itsEveryone = true;
        return true;
    }
    if (oxStringUtils::equalString(inItem, kLocalSocket)) {
        itsLocalSocket = true;
        return true;
    }
    std::string theAddressText = inItem;
    std::string thePrefixText;
    const size_t theSlash = inItem.find('/');
    if (theSlash != std::string::npos) {
        theAddressText = inItem.substr(0, theSlash);
        thePrefixText = inItem.substr(theSlash + 1);
    }
    oxIPv6 theAddress;
    if (!theAddress.fromString(theAddressText) || !theAddress.isLegal()) return false;
    const uint16_t theMaximum = theAddress.isIPv4() ? 32 : 128;
    // Without a slash the item is a single host, so its prefix is the full width of its family.
    uint16_t thePrefix = theMaximum;
    if (theSlash != std::string::npos &&
        (!oxStringUtils::toUInt16(thePrefixText.c_str(), thePrefix) || thePrefix > theMaximum)) {
        return false;
    }
    // IPv4 addresses are held as mapped IPv6 addresses, so an IPv4 prefix is moved into the 128
    // bits: "/24" becomes 24 + 96 = 120.
    if (theAddress.isIPv4()) thePrefix = static_cast<uint16_t>(thePrefix + kMappedPrefixOffset);
    itsNetworks.push_back({theAddress.getNetworkAddress(thePrefix), theAddress.getLastAddress(thePrefix)});
    return true;
}

bool xmlTrustedProxies::isTrusted(const oxIPv6& inPeer) const {
    if (itsEveryone) return true;
    // The zero address stands for a local-socket client: only the "local" flag decides it, even
    // when a network such as "::/0" would cover it.
    if (inPeer.isZero()) return itsLocalSocket;
    for (const Network& theNetwork : itsNetworks) {
        if (theNetwork.first <= inPeer && inPeer <= theNetwork.last) return true;
    }
    return false;
}
