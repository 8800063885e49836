/*
 * Sets up the initial thread's object, which is never started, and registers it under the calling
 * thread's id. Its handler stops it when a signal arrives.
 */
#include "threads/oxMainThread.h"

#include <unistd.h>

#include "debug/oxAssert.h"
#include "debug/oxLogHook.h"
#include "threads/oxStMutex.h"
#include "threads/oxThreadHooks.h"

oxMainThread::oxMainThread() : oxThread(nullptr) {
    setName("main thread");
    // Marked running from construction, because no start ever sets this state.
    itsState.store(State::running);
}

oxMainThread::~oxMainThread() {
    // The finished event is not set: nobody waits for the main thread.
    itsState.store(State::stopped);
    // Unregisters only when registerMainThread ran, so an object that was never registered leaves
    // the registry untouched.
    if (itsRegistered.load()) unregisterThread(itsThreadID.load(), this);
    oxThreadHooks::run(oxThreadHooks::Moment::mainThreadEnd);
}

void oxMainThread::registerMainThread() {
    const std::thread::id theID = getCurrentThreadID();
    itsThreadID.store(theID);
    registerThread(theID, this);
    {
        oxStMutex theJoinLock(itsJoinMutex);
        // The initial thread is never joined: its handle only identifies it.
        itsHandle = ::pthread_self();
        itsNeedsJoin.store(false);
        itsHasHandle.store(true);
    }
    // Set last, so a true flag means the id, the registry entry and the handle are already in
    // place.
    itsRegistered.store(true);
}

void oxMainThread::ensureRegistered() {
    // Holding the registry lock makes the test and the registration one step, so two racing
    // callers register only once.
    oxStMutex theLock(registryMutex());
    if (!itsRegistered.load()) registerMainThread();
}

void oxMainThread::stopOnSignal(int inSignal) {
    oxMainThread* theMain = getMainThread();
    oxLogHook::format(6, "Got signal {} for process {}", inSignal, static_cast<int>(::getpid()));
    oxLogHook::format(6, "stopping thread: {}; id: {}", static_cast<unsigned long>(theMain->itsHandle),
                      idToString(theMain->getThreadID()));
    theMain->stop(0);
}

void oxMainThread::run() { OX_ASSERT(false); }
