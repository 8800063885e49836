/*
 * Slows logins from one counted address after repeated failures. runLogin wraps a login:
 * beginLogin returns a wait while a penalty runs or while too many logins from the address are in
 * flight, and otherwise arms an Attempt. endLogin lowers the in-flight count and, for a failed
 * attempt, records the time in a ring of recent failures. kFailures failures within kWindowMs
 * begin a penalty that doubles with each repeat, up to kLongestPenaltyMs. Records are capped at
 * kMaxAddresses, and each newly begun penalty is tallied for a periodic log line.
 */
#include "xmlLoginPenalty.h"

#include <algorithm>
#include <string>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxClock.h"

namespace {

void writePausesLine(const oxLogTally::Summary& inSummary) {
    oxInfoLog::logText(2, "Logins paused after too many failures: " + std::to_string(inSummary.count) +
                              " since the last such line, most from " + oxLogTally::describeAddresses(inSummary) +
                              ".");
}

}  // namespace

xmlLoginPenalty::xmlLoginPenalty(Clock inClock)
    : itsClock(inClock ? std::move(inClock) : Clock(&oxClock::monotonicMilliseconds)),
      itsPauses(&writePausesLine, itsClock) {}

void xmlLoginPenalty::setIPv6PrefixLength(uint32_t inLength) {
    std::lock_guard theLock(itsMutex);
    // Clamped to 1 through 128, the bit lengths an IPv6 prefix can take.
    itsIPv6PrefixLength = std::clamp<uint32_t>(inLength, 1, 128);
}

oxIPv6 xmlLoginPenalty::countedAddress(const oxIPv6& inSource) const {
    // Callers hold itsMutex, which guards itsIPv6PrefixLength.
    return inSource.countedAddress(itsIPv6PrefixLength);
}

int64_t xmlLoginPenalty::beginLogin(const oxIPv6& inSource, Attempt& outAttempt) {
    // Ends, as a success, any attempt the caller's object still holds, so its underWay count is
    // not left raised.
    outAttempt.end(false);
    // Penalties counted since the last line are written once it is due, by any login.
    itsPauses.writeDueLine();
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    const oxIPv6 theAddress = countedAddress(inSource);
    const auto theFound = itsRecords.find(theAddress);
    bool theCounted = false;
    if (theFound != itsRecords.end()) {
        Record& theRecord = theFound->second;
        // A running penalty answers with its remaining time: penaltyEnd 5000 at now 3000 gives
        // 2000.
        if (theRecord.penaltyEnd > theNow) return theRecord.penaltyEnd - theNow;
        const uint32_t theFailures = recentFailures(theRecord, theNow);
        // With f recent failures, at most kFailures - f logins may run at once, and never fewer
        // than one. Parallel attempts therefore cannot together fail past the limit; with
        // kFailures - 1 recent failures only one runs.
        if (theFailures > 0 && theRecord.underWay >= std::max<uint32_t>(1, kFailures - theFailures)) {
            return kBusyWaitMs;
        }
        ++theRecord.underWay;
        // An address without a record is not counted as under way. Its record appears only when a
        // failure is noted, which keeps addresses that never fail out of itsRecords.
        theCounted = true;
    }
    outAttempt.itsPenalty = this;
    outAttempt.itsAddress = theAddress;
    outAttempt.itsCounted = theCounted;
    return 0;
}

int64_t xmlLoginPenalty::runLogin(const oxIPv6& inSource, const std::function<void()>& inLogin) {
    Attempt theAttempt;
    // An address that is not legal skips the penalty check, and its login runs with an empty
    // Attempt.
    if (inSource.isLegal()) {
        const int64_t theWait = beginLogin(inSource, theAttempt);
        if (theWait > 0) return theWait;
    }
    try {
        inLogin();
    } catch (const oxException& inError) {
        // A login cut off at the central server (closed for room) counts like a refused one:
        // a crowd would otherwise send logins without end by closing its own.
        const uint16_t theCode = inError.errorMessage.getErrorValue();
        if (isLoginRefusal(theCode) || theCode == oxErr_stopped) theAttempt.fail();
        throw;
    }
    return 0;
}

bool xmlLoginPenalty::Attempt::end(bool inFailed) {
    // Clearing itsPenalty before endLogin makes a second end do nothing, so one attempt is ended
    // at most once.
    xmlLoginPenalty* thePenalty = itsPenalty;
    itsPenalty = nullptr;
    return thePenalty && thePenalty->endLogin(itsAddress, itsCounted, inFailed);
}

bool xmlLoginPenalty::endLogin(const oxIPv6& inAddress, bool inCounted, bool inFailed) {
    const int64_t theNow = now();
    bool theBegun = false;
    {
        std::lock_guard theLock(itsMutex);
        const auto theFound = itsRecords.find(inAddress);
        // underWay is lowered only for attempts that raised it, and never below zero.
        if (inCounted && theFound != itsRecords.end() && theFound->second.underWay > 0) --theFound->second.underWay;
        // A success leaves the failure ring untouched; earlier failures age out of kWindowMs
        // instead.
        if (!inFailed) return false;
        // The record is created only here, through recordOf, which may evict another to stay
        // within kMaxAddresses.
        theBegun = noteFailure(theFound != itsRecords.end() ? theFound->second : recordOf(inAddress, theNow), theNow);
    }
    // Tallied outside the lock, and only when this failure began a new penalty.
    if (theBegun) itsPauses.note(inAddress);
    return theBegun;
}

int64_t xmlLoginPenalty::remainingMs(const oxIPv6& inSource) {
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    const auto theFound = itsRecords.find(countedAddress(inSource));
    if (theFound == itsRecords.end()) return 0;
    return std::max<int64_t>(0, theFound->second.penaltyEnd - theNow);
}

uint32_t xmlLoginPenalty::recentFailures(const Record& inRecord, int64_t inNow) {
    uint32_t theCount = 0;
    // Failures older than kWindowMs stay in the ring but are not counted, and count never exceeds
    // kFailures.
    for (uint32_t i = 0; i < inRecord.count; ++i) theCount += inNow - inRecord.failures[i] < kWindowMs ? 1 : 0;
    return theCount;
}

bool xmlLoginPenalty::noteFailure(Record& ioRecord, int64_t inNow) {
    // Quiet for the longest penalty after the last failure and its penalty: a new start.
    if (inNow - std::max(ioRecord.lastFailure, ioRecord.penaltyEnd) >= kLongestPenaltyMs) ioRecord.lastPenaltyMs = 0;
    ioRecord.lastFailure = inNow;
    ioRecord.failures[ioRecord.next] = inNow;
    // failures is a ring of kFailures times; next wraps around, so once the ring is full each
    // failure overwrites the oldest.
    ioRecord.next = (ioRecord.next + 1) % kFailures;
    ioRecord.count = std::min(ioRecord.count + 1, kFailures);
    // Logins that were under way when the penalty began add no penalty of their own.
    if (inNow < ioRecord.penaltyEnd || recentFailures(ioRecord, inNow) < kFailures) return false;
    ioRecord.lastPenaltyMs =
        ioRecord.lastPenaltyMs == 0 ? kFirstPenaltyMs : std::min(2 * ioRecord.lastPenaltyMs, kLongestPenaltyMs);
    ioRecord.penaltyEnd = inNow + ioRecord.lastPenaltyMs;
    return true;
}

xmlLoginPenalty::Record& xmlLoginPenalty::recordOf(const oxIPv6& inAddress, int64_t inNow) {
    const auto theFound = itsRecords.find(inAddress);
    if (theFound != itsRecords.end()) return theFound->second;
    if (itsRecords.size() >= kMaxAddresses) forgetOne(inNow);
    return itsRecords[inAddress];
}

void xmlLoginPenalty::forgetOne(int64_t inNow) {
    // The one that failed longest ago, among those that hold nothing now when there are any.
    const auto theIdle = [inNow](const Record& inRecord) { return inRecord.penaltyEnd <= inNow && inRecord.underWay == 0; };
    auto theOldest = itsRecords.begin();
    for (auto theEntry = itsRecords.begin(); theEntry != itsRecords.end(); ++theEntry) {
        const bool theFree = theIdle(theEntry->second);
        const bool theOldestFree = theIdle(theOldest->second);
        // Idle records win over busy ones; between equals, the earlier lastFailure wins. When no
        // record is idle, the busy one that failed longest ago is dropped.
        if (theFree != theOldestFree ? theFree : theEntry->second.lastFailure < theOldest->second.lastFailure) {
            theOldest = theEntry;
        }
    }
    if (theOldest != itsRecords.end()) itsRecords.erase(theOldest);
}
