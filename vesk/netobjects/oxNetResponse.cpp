/*
 * Runs a response on the answering side. receiveData strips the prefix, calls prepare on the first
 * packet and collects the request through the base class; after the last packet it logs the time
 * and queues the answer. itsTimer times both the execution log and the wait before a retry.
 */
#include "netobjects/oxNetResponse.h"

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "threads/oxThread.h"

oxNetResponse::oxNetResponse() = default;

oxNetResponse::~oxNetResponse() = default;

void oxNetResponse::setState(int inState) {
    if (inState == oxNOS_delayed) {
        ++itsRetryCount;
        itsTimer.start();
        setNextState(oxNOS_sending);
    }
    oxNetObject::setState(inState);
}

uint32_t oxNetResponse::getStartDelay() {
    const uint32_t theElapsed = itsTimer.elapsed();
    // The wait is cut to 0 rather than let the unsigned subtraction wrap: with a 500 ms delay, 120
    // ms elapsed leaves 380 and 620 ms leaves 0.
    return theElapsed >= itsStartDelay ? 0 : itsStartDelay - theElapsed;
}

uint16_t oxNetResponse::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    // The prefix length is clamped to inLength, so the pointer and remaining length passed on stay
    // inside this packet.
    const uint32_t thePrefix = std::min(readPrefix(inData, inLength), inLength);
    if (itsPacketsReceived == 1) prepare(oxThread::getCurrentThread());
    const uint16_t theResult = oxNetObject::receiveData(inData + thePrefix, inLength - thePrefix, inLast);
    if (!inLast) return theResult;
    logExecutionTime();
    if (theResult != oxErr_noError) return theResult;
    startSending();
    return oxErr_noError;
}

uint32_t oxNetResponse::fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) {
    const uint32_t theCount = oxNetObject::fillPacket(outData, inMaximum, outError, outLast);
    if (outLast) setNextState(oxNOS_done);
    return theCount;
}

void oxNetResponse::prepare(oxThread*) {}

void oxNetResponse::logExecutionTime() {
    oxInfoLog::log(5, "%s executed in %i msec.", getName().c_str(), static_cast<int>(itsTimer.elapsed()));
}
