#pragma once
// The base of every thread of both daemons. A thread object is created by its owner,
// named, started, runs preRun, run and postRun on its own platform thread, is asked to
// stop through its stop event and is joined and deleted by its owner. It owns a wake
// descriptor (an eventfd: one descriptor per thread, where a pipe took two) through which
// events wake it, a stop event, a finished event, the list of its children and the error
// message of the exception that ended its run.
//
// The static part keeps the process-wide registry (platform thread -> object), the
// calling thread's object and the waits on descriptors and events.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "messages/oxErrorMessage.h"
#include "threads/oxEvent.h"
#include "threads/oxMemMutex.h"
#include "threads/oxSingleEvent.h"
#include "util/oxSysUtil.h"
#include "util/oxTimer.h"

class oxMainThread;

class oxThread {
public:
    enum class State : int32_t { starting = 0, running = 1, suspended = 2, stopped = 3 };

    // Wanted and result flags of a descriptor wait.
    static constexpr uint16_t kReadable = 2;
    static constexpr uint16_t kWritable = 4;
    static constexpr uint16_t kExceptional = 8;

    // One entry of a descriptor list for select.
    struct SelectItem {
        int32_t descriptor = -1;
        uint16_t wanted = 0;  // kReadable | kWritable | kExceptional; other bits ignored
        uint16_t result = 0;  // filled in by select
    };

    // Parent: the calling thread's object (the main thread object for foreign threads).
    oxThread();
    // Parent given explicitly; may be null. Throws oxException 260 without a wake
    // descriptor (its text names a descriptor shortage, oxResourceError).
    explicit oxThread(oxThread* inParent);
    // Destroying a thread object whose thread still runs logs the failed check, stops
    // the thread and joins it.
    virtual ~oxThread();

    oxThread(const oxThread&) = delete;
    oxThread& operator=(const oxThread&) = delete;

    // Stores the reason and sets the stop event when the thread runs; otherwise nothing.
    virtual void stop(int inReason);
    // stop(reason) then join(false) when the thread runs; otherwise nothing.
    virtual void stopAndJoin(int inReason);
    // Joins the platform thread, cancelling it first when asked and still running.
    // Returns at once when called by the thread itself or when there is nothing to join.
    virtual void join(bool inCancelIfNeeded);
    virtual oxEvent* getStopEvent() const;
    virtual oxEvent* getFinishedEvent() const;
    // True when the stop event is set.
    virtual bool needsToStop();
    // Called by start on the starting thread; false cancels the start silently.
    virtual bool preStart();
    virtual void preRun();
    // The thread's work.
    virtual void run() = 0;
    virtual void postRun();
    // Records the exception as the thread's error message.
    virtual void handleException(const std::exception& inException);

    // Starts the platform thread and returns once it runs (at once when preStart refuses).
    // Throws oxException 260 when no thread can be created (oxResourceError).
    void start();
    // Stops the thread; when it still runs, cancels and joins it and marks it stopped.
    void terminate();
    // Asks a running thread to pause: the state is suspended at once, and the thread
    // waits at its next wait (any wait of this class) until resume, stop or terminate.
    // Nothing is sent to the thread: a thread that never waits again does not pause.
    void suspend();
    // Lets a suspended thread go on.
    void resume();
    // The thread waits in its pause right now (an owner that suspended it may then rely
    // on it doing nothing until resumed).
    bool isPaused() const { return itsPaused.load(); }

    State getThreadState() const { return itsState.load(); }
    oxThread* getParentThread() const { return itsParentThread.load(); }
    // The name is set by the owner before start; log lines and deadlock reports show it.
    const std::string& getName() const { return itsName; }
    void setName(const std::string& inName) { itsName = inName; }
    std::thread::id getThreadID() const { return itsThreadID.load(); }
    int getStopReason() const { return itsStopReason.load(); }
    // The error of the exception that ended the run; code 0 when there was none. Read
    // it after the thread has finished.
    const oxErrorMessage& getErrorMessage() const { return itsErrorMessage; }
    uint16_t getDateFormat() const { return itsDateFormat.load(); }

    // Children are not owned: the list serves date-format inheritance and these operations.
    void addChild(oxThread* inChild);
    void removeChild(oxThread* inChild);
    void stopChildren(int inReason);
    void joinChildren();
    void deleteChildren();
    std::list<oxThread*> getChildren() const;

    // An oxException gives its own message, std::bad_alloc 259, anything else 261.
    static oxErrorMessage exceptionToErrorMessage(const std::exception& inException);

    // --- Waiting -------------------------------------------------------------------
    // Waits until a descriptor of the list is ready or the time runs out (-1 = no limit).
    // Returns 0 on time-out, 1 when the wait failed, else the union of the result flags.
    // An error or hang-up on a descriptor counts as readable (and writable when wanted).
    // A suspended calling thread pauses before and after the wait.
    static uint16_t select(std::span<SelectItem> ioItems, int32_t inMs);
    static uint16_t waitForDescriptor(int inDescriptor, uint16_t inWanted, int32_t inMs);
    // Called by an event's notifier: records the event and signals the wake descriptor.
    void wake(oxEvent* inEvent);
    // Drains the wake descriptor and registers the thread with the event. Returns the event that is
    // already set (or woke the thread meanwhile), or null when the thread must wait.
    static oxEvent* prepareWait(oxThread* inThread, oxEvent* inEvent);
    // Unregisters the thread; returns the event that woke it or is set, or null.
    static oxEvent* finishWait(oxThread* inThread, oxEvent* inEvent);
    // Waits on the calling thread for the event: true on time-out, false when the event
    // is set or a set or reset of it woke the thread. With inCheckCount, a change count
    // different from inExpectedCount ends the wait at once.
    static bool waitForEvent(int32_t inMs, oxEvent* inEvent, int inExpectedCount = 0, bool inCheckCount = false);
    // Waits until the event is set or the time runs out (-1: no limit): true on time-out.
    // Unlike waitForEvent, a wake-up that leaves the event unset (a late notification of
    // an earlier set, or a reset) does not end the wait.
    static bool waitUntilSet(int32_t inMs, oxEvent* inEvent);
    // Sleeps on the calling thread's wake descriptor; true when the time ran out, false when
    // an event woke it first.
    static bool sleep(int32_t inMs) { return waitForEvent(inMs, nullptr); }
    // Takes back every wake-up signalled so far: resets the wake descriptor (an eventfd).
    void drainWakeDescriptor();
    // The wake descriptor (readable while a wake-up is pending), for descriptor lists that
    // wait on events too.
    int getWakeDescriptor() const { return itsWakeDescriptor; }
    oxEvent* getWakeEvent() const { return itsWakeEvent.load(); }

    // --- Registry and the current thread -------------------------------------------
    // Never the null id.
    static std::thread::id getCurrentThreadID();
    // The calling thread's object, or the main thread object.
    static oxThread* getCurrentThread();
    // The object whose wake descriptor the calling thread waits on and which events wake:
    // its own object, or for a thread not created as an oxThread one of its own
    // (oxForeignThread), never the main thread object that such threads share otherwise.
    static oxThread* getWaitingThread();
    static oxMainThread* getMainThread();
    static void registerThread(std::thread::id inThreadID, oxThread* inThread);
    static void unregisterThread(std::thread::id inThreadID, oxThread* inThread);
    static oxThread* findThread(std::thread::id inThreadID);
    static oxThread* findThreadByName(const std::string& inName);
    static size_t registeredThreadCount();
    // Raised each time the registry gains an entry or an entry changes; never lowered.
    static int32_t startedThreadsCount();
    // Unsigned decimal; the null id gives "thread::id of a non-executing thread".
    static std::string idToString(std::thread::id inThreadID);
    // The calling thread's date-format preference (format 0 of the date texts).
    static uint16_t getCurrentDateFormat();
    // Guards the registry and every thread state change.
    static oxMemMutex& registryMutex();

    // --- The process's signal thread (defined with oxSignalThread) -------------------
    // Starts the signal thread unless it runs already, makes the calling thread the
    // registered main thread and installs the process's signal handlers. Call it first,
    // before any other thread is created.
    static void startSignalThread();
    // Registers, replaces or (with null) removes the handler of a signal on the signal
    // thread; false when there is no signal thread.
    static bool setSignalHandler(int inSignal, void (*inHandler)(int));

protected:
    // Every state change: under the registry mutex; stopped also sets the finished event
    // and unregisters the thread.
    void setState(State inState);

    oxErrorMessage itsErrorMessage;

private:
    friend class oxMainThread;

    static void* threadMain(void* inThreadObj);
    void executeRunMethod();
    void callHandleException(const std::exception& inException);
    void logUnhandledException();
    void waitUntilStarted();
    void closeHandles();
    void createWakeDescriptor();
    // Under the registry mutex: changes the state only when it is inFrom.
    bool changeState(State inFrom, State inTo);
    // On the calling thread: waits while its object is suspended and not asked to stop.
    static void pauseIfSuspended();
    // The poll loop of select.
    static uint16_t pollItems(std::span<SelectItem> ioItems, int32_t inMs);
    // Wakes the thread from its pause to look at its state again.
    void releasePause();

    std::atomic<oxThread*> itsParentThread{nullptr};
    std::atomic<std::thread::id> itsThreadID{};
    std::atomic<std::thread::id> itsJoinThreadID{};
    std::string itsName;
    std::atomic<State> itsState{State::starting};
    std::atomic<int32_t> itsStopReason{0};
    oxTimer itsTimer{1};
    pthread_t itsHandle{};
    std::atomic<bool> itsHasHandle{false};
    // The handle belongs to a thread that start created and that still needs a join.
    std::atomic<bool> itsNeedsJoin{false};
    std::atomic<oxEvent*> itsWakeEvent{nullptr};
    mutable oxMemMutex itsChildrenMutex{oxSysUtil::makeLocationName(__FILE__, __LINE__)};
    oxMemMutex itsJoinMutex;
    std::mutex itsStartMutex;
    std::condition_variable itsStartCondition;
    bool itsStarted = false;
    std::mutex itsPauseMutex;
    std::condition_variable itsPauseCondition;
    std::atomic<bool> itsPaused{false};
    std::list<oxThread*> itsChildren;
    int itsWakeDescriptor = -1;
    mutable oxSingleEvent itsStopEvent;
    mutable oxSingleEvent itsFinishedEvent;
    std::atomic<uint16_t> itsDateFormat{1};
};
