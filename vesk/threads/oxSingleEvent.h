#pragma once
// A flag with a change counter and a list of threads to wake on every set and reset.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>

#include "threads/oxEvent.h"
#include "threads/oxMemMutex.h"

class oxSingleEvent : public oxEvent {
public:
    oxSingleEvent() = default;
    ~oxSingleEvent() override = default;

    bool isSet() override { return itsFlag.load(); }
    oxEvent* getSetEvent() override { return isSet() ? this : nullptr; }
    void set() override;
    bool testAndReset() override { return itsFlag.exchange(false); }
    void reset() override;
    int eventCount() override { return 1; }
    int changeCount() override { return itsChangeCount.load(); }
    // Appends the thread (no duplicate check).
    void addWaiter(oxThread* inThread) override;
    // Removes the first entry equal to the thread.
    void removeWaiter(oxThread* inThread) override;

    bool hasWaiter(oxThread* inThread);
    size_t waiterCount();

private:
    void notifyWaiters();

    std::atomic<bool> itsFlag{false};
    std::atomic<int32_t> itsChangeCount{0};
    oxMemMutex itsWaiterMutex;
    std::list<oxThread*> itsWaiters;
};
