#include "admission/xmlLoginPenalty.h"

#include <algorithm>
#include <string>

#include "base/oxWSExceptions.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxThread.h"
#include "util/oxClock.h"
#include "util/oxTimer.h"

namespace {

void writePausesLine(const oxLogTally::Summary& inSummary) {
    oxInfoLog::logText(2, "Logins paused after too many failures: " + std::to_string(inSummary.count) +
                              " since the last such line, most from " + oxLogTally::describeAddresses(inSummary) + ".");
}

// A login whose time ran out while it waited for the logins of its address ahead of it at
// the central server: the gateway's time-out, as for a Login that the central server did
// not answer in time (every login let go here sends one), never the client's fault.
ox::ws::GatewayFailure turnTimeout() { return ox::ws::GatewayFailure::timeoutOf("Login"); }

}  // namespace

xmlLoginPenalty::xmlLoginPenalty(Clock inClock, uint32_t inIPv6PrefixLength)
    : itsClock(inClock ? std::move(inClock) : Clock(&oxClock::monotonicMilliseconds)),
      itsIPv6PrefixLength(std::clamp<uint32_t>(inIPv6PrefixLength, 1, 128)),
      itsPauses(&writePausesLine, itsClock) {}

oxIPv6 xmlLoginPenalty::countedAddress(const oxIPv6& inSource) const {
    return inSource.countedAddress(itsIPv6PrefixLength);
}

int64_t xmlLoginPenalty::beginLogin(const oxIPv6& inSource, Attempt& outAttempt, const Patience& inPatience) {
    outAttempt.end(false);
    // Penalties counted since the last line are written once it is due, by any login.
    itsPauses.writeDueLine();
    const oxIPv6 theAddress = countedAddress(inSource);
    const oxTimer theWaited(1);
    Waiter theWaiter;
    bool theQueued = false;
    std::unique_lock theLock(itsMutex);
    for (;;) {
        const int64_t theNow = now();
        // An address without a record has no failures: nothing limits its logins. A waiter's
        // record stays while it waits (forgetOne passes over it).
        const auto theFound = itsRecords.find(theAddress);
        if (theFound == itsRecords.end() || theWaiter.granted) {
            outAttempt.itsPenalty = this;
            outAttempt.itsAddress = theAddress;
            outAttempt.itsCounted = theWaiter.granted;
            return 0;
        }
        Record& theRecord = theFound->second;
        if (theRecord.penaltyEnd > theNow) {
            removeWaiter(theRecord, theWaiter);
            return theRecord.penaltyEnd - theNow;
        }
        // In line behind those that wait already; the turns that are free go to the first.
        if (!theQueued) theRecord.waiters.push_back(&theWaiter);
        theQueued = true;
        handOutTurns(theRecord, theNow);
        if (theWaiter.granted) continue;

        const int32_t theLeft = theWaited.msLeft(std::max(0, inPatience.ms));
        const bool theStopped = inPatience.stop && inPatience.stop->isSet();
        if (theLeft <= 0 || theStopped) {
            removeWaiter(theRecord, theWaiter);
            if (theStopped) throw oxException(oxErr_stopped);
            throw turnTimeout();
        }
        // The lock is not held while the login waits: a turn that frees, a penalty that
        // begins or the stop wakes it.
        theLock.unlock();
        oxMultiEvent theWake(&theWaiter.turn, inPatience.stop);
        oxThread::waitUntilSet(theLeft, &theWake);
        theLock.lock();
        theWaiter.turn.testAndReset();
    }
}

int64_t xmlLoginPenalty::runLogin(const oxIPv6& inSource, const Patience& inPatience,
                                  const std::function<void()>& inLogin) {
    Attempt theAttempt;
    if (inSource.isLegal()) {
        const int64_t theWait = beginLogin(inSource, theAttempt, inPatience);
        if (theWait > 0) return theWait;
    }
    try {
        inLogin();
    } catch (const oxException& inError) {
        // Only the central server's answer tells of the credentials: a login cut off on the
        // way (closed for room, the daemon stopping) or never answered is no failure.
        if (oxIsLoginRefusal(inError.errorMessage.getErrorValue())) theAttempt.fail();
        throw;
    }
    return 0;
}

int64_t xmlLoginPenalty::pauseOf(const oxIPv6& inSource) {
    if (!inSource.isLegal()) return 0;
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    const auto theFound = itsRecords.find(countedAddress(inSource));
    return theFound == itsRecords.end() ? 0 : std::max<int64_t>(0, theFound->second.penaltyEnd - theNow);
}

bool xmlLoginPenalty::Attempt::end(bool inFailed) {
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
        if (inCounted && theFound != itsRecords.end() && theFound->second.underWay > 0) --theFound->second.underWay;
        if (inFailed) {
            theBegun =
                noteFailure(theFound != itsRecords.end() ? theFound->second : recordOf(inAddress, theNow), theNow);
        }
        // The turn that freed, or the penalty that began, reaches those that wait.
        const auto theRecord = itsRecords.find(inAddress);
        if (theRecord != itsRecords.end()) handOutTurns(theRecord->second, theNow);
    }
    if (theBegun) itsPauses.note(inAddress);
    return theBegun;
}

bool xmlLoginPenalty::hasRoom(const Record& inRecord, int64_t inNow) {
    const uint32_t theFailures = recentFailures(inRecord, inNow);
    return theFailures == 0 || inRecord.underWay < std::max<uint32_t>(1, kFailures - theFailures);
}

void xmlLoginPenalty::handOutTurns(Record& ioRecord, int64_t inNow) {
    if (ioRecord.penaltyEnd > inNow) {
        for (Waiter* theWaiter : ioRecord.waiters) theWaiter->turn.set();
        return;
    }
    while (!ioRecord.waiters.empty() && hasRoom(ioRecord, inNow)) {
        Waiter* theWaiter = ioRecord.waiters.front();
        ioRecord.waiters.pop_front();
        ++ioRecord.underWay;
        theWaiter->granted = true;
        theWaiter->turn.set();
    }
}

void xmlLoginPenalty::removeWaiter(Record& ioRecord, const Waiter& inWaiter) {
    const auto theFound = std::find(ioRecord.waiters.begin(), ioRecord.waiters.end(), &inWaiter);
    if (theFound != ioRecord.waiters.end()) ioRecord.waiters.erase(theFound);
}

uint32_t xmlLoginPenalty::recentFailures(const Record& inRecord, int64_t inNow) {
    uint32_t theCount = 0;
    for (uint32_t i = 0; i < inRecord.count; ++i) theCount += inNow - inRecord.failures[i] < kWindowMs ? 1 : 0;
    return theCount;
}

bool xmlLoginPenalty::noteFailure(Record& ioRecord, int64_t inNow) {
    // Quiet for the longest penalty after the last failure and its penalty: a new start.
    if (inNow - std::max(ioRecord.lastFailure, ioRecord.penaltyEnd) >= kLongestPenaltyMs) ioRecord.lastPenaltyMs = 0;
    ioRecord.lastFailure = inNow;
    ioRecord.failures[ioRecord.next] = inNow;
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
    // The records of logins that wait for their turn stay: their waiters hold them.
    const auto theIdle = [inNow](const Record& inRecord) {
        return inRecord.penaltyEnd <= inNow && inRecord.underWay == 0;
    };
    auto theOldest = itsRecords.end();
    for (auto theEntry = itsRecords.begin(); theEntry != itsRecords.end(); ++theEntry) {
        if (!theEntry->second.waiters.empty()) continue;
        if (theOldest == itsRecords.end()) {
            theOldest = theEntry;
            continue;
        }
        const bool theFree = theIdle(theEntry->second);
        const bool theOldestFree = theIdle(theOldest->second);
        if (theFree != theOldestFree ? theFree : theEntry->second.lastFailure < theOldest->second.lastFailure) {
            theOldest = theEntry;
        }
    }
    if (theOldest != itsRecords.end()) itsRecords.erase(theOldest);
}
