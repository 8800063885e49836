#pragma once
// A response whose work may take long: it takes the whole request, then runs execute on
// its own oxResponseThread, which hands the object back to the handler with reschedule
// once the answer is written. The handler thread keeps serving meanwhile.
//
// The request's data is collected in memory unless the response takes it as it arrives
// (takeData): a request that carries bulk data puts that data where it belongs, packet
// by packet, and execute then reads only what was collected.

#include <memory>

#include "debug/oxInfoLog.h"
#include "netobjects/oxNetResponse.h"

class oxEvent;
class oxNetReader;
class oxResponseThread;

class oxThreadedNetResponse : public oxNetResponse {
public:
    oxThreadedNetResponse();
    // Stops and joins a thread that still runs before anything else goes.
    ~oxThreadedNetResponse() override;

    // Counts every packet's data against getMaxReceiveSize and takes it; after the last
    // one starts the response thread.
    uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) override;

    // The work, on the response thread; a non-zero result or an oxException is the
    // error answer. 0 here.
    virtual uint16_t execute(oxNetReader& ioReader);

    // Stops and joins the response thread; done before the object is deleted, so that
    // the work never runs on a half-destroyed object.
    void stopThread();
    // The whole request has arrived and the work was handed to the response thread.
    bool hasThread() const { return itsThread != nullptr; }

    // The response thread's stop event; null while there is no thread.
    oxEvent* getStopEvent() const;
    // True when the response thread is asked to stop; long work polls it.
    bool needsToStop() const;

    oxNetReader* getReader() const { return itsReaderPtr.get(); }

protected:
    // For execute: the answer to a request that the work refuses (what the peer asked for
    // cannot be done), in place of throwing the error, which the response thread logs at
    // level 0. The error goes back as the answer and is logged once, at inLevel, after
    // the response's name. Returns the error's code, execute's result.
    uint16_t refuse(const oxErrorMessage& inError, oxLogLevel inLevel);
    // One data packet's bytes, on the handler thread, as they arrive (already counted
    // against the limit); a non-zero result ends the request with that error. Here they
    // are collected for the reader.
    virtual uint16_t takeData(const uint8_t* inData, uint32_t inLength);

private:
    friend class oxResponseThread;

    std::unique_ptr<oxNetReader> itsReaderPtr;
    std::unique_ptr<oxResponseThread> itsThread;
};
