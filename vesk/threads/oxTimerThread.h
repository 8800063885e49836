#pragma once
// Calls a function periodically on its own thread until stopped, measuring the period
// from the start of one call to the start of the next; trigger() asks for a call at once.
// A call that throws is logged and does not end the thread.

#include <atomic>
#include <cstdint>
#include <functional>

#include "threads/oxMemMutex.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxSingleEvent.h"
#include "threads/oxStMutex.h"
#include "threads/oxThread.h"

class oxTimerThread : public oxThread {
public:
    using Callback = std::function<void()>;

    // The parent is the calling thread's object; the owner names and starts it.
    oxTimerThread(Callback inCallback, int32_t inIntervalMs);
    ~oxTimerThread() override;

    // The next call happens at once (or right after a running one); several triggers
    // before a call give one call.
    virtual void trigger();
    // Replaces the callback and returns the previous one. Not for a running timer thread.
    Callback setCallback(Callback inCallback);

protected:
    void run() override;

private:
    void callGuarded();

    // Guards the callback against setCallback from another thread.
    oxMemMutex itsCallbackMutex{"oxTimerThread"};
    Callback itsCallback;
    const int32_t itsInterval;
    oxSingleEvent itsTriggerEvent;
    oxMultiEvent itsWaitEvents;
};
