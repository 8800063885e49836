#include "admission/xmlUserShare.h"

#include <utility>

#include "util/oxStringUtils.h"

xmlUserShare::Ticket::Ticket(Ticket&& ioOther) noexcept
    : itsShare(std::exchange(ioOther.itsShare, nullptr)), itsUser(std::move(ioOther.itsUser)) {}

xmlUserShare::Ticket& xmlUserShare::Ticket::operator=(Ticket&& ioOther) noexcept {
    if (this != &ioOther) {
        giveBack();
        itsShare = std::exchange(ioOther.itsShare, nullptr);
        itsUser = std::move(ioOther.itsUser);
    }
    return *this;
}

void xmlUserShare::Ticket::giveBack() {
    if (itsShare) std::exchange(itsShare, nullptr)->giveBack(itsUser);
    itsUser.clear();
}

xmlUserShare::Ticket xmlUserShare::take(const std::string& inUser) { return count(inUser, true); }

xmlUserShare::Ticket xmlUserShare::hold(const std::string& inUser) {
    if (inUser.empty()) return {};
    return count(inUser, false);
}

xmlUserShare::Ticket xmlUserShare::count(const std::string& inUser, bool inBounded) {
    Ticket theTicket;
    std::string theUser = oxStringUtils::toLower(inUser);
    std::lock_guard theLock(itsMutex);
    uint32_t& theHeld = itsHeld[theUser];
    if (inBounded && itsShare != 0 && theHeld >= itsShare) return theTicket;
    ++theHeld;
    theTicket.itsShare = this;
    theTicket.itsUser = std::move(theUser);
    return theTicket;
}

void xmlUserShare::giveBack(const std::string& inUser) {
    std::lock_guard theLock(itsMutex);
    const auto theEntry = itsHeld.find(inUser);
    if (theEntry != itsHeld.end() && --theEntry->second == 0) itsHeld.erase(theEntry);
}
