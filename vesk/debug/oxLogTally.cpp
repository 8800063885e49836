/*
 * Lists every live tally and the writers' wake events in one registry, and holds each tally to one
 * line a second. note records under the tally's itsMutex, then either writes the returned summary
 * at once or leaves the line pending and sets every wake event. A writer thread then comes back
 * for the pending line through msUntilAnyLineDue and writeDueLines. The writer callback always
 * runs with itsMutex released; the statics call it with tallyMutex held.
 */
#include "debug/oxLogTally.h"

#include <algorithm>
#include <utility>

#include "threads/oxEvent.h"
#include "util/oxClock.h"

namespace {

// Every tally of the process, and the events of the writers that wait for their lines.
struct Registry {
    // Held while a tally joins or leaves the list and while a writer goes through it, so
    // that no tally goes while its line is written.
    std::mutex tallyMutex;
    std::vector<oxLogTally*> tallies;
    // Apart: a tally that notes from within a line's writer must not wait for the list.
    std::mutex wakeMutex;
    std::vector<oxEvent*> wakes;
};

// Made by the first tally, so that it outlives every tally, those of static owners too.
Registry& registry() {
    static Registry theRegistry;
    return theRegistry;
}

}  // namespace

oxLogTally::oxLogTally(Writer inWriter, Clock inClock) : itsWriter(std::move(inWriter)), itsClock(std::move(inClock)) {
    itsAddresses.reserve(kCountedAddresses);
    Registry& theRegistry = registry();
    std::lock_guard theLock(theRegistry.tallyMutex);
    // The tally is listed only once its members are built, and under tallyMutex, so writeDueLines
    // never reaches a half-made tally.
    theRegistry.tallies.push_back(this);
}

oxLogTally::~oxLogTally() {
    Registry& theRegistry = registry();
    std::lock_guard theLock(theRegistry.tallyMutex);
    // Taking tallyMutex waits out any writeDueLines that is calling this tally's writer.
    std::erase(theRegistry.tallies, this);
}

int32_t oxLogTally::msUntilAnyLineDue() {
    Registry& theRegistry = registry();
    std::lock_guard theLock(theRegistry.tallyMutex);
    int32_t theFirst = -1;
    for (const oxLogTally* theTally : theRegistry.tallies) {
        const int32_t theDue = theTally->msUntilLineDue();
        // Keeps the smallest non-negative wait: dues of -1, 300 and 0 give 0, and only -1s give
        // -1.
        if (theDue >= 0 && (theFirst < 0 || theDue < theFirst)) theFirst = theDue;
    }
    return theFirst;
}

void oxLogTally::writeDueLines(bool inNow) {
    Registry& theRegistry = registry();
    std::lock_guard theLock(theRegistry.tallyMutex);
    // Each writer runs under tallyMutex, so a writer must not construct or destroy a tally or call
    // these statics, which would lock it again.
    for (oxLogTally* theTally : theRegistry.tallies) theTally->writeDueLine(inNow);
}

void oxLogTally::addWake(oxEvent* inWake) {
    Registry& theRegistry = registry();
    std::lock_guard theLock(theRegistry.wakeMutex);
    theRegistry.wakes.push_back(inWake);
}

void oxLogTally::removeWake(oxEvent* inWake) {
    Registry& theRegistry = registry();
    std::lock_guard theLock(theRegistry.wakeMutex);
    std::erase(theRegistry.wakes, inWake);
}

int64_t oxLogTally::now() const { return itsClock ? itsClock() : oxClock::monotonicMilliseconds(); }

void oxLogTally::note(uint64_t inCount) {
    bool theWaits = false;
    // The empty cause leaves itsLastCause as it was, and a count of 0 still makes the line
    // pending.
    const std::optional<Summary> theLine = record(inCount, nullptr, std::string(), theWaits);
    finishNote(theLine, theWaits);
}

void oxLogTally::note(const oxIPv6& inAddress, const std::string& inCause) {
    bool theWaits = false;
    const std::optional<Summary> theLine = record(1, &inAddress, inCause, theWaits);
    finishNote(theLine, theWaits);
}

void oxLogTally::finishNote(const std::optional<Summary>& inLine, bool inWaits) {
    if (inLine) itsWriter(*inLine);
    // A line written at once needs no writer thread; only a line left pending wakes them.
    if (!inWaits) return;
    Registry& theRegistry = registry();
    std::lock_guard theLock(theRegistry.wakeMutex);
    for (oxEvent* theWake : theRegistry.wakes) theWake->set();
}

std::optional<oxLogTally::Summary> oxLogTally::record(uint64_t inCount, const oxIPv6* inAddress,
                                                      const std::string& inCause, bool& outWaits) {
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    // Only the first event of a line that waits wakes the writers: once a second at most.
    outWaits = !itsPending;
    itsPending = true;
    itsCount += inCount;
    if (inAddress) countAddress(*inAddress);
    if (!inCause.empty()) itsLastCause = inCause;
    if (!isDue(theNow)) return std::nullopt;
    outWaits = false;
    return takeSummary(theNow);
}

void oxLogTally::countAddress(const oxIPv6& inAddress) {
    // This is a linear search over at most kCountedAddresses entries; when all are taken and the
    // least has 4, the newcomer replaces it with 5.
    auto theEntry = std::find_if(itsAddresses.begin(), itsAddresses.end(), [&inAddress](const AddressCount& inCounted) {
        return inCounted.address == inAddress;
    });
    if (theEntry != itsAddresses.end()) {
        ++theEntry->count;
    } else if (itsAddresses.size() < kCountedAddresses) {
        itsAddresses.push_back({inAddress, 1});
    } else {
        // The address counted least gives its place up; the newcomer takes its count over.
        auto theLeast =
            std::min_element(itsAddresses.begin(), itsAddresses.end(),
                             [](const AddressCount& a, const AddressCount& b) { return a.count < b.count; });
        *theLeast = {inAddress, theLeast->count + 1};
    }
}

bool oxLogTally::isDue(int64_t inNow) const {
    // With no last line yet, any pending event is due at once.
    return itsPending && (!itsLastLine || inNow - *itsLastLine >= kLineIntervalMs);
}

oxLogTally::Summary oxLogTally::takeSummary(int64_t inNow) {
    Summary theSummary;
    theSummary.count = std::exchange(itsCount, 0);
    theSummary.lastCause = std::exchange(itsLastCause, std::string());
    // The sort is stable, so equal counts keep their slot order; entries past kNamedAddresses go
    // with the clear below.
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
    // With the last line at 1000 and now at 1300 this gives 700; an overdue line gives 0, and a
    // clock behind the last line is held at kLineIntervalMs.
    return static_cast<int32_t>(std::clamp<int64_t>(theLeft, 0, kLineIntervalMs));
}

void oxLogTally::writeDueLine(bool inNow) {
    std::optional<Summary> theLine;
    {
        const int64_t theNow = now();
        std::lock_guard theLock(itsMutex);
        // inNow skips the interval but not the itsPending check, so a quiet tally writes nothing
        // even at stop.
        if (itsPending && (inNow || isDue(theNow))) theLine = takeSummary(theNow);
    }
    if (theLine) itsWriter(*theLine);
}

std::string oxLogTally::describeAddresses(const Summary& inSummary) {
    std::string theText;
    for (const AddressCount& theCounted : inSummary.addresses) {
        if (!theText.empty()) theText += ", ";
        theText += '[' + theCounted.address.toString(true) + "] (" + std::to_string(theCounted.count) + ")";
    }
    return theText;
}
