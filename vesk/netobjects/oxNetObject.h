#pragma once
// The base of every message of the net object protocol: a request created by the side
// that asks, or a response created by the side that answers. It holds what the
// connection handler needs to carry any object: its id on the connection, its state and
// next state, the body still to be sent, the data still arriving, its error message and
// a completion callback.
//
// An object is driven by its handler's thread: fillPacket, receiveData, readFromNet and
// setState run there. The state is atomic so that waiting threads may read it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datastruct/oxGUID.h"
#include "messages/oxErrorMessage.h"
#include "netobjects/oxDynamicNetWriter.h"

class oxNetObjectHandler;
class oxNetReader;

enum oxNetObjectState : int {
    oxNOS_idle = 0,       // new, or waiting for data from the peer
    oxNOS_sending = 1,    // in the handler's send queue
    oxNOS_delayed = 2,    // in the handler's delayed queue
    oxNOS_done = 3,       // final
    oxNOS_cancelled = 4,  // always followed at once by oxNOS_failed
    oxNOS_failed = 5,     // final: connection ended, cancelled or refused
    oxNOS_error = 6,      // final: failed with an error message
};

class oxNetObject;

// Creates the answering object for an incoming request of the given type (the caller
// owns it); null when the type is not served.
using oxNetObjectFactory = std::function<oxNetObject*(uint16_t inType)>;
using oxNetObjectFactoryTable = std::map<uint16_t, oxNetObjectFactory>;

class oxNetObject {
public:
    using CompletionCallback = std::function<void(oxNetObject*)>;

    static constexpr uint32_t kInitialBodySize = 10240;
    // Most bytes an object collects from the peer unless its type declares another limit.
    static constexpr uint64_t kDefaultMaxReceiveSize = 64ULL * 1024 * 1024;

    oxNetObject();
    virtual ~oxNetObject();

    oxNetObject(const oxNetObject&) = delete;
    oxNetObject& operator=(const oxNetObject&) = delete;

    static bool isFinalState(int inState) {
        return inState == oxNOS_done || inState == oxNOS_failed || inState == oxNOS_error;
    }

    // State 3 and error code 0.
    virtual bool succeeded() const;
    virtual uint16_t getType() const = 0;
    // The type tag ("oxNOT_Connect"); "NetObject" here.
    virtual std::string getTypeName() const;
    // The short name used in log lines and thread names; "NetObject" here.
    virtual std::string getName() const;
    // True: an incoming object of this type is refused before the peer has logged in.
    virtual bool needsAuthority() const;
    virtual bool isRequest() const = 0;
    // Clears the error; state and next state 0.
    virtual void resetState();
    virtual void setNetObjectHandler(oxNetObjectHandler* inHandler);
    // Stores the state; entering 3, 5 or 6 calls stateChanged and then the completion
    // callback, which may delete the object.
    virtual void setState(int inState);
    virtual void setNextState(int inState);
    virtual uint16_t getRefId() const;
    virtual void setRefId(uint16_t inRefId);
    // Hook called when a final state is entered.
    virtual void stateChanged(int inState);
    // Milliseconds a delayed object must still wait; 0 here.
    virtual uint32_t getStartDelay();
    // Collects the data packets and reads the complete data through readFromNet.
    virtual uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast);
    // Reads the object's complete data; 0 and reads nothing here.
    virtual uint16_t readFromNet(oxNetReader& ioReader);
    // Copies the next part of the body; returns the bytes written.
    virtual uint32_t fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast);
    // Points the send cursor at the body and sets the next state to 1. Throws
    // std::bad_alloc when the body was not written completely.
    virtual void startSending();
    // Hook: the reader over a complete request before a threaded response starts.
    virtual void prepareReader(oxNetReader& ioReader);
    // Bytes consumed at the start of every data packet before receiveData; 0 here.
    virtual uint32_t readPrefix(const uint8_t* inData, uint32_t inLength);
    // Bytes written at the start of every data packet before the body part; 0 here.
    virtual uint32_t writePrefix(uint8_t* outData, uint32_t inMaximum);
    // Most bytes of data this object collects from the peer; beyond it the object fails
    // with 772 and nothing more is buffered.
    virtual uint64_t getMaxReceiveSize() const;

    oxNetObjectHandler* getNetObjectHandler() const { return itsHandler.load(); }
    // Returns the previous callback.
    CompletionCallback setCompletionCallback(CompletionCallback inCallback);
    // The callback of incoming objects: deletes the object.
    static void deleteObject(oxNetObject* inObj);
    // Asks the handler to file the object again after another thread changed its next
    // state; false without a handler.
    bool reschedule();

    void setError(int inCode, const char* inText);
    void setError(int inCode, const char* inText, char inCode1, const std::string& inValue1);
    void setError(int inCode, const char* inText, char inCode1, const std::string& inValue1, char inCode2,
                  const std::string& inValue2);
    // The description of the handler's connection; empty without a handler.
    std::string getPeerDescription() const;

    int getState() const { return itsState.load(); }
    int getNextState() const { return itsNextState.load(); }
    const oxErrorMessage& getErrorMessage() const { return itsErrorMessage; }
    oxErrorMessage& errorMessage() { return itsErrorMessage; }
    uint16_t getErrorCode() const { return itsErrorMessage.getErrorValue(); }

    // Packet counters; the handler counts before each fill and each delivery.
    uint32_t itsPacketsReceived = 0;
    uint32_t itsPacketsSent = 0;

protected:
    // Stores the state only.
    void storeState(int inState) { itsState.store(inState); }
    const CompletionCallback& getCompletionCallback() const { return itsCompletionCallback; }
    // Counts data bytes from the peer, wherever they go, against getMaxReceiveSize; once
    // the total passes it: 772 (set as the object's error) and the receive buffer freed.
    uint16_t countReceived(uint32_t inLength);
    // Appends to the receive buffer, growing it by doubling but never past the limit.
    void appendReceived(const uint8_t* inData, uint32_t inLength);
    // countReceived, then appendReceived.
    uint16_t collect(const uint8_t* inData, uint32_t inLength);
    // Bytes of the body not yet sent.
    uint32_t bytesLeft() const { return itsBytesLeft; }

    std::vector<uint8_t> itsReceiveBuffer;
    oxDynamicNetWriter itsBody{kInitialBodySize};
    std::atomic<uint16_t> itsRefId{0};
    oxErrorMessage itsErrorMessage;
    oxGUID itsGUID{false};

private:
    std::atomic<oxNetObjectHandler*> itsHandler{nullptr};
    std::atomic<int> itsState{oxNOS_idle};
    std::atomic<int> itsNextState{oxNOS_idle};
    CompletionCallback itsCompletionCallback;
    uint32_t itsBytesLeft = 0;
    const uint8_t* itsSendPosition = nullptr;
    uint64_t itsBytesReceived = 0;
};
