#include "threads/oxThread.h"

#include <cxxabi.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <new>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "debug/oxAssert.h"
#include "debug/oxLogHook.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "messages/oxResourceError.h"
#include "threads/oxForeignThread.h"
#include "threads/oxMainThread.h"
#include "threads/oxStMutex.h"
#include "threads/oxThreadHooks.h"
#include "util/oxDateFormatSource.h"

namespace {

// Which oxThread object runs on which platform thread. Built on first use and never
// destroyed: signal handlers and threads still running during exit may reach it.
struct Registry {
    oxMemMutex mutex{oxSysUtil::makeLocationName(__FILE__, __LINE__)};
    std::map<std::thread::id, oxThread*> threads;
    std::atomic<int32_t> startedCount{0};
};

Registry& registry() {
    static Registry* theRegistry = new Registry;
    return *theRegistry;
}

thread_local oxThread* gCurrentThread = nullptr;

// Built before main, in this order: the registry with its mutex, then the main thread
// object; from then on date format 0 follows the calling thread's preference.
[[maybe_unused]] const bool gThreadModuleReady = [] {
    registry();
    oxThread::getMainThread();
    oxDateFormatSource::setProvider(&oxThread::getCurrentDateFormat);
    return true;
}();

// Milliseconds left until the deadline, at least 0.
int32_t remainingMs(std::chrono::steady_clock::time_point inDeadline) {
    auto theLeft = std::chrono::duration_cast<std::chrono::milliseconds>(inDeadline - std::chrono::steady_clock::now());
    return static_cast<int32_t>(std::max<int64_t>(0, theLeft.count()));
}

short pollEventsFor(uint16_t inWanted) {
    short theEvents = 0;
    if (inWanted & oxThread::kReadable) theEvents |= POLLIN;
    if (inWanted & oxThread::kWritable) theEvents |= POLLOUT;
    if (inWanted & oxThread::kExceptional) theEvents |= POLLPRI;
    return theEvents;
}

// An error or hang-up ends the wait on a descriptor whatever was asked: it shows as
// readable (and writable), as select would report it, or as exceptional when only that
// was wanted.
uint16_t resultFlagsFor(short inRevents, uint16_t inWanted) {
    uint16_t theResult = 0;
    if (inRevents & POLLIN) theResult |= inWanted & oxThread::kReadable;
    if (inRevents & POLLOUT) theResult |= inWanted & oxThread::kWritable;
    if (inRevents & POLLPRI) theResult |= inWanted & oxThread::kExceptional;
    if (inRevents & (POLLERR | POLLHUP)) {
        theResult |= inWanted & (oxThread::kReadable | oxThread::kWritable);
        if (!theResult) theResult |= inWanted & oxThread::kExceptional;
    }
    return theResult;
}

// Keeps a thread registered with an event for the length of a wait, and unregisters it
// however the wait ends (a cancelled thread must not stay in a waiter list).
class WaitRegistration {
public:
    WaitRegistration(oxThread* inThread, oxEvent* inEvent) : itsThread(inThread), itsEvent(inEvent) {}
    ~WaitRegistration() { release(); }
    WaitRegistration(const WaitRegistration&) = delete;
    WaitRegistration& operator=(const WaitRegistration&) = delete;
    void release() {
        if (itsEvent) itsEvent->removeWaiter(itsThread);
        itsEvent = nullptr;
    }

private:
    oxThread* itsThread;
    oxEvent* itsEvent;
};

}  // namespace

// Cancellation unwinds with a foreign exception that the runtime hands to a catch of
// abi::__forced_unwind& as a null object; the reference is never used, so the sanitizer's
// null check is switched off for the functions that catch it.
#define OX_CATCHES_FORCED_UNWIND __attribute__((no_sanitize("null")))

// ---------------------------------------------------------------------------------
// Construction and destruction

oxThread::oxThread() {
    getMainThread()->ensureRegistered();
    createWakeDescriptor();
    if (oxThread* theParent = getCurrentThread()) theParent->addChild(this);
}

oxThread::oxThread(oxThread* inParent) {
    createWakeDescriptor();
    if (inParent) {
        getMainThread()->ensureRegistered();
        inParent->addChild(this);
    }
}

void oxThread::createWakeDescriptor() {
    // An eventfd counter: a wake-up adds to it, one read takes every wake-up back.
    // Non-blocking, so that draining an empty one returns at once; close-on-exec keeps it
    // out of child processes.
    itsWakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (itsWakeDescriptor < 0) {
        const int theError = errno;
        // A shortage is the creator's to report: a server that refuses connections for it
        // says so at most once a second, not once for each thread it could not make.
        if (oxResourceError::isDescriptorShortage(theError)) throw oxResourceError::descriptors();
        oxLogHook::format(0, "The wake descriptor of a new thread could not be had: {}",
                          oxSysUtil::getErrorText(theError));
        throw oxException(oxErr_resFull, oxResourceError::kText, 'e', oxSysUtil::getErrorText(theError));
    }
}

oxThread::~oxThread() {
    // A state change still in progress on the ended thread finishes first.
    { oxStMutex theLock(registryMutex()); }
    const State state = itsState.load();
    OX_ASSERT(state == State::starting || state == State::stopped);
    {
        // Parent links change under the registry mutex, so a parent destroyed first never
        // leaves its children pointing at it.
        oxStMutex theLock(registryMutex());
        if (oxThread* theParent = itsParentThread.load()) theParent->removeChild(this);
        oxStMutex theChildrenLock(itsChildrenMutex);
        for (oxThread* theChild : itsChildren) {
            if (theChild) theChild->itsParentThread.store(nullptr);
        }
        itsChildren.clear();
    }
    closeHandles();
    if (itsWakeDescriptor >= 0) ::close(itsWakeDescriptor);
    itsWakeDescriptor = -1;
}

// ---------------------------------------------------------------------------------
// Virtual operations

void oxThread::stop(int inReason) {
    const State theState = itsState.load();
    if (theState != State::running && theState != State::suspended) return;
    changeState(State::suspended, State::running);
    itsStopReason.store(inReason);
    getStopEvent()->set();
    releasePause();
}

void oxThread::stopAndJoin(int inReason) {
    const State theState = itsState.load();
    if (theState != State::running && theState != State::suspended) return;
    stop(inReason);
    join(false);
}

void oxThread::join(bool inCancelIfNeeded) {
    if (!itsHasHandle.load() || getCurrentThreadID() == itsThreadID.load()) return;
    {
        oxStMutex theJoinLock(itsJoinMutex);
        if (!itsHasHandle.load() || !itsNeedsJoin.load()) return;
        if (itsState.load() != State::stopped && inCancelIfNeeded) {
            const int retCode = ::pthread_cancel(itsHandle);
            OX_ASSERT(retCode == 0);
        }
        itsJoinThreadID.store(getCurrentThreadID());
        oxLogHook::format(6, "oxThread::join - starting a join for threadId = {}, joiningThreadID  = {}",
                          idToString(itsThreadID.load()), idToString(getCurrentThreadID()));
        const int retCode = ::pthread_join(itsHandle, nullptr);
        if (retCode == 0) {
            itsNeedsJoin.store(false);
        } else {
            oxLogHook::format(6,
                              "oxThread::join detected problems with joining threadId = {} - error {}, threadState {}",
                              idToString(itsThreadID.load()), retCode, static_cast<int>(itsState.load()));
            itsJoinThreadID.store(std::thread::id{});
            OX_ASSERT(retCode == 0);
        }
    }
    { oxStMutex theLock(registryMutex()); }
    OX_ASSERT(inCancelIfNeeded || (getThreadState() == State::stopped));
}

oxEvent* oxThread::getStopEvent() const { return &itsStopEvent; }

oxEvent* oxThread::getFinishedEvent() const { return &itsFinishedEvent; }

bool oxThread::needsToStop() { return getStopEvent()->isSet(); }

bool oxThread::preStart() { return true; }

void oxThread::preRun() {}

void oxThread::postRun() {}

void oxThread::handleException(const std::exception& inException) {
    OX_ASSERT((itsErrorMessage.getErrorValue() == oxErr_noError) ||
              ((typeid(inException) == typeid(oxException)) &&
               (static_cast<const oxException&>(inException)).errorMessage.getErrorValue() ==
                   itsErrorMessage.getErrorValue()));
    itsErrorMessage = exceptionToErrorMessage(inException);
}

oxErrorMessage oxThread::exceptionToErrorMessage(const std::exception& inException) {
    if (const auto* theOxException = dynamic_cast<const oxException*>(&inException)) {
        oxErrorMessage theMessage = theOxException->errorMessage;
        if (theMessage.textEquals(kOxUnspecifiedErrorText) && !theMessage.hasParam('e')) {
            theMessage.addParam('e', static_cast<unsigned>(theMessage.getErrorValue()));
        }
        return theMessage;
    }
    if (typeid(inException) == typeid(std::bad_alloc)) return oxErrorMessage(oxErr_noMemory, kOxNoMemoryText);
    return oxErrorMessage(oxErr_internal, kOxUnexpectedExceptionText, 'e', inException.what());
}

// ---------------------------------------------------------------------------------
// Lifecycle

void oxThread::start() {
    OX_ASSERT(itsThreadID == std::thread::id{});
    closeHandles();
    getStopEvent()->testAndReset();
    getFinishedEvent()->testAndReset();
    if (!preStart()) return;

    // A stopped object runs again from the starting state, so that the new thread
    // registers itself like a first one.
    if (itsState.load() == State::stopped) setState(State::starting);
    {
        std::lock_guard theLock(itsStartMutex);
        itsStarted = false;
    }

    pthread_attr_t theAttributes;
    int returnCode = ::pthread_attr_init(&theAttributes);
    OX_ASSERT(returnCode == 0);
    returnCode = ::pthread_attr_setdetachstate(&theAttributes, PTHREAD_CREATE_JOINABLE);
    OX_ASSERT(returnCode == 0);
    returnCode = ::pthread_attr_setinheritsched(&theAttributes, PTHREAD_INHERIT_SCHED);
    OX_ASSERT(returnCode == 0);

    pthread_t theHandle{};
    const int theError = ::pthread_create(&theHandle, &theAttributes, &oxThread::threadMain, this);
    if (theError != 0) {
        ::pthread_attr_destroy(&theAttributes);
        oxLogHook::write(0, oxResourceError::describe(
                                "threads", "a thread for " + (itsName.empty() ? std::string("a task") : itsName),
                                theError, oxSysUtil::getErrorText(theError)));
        throw oxResourceError::threads();
    }
    {
        oxStMutex theJoinLock(itsJoinMutex);
        itsHandle = theHandle;
        itsNeedsJoin.store(true);
        itsJoinThreadID.store(std::thread::id{});
        itsHasHandle.store(true);
    }
    waitUntilStarted();
    returnCode = ::pthread_attr_destroy(&theAttributes);
    OX_ASSERT(returnCode == 0);
}

void oxThread::waitUntilStarted() {
    std::unique_lock theLock(itsStartMutex);
    itsStartCondition.wait(theLock, [this] { return itsStarted; });
}

void* oxThread::threadMain(void* inThreadObj) {
    auto* theThreadObj = static_cast<oxThread*>(inThreadObj);
    OX_ASSERT(theThreadObj);

    const std::thread::id theID = getCurrentThreadID();
    gCurrentThread = theThreadObj;
    registerThread(theID, theThreadObj);
    theThreadObj->setState(State::running);
    theThreadObj->itsThreadID.store(theID);
    {
        // Signalled under the mutex that the starter re-checks, so the wake-up is never lost.
        std::lock_guard theLock(theThreadObj->itsStartMutex);
        theThreadObj->itsStarted = true;
        theThreadObj->itsStartCondition.notify_all();
    }
    theThreadObj->executeRunMethod();
    return nullptr;
}

void oxThread::logUnhandledException() {
    oxLogHook::format(6, "oxThread::executeRunMethod - unhandled exception threadId = {} threadName = \"{}\"",
                      idToString(itsThreadID.load()), itsName);
}

OX_CATCHES_FORCED_UNWIND void oxThread::callHandleException(const std::exception& inException) {
    // An override that throws must not take the whole process down.
    try {
        handleException(inException);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        logUnhandledException();
        OX_ASSERT(false);
    }
}

OX_CATCHES_FORCED_UNWIND void oxThread::executeRunMethod() {
    itsTimer.start();
    // Set-up that other layers registered (the crash dumper's signal stack).
    oxThreadHooks::run(oxThreadHooks::Moment::threadStart);
    try {
        preRun();
        run();
    } catch (abi::__forced_unwind&) {
        oxLogHook::write(6, "This thread is being canceled.");
        throw;
    } catch (const std::exception& theException) {
        callHandleException(theException);
    } catch (...) {
        logUnhandledException();
        OX_ASSERT(false);
        callHandleException(oxException(oxErr_internal, kOxInternalErrorAtText, 'f', oxAssert::unitPath(__FILE__), 'l',
                                        std::to_string(__LINE__)));
    }

    try {
        postRun();
    } catch (abi::__forced_unwind&) {
        oxLogHook::write(6, "This thread is being canceled.");
        throw;
    } catch (...) {
        logUnhandledException();
        OX_ASSERT(false);
    }

    // From here on a cancel request waits: the thread finishes its clean-up and state
    // change in one piece.
    int theOldState = 0;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &theOldState);
    // Clean-up that other layers registered (the TLS layer's per-thread state).
    oxThreadHooks::run(oxThreadHooks::Moment::threadEnd);
    // The owner may delete this object as soon as the state is stopped: nothing of it is
    // touched afterwards.
    setState(State::stopped);
}

void oxThread::setState(State inState) {
    oxStMutex theLock(registryMutex());
    if (itsState.load() == inState) return;
    itsState.store(inState);
    if (inState == State::stopped) {
        // The member itself, no virtual call: an owner that sees the stopped state may
        // already be destroying the object, and waits only for this lock to be released.
        itsFinishedEvent.set();
        unregisterThread(itsThreadID.load(), this);
    }
}

void oxThread::terminate() {
    stop(0);
    const State theState = itsState.load();
    if (!itsHasHandle.load() || (theState != State::running && theState != State::suspended)) return;
    oxLogHook::format(6, "oxThread::terminate warning calling terminate for thread {}", idToString(itsThreadID.load()));
    join(true);
    setState(State::stopped);
}

void oxThread::suspend() {
    // A thread asked to stop would leave its pause at once anyway.
    if (!itsHasHandle.load() || needsToStop()) return;
    if (changeState(State::running, State::suspended)) OX_ASSERT(itsJoinThreadID.load() == std::thread::id{});
}

void oxThread::resume() {
    if (!itsHasHandle.load() || !changeState(State::suspended, State::running)) return;
    OX_ASSERT(itsJoinThreadID.load() == std::thread::id{});
    releasePause();
}

bool oxThread::changeState(State inFrom, State inTo) {
    oxStMutex theLock(registryMutex());
    if (itsState.load() != inFrom) return false;
    setState(inTo);
    return true;
}

void oxThread::releasePause() {
    // Taken once so that a thread between its look at the state and its wait is waiting
    // by the time it is notified.
    { std::lock_guard theLock(itsPauseMutex); }
    itsPauseCondition.notify_all();
}

void oxThread::pauseIfSuspended() {
    oxThread* theThread = gCurrentThread;
    if (!theThread || theThread->itsState.load() != State::suspended) return;
    // No cancellation inside the pause: terminate stops (and so releases) the thread
    // before it cancels, and an unwind must never start in the middle of this wait.
    int theOldCancelState = 0;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &theOldCancelState);
    {
        std::unique_lock theLock(theThread->itsPauseMutex);
        theThread->itsPaused.store(true);
        theThread->itsPauseCondition.wait(theLock, [theThread] {
            return theThread->itsState.load() != State::suspended || theThread->getStopEvent()->isSet();
        });
        theThread->itsPaused.store(false);
    }
    ::pthread_setcancelstate(theOldCancelState, nullptr);
}

void oxThread::closeHandles() {
    if (!itsHasHandle.load()) return;
    if (itsNeedsJoin.load()) {
        const State theState = itsState.load();
        if (theState != State::stopped) {
            // The owner broke the rule to stop and join before deleting or restarting:
            // the thread is stopped and joined here, never detached.
            OX_ASSERT(theState == State::stopped);
            stop(0);
        }
        join(false);
    }
    oxStMutex theJoinLock(itsJoinMutex);
    itsHasHandle.store(false);
    itsNeedsJoin.store(false);
    itsHandle = pthread_t{};
}

// ---------------------------------------------------------------------------------
// Children

void oxThread::addChild(oxThread* inChild) {
    if (!inChild) return;
    {
        oxStMutex theLock(itsChildrenMutex);
        itsChildren.push_back(inChild);
        inChild->itsDateFormat.store(itsDateFormat.load());
    }
    // A thread has one parent: moving it leaves no stale entry in the old parent's list.
    oxThread* theOldParent = inChild->itsParentThread.exchange(this);
    if (theOldParent && theOldParent != this) theOldParent->removeChild(inChild);
}

void oxThread::removeChild(oxThread* inChild) {
    oxStMutex theLock(itsChildrenMutex);
    itsChildren.remove(inChild);
}

std::list<oxThread*> oxThread::getChildren() const {
    oxStMutex theLock(itsChildrenMutex);
    return itsChildren;
}

void oxThread::stopChildren(int inReason) {
    for (oxThread* theChild : getChildren()) {
        if (theChild) theChild->stop(inReason);
    }
}

void oxThread::joinChildren() {
    for (oxThread* theChild : getChildren()) {
        if (theChild) theChild->join(false);
    }
}

void oxThread::deleteChildren() {
    for (oxThread* theChild : getChildren()) delete theChild;
}

// ---------------------------------------------------------------------------------
// Waiting

uint16_t oxThread::select(std::span<SelectItem> ioItems, int32_t inMs) {
    // Every wait is a place where a suspended thread pauses: before the wait, and after
    // it, so that a thread suspended while it waited does not go on with the result.
    pauseIfSuspended();
    const uint16_t theResult = pollItems(ioItems, inMs);
    pauseIfSuspended();
    return theResult;
}

uint16_t oxThread::pollItems(std::span<SelectItem> ioItems, int32_t inMs) {
    std::vector<pollfd> thePollList(ioItems.size());
    for (size_t i = 0; i < ioItems.size(); ++i) {
        ioItems[i].result = 0;
        const short theEvents = pollEventsFor(ioItems[i].wanted);
        // A descriptor with nothing wanted takes no part (poll ignores negative ones).
        thePollList[i] = pollfd{theEvents ? ioItems[i].descriptor : -1, theEvents, 0};
    }
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(inMs, 0));
    int32_t theRemaining = inMs < 0 ? -1 : inMs;

    for (;;) {
        const int theCount = ::poll(thePollList.data(), thePollList.size(), theRemaining);
        if (theCount == 0) return 0;
        if (theCount < 0) {
            if (errno != EINTR) return 1;
            errno = 0;
        } else {
            uint16_t theUnion = 0;
            for (size_t i = 0; i < ioItems.size(); ++i) {
                if (thePollList[i].revents & POLLNVAL) return 1;
                ioItems[i].result = resultFlagsFor(thePollList[i].revents, ioItems[i].wanted);
                theUnion |= ioItems[i].result;
            }
            if (theUnion) return theUnion;
        }
        if (inMs >= 0) {
            theRemaining = remainingMs(theDeadline);
            if (theRemaining == 0) return 0;
        }
    }
}

uint16_t oxThread::waitForDescriptor(int inDescriptor, uint16_t inWanted, int32_t inMs) {
    SelectItem theItem{inDescriptor, inWanted, 0};
    return select(std::span<SelectItem>(&theItem, 1), inMs);
}

void oxThread::wake(oxEvent* inEvent) {
    itsWakeEvent.store(inEvent);
    const uint64_t theOne = 1;
    ssize_t bytes = 0;
    do {
        bytes = ::write(itsWakeDescriptor, &theOne, sizeof theOne);
    } while (bytes < 0 && errno == EINTR);
    // A counter that cannot grow any more is readable already: the thread is woken.
    if (bytes < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    OX_ASSERT(bytes == sizeof theOne);
}

void oxThread::drainWakeDescriptor() {
    uint64_t theCount = 0;
    // One read resets the counter; an empty one fails with EAGAIN at once.
    while (::read(itsWakeDescriptor, &theCount, sizeof theCount) < 0 && errno == EINTR) {
    }
}

oxEvent* oxThread::prepareWait(oxThread* inThread, oxEvent* inEvent) {
    inThread->itsWakeEvent.store(nullptr);
    inThread->drainWakeDescriptor();
    if (!inEvent) return nullptr;
    if (inEvent->isSet()) return inEvent->getSetEvent();
    inEvent->addWaiter(inThread);
    if (inEvent->isSet()) {
        inEvent->removeWaiter(inThread);
        return inEvent->getSetEvent();
    }
    if (oxEvent* theWakeEvent = inThread->itsWakeEvent.load()) {
        inEvent->removeWaiter(inThread);
        return theWakeEvent;
    }
    return nullptr;
}

oxEvent* oxThread::finishWait(oxThread* inThread, oxEvent* inEvent) {
    if (!inEvent) return inThread->itsWakeEvent.load();
    inEvent->removeWaiter(inThread);
    if (oxEvent* theWakeEvent = inThread->itsWakeEvent.load()) return theWakeEvent;
    return inEvent->getSetEvent();
}

bool oxThread::waitForEvent(int32_t inMs, oxEvent* inEvent, int inExpectedCount, bool inCheckCount) {
    pauseIfSuspended();  // also when the wait itself ends at once
    if (inEvent && inEvent->isSet()) return false;
    if (inMs == 0) return true;
    oxThread* theThread = getWaitingThread();
    if (prepareWait(theThread, inEvent)) return false;

    WaitRegistration theRegistration(theThread, inEvent);
    if (inEvent && inCheckCount && inEvent->changeCount() != inExpectedCount) return false;
    waitForDescriptor(theThread->itsWakeDescriptor, kReadable | 1 | kExceptional, inMs);
    if (!inEvent) return theThread->itsWakeEvent.load() == nullptr;
    theRegistration.release();
    if (theThread->itsWakeEvent.load()) return false;
    return inEvent->getSetEvent() == nullptr;
}

bool oxThread::waitUntilSet(int32_t inMs, oxEvent* inEvent) {
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int32_t>(inMs, 0));
    while (!inEvent->isSet()) {
        const int32_t theLeft = inMs < 0 ? -1 : remainingMs(theDeadline);
        if (theLeft == 0) return true;
        waitForEvent(theLeft, inEvent);
    }
    return false;
}

// ---------------------------------------------------------------------------------
// Registry and the current thread

std::thread::id oxThread::getCurrentThreadID() { return std::this_thread::get_id(); }

oxThread* oxThread::getCurrentThread() {
    oxThread* theThread = gCurrentThread;
    return theThread ? theThread : getMainThread();
}

oxThread* oxThread::getWaitingThread() {
    if (oxThread* theThread = gCurrentThread) return theThread;
    // Made at the thread's first wait and gone with the thread; a wait never outlives it.
    thread_local oxForeignThread theOwn;
    return &theOwn;
}

oxMainThread* oxThread::getMainThread() {
    // Never destroyed: the fallback object of every foreign thread, even during exit.
    static oxMainThread* theMainThread = new oxMainThread;
    return theMainThread;
}

oxMemMutex& oxThread::registryMutex() { return registry().mutex; }

void oxThread::registerThread(std::thread::id inThreadID, oxThread* inThread) {
    if (inThread != gCurrentThread) gCurrentThread = inThread;
    Registry& theRegistry = registry();
    oxStMutex theLock(theRegistry.mutex);
    if (inThread && inThread->getThreadState() == State::stopped) return;
    auto [theEntry, theInserted] = theRegistry.threads.emplace(inThreadID, inThread);
    if (theInserted) {
        ++theRegistry.startedCount;
    } else if (theEntry->second != inThread) {
        theEntry->second = inThread;
        ++theRegistry.startedCount;
    }
}

void oxThread::unregisterThread(std::thread::id inThreadID, oxThread* inThread) {
    Registry& theRegistry = registry();
    oxStMutex theLock(theRegistry.mutex);
    auto theEntry = theRegistry.threads.find(inThreadID);
    if (theEntry != theRegistry.threads.end() && theEntry->second == inThread) theRegistry.threads.erase(theEntry);
}

oxThread* oxThread::findThread(std::thread::id inThreadID) {
    Registry& theRegistry = registry();
    oxStMutex theLock(theRegistry.mutex);
    auto theEntry = theRegistry.threads.find(inThreadID);
    return theEntry == theRegistry.threads.end() ? nullptr : theEntry->second;
}

oxThread* oxThread::findThreadByName(const std::string& inName) {
    Registry& theRegistry = registry();
    oxStMutex theLock(theRegistry.mutex);
    for (const auto& [theID, theThread] : theRegistry.threads) {
        if (theThread && theThread->getName() == inName) return theThread;
    }
    return nullptr;
}

size_t oxThread::registeredThreadCount() {
    Registry& theRegistry = registry();
    oxStMutex theLock(theRegistry.mutex);
    return theRegistry.threads.size();
}

int32_t oxThread::startedThreadsCount() { return registry().startedCount.load(); }

std::string oxThread::idToString(std::thread::id inThreadID) {
    if (inThreadID == std::thread::id{}) return "thread::id of a non-executing thread";
    std::ostringstream theText;
    theText << inThreadID;
    return theText.str();
}

uint16_t oxThread::getCurrentDateFormat() { return getCurrentThread()->getDateFormat(); }
