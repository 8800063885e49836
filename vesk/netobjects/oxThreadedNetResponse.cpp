/*
 * Collects each request packet on the handler thread. At the last packet it wraps the collected
 * bytes in an oxNetReader and starts an oxResponseThread on this object, which runs the work. The
 * object owns both the reader and the thread. The destructor stops the thread before either one is
 * released. While no thread exists, the stop queries give null or false.
 */
#include "netobjects/oxThreadedNetResponse.h"

#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxResponseThread.h"

oxThreadedNetResponse::oxThreadedNetResponse() = default;

oxThreadedNetResponse::~oxThreadedNetResponse() {
    stopThread();
    itsThread.reset();
    itsReaderPtr.reset();
}

uint16_t oxThreadedNetResponse::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    if (const uint16_t theResult = countReceived(inLength)) return theResult;
    if (const uint16_t theResult = takeData(inData, inLength)) return theResult;
    if (!inLast) return oxErr_noError;
    setNextState(oxNOS_idle);
    // An empty buffer yields a reader over a null pointer and length 0, not data() of an empty
    // vector.
    itsReaderPtr = std::make_unique<oxNetReader>(itsReceiveBuffer.empty() ? nullptr : itsReceiveBuffer.data(),
                                                 static_cast<uint32_t>(itsReceiveBuffer.size()));
    prepareReader(*itsReaderPtr);
    itsThread = std::make_unique<oxResponseThread>(this);
    // The name gets the starting thread's id in parentheses appended.
    itsThread->setName(getName() + " (" + oxThread::idToString(oxThread::getCurrentThreadID()) + ")");
    itsThread->start();
    return oxErr_noError;
}

uint16_t oxThreadedNetResponse::refuse(const oxErrorMessage& inError, oxLogLevel inLevel) {
    oxInfoLog::log(inLevel, "%s: %s", getName().c_str(), inError.getText().c_str());
    // Storing the error as the answer, rather than throwing it, lets execute return normally with
    // its code.
    errorMessage() = inError;
    return inError.getErrorValue();
}

uint16_t oxThreadedNetResponse::takeData(const uint8_t* inData, uint32_t inLength) {
    appendReceived(inData, inLength);
    return oxErr_noError;
}

uint16_t oxThreadedNetResponse::execute(oxNetReader&) { return oxErr_noError; }

void oxThreadedNetResponse::stopThread() {
    if (itsThread) itsThread->stopAndJoin(0);
}

oxEvent* oxThreadedNetResponse::getStopEvent() const { return itsThread ? itsThread->getStopEvent() : nullptr; }

bool oxThreadedNetResponse::needsToStop() const { return itsThread && itsThread->needsToStop(); }
