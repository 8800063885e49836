#pragma once
// The mutex class of the whole system: a named recursive mutex whose blocking step
// first checks whether blocking would close a cycle of threads waiting for each other.
// Such a lock is refused with oxException 261 after the chain has been logged at level 0.

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "threads/oxSimpleMemMutex.h"

class oxMemMutex : public oxSimpleMemMutex {
public:
    explicit oxMemMutex(const char* inName = nullptr);
    explicit oxMemMutex(const std::string& inName);

    // Returns true once the mutex is taken, or throws oxException 261 when waiting
    // would never end. The uncontended path never touches the process-wide wait map.
    bool acquire(std::thread::id inThreadID) override;

    // One step of a wait chain: the mutex item ("name(identity)" or "identity") and
    // the thread that owns that mutex.
    using ChainStep = std::pair<std::string, std::thread::id>;

    // Walks the owners and waits from the given thread and mutex. True when the chain
    // ends, false when it comes back to a thread already met. With outChain, the steps
    // walked are appended to it. The caller holds the wait-map guard.
    static bool checkWaitChain(oxMemMutex* inMutex, std::thread::id inThreadID, std::vector<ChainStep>* outChain);

    // The mutex that the thread is blocked on (or about to block on), as the deadlock
    // check sees it; null when it waits for none.
    static oxMemMutex* getAwaitedMutex(std::thread::id inThreadID);

    // "name(id)" for a registered thread with a name, else the id text alone.
    static std::string describeThread(std::thread::id inThreadID);
    // "name(identity)" or the identity alone: the low 32 bits of the object's address.
    std::string describeMutex() const;

    // "Detected deadlock. " followed by the starting thread and each step.
    static std::string formatReport(std::thread::id inThreadID, const std::vector<ChainStep>& inChain);
};
