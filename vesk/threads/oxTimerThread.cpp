#include "threads/oxTimerThread.h"

#include <cxxabi.h>

#include <exception>
#include <utility>

#include "debug/oxInfoLog.h"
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
        if (theRemaining > 0 && !itsTriggerEvent.isSet()) {
            oxThread::waitForEvent(static_cast<int32_t>(theRemaining), &itsWaitEvents);
        }
        itsTriggerEvent.testAndReset();
        if (needsToStop()) return;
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
        oxInfoLog::log(0, "Error in timer thread: %s", theText.c_str());
    } catch (abi::__forced_unwind&) {
        oxInfoLog::log(6, "%s", "This thread is being canceled.");
        throw;
    } catch (...) {
        oxInfoLog::log(0, "%s", "Unexpected error in timer thread");
    }
}
