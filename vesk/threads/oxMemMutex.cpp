/*
 * Adds deadlock detection to the named mutex. A thread that cannot take the mutex at once records
 * the mutex it waits for in a process-wide map, then follows the links from owner to awaited
 * mutex, starting at that mutex. If the walk comes back to a thread already met, the lock is
 * refused with a logged report and an exception instead of blocking. Otherwise the thread blocks
 * as usual and drops its map entry once it owns the mutex.
 */
#include "threads/oxMemMutex.h"

#include <cstdint>
#include <map>
#include <set>

#include "debug/oxAssert.h"
#include "debug/oxLogHook.h"
#include "messages/oxException.h"
#include "threads/oxStMutex.h"
#include "threads/oxThread.h"

namespace {

// Which mutex each blocked thread waits for; with the owner field of every mutex this
// is the wait-for graph. Built on first use and never destroyed, so that threads still
// running during exit can lock safely.
struct WaitState {
    oxSimpleMemMutex guard{"oxMemMutex"};
    std::map<std::thread::id, oxMemMutex*> waits;
};

WaitState& waitState() {
    static WaitState* theState = new WaitState;
    return *theState;
}

// Built before main: the guard exists before any thread can contend.
[[maybe_unused]] const WaitState& gWaitStateAtStart = waitState();

}  // namespace

oxMemMutex::oxMemMutex(const char* inName) : oxSimpleMemMutex(inName) {}

oxMemMutex::oxMemMutex(const std::string& inName) : oxSimpleMemMutex(inName) {}

bool oxMemMutex::acquire(std::thread::id inThreadID) {
    // A lock taken at once never touches the wait map.
    if (tryAcquire()) return true;

    WaitState& theState = waitState();
    bool theInserted = false;
    {
        oxStMutex theGuard(theState.guard);
        // emplace fails when this thread already has an entry; that entry is then left in place
        // and is not erased after the wait.
        theInserted = theState.waits.emplace(inThreadID, this).second;
        std::vector<ChainStep> theChain;
        // The first walk collects nothing, and only when it finds a cycle is the walk repeated to
        // build the chain, so the common path builds no report. isLocked skips the walk when the
        // owner let go in the meantime.
        if (isLocked() && !checkWaitChain(this, inThreadID, nullptr) && !checkWaitChain(this, inThreadID, &theChain)) {
            if (theInserted) theState.waits.erase(inThreadID);
            // Thread names come from the registry, whose mutex is not taken under the guard.
            theGuard.unlock();
            const std::string theReport = formatReport(inThreadID, theChain);
            oxLogHook::write(0, theReport);
            OX_ASSERT(false);
            throw oxException(oxErr_internal, theReport.c_str());
        }
    }

    // Blocks outside the guard, so other threads can record their waits and run their checks
    // meanwhile.
    oxSimpleMemMutex::acquire(inThreadID);

    if (theInserted) {
        oxStMutex theGuard(theState.guard);
        theState.waits.erase(inThreadID);
    }
    return true;
}

bool oxMemMutex::checkWaitChain(oxMemMutex* inMutex, std::thread::id inThreadID, std::vector<ChainStep>* outChain) {
    const auto& theWaits = waitState().waits;
    std::set<std::thread::id> theSeen{inThreadID};
    oxMemMutex* theMutex = inMutex;
    while (theMutex) {
        const std::thread::id theOwner = theMutex->getLockingThreadID();
        // An unowned mutex ends the chain, because the waiter can get it.
        if (theOwner == std::thread::id{}) return true;
        if (outChain) outChain->emplace_back(theMutex->describeMutex(), theOwner);
        // With A asking for M1, held by B, while B waits for M2, held by A: theSeen starts as {A}
        // and takes B, then A is refused because it is already there, so the walk returns false.
        if (!theSeen.insert(theOwner).second) return false;
        auto theWait = theWaits.find(theOwner);
        theMutex = theWait == theWaits.end() ? nullptr : theWait->second;
    }
    return true;
}

oxMemMutex* oxMemMutex::getAwaitedMutex(std::thread::id inThreadID) {
    WaitState& theState = waitState();
    oxStMutex theGuard(theState.guard);
    auto theWait = theState.waits.find(inThreadID);
    return theWait == theState.waits.end() ? nullptr : theWait->second;
}

std::string oxMemMutex::describeThread(std::thread::id inThreadID) {
    const std::string theIdText = oxThread::idToString(inThreadID);
    if (oxThread* theThread = oxThread::findThread(inThreadID)) {
        const std::string theName = theThread->getName();
        if (!theName.empty()) return theName + "(" + theIdText + ")";
    }
    return theIdText;
}

std::string oxMemMutex::describeMutex() const {
    const std::string theIdentity =
        std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu));
    return getName().empty() ? theIdentity : getName() + "(" + theIdentity + ")";
}

std::string oxMemMutex::formatReport(std::thread::id inThreadID, const std::vector<ChainStep>& inChain) {
    std::string theReport = "Detected deadlock. " + describeThread(inThreadID);
    for (const auto& [theMutexItem, theOwner] : inChain) {
        theReport += "->[" + theMutexItem + "]-" + describeThread(theOwner);
    }
    return theReport;
}
