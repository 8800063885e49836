#include "threads/oxMainThread.h"

#include <unistd.h>

#include <cstdlib>

#include "debug/oxAssert.h"
#include "debug/oxLogHook.h"
#include "net/oxSSLUtils.h"
#include "threads/oxStMutex.h"
#include "util/oxTimer.h"

oxMainThread::oxMainThread() : oxThread(nullptr) {
    setName("main thread");
    itsState.store(State::running);
    std::srand(static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    std::srand(static_cast<unsigned>(std::rand()) ^ oxTimer::getTickCount());
}

oxMainThread::~oxMainThread() {
    // The finished event is not set: nobody waits for the main thread.
    itsState.store(State::stopped);
    if (itsRegistered.load()) unregisterThread(itsThreadID.load(), this);
    oxSSLUtils::cleanupMainThread();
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
    itsRegistered.store(true);
}

void oxMainThread::ensureRegistered() {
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
