/*
 * Serves the one request of a length-prefixed connection. run reads a 32-bit length and that many
 * bytes into a NUL-terminated buffer, all within one deadline. It passes the text to the session
 * manager as a POST in the default format and writes back the answer's length, its text and a NUL.
 * postRun then closes the endpoint, frees the buffer and lets the session manager drop any session
 * tied to the connection's context.
 */
#include "front/mySimpleHandler.h"

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "net/oxNetEndpoint.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "protocols/oxHTTPMessage.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxTimer.h"

mySimpleHandler::mySimpleHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint)
    : mySimpleHandler(inParent, std::move(inEndpoint), xmlSessionManager::instance()) {}

mySimpleHandler::mySimpleHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint,
                                 xmlSessionManager& ioManager)
    : oxThread(inParent), itsEndpoint(std::move(inEndpoint)), itsManager(ioManager) {
    // An endpoint that already has a cancel event keeps it; otherwise the thread's stop event
    // cancels its waits.
    if (itsEndpoint && !itsEndpoint->getCancelEvent()) itsEndpoint->setCancelEvent(getStopEvent());
}

mySimpleHandler::~mySimpleHandler() { stopAndJoin(0); }

void mySimpleHandler::run() {
    if (!itsEndpoint) return;
    // One deadline for the whole request: what the length took is gone for the text.
    itsEndpoint->itsTimeout = kRequestTimeoutMs;
    const oxTimer theTimer(1);
    uint32_t theLength = 0;
    uint16_t theResult = itsEndpoint->getLong(theLength);
    if (theResult != oxErr_noError) {
        oxInfoLog::log(0, "mySimpleHandler::run getUn32 failed for request, error %i", theResult);
        return;
    }
    if (theLength > kMaxRequestSize) {
        oxInfoLog::log(0, "mySimpleHandler::run cannot accept packets of this size (%u)", theLength);
        return;
    }
    // The text gets only what the length left of the deadline: a length that took 30000 ms leaves
    // 70000 ms, and at 100000 ms or more the timeout is set to 0 rather than going negative.
    const uint32_t theElapsed = theTimer.elapsed();
    itsEndpoint->itsTimeout = theElapsed >= static_cast<uint32_t>(kRequestTimeoutMs)
                                  ? 0
                                  : kRequestTimeoutMs - static_cast<int32_t>(theElapsed);
    // One byte more than the length, all zero, so the text is a C string ending in NUL, even for a
    // length of 0.
    itsRequestBuffer.assign(theLength + 1, '\0');
    theResult = theLength == 0 ? oxErr_noError : itsEndpoint->readExact(itsRequestBuffer.data(), theLength);
    if (theResult != oxErr_noError) {
        oxInfoLog::log(0, "mySimpleHandler::run getData failed for request, error %i", theResult);
        return;
    }

    std::string theAnswer;
    int theStatus = 200;
    oxHTTPHeaderMap theHeaders;
    itsManager.doRequest(itsRequestBuffer.data(), httpPost, std::string(), xmlSessionManager::QueryMap(), formatDefault,
                         itsConnection, theAnswer, theStatus, theHeaders);
    const auto theAnswerLength = static_cast<uint32_t>(theAnswer.size());
    theResult = itsEndpoint->putLong(theAnswerLength);
    // The text as it is (NUL bytes inside it included), then the terminating NUL.
    if (theResult == oxErr_noError) theResult = itsEndpoint->write(theAnswer.c_str(), theAnswerLength + 1);
    if (theResult != oxErr_noError) {
        oxInfoLog::log(2, "mySimpleHandler::run sending the answer failed, error %i", theResult);
    }
}

void mySimpleHandler::postRun() {
    if (itsEndpoint) {
        itsEndpoint->setCancelEvent(nullptr);
        itsEndpoint->close();
        itsEndpoint.reset();
    }
    // Swapping with an empty vector gives back the buffer's memory too, which clear would keep.
    std::vector<char>().swap(itsRequestBuffer);
    // A session opened for this request alone would belong to it: never left behind.
    itsManager.letGoOfSession(itsConnection);
}
