#pragma once
// The base of every response: the object that the answering side creates through its
// factory table when a request arrives, fills from the request's data and sends back as
// the answer. A plain response does its work in readFromNet on the handler thread.

#include "netobjects/oxNetObject.h"
#include "util/oxTimer.h"

class oxThread;

class oxNetResponse : public oxNetObject {
public:
    static constexpr uint32_t kStartDelayMs = 500;

    oxNetResponse();
    ~oxNetResponse() override;

    bool isRequest() const override { return false; }
    // Entering 2 counts a retry, restarts the stopwatch and sets the next state to 1.
    void setState(int inState) override;
    // The delay minus the time since the object entered state 2, never below 0.
    uint32_t getStartDelay() override;
    // Prefix, prepare on the first packet, collection; after the last packet the answer
    // is queued unless reading failed.
    uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) override;
    // After the last answer part the next state becomes 3.
    uint32_t fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) override;

    // Hook: called with the thread that does the work (the handler thread for a plain
    // response, the response thread for a threaded one).
    virtual void prepare(oxThread* inThread);
    // Logs "%s executed in %i msec." at level 5.
    virtual void logExecutionTime();

    uint32_t getRetryCount() const { return itsRetryCount; }

protected:
    uint32_t itsRetryCount = 0;
    uint32_t itsStartDelay = kStartDelayMs;
    oxTimer itsTimer{1};
};
