/*
 * Tracks the connections of each source that end before a login, under one mutex, and decides
 * refusals, probation and the length of penalties. Records sit in two tables, IPv4 and IPv6, keyed
 * by network, each counting its accounts against kMaxSources. recordOf and accountOf find or
 * create the account that an end is charged to, sweeping forgotten entries once a table is full.
 * noteEnd alone raises faults and penalties; isPenalized and probationOf only read, and forgive
 * erases an address or a whole record. The time is read before the lock is taken.
 */
#include "netobjects/server/oxSourcePenalty.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/oxClock.h"

namespace {

// Records are looked through for forgotten ones at most this often once they are full.
constexpr int64_t kSweepIntervalMs = 1000;

}  // namespace

// Reads the address's first 16 bytes as two 64-bit halves and mixes them into one value for
// std::hash.
size_t oxSourcePenalty::Hash::operator()(const oxIPv6& inAddress) const {
    uint64_t theHalves[2] = {};
    std::memcpy(theHalves, inAddress.getBytes().data(), sizeof(theHalves));
    return std::hash<uint64_t>()(theHalves[0] * 0x9E3779B97F4A7C15ULL ^ theHalves[1]);
}

oxSourcePenalty::oxSourcePenalty(Clock inClock) : itsClock(std::move(inClock)) {}

// An empty Clock means the system's monotonic clock.
int64_t oxSourcePenalty::now() const { return itsClock ? itsClock() : oxClock::monotonicMilliseconds(); }

bool oxSourcePenalty::isForgotten(const Account& inAccount, int64_t inNow) {
    // Counted from the later of the last end and the penalty's end: a penalty that ends at 600 s
    // is forgotten at 1200 s, however early the last end was.
    return inNow - std::max(inAccount.lastEndMs, inAccount.penaltyEndMs) >= kForgetMs;
}

bool oxSourcePenalty::isUnderPenalty(const Account& inAccount, int64_t inNow) { return inNow < inAccount.penaltyEndMs; }

bool oxSourcePenalty::isOnProbation(const Account& inAccount, int64_t inNow) {
    // Needs a past penalty; an account still under penalty counts too, and probation lasts until
    // the account is forgotten.
    return inAccount.penaltyMs > 0 && !isForgotten(inAccount, inNow);
}

oxSourcePenalty::Source oxSourcePenalty::Source::of(const oxIPv6& inAddress, uint32_t inIPv6PrefixLength) {
    return {inAddress, inAddress.countedAddress(inIPv6PrefixLength), !inAddress.isIPv4() && inIPv6PrefixLength < 128};
}

size_t oxSourcePenalty::accountsOf(const Record& inRecord) {
    // A record with no addresses still counts as one, the same one that its first address takes
    // over, so adding that first address leaves the count unchanged.
    return inRecord.addresses.empty() ? 1 : inRecord.addresses.size();
}

size_t oxSourcePenalty::penalizedNeighbours(const Record& inRecord, int64_t inNow) {
    return static_cast<size_t>(
        std::count_if(inRecord.addresses.begin(), inRecord.addresses.end(),
                      [inNow](const Neighbour& inNeighbour) { return isUnderPenalty(inNeighbour.account, inNow); }));
}

bool oxSourcePenalty::isRefused(const Record& inRecord, const Account* inAddress, int64_t inNow) {
    // Refused by the network's own penalty, the address's own, or kPenalizedNeighbours (3) of its
    // addresses under penalty at once.
    return isUnderPenalty(inRecord.whole, inNow) || (inAddress != nullptr && isUnderPenalty(*inAddress, inNow)) ||
           penalizedNeighbours(inRecord, inNow) >= kPenalizedNeighbours;
}

int64_t oxSourcePenalty::orderlyBalance(const Account& inAccount, int64_t inNow) {
    // Runs down by one ms per ms since orderlyAtMs: 40 s charged at 0 leaves 25 s at 15 s, and 0
    // from 40 s on.
    return std::max<int64_t>(0, inAccount.orderlyMs - (inNow - inAccount.orderlyAtMs));
}

bool oxSourcePenalty::chargeOrderly(Account& ioAccount, int64_t inNow, int64_t inCostMs) {
    ioAccount.orderlyMs = orderlyBalance(ioAccount, inNow) + inCostMs;
    ioAccount.orderlyAtMs = inNow;
    const bool theOver = ioAccount.orderlyMs > kOrderlyAllowanceMs;
    // Kept just above the allowance: once the peer slows down, it is back within it soon.
    ioAccount.orderlyMs = std::min(ioAccount.orderlyMs, kOrderlyAllowanceMs + kOrderlyEndMs);
    return theOver;
}

oxSourcePenalty::Neighbour* oxSourcePenalty::placeGivenUp(Record& ioRecord, int64_t inNow) {
    // A network already over its orderly allowance takes no place given up.
    if (orderlyBalance(ioRecord.whole, inNow) > kOrderlyAllowanceMs) return nullptr;
    // Its faults go to the network's account, within the network's free ones only: an
    // address with fewer faults first, of those the one whose last end is longest ago.
    const auto theGivesUp = [&ioRecord](const Account& inAccount) {
        // With the network at 1 fault, an address with 1 may give its place up, but one with 2 may
        // not; an address with no faults always can, unless it has had a penalty.
        return inAccount.penaltyMs == 0 && (inAccount.ends == 0 || ioRecord.whole.ends + inAccount.ends <= kFreeEnds);
    };
    Neighbour* theFirst = nullptr;
    for (Neighbour& theNeighbour : ioRecord.addresses) {
        const Account& theAccount = theNeighbour.account;
        // Fewest faults first; a tie goes to the earlier last end.
        if (theGivesUp(theAccount) &&
            (theFirst == nullptr || std::pair(theAccount.ends, theAccount.lastEndMs) <
                                        std::pair(theFirst->account.ends, theFirst->account.lastEndMs))) {
            theFirst = &theNeighbour;
        }
    }
    if (theFirst == nullptr) return nullptr;
    // Hopping from address to address does not start the network's allowance again.
    chargeOrderly(ioRecord.whole, inNow, orderlyBalance(theFirst->account, inNow));
    ioRecord.whole.ends += theFirst->account.ends;
    ioRecord.whole.lastEndMs = std::max(ioRecord.whole.lastEndMs, theFirst->account.lastEndMs);
    // The caller overwrites this place, so the address's own account is gone.
    return theFirst;
}

const oxSourcePenalty::Neighbour* oxSourcePenalty::findNeighbour(const Record& inRecord, const oxIPv6& inAddress) {
    const auto theFound =
        std::find_if(inRecord.addresses.begin(), inRecord.addresses.end(),
                     [&inAddress](const Neighbour& inNeighbour) { return inNeighbour.address == inAddress; });
    return theFound == inRecord.addresses.end() ? nullptr : &*theFound;
}

oxSourcePenalty::Table& oxSourcePenalty::tableOf(const oxIPv6& inNetwork) {
    return inNetwork.isIPv4() ? itsIPv4 : itsIPv6;
}

const oxSourcePenalty::Table& oxSourcePenalty::tableOf(const oxIPv6& inNetwork) const {
    return inNetwork.isIPv4() ? itsIPv4 : itsIPv6;
}

const oxSourcePenalty::Record* oxSourcePenalty::findRecord(const oxIPv6& inNetwork) const {
    const Table& theTable = tableOf(inNetwork);
    const auto theFound = theTable.records.find(inNetwork);
    return theFound == theTable.records.end() ? nullptr : &theFound->second;
}

bool oxSourcePenalty::isPenalized(const Source& inSource) const {
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    const Record* theRecord = findRecord(inSource.network);
    if (theRecord == nullptr) return false;
    // An address counted only in its network has no account of its own to check; null checks the
    // network and its neighbours only.
    const Neighbour* theAddress = inSource.countsAlone ? findNeighbour(*theRecord, inSource.address) : nullptr;
    return isRefused(*theRecord, theAddress != nullptr ? &theAddress->account : nullptr, theNow);
}

oxSourcePenalty::Probation oxSourcePenalty::probationOf(const Source& inSource) const {
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    const Record* theRecord = findRecord(inSource.network);
    if (theRecord == nullptr) return Probation::none;
    const Neighbour* theAddress = inSource.countsAlone ? findNeighbour(*theRecord, inSource.address) : nullptr;
    // The address's own probation comes first; otherwise the network's probation applies.
    if (theAddress != nullptr && isOnProbation(theAddress->account, theNow)) return Probation::address;
    return isOnProbation(theRecord->whole, theNow) ? Probation::network : Probation::none;
}

void oxSourcePenalty::sweepWhenFull(Table& ioTable, int64_t inNow) {
    // Only a full table is swept, and at most once per kSweepIntervalMs.
    if (!ioTable.isFull() || inNow < ioTable.nextSweepMs) return;
    ioTable.nextSweepMs = inNow + kSweepIntervalMs;
    const auto theForgotten = [inNow](const Neighbour& inNeighbour) { return isForgotten(inNeighbour.account, inNow); };
    // The count is rebuilt from the records that remain rather than adjusted.
    ioTable.accounts = 0;
    for (auto theEntry = ioTable.records.begin(); theEntry != ioTable.records.end();) {
        Record& theRecord = theEntry->second;
        std::erase_if(theRecord.addresses, theForgotten);
        // A record goes only when all of its addresses and its whole account are forgotten.
        if (theRecord.addresses.empty() && isForgotten(theRecord.whole, inNow)) {
            theEntry = ioTable.records.erase(theEntry);
            continue;
        }
        ioTable.accounts += accountsOf(theRecord);
        ++theEntry;
    }
}

oxSourcePenalty::Record* oxSourcePenalty::recordOf(const oxIPv6& inNetwork, int64_t inNow) {
    Table& theTable = tableOf(inNetwork);
    auto theFound = theTable.records.find(inNetwork);
    if (theFound == theTable.records.end()) {
        sweepWhenFull(theTable, inNow);
        // A full table keeps no new network: it is let in unpenalized, on its own, rather
        // than counted with every other one that finds no room.
        if (theTable.isFull()) return nullptr;
        // A new record counts as one account, which its first address later takes over.
        theFound = theTable.records.try_emplace(inNetwork).first;
        ++theTable.accounts;
    }
    Record& theRecord = theFound->second;
    // A forgotten whole account starts from nothing; the address accounts are left as they are.
    if (isForgotten(theRecord.whole, inNow)) theRecord.whole = Account();
    return &theRecord;
}

oxSourcePenalty::Account& oxSourcePenalty::accountOf(Record& ioRecord, const Source& inSource, int64_t inNow) {
    // IPv4 and /128 sources charge the record as a whole.
    if (!inSource.countsAlone) return ioRecord.whole;
    Table& theTable = tableOf(inSource.network);
    std::vector<Neighbour>& theAddresses = ioRecord.addresses;
    const auto theFound =
        std::find_if(theAddresses.begin(), theAddresses.end(),
                     [&inSource](const Neighbour& inNeighbour) { return inNeighbour.address == inSource.address; });
    if (theFound != theAddresses.end()) {
        // An address returning after kForgetMs starts over in its place.
        if (isForgotten(theFound->account, inNow)) theFound->account = Account();
        return theFound->account;
    }
    const size_t theBefore = accountsOf(ioRecord);
    std::erase_if(theAddresses,
                  [inNow](const Neighbour& inNeighbour) { return isForgotten(inNeighbour.account, inNow); });
    // Forgotten addresses give their accounts back; emptying the list keeps the record's own one,
    // so 3 forgotten of 3 take the count down by 2.
    theTable.accounts -= theBefore - accountsOf(ioRecord);
    // The network's first address comes with its record; each further one needs room.
    if (theAddresses.size() < kAddressesPerNetwork) {
        // Only a further address needs room, so only then is a sweep tried.
        if (!theAddresses.empty()) sweepWhenFull(theTable, inNow);
        if (theAddresses.empty() || !theTable.isFull()) {
            // The first address takes over the record's account; each further one adds one.
            if (!theAddresses.empty()) ++theTable.accounts;
            return theAddresses.emplace_back(Neighbour{inSource.address, Account()}).account;
        }
    } else if (Neighbour* theGivenUp = placeGivenUp(ioRecord, inNow)) {
        *theGivenUp = Neighbour{inSource.address, Account()};
        // A place given up is reused, so the table's count is unchanged.
        return theGivenUp->account;
    }
    // The network's further addresses count as one.
    return ioRecord.whole;
}

oxSourcePenalty::Begun oxSourcePenalty::noteEnd(const Source& inSource, End inEnd, int64_t inHeldMs) {
    const int64_t theNow = now();
    std::lock_guard theLock(itsMutex);
    Record* const theFound = recordOf(inSource.network, theNow);
    // A network with no room is charged nowhere and never penalized.
    if (theFound == nullptr) return {};
    Record& theRecord = *theFound;
    Account& theAccount = accountOf(theRecord, inSource, theNow);
    const bool theOwn = &theAccount != &theRecord.whole;
    // Ends while refused add nothing: they come from connections accepted before the penalty.
    if (isRefused(theRecord, theOwn ? &theAccount : nullptr, theNow)) return {};
    // Set even for an orderly end that costs nothing, which keeps the account from being
    // forgotten.
    theAccount.lastEndMs = theNow;
    // A slot held long before the close costs as much time as it held.
    if (inEnd == End::orderly && !chargeOrderly(theAccount, theNow, std::max(kOrderlyEndMs, inHeldMs))) return {};
    // The first kFreeEnds (2) are free; faults are not reset after a penalty, so each one after
    // that begins a new penalty.
    if (++theAccount.ends <= kFreeEnds) return {};
    theAccount.penaltyMs =
        theAccount.penaltyMs == 0 ? kFirstPenaltyMs : std::min(theAccount.penaltyMs * 2, kLongestPenaltyMs);
    theAccount.penaltyEndMs = theNow + theAccount.penaltyMs;
    // Below the threshold before this one, or the end would have been refused above.
    const bool theNeighbours = theOwn && penalizedNeighbours(theRecord, theNow) >= kPenalizedNeighbours;
    // wholeNetwork: an IPv6 source whose end went to the network's account because its address
    // found no place.
    return {theAccount.penaltyMs, !theOwn && inSource.countsAlone, theNeighbours};
}

void oxSourcePenalty::forgive(const Source& inSource) {
    std::lock_guard theLock(itsMutex);
    Table& theTable = tableOf(inSource.network);
    const auto theFound = theTable.records.find(inSource.network);
    if (theFound == theTable.records.end()) return;
    Record& theRecord = theFound->second;
    if (inSource.countsAlone) {
        // Its neighbours, and the network's further addresses, keep what they owe.
        const size_t theBefore = accountsOf(theRecord);
        std::erase_if(theRecord.addresses,
                      [&inSource](const Neighbour& inNeighbour) { return inNeighbour.address == inSource.address; });
        // The count is adjusted as in accountOf; removing the last address leaves the record's own
        // account counted.
        theTable.accounts -= theBefore - accountsOf(theRecord);
        const Account& theWhole = theRecord.whole;
        // The record stays while other addresses remain, or while its whole account holds
        // anything.
        if (!theRecord.addresses.empty() || theWhole.ends != 0 || theWhole.penaltyMs != 0 || theWhole.orderlyMs != 0) {
            return;
        }
    }
    // IPv4, /128, or an IPv6 record left with nothing: the record goes with all of its accounts.
    theTable.accounts -= accountsOf(theRecord);
    theTable.records.erase(theFound);
}
