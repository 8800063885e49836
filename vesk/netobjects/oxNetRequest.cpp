#include "netobjects/oxNetRequest.h"

#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "netobjects/oxNetObjectHandler.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxSingleEvent.h"
#include "threads/oxThread.h"
#include "util/oxTimer.h"

oxNetRequest::oxNetRequest() = default;

oxNetRequest::~oxNetRequest() {
    // A waiter may destroy the request as soon as it sees the final state, which the
    // handler thread stores under this lock: that thread lets go of it before it goes.
    const std::lock_guard<std::mutex> theLock(itsEventMutex);
}

void oxNetRequest::setState(int inState) {
    if (!isFinalState(inState)) {
        storeState(inState);
        return;
    }
    stateChanged(inState);
    // Taken before the final state shows: a waiter that sees it may destroy the request
    // at once, so nothing of the request is read after the state is stored.
    const CompletionCallback theCallback = getCompletionCallback();
    std::shared_ptr<oxSingleEvent> theEvent;
    {
        // Storing the state under the event lock: an event made by a waiter right now
        // either sees the final state or is set here.
        std::lock_guard<std::mutex> theLock(itsEventMutex);
        storeState(inState);
        theEvent = itsCompletionEvent;
    }
    if (theEvent) theEvent->set();
    // The callback may delete the request; the local reference keeps the event alive.
    if (theCallback) theCallback(this);
}

uint16_t oxNetRequest::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    const uint16_t theResult = oxNetObject::receiveData(inData, inLength, inLast);
    if (theResult != oxErr_noError || !inLast) return theResult;
    setNextState(oxNOS_done);
    return oxErr_noError;
}

uint32_t oxNetRequest::fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) {
    const uint32_t thePrefix = writePrefix(outData, inMaximum);
    const uint32_t theCount = oxNetObject::fillPacket(outData + thePrefix, inMaximum - thePrefix, outError, outLast);
    if (outLast) setNextState(oxNOS_idle);
    return thePrefix + theCount;
}

void oxNetRequest::send(oxNetObjectHandler* inHandler) {
    OX_ASSERT_TEXT(inHandler, "inNetObjectHandler");
    setNetObjectHandler(inHandler);
    prepareSend();
    startSending();
    {
        // A request sent again waits for its new answer, not the end of its last round.
        std::lock_guard<std::mutex> theLock(itsEventMutex);
        if (itsCompletionEvent) itsCompletionEvent->testAndReset();
        storeState(oxNOS_idle);
    }
    if (!inHandler) {
        setState(oxNOS_failed);
        throw oxException(oxErr_handlerNotRunning, oxNetObjectHandler::kNotRunningText);
    }
    inHandler->submitRequest(this);
}

void oxNetRequest::cancel() {
    oxNetObjectHandler* theHandler = getNetObjectHandler();
    OX_ASSERT_TEXT(theHandler, "getNetObjectHandler()");
    if (!theHandler) throw oxException(oxErr_notRegistered, oxNetObjectHandler::kNotRegisteredText);
    theHandler->cancelRequest(this);
}

void oxNetRequest::prepareSend() {}

std::shared_ptr<oxSingleEvent> oxNetRequest::getCompletionEvent() {
    std::lock_guard<std::mutex> theLock(itsEventMutex);
    if (!itsCompletionEvent) {
        itsCompletionEvent = std::make_shared<oxSingleEvent>();
        if (isFinalState(getState())) itsCompletionEvent->set();
    }
    return itsCompletionEvent;
}

bool oxNetRequest::waitForCompletion(int32_t inTimeoutMs, oxEvent* inAlsoWaitFor) {
    std::shared_ptr<oxSingleEvent> theEvent = getCompletionEvent();
    oxMultiEvent theBoth(theEvent.get(), inAlsoWaitFor);
    oxEvent* theWaitEvent = inAlsoWaitFor ? static_cast<oxEvent*>(&theBoth) : theEvent.get();
    const oxTimer theTimer(1);
    while (!isFinalState(getState())) {
        if (inAlsoWaitFor && inAlsoWaitFor->isSet()) break;
        int32_t theWait = -1;
        if (inTimeoutMs >= 0) {
            const uint32_t theElapsed = theTimer.elapsed();
            if (theElapsed >= static_cast<uint32_t>(inTimeoutMs)) break;
            theWait = static_cast<int32_t>(static_cast<uint32_t>(inTimeoutMs) - theElapsed);
        }
        oxThread::waitForEvent(theWait, theWaitEvent);
    }
    return isFinalState(getState());
}
