/*
 * Implements the process's signal thread. startSignalThread creates it once, before any other
 * thread, and its preStart blocks nearly all signals so every thread created later inherits that
 * mask. run then loops on sigwait and calls the handler registered in itsHandlers for each signal,
 * on this thread rather than in signal context. setSignalHandler changes the map under
 * itsHandlersMutex and sends the nudge signal so the wait loop rebuilds its set. Handlers for
 * SIGPIPE and SIGALRM, and every ignore request, become process-wide dispositions through
 * sigaction instead.
 */
#include "threads/oxSignalThread.h"

#include <cerrno>
#include <exception>

#include "debug/oxAssert.h"
#include "debug/oxDumper.h"
#include "debug/oxLogHook.h"
#include "threads/oxMainThread.h"
#include "threads/oxStMutex.h"
#include "util/oxSysUtil.h"

namespace {

// The process's one signal thread; created once and never deleted.
std::atomic<oxSignalThread*> gSignalThread{nullptr};

// SIGALRM must not end the process, and a sleeping call it interrupts simply goes on.
void emptyHandler(int) {}

// These stay unblocked. Faults must reach the thread that caused them, and SIGALRM and SIGPIPE act
// through the process dispositions that setSignalHandler installs.
constexpr int kUnblockedSignals[] = {SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGALRM, SIGPIPE};

bool isIgnore(oxSignalHandler inHandler) { return inHandler == SIG_IGN; }

}  // namespace

oxSignalThread::oxSignalThread(int inNudgeSignal)
    : oxThread(nullptr),
      itsHandlersMutex(oxSysUtil::makeLocationName(__FILE__, __LINE__)),
      itsNudgeSignal(inNudgeSignal) {}

oxSignalThread::~oxSignalThread() = default;

// --- The process's signal thread --------------------------------------------------------

void oxThread::startSignalThread() {
    // Only the first call creates the thread; every call registers the main thread and reinstalls
    // the default handlers.
    if (!gSignalThread.load()) {
        oxLogHook::log(5, "%s", "SignalThread thread starting...");
        // SIGUSR1 becomes the nudge signal; setSignalHandler asserts that nobody registers a
        // handler for it.
        auto* theThread = new oxSignalThread(SIGUSR1);
        theThread->setName("SignalThread");
        // Published before start() so the handlers installed next can find it. nudge does nothing
        // until run has recorded the waiting thread.
        gSignalThread.store(theThread);
        theThread->start();
        oxLogHook::log(5, "%s", "SignalThread started");
    }
    getMainThread()->ensureRegistered();
    oxSignalThread::installMainThreadHandlers();
}

bool oxThread::setSignalHandler(int inSignal, void (*inHandler)(int)) {
    oxSignalThread* theThread = gSignalThread.load();
    // False while no signal thread exists.
    return theThread && theThread->setSignalHandler(inSignal, inHandler);
}

void oxSignalThread::installMainThreadHandlers() {
    oxThread::setSignalHandler(SIGALRM, &emptyHandler);
    oxThread::setSignalHandler(SIGPIPE, SIG_IGN);
    oxThread::setSignalHandler(SIGHUP, SIG_IGN);
    // SIGINT, SIGQUIT and SIGTERM stop the main thread unless a later call replaces them, as
    // oxProcess::run does for SIGINT and SIGTERM.
    for (int theSignal : {SIGINT, SIGQUIT, SIGTERM}) oxThread::setSignalHandler(theSignal, &oxMainThread::stopOnSignal);
}

oxSignalThread* oxSignalThread::getSignalThread() { return gSignalThread.load(); }

// --- Signal sets --------------------------------------------------------------------------

bool oxSignalThread::fillBlockedSet(sigset_t& outSet) {
    if (::sigfillset(&outSet) != 0) return false;
    for (int theSignal : kUnblockedSignals) ::sigdelset(&outSet, theSignal);
    return true;
}

bool oxSignalThread::unblockAllSignals() {
    sigset_t theSet;
    if (::sigfillset(&theSet) != 0) return false;
    return ::pthread_sigmask(SIG_UNBLOCK, &theSet, nullptr) == 0;
}

void oxSignalThread::getHandledSignals(std::vector<int>& outSignals) {
    outSignals.clear();
    oxStMutex theLock(itsHandlersMutex);
    for (const auto& theEntry : itsHandlers) outSignals.push_back(theEntry.first);
}

sigset_t oxSignalThread::buildWaitSet() {
    std::vector<int> theSignals;
    getHandledSignals(theSignals);
    sigset_t theSet;
    ::sigemptyset(&theSet);
    for (int theSignal : theSignals) ::sigaddset(&theSet, theSignal);
    ::sigaddset(&theSet, itsNudgeSignal);
    return theSet;
}

void oxSignalThread::installProcessHandler(int inSignal, oxSignalHandler inHandler) {
    struct sigaction theAction {};
    theAction.sa_handler = inHandler;
    ::sigemptyset(&theAction.sa_mask);
    // SA_RESTART makes system calls interrupted by the handler resume instead of failing with
    // EINTR.
    theAction.sa_flags = SA_RESTART;
    errno = 0;
    if (::sigaction(inSignal, &theAction, nullptr) != 0) oxLogHook::log(2, "%s", "Unable to set a signal handler.");
}

// --- Starting and the wait loop -------------------------------------------------------------

bool oxSignalThread::preStart() {
    // The blocked mask set here reaches only threads created afterwards, hence the demand to be
    // the first thread.
    OX_ASSERT_TEXT(!getParentThread() && !oxThread::startedThreadsCount(),
                   "oxSignalThread needs to be the first thread started from the main thread.");
    OX_ASSERT_TEXT(!gDumper.isInitialized(), "The oxDumper must be initialized after oxSignalThread.");
    sigset_t theSet;
    if (!fillBlockedSet(theSet)) return false;
    // Every thread created from here on inherits this mask.
    return ::pthread_sigmask(SIG_BLOCK, &theSet, nullptr) == 0;
}

void oxSignalThread::run() {
    // Recorded before the first wait so nudge can target this thread; an earlier change is still
    // picked up, because the first set is built from the current map.
    itsWaitingThread = ::pthread_self();
    itsWaiting.store(true);
    while (true) {
        // Rebuilt after each nudge, so added or removed handlers take effect.
        const sigset_t theWaitSet = buildWaitSet();
        waitLoop(theWaitSet);
    }
}

// Takes signals of the set until the nudge signal asks for a new set.
bool oxSignalThread::waitLoop(const sigset_t& inWaitSet) {
    while (true) {
        int theSignal = 0;
        const int theError = ::sigwait(&inWaitSet, &theSignal);
        // sigwait returns an error number instead of setting errno; the wait is simply retried.
        if (theError != 0) {
            oxLogHook::log(2, "Error waiting on signals. %d", theError);
            continue;
        }
        if (theSignal == itsNudgeSignal) return true;
        handleSignal(theSignal);
    }
}

void oxSignalThread::handleSignal(int inSignal) {
    oxSignalHandler theHandler = nullptr;
    {
        oxStMutex theLock(itsHandlersMutex);
        // The handler is copied under the lock and called outside it, so a handler's own
        // setSignalHandler call does not wait on the lock.
        if (auto theEntry = itsHandlers.find(inSignal); theEntry != itsHandlers.end()) theHandler = theEntry->second;
    }
    if (!theHandler || isIgnore(theHandler)) return;
    // A handler that throws must not end the one thread that takes the process's signals.
    try {
        theHandler(inSignal);
    } catch (const std::exception& inException) {
        oxLogHook::log(0, "Signal handler for signal %d failed: %s", inSignal, inException.what());
    } catch (...) {
        oxLogHook::log(0, "Signal handler for signal %d failed", inSignal);
    }
}

void oxSignalThread::nudge() {
    if (itsWaiting.load()) ::pthread_kill(itsWaitingThread, itsNudgeSignal);
}

// --- Handlers -------------------------------------------------------------------------------

bool oxSignalThread::removeHandler(int inSignal) {
    oxStMutex theLock(itsHandlersMutex);
    return itsHandlers.erase(inSignal) > 0;
}

bool oxSignalThread::setSignalHandler(int inSignal, oxSignalHandler inHandler) {
    OX_ASSERT_TEXT(inSignal != itsNudgeSignal, "You can not use the special nudge signal.");
    // SIGPIPE and SIGALRM are unblocked and never reach sigwait, so a real handler for them is
    // installed process-wide, not in the map.
    if (inHandler && !isIgnore(inHandler) && (inSignal == SIGPIPE || inSignal == SIGALRM)) {
        installProcessHandler(inSignal, inHandler);
        return true;
    }
    // Ignoring sets the process disposition and removes any map entry; the wait set is rebuilt
    // only if an entry was removed.
    if (isIgnore(inHandler)) {
        installProcessHandler(inSignal, SIG_IGN);
        if (removeHandler(inSignal)) nudge();
        return true;
    }
    // A null handler only drops the map entry and leaves the process disposition unchanged.
    if (!inHandler) {
        if (removeHandler(inSignal)) nudge();
        return true;
    }
    // A default disposition that ignores the signal would discard it before sigwait
    // could take it.
    if (inSignal == SIGCHLD || inSignal == SIGURG) installProcessHandler(inSignal, &emptyHandler);
    {
        oxStMutex theLock(itsHandlersMutex);
        // Replaces any earlier handler for the signal; the nudge then adds the signal to the wait
        // set.
        itsHandlers[inSignal] = inHandler;
    }
    nudge();
    return true;
}
