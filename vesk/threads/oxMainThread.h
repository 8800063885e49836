#pragma once
// The object of the process's initial thread. It is never started; it exists from
// static initialisation on, owns the process stop event (its stop event) and is the
// current thread of every thread that was not created as an oxThread (each of which
// waits on a wake descriptor of its own, oxForeignThread).

#include <atomic>

#include "threads/oxThread.h"

class oxMainThread : public oxThread {
public:
    oxMainThread();
    ~oxMainThread() override;

    // Makes the calling thread the main thread and registers it.
    void registerMainThread();
    // registerMainThread unless that has happened.
    void ensureRegistered();
    bool isRegistered() const { return itsRegistered.load(); }

    // Handler of SIGINT, SIGQUIT and SIGTERM (runs on the signal thread): stops the main
    // thread, which ends every wait on the process stop event.
    static void stopOnSignal(int inSignal);

    // The main thread object is never started.
    void run() override;

private:
    std::atomic<bool> itsRegistered{false};
};
