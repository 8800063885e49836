/*
 * Implements the base net object's life cycle. The handler thread takes outgoing data from the
 * body through startSending and fillPacket. It delivers incoming packets to receiveData, which
 * reads single-packet data in place and otherwise collects it under a size limit. States are
 * stored by setState, and entering a final state runs stateChanged and then the completion
 * callback. The error is kept in one message that setError builds and fillPacket reports with each
 * packet.
 */
#include "netobjects/oxNetObject.h"

#include <algorithm>
#include <new>

#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxThreadedNetResponse.h"

oxNetObject::oxNetObject() = default;

// An object must be unregistered, with id 0, before it is destroyed; the handler clears the id
// whenever it ends an object.
oxNetObject::~oxNetObject() { OX_ASSERT_TEXT(itsRefId.load() == 0, "itsRefId == 0"); }

bool oxNetObject::succeeded() const { return getState() == oxNOS_done && getErrorCode() == oxErr_noError; }

std::string oxNetObject::getTypeName() const { return "NetObject"; }

std::string oxNetObject::getName() const { return "NetObject"; }

bool oxNetObject::needsAuthority() const { return true; }

void oxNetObject::resetState() {
    itsErrorMessage.clear();
    itsState.store(oxNOS_idle);
    itsNextState.store(oxNOS_idle);
}

void oxNetObject::setNetObjectHandler(oxNetObjectHandler* inHandler) { itsHandler.store(inHandler); }

void oxNetObject::setState(int inState) {
    // Every state is stored, but only the final ones run the hooks, so oxNOS_cancelled runs no
    // callback until oxNOS_failed follows.
    itsState.store(inState);
    if (!isFinalState(inState)) return;
    stateChanged(inState);
    // The callback may delete the object: nothing of it is touched afterwards.
    if (itsCompletionCallback) {
        // A copy is called because deleting the object inside the callback would also destroy the
        // stored function while it runs.
        CompletionCallback theCallback = itsCompletionCallback;
        theCallback(this);
    }
}

void oxNetObject::setNextState(int inState) { itsNextState.store(inState); }

uint16_t oxNetObject::getRefId() const { return itsRefId.load(); }

void oxNetObject::setRefId(uint16_t inRefId) { itsRefId.store(inRefId); }

void oxNetObject::stateChanged(int) {}

uint32_t oxNetObject::getStartDelay() { return 0; }

uint64_t oxNetObject::getMaxReceiveSize() const { return kDefaultMaxReceiveSize; }

uint16_t oxNetObject::countReceived(uint32_t inLength) {
    // The total only grows, so data split over many packets is limited as a whole: with the 64 MiB
    // default, a 40 MiB packet followed by a 30 MiB one fails on the second.
    itsBytesReceived += inLength;
    if (itsBytesReceived <= getMaxReceiveSize()) return oxErr_noError;
    // Swapping with an empty vector frees the capacity, which clear would keep.
    std::vector<uint8_t>().swap(itsReceiveBuffer);
    setError(oxErr_unexpectedData, kOxUnexpectedDataText);
    return oxErr_unexpectedData;
}

void oxNetObject::appendReceived(const uint8_t* inData, uint32_t inLength) {
    // The sum is taken in 64 bits so that size plus length cannot wrap around.
    const uint64_t theNeeded = uint64_t{itsReceiveBuffer.size()} + inLength;
    // Through collect, the total received never exceeds the limit, so the cap never cuts the data:
    // with size 900 and capacity 1000, 300 new bytes need 1200 and the buffer reserves 2000.
    if (theNeeded > itsReceiveBuffer.capacity()) {
        // Doubling, but never past the limit: the buffer stays within what the type allows.
        itsReceiveBuffer.reserve(
            std::min(getMaxReceiveSize(), std::max<uint64_t>(theNeeded, 2 * itsReceiveBuffer.capacity())));
    }
    itsReceiveBuffer.insert(itsReceiveBuffer.end(), inData, inData + inLength);
}

uint16_t oxNetObject::collect(const uint8_t* inData, uint32_t inLength) {
    if (const uint16_t theResult = countReceived(inLength)) return theResult;
    appendReceived(inData, inLength);
    return oxErr_noError;
}

uint16_t oxNetObject::receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) {
    // The handler increments the counter before each delivery, so 1 means this is the object's
    // first data packet.
    const bool theFirst = itsPacketsReceived == 1;
    if (theFirst && inLast) {
        // The whole data came in one packet: read it in place.
        if (const uint16_t theResult = countReceived(inLength)) return theResult;
        oxNetReader theReader(inData, inLength);
        return readFromNet(theReader);
    }
    // An empty first packet that is not the last adds nothing and allocates no buffer.
    if (theFirst && inLength == 0) return oxErr_noError;
    if (const uint16_t theResult = collect(inData, inLength)) return theResult;
    if (!inLast) return oxErr_noError;
    // The buffer holds every packet's data in arrival order; it is freed once readFromNet returns,
    // whatever the result.
    oxNetReader theReader(itsReceiveBuffer.data(), static_cast<uint32_t>(itsReceiveBuffer.size()));
    const uint16_t theResult = readFromNet(theReader);
    std::vector<uint8_t>().swap(itsReceiveBuffer);
    return theResult;
}

uint16_t oxNetObject::readFromNet(oxNetReader&) { return oxErr_noError; }

uint32_t oxNetObject::fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) {
    // At most inMaximum bytes go in each packet: a 25000-byte body with a 10000-byte maximum goes
    // as 10000, 10000 and 5000 bytes, and only the third is marked last. An empty body gives one
    // empty last packet.
    const uint32_t theCount = std::min(itsBytesLeft, inMaximum);
    if (theCount) std::copy(itsSendPosition, itsSendPosition + theCount, outData);
    itsSendPosition += theCount;
    itsBytesLeft -= theCount;
    outLast = itsBytesLeft == 0;
    // The object's error code goes out with every fill; the handler answers a non-zero code with
    // an error reply in place of data.
    outError = getErrorCode();
    return theCount;
}

void oxNetObject::startSending() {
    // A body whose growth failed is not sent in part: nothing is left to send, and the allocation
    // failure goes to the caller.
    if (!itsBody.good()) {
        itsBytesLeft = 0;
        throw std::bad_alloc();
    }
    itsSendPosition = itsBody.getBuffer();
    itsBytesLeft = itsBody.count();
    // Only the next state changes here; the handler moves the object into its send queue when it
    // files it.
    setNextState(oxNOS_sending);
}

void oxNetObject::prepareReader(oxNetReader&) {}

uint32_t oxNetObject::readPrefix(const uint8_t*, uint32_t) { return 0; }

uint32_t oxNetObject::writePrefix(uint8_t*, uint32_t) { return 0; }

oxNetObject::CompletionCallback oxNetObject::setCompletionCallback(CompletionCallback inCallback) {
    CompletionCallback thePrevious = std::move(itsCompletionCallback);
    itsCompletionCallback = std::move(inCallback);
    return thePrevious;
}

void oxNetObject::deleteObject(oxNetObject* inObj) {
    OX_ASSERT(inObj);
    // A response's work must end before its derived parts are destroyed.
    if (auto* theThreaded = dynamic_cast<oxThreadedNetResponse*>(inObj)) theThreaded->stopThread();
    delete inObj;
}

bool oxNetObject::reschedule() {
    oxNetObjectHandler* theHandler = getNetObjectHandler();
    // An object that has no handler cannot be filed; the call is treated as a fault and reports
    // false.
    if (!theHandler) {
        OX_ASSERT(false);
        return false;
    }
    // scheduleObject ignores objects that are final, have id 0 or are not registered under their
    // id, so true does not promise that the object was filed.
    theHandler->scheduleObject(this);
    return true;
}

void oxNetObject::setError(int inCode, const char* inText) {
    // The parameter overloads add each value after the text under its one-character code.
    itsErrorMessage.setErrorValue(inCode);
    itsErrorMessage.setText(inText);
}

void oxNetObject::setError(int inCode, const char* inText, char inCode1, const std::string& inValue1) {
    setError(inCode, inText);
    itsErrorMessage.addParam(inCode1, inValue1);
}

void oxNetObject::setError(int inCode, const char* inText, char inCode1, const std::string& inValue1, char inCode2,
                           const std::string& inValue2) {
    setError(inCode, inText, inCode1, inValue1);
    itsErrorMessage.addParam(inCode2, inValue2);
}

std::string oxNetObject::getPeerDescription() const {
    const oxNetObjectHandler* theHandler = getNetObjectHandler();
    return theHandler ? theHandler->getDescription() : std::string();
}
