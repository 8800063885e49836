#include "threads/oxTimerThread.h"

#include <cxxabi.h>

#include <exception>
#include <utility>

#include "debug/oxLogHook.h"
#include "messages/oxException.h"
#include "util/oxTimer.h"

oxTimerThread::oxTimerThread(Callback inCallback, int32_t inIntervalMs)
    : itsCallback(std::move(inCallback)), itsInterval(inIntervalMs), itsWaitEvents(getStopEvent(), &itsTriggerEvent) {}

oxTimerThread::~oxTimerThread() {
    // The run reads the members below; it must have ended before they go.
    stopAndJoin(0);
}

void oxTimerThread::trigger() { itsTriggerEvent.set(); }

oxTimerThread::Callback oxTimerThread::setCallback(Callback inCallback) {
    oxStMutex theLock(itsCallbackMutex);
    std::swap(itsCallback, inCallback);
    return inCallback;
}

void oxTimerThread::run() {
    oxTimer thePeriod(1);
    while (true) {
        if (needsToStop()) return;
        const int64_t theRemaining = static_cast<int64_t>(itsInterval) - thePeriod.elapsed();
        // Taken before every call, so that triggers during a call give one call after it.
        const bool theTriggered = itsTriggerEvent.testAndReset();
        if (theRemaining > 0 && !theTriggered) {
            // A wait also ends for a late notification of an earlier set: the loop decides
            // again, so only a stop, a trigger or the end of the period leads on.
            oxThread::waitForEvent(static_cast<int32_t>(theRemaining), &itsWaitEvents);
            continue;
        }
        thePeriod.start();
        callGuarded();
    }
}

void oxTimerThread::callGuarded() {
    Callback theCallback;
    {
        oxStMutex theLock(itsCallbackMutex);
        theCallback = itsCallback;
    }
    if (!theCallback) return;
    try {
        theCallback();
    } catch (const oxException& inException) {
        const std::string theText = oxThread::exceptionToErrorMessage(inException).getText();
        oxLogHook::log(0, "Error in timer thread: %s", theText.c_str());
    } catch (abi::__forced_unwind&) {
        oxLogHook::log(6, "%s", "This thread is being canceled.");
        throw;
    } catch (...) {
        oxLogHook::log(0, "%s", "Unexpected error in timer thread");
    }
}
