/*
 * Counts stored sessions per user key and in all, under one mutex, and refuses a slot when either
 * limit is reached. reserve checks and counts in one locked step, then hands the slot to a
 * Reservation. The Reservation releases the slot when it is destroyed or assigned over, unless
 * keep was called first. check gives the same answer without taking anything, so its counts can be
 * stale by the time they are used.
 */
#include "sessions/xmlSessionSlots.h"

xmlSessionSlots::Reservation::Reservation(Reservation&& ioOther) noexcept
    : itsSlots(std::exchange(ioOther.itsSlots, nullptr)), itsKey(std::move(ioOther.itsKey)) {}

xmlSessionSlots::Reservation& xmlSessionSlots::Reservation::operator=(Reservation&& ioOther) noexcept {
    if (this != &ioOther) {
        giveBack();
        itsSlots = std::exchange(ioOther.itsSlots, nullptr);
        itsKey = std::move(ioOther.itsKey);
    }
    return *this;
}

void xmlSessionSlots::Reservation::giveBack() {
    if (itsSlots) std::exchange(itsSlots, nullptr)->release(itsKey);
}

xmlSessionSlots::xmlSessionSlots(std::size_t inMaxTotal, uint32_t inMaxPerUser)
    : itsMaxTotal(inMaxTotal), itsMaxPerUser(inMaxPerUser) {}

xmlSessionSlots::Refusal xmlSessionSlots::refusalLocked(const UserKey& inKey, std::size_t& outUserCount,
                                                        std::size_t& outTotal) const {
    const auto theEntry = itsPerUser.find(inKey);
    outUserCount = theEntry == itsPerUser.end() ? 0 : theEntry->second;
    outTotal = itsTotal;
    // The per-user limit is tested first, so a user at its limit hears userLimit even when the
    // total is full too. A lowered itsMaxPerUser refuses new slots but takes none back.
    if (outUserCount >= itsMaxPerUser.load()) return Refusal::userLimit;
    if (itsTotal >= itsMaxTotal) return Refusal::totalLimit;
    return Refusal::none;
}

xmlSessionSlots::Refusal xmlSessionSlots::check(const UserKey& inKey, std::size_t& outUserCount,
                                                std::size_t& outTotal) const {
    std::lock_guard<std::mutex> theLock(itsMutex);
    return refusalLocked(inKey, outUserCount, outTotal);
}

xmlSessionSlots::Refusal xmlSessionSlots::reserve(const UserKey& inKey, Reservation& outReservation,
                                                  std::size_t& outUserCount, std::size_t& outTotal) {
    // This runs before locking because a slot still held by the caller's reservation goes back
    // through release, which locks itsMutex itself. On refusal the reservation stays empty.
    outReservation = Reservation();
    std::lock_guard<std::mutex> theLock(itsMutex);
    const Refusal theRefusal = refusalLocked(inKey, outUserCount, outTotal);
    if (theRefusal != Refusal::none) return theRefusal;
    ++itsPerUser[inKey];
    ++itsTotal;
    outReservation.itsSlots = this;
    outReservation.itsKey = inKey;
    return Refusal::none;
}

void xmlSessionSlots::release(const UserKey& inKey) {
    std::lock_guard<std::mutex> theLock(itsMutex);
    const auto theEntry = itsPerUser.find(inKey);
    if (theEntry == itsPerUser.end()) return;
    // Erasing at zero keeps only users who hold slots in itsPerUser. A release for a key with no
    // entry changes nothing.
    if (--theEntry->second == 0) itsPerUser.erase(theEntry);
    if (itsTotal > 0) --itsTotal;
}

std::size_t xmlSessionSlots::countUser(const UserKey& inKey) const {
    std::lock_guard<std::mutex> theLock(itsMutex);
    const auto theEntry = itsPerUser.find(inKey);
    return theEntry == itsPerUser.end() ? 0 : theEntry->second;
}

std::size_t xmlSessionSlots::countTotal() const {
    std::lock_guard<std::mutex> theLock(itsMutex);
    return itsTotal;
}
