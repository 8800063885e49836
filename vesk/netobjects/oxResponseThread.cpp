/*
 * Runs a threaded response's work off its handler thread, then hands the response back. run calls
 * prepare with this thread and execute over the response's reader. postRun merges any thread error
 * into the response, queues the answer, sets the next state to sending and reschedules the
 * response with its handler.
 */
#include "netobjects/oxResponseThread.h"

#include <exception>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxThreadedNetResponse.h"

oxResponseThread::oxResponseThread(oxThreadedNetResponse* inResponse)
    : oxThread(oxThread::getCurrentThread()), itsResponse(inResponse) {}

oxResponseThread::~oxResponseThread() { stopAndJoin(0); }

void oxResponseThread::run() {
    oxNetReader* theReader = itsResponse->getReader();
    OX_ASSERT_TEXT(theReader, "itsReaderPtr");
    if (!theReader) return;
    itsResponse->prepare(this);
    const uint16_t theResult = itsResponse->execute(*theReader);
    // An execute result that differs from the code already in the response is stored as its error
    // value. A result equal to that code is already recorded.
    if (theResult != oxErr_noError && theResult != itsResponse->getErrorCode()) {
        itsResponse->errorMessage().setErrorValue(theResult);
    }
}

void oxResponseThread::postRun() {
    oxNetReader* theReader = itsResponse->getReader();
    if (!oxInfoLog::isLevelDisabled(6)) {
        OX_ASSERT_TEXT(theReader && theReader->good() && (theReader->count() == theReader->size() || needsToStop()),
                       "itsReaderPtr && itsReaderPtr->good() && (itsReaderPtr->count() == itsReaderPtr->size() || "
                       "inResponseThread->needsToStop())");
    }
    itsResponse->logExecutionTime();
    // A thread error fills the response only when the response has no error of its own, so an
    // error the work itself set is kept.
    if (itsResponse->getErrorCode() == oxErr_noError && itsErrorMessage.getErrorValue() != oxErr_noError) {
        itsResponse->errorMessage() = itsErrorMessage;
        oxInfoLog::log(0, "%s: %s", itsResponse->getName().c_str(), itsErrorMessage.getText().c_str());
    }
    try {
        itsResponse->startSending();
    } catch (const std::exception& theException) {
        // An exception from queuing the answer becomes the response's error message, and the state
        // still moves on to sending below.
        itsResponse->errorMessage() = exceptionToErrorMessage(theException);
    }
    itsResponse->setNextState(oxNOS_sending);
    // From here on the handler owns the response again and may delete it at any time.
    itsResponse->reschedule();
}
