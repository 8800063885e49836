#include "netobjects/server/oxSourcePenalty.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/oxClock.h"

namespace {

// Records are looked through for forgotten ones at most this often once they are full.
constexpr int64_t kSweepIntervalMs = 1000;

}  // namespace

size_t oxSourcePenalty::Hash::operator()(const oxIPv6& inAddress) const {
    uint64_t theHalves[2] = {};
    std::memcpy(theHalves, inAddress.getBytes().data(), sizeof(theHalves));
    return std::hash<uint64_t>()(theHalves[0] * 0x9E3779B97F4A7C15ULL ^ theHalves[1]);
}

oxSourcePenalty::oxSourcePenalty(Clock inClock) : itsClock(std::move(inClock)) {}

int64_t oxSourcePenalty::now() const { return itsClock ? itsClock() : oxClock::monotonicMilliseconds(); }

bool oxSourcePenalty::isForgotten(const Record& inRecord, int64_t inNow) {
    return inNow - std::max(inRecord.lastEndMs, inRecord.penaltyEndMs) >= kForgetMs;
}

const oxSourcePenalty::Record* oxSourcePenalty::findRecord(const oxIPv6& inSource) const {
    const auto theFound = itsRecords.find(inSource);
    if (theFound != itsRecords.end()) return &theFound->second;
    return itsRecords.size() >= kMaxSources ? &itsOverflow : nullptr;
}

bool oxSourcePenalty::isPenalized(const oxIPv6& inSource) const {
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    const Record* theRecord = findRecord(inSource);
    return theRecord != nullptr && theNow < theRecord->penaltyEndMs;
}

bool oxSourcePenalty::isOnProbation(const oxIPv6& inSource) const {
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    const Record* theRecord = findRecord(inSource);
    return theRecord != nullptr && theRecord->penaltyMs > 0 && !isForgotten(*theRecord, theNow);
}

oxSourcePenalty::Record* oxSourcePenalty::recordOf(const oxIPv6& inSource, int64_t inNow) {
    const auto theFound = itsRecords.find(inSource);
    if (theFound != itsRecords.end()) {
        if (isForgotten(theFound->second, inNow)) theFound->second = Record();
        return &theFound->second;
    }
    if (itsRecords.size() >= kMaxSources && inNow >= itsNextSweepMs) {
        itsNextSweepMs = inNow + kSweepIntervalMs;
        std::erase_if(itsRecords, [inNow](const auto& inEntry) { return isForgotten(inEntry.second, inNow); });
    }
    if (itsRecords.size() < kMaxSources) return &itsRecords[inSource];
    if (isForgotten(itsOverflow, inNow)) itsOverflow = Record();
    return &itsOverflow;
}

int64_t oxSourcePenalty::noteEnd(const oxIPv6& inSource) {
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    Record* theRecord = recordOf(inSource, theNow);
    if (theNow < theRecord->penaltyEndMs) return 0;
    theRecord->lastEndMs = theNow;
    if (++theRecord->ends <= kFreeEnds) return 0;
    theRecord->penaltyMs =
        theRecord->penaltyMs == 0 ? kFirstPenaltyMs : std::min(theRecord->penaltyMs * 2, kLongestPenaltyMs);
    theRecord->penaltyEndMs = theNow + theRecord->penaltyMs;
    return theRecord->penaltyMs;
}

void oxSourcePenalty::forgive(const oxIPv6& inSource) {
    std::lock_guard theLock(itsMutex);
    itsRecords.erase(inSource);
}
