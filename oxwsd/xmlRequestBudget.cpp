/*
 * Keeps two atomic byte counters, one for every request and one for strangers, which each
 * request's Charge raises or gives back. A Charge grows only through take, which adds to the
 * strangers' counter first and then to the total, undoing the first when the total has no room.
 * release, also run by the destructor and by move assignment, gives back the bytes under the
 * stranger flag the Charge holds at that moment. Each kind of refusal has its own oxLogTally,
 * whose line reports the memory in use.
 */
#include "xmlRequestBudget.h"

#include <string>
#include <utility>

#include "debug/oxInfoLog.h"

namespace {

constexpr uint64_t kMB = 1024 * 1024;

// What each line says of its refusals, by xmlRequestBudget::Refusal.
constexpr const char* kRefusalLines[xmlRequestBudget::kRefusals] = {
    "answered busy, the memory for requests being spent",
    "refused as too large before their bodies were read or their trees built",
    "abandoned by their clients while their bodies were measured",
};

}  // namespace

// With the default 512 MB, strangers share 128 MB.
xmlRequestBudget::xmlRequestBudget(uint64_t inBytes, const oxLogTally::Clock& inClock)
    : itsLimit(inBytes), itsStrangerLimit(inBytes / kStrangerShareDivisor) {
    for (size_t i = 0; i < kRefusals; ++i) {
        const auto theRefusal = static_cast<Refusal>(i);
        itsRefusals[i] = std::make_unique<oxLogTally>(
            [this, theRefusal](const oxLogTally::Summary& inSummary) { writeLine(theRefusal, inSummary); }, inClock);
    }
}

// --- Charge ----------------------------------------------------------------------------

xmlRequestBudget::Charge::Charge(Charge&& ioOther) noexcept
    : itsBudget(std::exchange(ioOther.itsBudget, nullptr)),
      itsStranger(ioOther.itsStranger),
      itsBytes(std::exchange(ioOther.itsBytes, 0)) {}

xmlRequestBudget::Charge& xmlRequestBudget::Charge::operator=(Charge&& ioOther) noexcept {
    if (this != &ioOther) {
        // The bytes this Charge held go back before it takes over the other's, else they would
        // stay counted.
        release();
        itsBudget = std::exchange(ioOther.itsBudget, nullptr);
        itsStranger = ioOther.itsStranger;
        itsBytes = std::exchange(ioOther.itsBytes, 0);
    }
    return *this;
}

xmlRequestBudget::Outcome xmlRequestBudget::Charge::raiseTo(uint64_t inBytes) {
    // A Charge never shrinks here: holding 64 KB, a raise to 100 KB asks the budget for 36 KB, and
    // a raise to 40 KB changes nothing.
    if (!itsBudget || inBytes <= itsBytes) return Outcome::taken;
    const Outcome theOutcome = itsBudget->take(inBytes - itsBytes, inBytes, itsStranger);
    if (theOutcome == Outcome::taken) itsBytes = inBytes;
    return theOutcome;
}

void xmlRequestBudget::Charge::becomeKnown() {
    if (!itsStranger) return;
    // Its later release then takes the bytes from the total alone.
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
        // With inLimit 100, 90 used and inMore 20, 90 > 80 refuses; testing inMore first keeps the
        // subtraction from wrapping. A failed exchange reloads theUsed and tests again.
        if (inMore > inLimit || theUsed > inLimit - inMore) return false;
    } while (!ioCounter.compare_exchange_weak(theUsed, theUsed + inMore));
    return true;
}

xmlRequestBudget::Outcome xmlRequestBudget::take(uint64_t inMore, uint64_t inTotal, bool inStranger) {
    const uint64_t theShare = inStranger ? itsStrangerLimit : itsLimit;
    // Judged on the request's total, not on what others hold now.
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

void xmlRequestBudget::noteRefusal(Refusal inRefusal) { itsRefusals[static_cast<size_t>(inRefusal)]->note(1); }

void xmlRequestBudget::writeLine(Refusal inRefusal, const oxLogTally::Summary& inSummary) const {
    // Use is rounded up, so one byte shows as 1 MB.
    oxInfoLog::logText(2, "Requests " + std::string(kRefusalLines[static_cast<size_t>(inRefusal)]) + ": " +
                              std::to_string(inSummary.count) + " since the last such line (" +
                              std::to_string((getInUse() + kMB - 1) / kMB) + " of " + std::to_string(itsLimit / kMB) +
                              " MB in use).");
}
