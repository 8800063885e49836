/*
 * Charges each request's memory against the budget through a Charge, which holds the request's
 * bytes. raiseTo asks take for only the difference, under the budget's mutex. take checks the
 * client's holding (a counted address for strangers, a user name once known) and the strangers',
 * past-login and overall totals. becomeKnown and readPastLogin move bytes already held between
 * these counts, and release gives them all back. The atomics change only under the mutex. Refusals
 * are tallied by kind, and each tally writes its own log line.
 */
#include "admission/xmlRequestBudget.h"

#include <algorithm>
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

// Whether inMore fits beside inUsed within inLimit.
bool fits(uint64_t inUsed, uint64_t inMore, uint64_t inLimit) {
    // Comparing inMore to inLimit first keeps inLimit - inMore from wrapping: with 90 used, 20
    // more and a limit of 100, 90 > 80 gives false.
    return inMore <= inLimit && inUsed <= inLimit - inMore;
}

}  // namespace

// With 512 MB the strangers get 128 MB and one address 16 MB; a prefix length of 0 counts as 1 and
// 200 as 128.
xmlRequestBudget::xmlRequestBudget(uint64_t inBytes, uint32_t inIPv6PrefixLength, const oxLogTally::Clock& inClock)
    : itsLimit(inBytes),
      itsStrangerLimit(inBytes / kStrangerShareDivisor),
      itsIPv6PrefixLength(std::clamp<uint32_t>(inIPv6PrefixLength, 1, 128)) {
    for (size_t i = 0; i < kRefusals; ++i) {
        const auto theRefusal = static_cast<Refusal>(i);
        // Each kind gets its own tally, whose callback writes that kind's line; the tallies are
        // members, so the captured this outlives them.
        itsRefusals[i] = std::make_unique<oxLogTally>(
            [this, theRefusal](const oxLogTally::Summary& inSummary) { writeLine(theRefusal, inSummary); }, inClock);
    }
}

oxIPv6 xmlRequestBudget::countedAddress(const oxIPv6& inAddress) const {
    return inAddress.countedAddress(itsIPv6PrefixLength);
}

xmlRequestBudget::Charge xmlRequestBudget::open(const oxIPv6& inAddress) {
    std::lock_guard theLock(itsMutex);
    return Charge(*this, countedAddress(inAddress));
}

uint64_t xmlRequestBudget::getHeldBy(const oxIPv6& inAddress) const {
    std::lock_guard theLock(itsMutex);
    const auto theFound = itsAddresses.find(countedAddress(inAddress));
    return theFound == itsAddresses.end() ? 0 : theFound->second.bytes;
}

uint64_t xmlRequestBudget::getHeldBy(const std::string& inUser) const {
    std::lock_guard theLock(itsMutex);
    const auto theFound = itsUsers.find(inUser);
    return theFound == itsUsers.end() ? 0 : theFound->second.bytes;
}

// --- Charge ----------------------------------------------------------------------------

xmlRequestBudget::Charge::Charge(Charge&& ioOther) noexcept
    : itsBudget(std::exchange(ioOther.itsBudget, nullptr)),
      itsAddress(ioOther.itsAddress),
      itsUser(std::move(ioOther.itsUser)),
      itsBytes(std::exchange(ioOther.itsBytes, 0)),
      itsPastLogin(std::exchange(ioOther.itsPastLogin, false)) {}

// Releases this charge's own bytes before it takes over the other's; the other is left holding
// nothing, so its destructor gives nothing back.
xmlRequestBudget::Charge& xmlRequestBudget::Charge::operator=(Charge&& ioOther) noexcept {
    if (this != &ioOther) {
        release();
        itsBudget = std::exchange(ioOther.itsBudget, nullptr);
        itsAddress = ioOther.itsAddress;
        itsUser = std::move(ioOther.itsUser);
        itsBytes = std::exchange(ioOther.itsBytes, 0);
        itsPastLogin = std::exchange(ioOther.itsPastLogin, false);
    }
    return *this;
}

// A target at or below what is held is taken without a change; holding 100 and raising to 150 asks
// take for 50 with 150 in all.
xmlRequestBudget::Outcome xmlRequestBudget::Charge::raiseTo(uint64_t inBytes) {
    if (!itsBudget || inBytes <= itsBytes) return Outcome::taken;
    const Outcome theOutcome = itsBudget->take(*this, inBytes - itsBytes, inBytes);
    if (theOutcome == Outcome::taken) itsBytes = inBytes;
    return theOutcome;
}

// moveToUser must run while itsUser is still empty and itsPastLogin is unchanged, since it finds
// the stranger's holding and drops the past-login bytes by them.
void xmlRequestBudget::Charge::becomeKnown(const std::string& inUser) {
    if (!isStranger() || inUser.empty()) return;
    if (itsBudget) itsBudget->moveToUser(*this, inUser);
    itsUser = inUser;
    itsPastLogin = false;
}

// moveToPastLogin adds the bytes held so far; later raises add theirs through take.
void xmlRequestBudget::Charge::readPastLogin() {
    if (itsPastLogin || !isStranger()) return;
    if (itsBudget) itsBudget->moveToPastLogin(*this);
    itsPastLogin = true;
}

void xmlRequestBudget::Charge::release() {
    if (itsBudget && itsBytes > 0) itsBudget->give(*this);
    itsBytes = 0;
    itsPastLogin = false;
}

// --- The budget ------------------------------------------------------------------------

xmlRequestBudget::Holding* xmlRequestBudget::holdingOf(const Charge& inCharge, bool inMake) {
    if (inCharge.isStranger()) {
        const auto theFound = itsAddresses.find(inCharge.itsAddress);
        if (theFound != itsAddresses.end()) return &theFound->second;
        return inMake ? &itsAddresses[inCharge.itsAddress] : nullptr;
    }
    const auto theFound = itsUsers.find(inCharge.itsUser);
    if (theFound != itsUsers.end()) return &theFound->second;
    return inMake ? &itsUsers[inCharge.itsUser] : nullptr;
}

void xmlRequestBudget::dropWhenEmpty(const Charge& inCharge) {
    const Holding* theHolding = holdingOf(inCharge, false);
    if (!theHolding || theHolding->charges > 0) return;
    if (inCharge.isStranger()) {
        itsAddresses.erase(inCharge.itsAddress);
    } else {
        itsUsers.erase(inCharge.itsUser);
    }
}

// The total is checked against the client's ceiling before the lock: with 512 MB a stranger's
// request totalling 20 MB never fits its 16 MB address share, while a known one may reach 512 MB.
xmlRequestBudget::Outcome xmlRequestBudget::take(const Charge& inCharge, uint64_t inMore, uint64_t inTotal) {
    const bool theStranger = inCharge.isStranger();
    const uint64_t theMost = theStranger ? getAddressShare() : itsLimit;
    if (inTotal > theMost) return Outcome::neverFits;
    std::lock_guard theLock(itsMutex);
    const Holding* theHeld = holdingOf(inCharge, false);
    const uint64_t theClientBytes = theHeld ? theHeld->bytes : 0;
    // A user's only request is held to the budget alone.
    const bool theAlone = !theHeld || theHeld->charges == (inCharge.itsBytes > 0 ? 1U : 0U);
    const bool theClientFits = theStranger ? fits(theClientBytes, inMore, getAddressShare())
                                           : theAlone || fits(theClientBytes, inMore, getUserShare());
    const bool thePastLogin = theStranger && inCharge.itsPastLogin;
    // Busy when any count it joins lacks room: the client's, the strangers', the past-login one or
    // the whole budget.
    if (!theClientFits || (theStranger && !fits(itsStrangersInUse, inMore, itsStrangerLimit)) ||
        (thePastLogin && !fits(itsPastLoginInUse, inMore, getPastLoginLimit())) || !fits(itsInUse, inMore, itsLimit))
        return Outcome::busy;
    Holding& theHolding = *holdingOf(inCharge, true);
    theHolding.bytes += inMore;
    // A charge is counted in its holding once, when its first bytes are taken; give and moveToUser
    // take that count back.
    if (inCharge.itsBytes == 0) ++theHolding.charges;
    if (theStranger) itsStrangersInUse += inMore;
    if (thePastLogin) itsPastLoginInUse += inMore;
    itsInUse += inMore;
    return Outcome::taken;
}

void xmlRequestBudget::give(const Charge& inCharge) {
    std::lock_guard theLock(itsMutex);
    if (Holding* theHolding = holdingOf(inCharge, false)) {
        theHolding->bytes -= inCharge.itsBytes;
        --theHolding->charges;
        dropWhenEmpty(inCharge);
    }
    if (inCharge.isStranger()) dropStranger(inCharge);
    itsInUse -= inCharge.itsBytes;
}

void xmlRequestBudget::moveToUser(const Charge& inCharge, const std::string& inUser) {
    // A charge without bytes was never counted in a holding, so nothing moves.
    if (inCharge.itsBytes == 0) return;
    std::lock_guard theLock(itsMutex);
    if (Holding* theHolding = holdingOf(inCharge, false)) {
        theHolding->bytes -= inCharge.itsBytes;
        --theHolding->charges;
        dropWhenEmpty(inCharge);
    }
    Holding& theUser = itsUsers[inUser];
    theUser.bytes += inCharge.itsBytes;
    ++theUser.charges;
    dropStranger(inCharge);
}

void xmlRequestBudget::moveToPastLogin(const Charge& inCharge) {
    std::lock_guard theLock(itsMutex);
    itsPastLoginInUse += inCharge.itsBytes;
}

void xmlRequestBudget::dropStranger(const Charge& inCharge) {
    itsStrangersInUse -= inCharge.itsBytes;
    if (inCharge.itsPastLogin) itsPastLoginInUse -= inCharge.itsBytes;
}

void xmlRequestBudget::noteRefusal(Refusal inRefusal) { itsRefusals[static_cast<size_t>(inRefusal)]->note(1); }

void xmlRequestBudget::writeLine(Refusal inRefusal, const oxLogTally::Summary& inSummary) const {
    // In-use is rounded up to whole MB and the limit down: 1 byte in use shows as 1 MB.
    oxInfoLog::logText(2, "Requests " + std::string(kRefusalLines[static_cast<size_t>(inRefusal)]) + ": " +
                              std::to_string(inSummary.count) + " since the last such line (" +
                              std::to_string((getInUse() + kMB - 1) / kMB) + " of " + std::to_string(itsLimit / kMB) +
                              " MB in use).");
}
