#include "xmlRequestBudget.h"

#include <utility>

#include "debug/oxInfoLog.h"
#include "util/oxClock.h"

namespace {
constexpr uint64_t kMB = 1024 * 1024;
}  // namespace

xmlRequestBudget::xmlRequestBudget(uint64_t inBytes)
    : itsLimit(inBytes), itsStrangerLimit(inBytes / kStrangerShareDivisor) {}

// --- Charge ----------------------------------------------------------------------------

xmlRequestBudget::Charge::Charge(Charge&& ioOther) noexcept
    : itsBudget(std::exchange(ioOther.itsBudget, nullptr)),
      itsStranger(ioOther.itsStranger),
      itsBytes(std::exchange(ioOther.itsBytes, 0)) {}

xmlRequestBudget::Charge& xmlRequestBudget::Charge::operator=(Charge&& ioOther) noexcept {
    if (this != &ioOther) {
        release();
        itsBudget = std::exchange(ioOther.itsBudget, nullptr);
        itsStranger = ioOther.itsStranger;
        itsBytes = std::exchange(ioOther.itsBytes, 0);
    }
    return *this;
}

xmlRequestBudget::Outcome xmlRequestBudget::Charge::raiseTo(uint64_t inBytes) {
    if (!itsBudget || inBytes <= itsBytes) return Outcome::taken;
    const Outcome theOutcome = itsBudget->take(inBytes - itsBytes, inBytes, itsStranger);
    if (theOutcome == Outcome::taken) itsBytes = inBytes;
    return theOutcome;
}

void xmlRequestBudget::Charge::becomeKnown() {
    if (!itsStranger) return;
    if (itsBudget) itsBudget->itsStrangersInUse.fetch_sub(itsBytes);
    itsStranger = false;
}

void xmlRequestBudget::Charge::release() {
    if (itsBudget && itsBytes > 0) itsBudget->give(itsBytes, itsStranger);
    itsBytes = 0;
}

// --- The budget ------------------------------------------------------------------------

bool xmlRequestBudget::add(std::atomic<uint64_t>& ioCounter, uint64_t inMore, uint64_t inLimit) {
    uint64_t theUsed = ioCounter.load();
    do {
        if (inMore > inLimit || theUsed > inLimit - inMore) return false;
    } while (!ioCounter.compare_exchange_weak(theUsed, theUsed + inMore));
    return true;
}

xmlRequestBudget::Outcome xmlRequestBudget::take(uint64_t inMore, uint64_t inTotal, bool inStranger) {
    const uint64_t theShare = inStranger ? itsStrangerLimit : itsLimit;
    if (inTotal > theShare) return Outcome::neverFits;
    if (inStranger && !add(itsStrangersInUse, inMore, itsStrangerLimit)) return Outcome::busy;
    if (add(itsInUse, inMore, itsLimit)) return Outcome::taken;
    if (inStranger) itsStrangersInUse.fetch_sub(inMore);
    return Outcome::busy;
}

void xmlRequestBudget::give(uint64_t inBytes, bool inStranger) {
    if (inStranger) itsStrangersInUse.fetch_sub(inBytes);
    itsInUse.fetch_sub(inBytes);
}

void xmlRequestBudget::noteRefusal(Refusal inRefusal) {
    const std::lock_guard<std::mutex> theLock(itsLogMutex);
    ++itsRefused[static_cast<int>(inRefusal)];
    const int64_t theNow = oxClock::monotonicMilliseconds();
    if (itsLastLine != 0 && theNow - itsLastLine < kLineIntervalMs) return;
    itsLastLine = theNow;
    oxInfoLog::log(2,
                   "Requests refused for memory since the last such line: %llu answered busy, %llu too large, "
                   "%llu abandoned by their clients (%llu of %llu MB in use).",
                   static_cast<unsigned long long>(itsRefused[0]), static_cast<unsigned long long>(itsRefused[1]),
                   static_cast<unsigned long long>(itsRefused[2]),
                   static_cast<unsigned long long>((getInUse() + kMB - 1) / kMB),
                   static_cast<unsigned long long>(itsLimit / kMB));
    itsRefused[0] = itsRefused[1] = itsRefused[2] = 0;
}
