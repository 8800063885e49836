#pragma once
// The base of every request: the object that one side creates, sends and then waits on
// until the peer's response has answered it. The creating thread owns the request; the
// handler only borrows it between send and the final state. Any number of threads can
// wait on its reference-counted completion event.

#include <memory>
#include <mutex>

#include "netobjects/oxNetObject.h"

class oxEvent;
class oxSingleEvent;

class oxNetRequest : public oxNetObject {
public:
    oxNetRequest();
    ~oxNetRequest() override;

    bool isRequest() const override { return true; }
    // Final states also set the completion event before the callback runs.
    void setState(int inState) override;
    // After the last answer packet without error the next state becomes 3.
    uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) override;
    // The prefix, then the next body part; after the last part the request waits (0).
    uint32_t fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) override;

    // Registers the request with the handler and queues it. Throws oxException 773 when
    // the connection is not open (the request is then in state 5).
    virtual void send(oxNetObjectHandler* inHandler);
    // Asks the handler to send the cancel; 774 when the request is not registered there.
    virtual void cancel();
    // Hook run by send before the body is handed over.
    virtual void prepareSend();

    // Created on first use; set at once when the request is already final.
    std::shared_ptr<oxSingleEvent> getCompletionEvent();
    // Waits up to inTimeoutMs (-1 = no limit) for a final state, also ending when
    // inAlsoWaitFor is set. True when the request is in state 3, 5 or 6 afterwards.
    bool waitForCompletion(int32_t inTimeoutMs, oxEvent* inAlsoWaitFor);

private:
    std::mutex itsEventMutex;
    std::shared_ptr<oxSingleEvent> itsCompletionEvent;
};
