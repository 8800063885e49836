#pragma once
// The thread that receives the process's asynchronous signals. Every other thread keeps
// them blocked; this one takes them one at a time with sigwait and calls the handler
// registered for the signal as an ordinary function on its own thread, so handlers may
// log, take mutexes and set events. It must be the first thread the main thread starts:
// starting it blocks the signals in the main thread's mask, which later threads inherit.

#include <signal.h>

#include <pthread.h>

#include <atomic>
#include <map>
#include <vector>

#include "threads/oxMemMutex.h"
#include "threads/oxThread.h"

// A handler takes the signal number. Besides real functions, null removes a handler and
// SIG_IGN makes the process ignore the signal.
using oxSignalHandler = void (*)(int inSignal);

class oxSignalThread : public oxThread {
public:
    explicit oxSignalThread(int inNudgeSignal = SIGUSR1);
    ~oxSignalThread() override;

    // Makes the wait loop rebuild its signal set.
    virtual void nudge();
    // Registers, replaces or (with null) removes the handler of a signal; SIG_IGN ignores
    // it process-wide. SIGPIPE and SIGALRM get process-wide dispositions, since they stay
    // unblocked. Any thread may call it. Returns true.
    virtual bool setSignalHandler(int inSignal, oxSignalHandler inHandler);

    // Calls the handler registered for the signal, if any, on the calling thread.
    void handleSignal(int inSignal);
    // The signals that have a handler, ascending.
    void getHandledSignals(std::vector<int>& outSignals);
    // The set the wait loop waits on: the handled signals plus the nudge signal.
    sigset_t buildWaitSet();
    int getNudgeSignal() const { return itsNudgeSignal; }

    // --- The process's one signal thread
    // oxThread::startSignalThread creates, names ("SignalThread") and starts it unless it
    // runs already, then makes the calling thread the registered main thread and installs
    // the process handlers: SIGALRM empty, SIGPIPE and SIGHUP ignored, SIGINT, SIGQUIT and
    // SIGTERM stop the main thread. oxThread::setSignalHandler forwards to its
    // setSignalHandler. Both are defined with this class.
    // The running signal thread, or null.
    static oxSignalThread* getSignalThread();

    // Sets the process-wide disposition with sigaction (SA_RESTART, empty mask).
    static void installProcessHandler(int inSignal, oxSignalHandler inHandler);
    // Unblocks every signal in the calling thread; async-signal-safe, so a child
    // process can call it between fork and exec.
    static bool unblockAllSignals();
    // The signals every thread keeps blocked: all but the synchronous faults and SIGALRM,
    // SIGPIPE.
    static bool fillBlockedSet(sigset_t& outSet);

protected:
    bool preStart() override;
    void run() override;

private:
    friend class oxThread;  // starts the signal thread and installs the process handlers

    static void installMainThreadHandlers();
    // Removes the entry; true when there was one.
    bool removeHandler(int inSignal);
    bool waitLoop(const sigset_t& inWaitSet);

    oxMemMutex itsHandlersMutex;
    const int itsNudgeSignal;
    std::map<int, oxSignalHandler> itsHandlers;
    // The platform thread of the wait loop, for thread-directed nudges.
    std::atomic<bool> itsWaiting{false};
    pthread_t itsWaitingThread{};
};
