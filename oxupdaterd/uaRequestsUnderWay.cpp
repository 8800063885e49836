/*
 * Counts requests under way under one mutex: a Mark made with a count raises it, and lowers it
 * once when it is destroyed or assigned over, and the end that brings it to zero wakes
 * waitUntilNone.
 */
#include "uaRequestsUnderWay.h"

#include <chrono>
#include <utility>

uaRequestsUnderWay::Mark::Mark(std::shared_ptr<uaRequestsUnderWay> inRequests) : itsRequests(std::move(inRequests)) {
    if (itsRequests) itsRequests->begin();
}

uaRequestsUnderWay::Mark::~Mark() { release(); }

uaRequestsUnderWay::Mark& uaRequestsUnderWay::Mark::operator=(Mark&& ioOther) noexcept {
    if (this != &ioOther) {
        release();
        itsRequests = std::move(ioOther.itsRequests);
    }
    return *this;
}

void uaRequestsUnderWay::Mark::release() {
    // Clearing the pointer before end means a Mark that is released again, or was moved from,
    // never lowers the count twice.
    if (itsRequests) std::exchange(itsRequests, nullptr)->end();
}

void uaRequestsUnderWay::begin() {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    ++itsCount;
}

void uaRequestsUnderWay::end() {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    if (--itsCount == 0) itsNoneLeft.notify_all();
}

bool uaRequestsUnderWay::waitUntilNone(int32_t inMs) {
    std::unique_lock<std::mutex> theLock(itsMutex);
    // The predicate is checked before the wait and on every wake: true at once when none are under
    // way, false when the time runs out first.
    return itsNoneLeft.wait_for(theLock, std::chrono::milliseconds(inMs), [this] { return itsCount == 0; });
}

size_t uaRequestsUnderWay::count() {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    return itsCount;
}
