/*
 * Counts holdings per user in a map from lower-case name to count, guarded by one mutex. take and
 * hold both go through count, which finds or adds the user's entry, raises its count unless take's
 * bound is reached, and returns a Ticket naming the entry. A Ticket gives its holding back once,
 * when it is destroyed or assigned over, and the entry is erased when its count returns to zero.
 * std::map iterators survive other inserts and erases, so each ticket's iterator stays valid while
 * the ticket holds it.
 */
#include "admission/xmlUserShare.h"

#include <algorithm>
#include <utility>

#include "util/oxStringUtils.h"

// The moved-from ticket is left without a share, so only this one gives the holding back.
xmlUserShare::Ticket::Ticket(Ticket&& ioOther) noexcept
    : itsShare(std::exchange(ioOther.itsShare, nullptr)), itsEntry(ioOther.itsEntry) {}

xmlUserShare::Ticket& xmlUserShare::Ticket::operator=(Ticket&& ioOther) noexcept {
    if (this != &ioOther) {
        // The holding this ticket had is returned before it takes over the other's.
        giveBack();
        itsShare = std::exchange(ioOther.itsShare, nullptr);
        itsEntry = ioOther.itsEntry;
    }
    return *this;
}

// The entry's name never changes while a holding names it.
const std::string& xmlUserShare::Ticket::user() const { return itsShare ? itsEntry->first : kEmptyString; }

void xmlUserShare::Ticket::giveBack() {
    // itsShare is cleared before the call, so a second giveBack does nothing.
    if (itsShare) std::exchange(itsShare, nullptr)->giveBack(itsEntry);
}

xmlUserShare::Ticket xmlUserShare::take(const std::string& inUser) { return count(inUser, true); }

xmlUserShare::Ticket xmlUserShare::hold(const std::string& inUser) {
    // take makes no such check, so under take an empty name is counted like any other.
    if (inUser.empty()) return {};
    return count(inUser, false);
}

xmlUserShare::Ticket xmlUserShare::count(const std::string& inUser, bool inBounded) {
    // A user as its name is counted comes in lower case already: it is folded only when not.
    const bool theLower = std::none_of(inUser.begin(), inUser.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const std::string theFolded = theLower ? std::string() : oxStringUtils::toLower(inUser);
    Ticket theTicket;
    std::lock_guard theLock(itsMutex);
    const auto theEntry = itsHeld.try_emplace(theLower ? inUser : theFolded, 0).first;
    // With a share of 3 and a count of 3, take returns an empty ticket and the count stays 3; a
    // share of 0 never refuses, and a new entry starts at 0, so it is never refused.
    if (inBounded && itsShare != 0 && theEntry->second >= itsShare) return theTicket;
    ++theEntry->second;
    theTicket.itsShare = this;
    theTicket.itsEntry = theEntry;
    return theTicket;
}

void xmlUserShare::giveBack(Held::iterator inEntry) {
    std::lock_guard theLock(itsMutex);
    // The last ticket erases the entry, so the map holds only users whose count is above zero.
    if (--inEntry->second == 0) itsHeld.erase(inEntry);
}
