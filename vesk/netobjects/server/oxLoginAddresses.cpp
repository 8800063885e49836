#include "netobjects/server/oxLoginAddresses.h"

#include <algorithm>

void oxLoginAddresses::add(const oxIPv6& inAddress) {
    const std::lock_guard theLock(itsMutex);
    const auto theKnown = std::find(itsAddresses.begin(), itsAddresses.end(), inAddress);
    if (theKnown != itsAddresses.end()) itsAddresses.erase(theKnown);
    if (itsAddresses.size() >= kMaxAddresses) itsAddresses.erase(itsAddresses.begin());
    itsAddresses.push_back(inAddress);
}

bool oxLoginAddresses::contains(const oxIPv6& inAddress) const {
    const std::lock_guard theLock(itsMutex);
    return std::find(itsAddresses.begin(), itsAddresses.end(), inAddress) != itsAddresses.end();
}
