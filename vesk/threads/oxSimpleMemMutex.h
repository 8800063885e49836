#pragma once
// A recursive mutex owned by one thread at a time, with an owner id and a lock count.
// It takes no part in deadlock detection; oxMemMutex adds that.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "threads/oxMutex.h"

class oxSimpleMemMutex : public oxMutex {
public:
    explicit oxSimpleMemMutex(const char* inName = nullptr);
    explicit oxSimpleMemMutex(const std::string& inName);
    ~oxSimpleMemMutex() override;

    bool lock() override;
    void unlock() override;
    bool isLocked() override;

    // Blocks on the underlying mutex for the given thread; true once it is taken.
    // Called by lock() only when the caller does not own the mutex yet.
    virtual bool acquire(std::thread::id inThreadID);
    // Unlocks the underlying mutex.
    virtual void release();

    // The owner, or the null id when free. Read without any lock.
    std::thread::id getLockingThreadID() const { return itsLockingThreadID.load(); }

protected:
    // Takes the underlying mutex only when it is free at once.
    bool tryAcquire() { return itsMutex.try_lock(); }

    // Touched only by the owning thread.
    int32_t numLocks = 0;
    // Written only by the owning thread, read by anyone.
    std::atomic<std::thread::id> itsLockingThreadID{};

private:
    std::mutex itsMutex;
};
