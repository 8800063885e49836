/*
 * Counts, by lower-cased login name, the tickets each user holds. take hands out a ticket only
 * while the user is below its share. A ticket's destruction or reassignment gives its count back.
 */
#include "xmlKnownUploads.h"

#include <utility>

#include "util/oxStringUtils.h"

xmlKnownUploads::Ticket::Ticket(Ticket&& ioOther) noexcept
    : itsUploads(std::exchange(ioOther.itsUploads, nullptr)), itsUser(std::move(ioOther.itsUser)) {}

xmlKnownUploads::Ticket& xmlKnownUploads::Ticket::operator=(Ticket&& ioOther) noexcept {
    if (this != &ioOther) {
        giveBack();
        itsUploads = std::exchange(ioOther.itsUploads, nullptr);
        itsUser = std::move(ioOther.itsUser);
    }
    return *this;
}

void xmlKnownUploads::Ticket::giveBack() {
    if (itsUploads) std::exchange(itsUploads, nullptr)->giveBack(itsUser);
}

xmlKnownUploads::Ticket xmlKnownUploads::take(const std::string& inUser) {
    Ticket theTicket;
    std::string theUser = oxStringUtils::toLower(inUser);
    std::lock_guard theLock(itsMutex);
    // A take is refused only when theHeld is at least itsShare, which is at least 1. So a refused
    // take never leaves a zero entry behind.
    uint32_t& theHeld = itsHeld[theUser];
    if (itsShare != 0 && theHeld >= itsShare) return theTicket;
    ++theHeld;
    theTicket.itsUploads = this;
    theTicket.itsUser = std::move(theUser);
    return theTicket;
}

void xmlKnownUploads::giveBack(const std::string& inUser) {
    std::lock_guard theLock(itsMutex);
    const auto theEntry = itsHeld.find(inUser);
    // The ticket stores the lower-cased name, so this lookup matches the key that take counted.
    if (theEntry != itsHeld.end() && --theEntry->second == 0) itsHeld.erase(theEntry);
}
