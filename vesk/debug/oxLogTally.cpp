#include "debug/oxLogTally.h"

#include <algorithm>
#include <utility>

#include "util/oxClock.h"

oxLogTally::oxLogTally(Writer inWriter, Clock inClock) : itsWriter(std::move(inWriter)), itsClock(std::move(inClock)) {
    itsAddresses.reserve(kCountedAddresses);
}

int64_t oxLogTally::now() const { return itsClock ? itsClock() : oxClock::monotonicMilliseconds(); }

void oxLogTally::note(uint64_t inCount) {
    if (std::optional<Summary> theLine = record(inCount, nullptr, std::string())) itsWriter(*theLine);
}

void oxLogTally::note(const oxIPv6& inAddress, const std::string& inCause) {
    if (std::optional<Summary> theLine = record(1, &inAddress, inCause)) itsWriter(*theLine);
}

std::optional<oxLogTally::Summary> oxLogTally::record(uint64_t inCount, const oxIPv6* inAddress,
                                                      const std::string& inCause) {
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    itsPending = true;
    itsCount += inCount;
    if (inAddress) countAddress(*inAddress);
    if (!inCause.empty()) itsLastCause = inCause;
    if (!isDue(theNow)) return std::nullopt;
    return takeSummary(theNow);
}

void oxLogTally::countAddress(const oxIPv6& inAddress) {
    auto theEntry = std::find_if(itsAddresses.begin(), itsAddresses.end(),
                                 [&inAddress](const AddressCount& inCounted) { return inCounted.address == inAddress; });
    if (theEntry != itsAddresses.end()) {
        ++theEntry->count;
    } else if (itsAddresses.size() < kCountedAddresses) {
        itsAddresses.push_back({inAddress, 1});
    } else {
        // The address counted least gives its place up; the newcomer takes its count over.
        auto theLeast = std::min_element(itsAddresses.begin(), itsAddresses.end(),
                                         [](const AddressCount& a, const AddressCount& b) { return a.count < b.count; });
        *theLeast = {inAddress, theLeast->count + 1};
    }
}

bool oxLogTally::isDue(int64_t inNow) const {
    return itsPending && (!itsLastLine || inNow - *itsLastLine >= kLineIntervalMs);
}

oxLogTally::Summary oxLogTally::takeSummary(int64_t inNow) {
    Summary theSummary;
    theSummary.count = std::exchange(itsCount, 0);
    theSummary.lastCause = std::exchange(itsLastCause, std::string());
    std::stable_sort(itsAddresses.begin(), itsAddresses.end(),
                     [](const AddressCount& a, const AddressCount& b) { return a.count > b.count; });
    const size_t theNamed = std::min(itsAddresses.size(), kNamedAddresses);
    theSummary.addresses.assign(itsAddresses.begin(), itsAddresses.begin() + static_cast<std::ptrdiff_t>(theNamed));
    itsAddresses.clear();
    itsPending = false;
    itsLastLine = inNow;
    return theSummary;
}

int32_t oxLogTally::msUntilLineDue() const {
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    if (!itsPending) return -1;
    if (!itsLastLine) return 0;
    const int64_t theLeft = *itsLastLine + kLineIntervalMs - theNow;
    return static_cast<int32_t>(std::clamp<int64_t>(theLeft, 0, kLineIntervalMs));
}

void oxLogTally::writeDueLine(bool inNow) {
    std::optional<Summary> theLine;
    {
        const int64_t theNow = now();
        std::lock_guard theLock(itsMutex);
        if (itsPending && (inNow || isDue(theNow))) theLine = takeSummary(theNow);
    }
    if (theLine) itsWriter(*theLine);
}

std::string oxLogTally::describeAddresses(const Summary& inSummary) {
    std::string theText;
    for (const AddressCount& theCounted : inSummary.addresses) {
        if (!theText.empty()) theText += ", ";
        theText += "[" + theCounted.address.toString(true) + "] (" + std::to_string(theCounted.count) + ")";
    }
    return theText;
}
