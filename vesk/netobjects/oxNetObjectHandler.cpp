/*
 * Runs one connection of the net object protocol on its own thread. Other threads submit, cancel
 * or reschedule objects through queues guarded by itsMutex and wake the loop with an event. Each
 * turn of run files the cancels and queued objects, starts delayed objects that are due, sends one
 * packet of the front object and a keep-alive when one is due, then waits for one incoming packet.
 * That packet is dispatched by id to an outgoing request, or to a new or existing incoming
 * response. Before login it applies packet limits, grace times and the failed-login limit and
 * reports early failures to the server; postRun fails every remaining object.
 */
#include "netobjects/oxNetObjectHandler.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxNetEndpoint.h"
#include "net/oxSecureTCPEndpoint.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetRequest.h"
#include "netobjects/oxNetWriter.h"
#include "netobjects/oxServerSettings.h"
#include "netobjects/oxThreadedNetResponse.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxStMutex.h"

namespace {

// Line numbers that the internal-error texts name.
constexpr int kDefaultTextLine = 312;
constexpr int kNoFreeIdLine = 622;

// Builds an internal error whose text names this source and the given location.
oxException internalErrorAt(int inLine) {
    return oxException(oxErr_internal, kOxInternalErrorAtText, 'f', oxNetObjectHandler::kSourceName, 'l',
                       std::to_string(inLine));
}

// The code is both the message's value and its 'e' parameter.
oxErrorMessage networkError(uint16_t inCode) {
    return oxErrorMessage(inCode, oxNetObjectHandler::kNetworkErrorText, 'e', std::to_string(inCode));
}

// A failure's text for a log line: what happened, and why when that was said.
std::string withCause(const std::string& inWhat, const std::string& inCause) {
    // An empty cause leaves the text unchanged; otherwise "Handshake failed" with the cause
    // "reset" becomes "Handshake failed: reset".
    return inCause.empty() ? inWhat : inWhat + ": " + inCause;
}

// The endpoint's cancel event for a while; the one before it comes back however that ends.
class CancelEventScope {
public:
    // Lets a send wait on a different event; the destructor restores the earlier event even when
    // the send throws.
    CancelEventScope(oxNetEndpoint& ioEndpoint, oxEvent* inEvent)
        : itsEndpoint(ioEndpoint), itsBefore(ioEndpoint.getCancelEvent()) {
        itsEndpoint.setCancelEvent(inEvent);
    }
    ~CancelEventScope() { itsEndpoint.setCancelEvent(itsBefore); }
    CancelEventScope(const CancelEventScope&) = delete;
    CancelEventScope& operator=(const CancelEventScope&) = delete;

private:
    oxNetEndpoint& itsEndpoint;
    oxEvent* itsBefore;
};

}  // namespace

oxNetObjectHandler::oxNetObjectHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint,
                                       bool inCompression, uint32_t inMaxPacket)
    : oxThread(inParent),
      itsPacketLayer(std::move(inEndpoint), inCompression),
      itsMaxPacket(inMaxPacket),
      itsPacket(inMaxPacket + oxNetObjectHeader::kMaxSize) {
    const oxNetEndpoint* theEndpoint = itsPacketLayer.getNetEndpoint();
    // A handler built without an open endpoint starts disconnected, so submitRequest refuses from
    // the start.
    itsConnected.store(theEndpoint && theEndpoint->isOpen());
    itsPeer = makePeerText(theEndpoint);
    if (theEndpoint) itsPeerAddress = theEndpoint->itsRemoteAddress;
    // The description stays anonymous until setUser names the user.
    itsDescription = "anonymous " + itsPeer;
    setName("oxNetObjectHandler");
}

oxNetObjectHandler::~oxNetObjectHandler() { stopAndJoin(0); }

std::string oxNetObjectHandler::makePeerText(const oxNetEndpoint* inEndpoint) {
    return inEndpoint ? inEndpoint->itsRemoteAddress.toStringWithPort(inEndpoint->itsRemotePort) : std::string();
}

// ---------------------------------------------------------------------------------------
// Any thread

void oxNetObjectHandler::submitRequest(oxNetObject* inRequest) {
    // postRun clears itsConnected under this same lock, so no request can be registered after
    // failAllObjects has emptied the maps.
    oxStMutex theLock(itsMutex);
    if (!itsConnected.load() || itsStopped.load()) {
        // The request is failed before the throw, so its waiters and its callback see a final
        // state.
        inRequest->setState(oxNOS_failed);
        throw oxException(oxErr_handlerNotRunning, kNotRunningText);
    }
    bool theWrapped = false;
    // Looks for the next id not in use and wraps around once to 1, so 0, which marks an
    // unregistered object, is never handed out. A second wrap means every id is taken and ends in
    // an internal error.
    do {
        if (++itsIdCounter > kLastRequestId) {
            if (theWrapped) {
                inRequest->setState(oxNOS_failed);
                throw internalErrorAt(kNoFreeIdLine);
            }
            theWrapped = true;
            itsIdCounter = 1;
        }
    } while (itsOutgoing.count(static_cast<uint16_t>(itsIdCounter)));
    const auto theId = static_cast<uint16_t>(itsIdCounter);
    itsOutgoing[theId] = inRequest;
    OX_ASSERT_TEXT(inRequest->getRefId() == 0, "aReq->getRefId() == 0");
    inRequest->setRefId(theId);
    // The counters restart so that the first packet sent carries the new flag.
    inRequest->itsPacketsReceived = 0;
    inRequest->itsPacketsSent = 0;
    // The request is only filed here; the handler thread moves it into its send queue on its next
    // turn.
    itsFileQueue.push_back(inRequest);
    itsWakeEvent.set();
}

void oxNetObjectHandler::cancelRequest(oxNetObject* inRequest) {
    if (!inRequest) throw oxException(oxErr_notRegistered, kNotRegisteredText);
    oxStMutex theLock(itsMutex);
    const int theState = inRequest->getState();
    // There is nothing to do once the handler has stopped or the request is unregistered, finished
    // or already being cancelled.
    if (itsStopped.load() || inRequest->getRefId() == 0 || oxNetObject::isFinalState(theState) ||
        theState == oxNOS_cancelled) {
        return;
    }
    auto theEntry = itsOutgoing.find(inRequest->getRefId());
    // Another object holding the same id means the caller's pointer is not the registered one.
    if (theEntry != itsOutgoing.end() && theEntry->second != inRequest) {
        throw oxException(oxErr_notRegistered, kNotRegisteredText);
    }
    if (!itsConnected.load()) {
        oxInfoLog::logText(2, std::string("Trying to cancel but connection not active"));
        return;
    }
    // A second cancel of the same request is not queued twice.
    if (std::find(itsCancelQueue.begin(), itsCancelQueue.end(), inRequest) != itsCancelQueue.end()) return;
    itsCancelQueue.push_back(inRequest);
    itsWakeEvent.set();
    // The cancel event also ends a send that is waiting for the peer, so the cancel is not held up
    // behind it.
    itsCancelEvent.set();
}

void oxNetObjectHandler::scheduleObject(oxNetObject* inObj) {
    // These checks come before the lock; the map lookup under the lock then confirms the object is
    // still registered under its id.
    if (itsStopped.load() || !inObj) return;
    if (oxNetObject::isFinalState(inObj->getState()) || inObj->getRefId() == 0) return;
    oxStMutex theLock(itsMutex);
    const ObjectMap& theMap = inObj->isRequest() ? itsOutgoing : itsIncoming;
    auto theEntry = theMap.find(inObj->getRefId());
    if (theEntry == theMap.end() || theEntry->second != inObj) return;
    // The object is filed, not sent: the loop reads its next state when it takes over the file
    // queue.
    itsFileQueue.push_back(inObj);
    itsWakeEvent.set();
}

void oxNetObjectHandler::setIncomingDisabled(bool inDisabled) { itsIncomingDisabled.store(inDisabled); }

bool oxNetObjectHandler::isAuthorised() const { return itsStanding.load() == Standing::authorised; }

// Leaves only the open standing. itsStandingPause, when set, runs between the load and the
// exchange, and the exchange lets just one of a login and a close to make room win when the two
// race.
bool oxNetObjectHandler::leaveOpenStanding(Standing inTo, Standing& outFound) {
    outFound = itsStanding.load();
    if (outFound != Standing::open) return false;
    if (itsStandingPause) itsStandingPause();
    // Not a store: the other change may have come since the load.
    return itsStanding.compare_exchange_strong(outFound, inTo);
}

bool oxNetObjectHandler::setAuthorised(bool inAuthorised) {
    if (!inAuthorised) {
        Standing theAuthorised = Standing::authorised;
        // Only an authorised connection goes back to open; a closing one stays closing.
        itsStanding.compare_exchange_strong(theAuthorised, Standing::open);
        return true;
    }
    Standing theFound = Standing::open;
    // An already authorised connection reports true and a closing one false; in neither case is
    // the login noted again.
    if (!leaveOpenStanding(Standing::authorised, theFound)) return theFound == Standing::authorised;
    // The remote address is set at accept and never changes: any thread may read it.
    const oxNetEndpoint* theEndpoint = getNetEndpoint();
    // Only the change from open notes the login, so a repeated setAuthorised(true) is not counted
    // twice.
    if (itsServerSettings && theEndpoint) itsServerSettings->noteLogin(theEndpoint->itsRemoteAddress);
    return true;
}

void oxNetObjectHandler::setLoginLimits(uint32_t inMaxPacket, int32_t inGraceMs, int32_t inIntroductionMs) {
    // A packet limit of 0 means no extra limit before login; negative grace times become 0, which
    // turns them off.
    itsMaxPacketBeforeLogin = inMaxPacket;
    itsLoginGraceMs = std::max(inGraceMs, 0);
    itsIntroductionMs = std::max(inIntroductionMs, 0);
}

bool oxNetObjectHandler::closeToMakeRoom() {
    Standing theFound = Standing::open;
    // Only a connection that is still open and not logged in can be closed to make room.
    if (!leaveOpenStanding(Standing::closing, theFound)) return false;
    // The stop event is what the handshake and every read and send wait on.
    stop(0);
    return true;
}

uint32_t oxNetObjectHandler::incomingPacketLimit() const {
    // The smaller limit wins before login: with a 1 MiB general limit and 64 KiB before login, an
    // anonymous peer is held to 64 KiB and gets 1 MiB once logged in.
    if (itsMaxPacketBeforeLogin == 0 || isAuthorised()) return itsMaxIncomingPacket;
    return std::min(itsMaxIncomingPacket, itsMaxPacketBeforeLogin);
}

int32_t oxNetObjectHandler::loginTimeLeft() const {
    // -1 means there is no deadline; otherwise the milliseconds left since run started the timer,
    // where 0 marks the grace as over.
    if (itsLoginGraceMs == 0 || isAuthorised()) return -1;
    return itsLoginTimer.msLeft(itsLoginGraceMs);
}

int32_t oxNetObjectHandler::introductionTimeLeft() const {
    // The introduction timer starts after the handshake, and the first Connect or Login packet
    // ends this grace.
    if (itsIntroductionMs == 0 || itsIntroduced || isAuthorised()) return -1;
    return itsIntroductionTimer.msLeft(itsIntroductionMs);
}

bool oxNetObjectHandler::endIfGraceIsOver() {
    std::string theLine;
    // The login grace is checked first, so when both have run out only its line is written.
    if (loginTimeLeft() == 0) {
        theLine = oxMessage("No login from [$d] within $i ms: connection closed.", 'd', getPeer(), 'i',
                            std::to_string(itsLoginGraceMs))
                      .getText();
    } else if (introductionTimeLeft() == 0) {
        theLine = oxMessage("No Connect or login from [$d] within $i ms of its handshake: connection closed.", 'd',
                            getPeer(), 'i', std::to_string(itsIntroductionMs))
                      .getText();
    } else {
        return false;
    }
    // Before login the line goes to the server's tally; it is logged at level 2 only when no
    // server settings are set.
    if (!countBeforeLogin(oxServerSettings::EarlyFailure::grace, theLine)) oxInfoLog::logText(2, theLine);
    // The peer gets a timeout error packet and the connection closes; run then returns.
    sendError(oxErr_timeout);
    return true;
}

bool oxNetObjectHandler::countBeforeLogin(oxServerSettings::EarlyFailure inFailure, const std::string& inCause) {
    // Counts only when there is a server to tell and no login yet; the flag later makes earlyEnd
    // report a fault.
    if (!itsServerSettings || isAuthorised()) return false;
    itsFailedBeforeLogin = true;
    itsServerSettings->noteFailureBeforeLogin(itsPeerAddress, inFailure, inCause);
    return true;
}

oxServerSettings::EarlyEnd oxNetObjectHandler::earlyEnd() const {
    // Whatever else ended it (a close to make room, a read that failed mid-packet, a
    // broken packet, an error the peer sent) is no orderly end.
    const bool theOrderly = itsClosedByPeer && !itsFailedBeforeLogin && itsStanding.load() != Standing::closing;
    return theOrderly ? oxServerSettings::EarlyEnd::orderly : oxServerSettings::EarlyEnd::fault;
}

std::string oxNetObjectHandler::aboutPeer(const std::string& inText) const {
    return withCause('[' + getPeer() + "]", inText);
}

void oxNetObjectHandler::noteFailedLogin(const oxErrorMessage& inReason, uint8_t inLevel) {
    // Before login a stranger may try over and over, on new connections too: the server
    // counts those refusals; a logged-in peer's count in the connection's one line.
    const bool theCounted = countBeforeLogin(oxServerSettings::EarlyFailure::login, aboutPeer(inReason.getText()));
    // theCounted keeps a refusal that the server already counted out of the connection's own
    // summary line.
    itsLoginAttempts.noteFailure(getPeer(), inReason, inLevel, theCounted);
}

void oxNetObjectHandler::setFactoryTable(oxNetObjectFactoryTable inTable) {
    oxStMutex theLock(itsMutex);
    // The table is replaced as a whole under the mutex, and createObject reads it under the same
    // lock.
    itsFactoryTable = std::move(inTable);
}

oxNetObjectFactoryTable oxNetObjectHandler::getFactoryTable() const {
    oxStMutex theLock(itsMutex);
    // A copy is returned, so the caller holds no reference into the guarded table.
    return itsFactoryTable;
}

void oxNetObjectHandler::setUser(const std::string& inUser, const std::string& inPeer, int32_t inUserValue) {
    // The texts have their own mutex apart from itsMutex, so reading the names does not contend
    // with the queue work.
    std::lock_guard<std::mutex> theLock(itsTextMutex);
    itsUser = inUser;
    itsUserValue.store(inUserValue);
    // An empty peer text keeps the address text set at construction.
    if (!inPeer.empty()) itsPeer = inPeer;
    itsDescription = fmt::format("{} {}", itsUser, itsPeer);
}

std::string oxNetObjectHandler::getUser() const {
    std::lock_guard<std::mutex> theLock(itsTextMutex);
    return itsUser;
}

std::string oxNetObjectHandler::getPeer() const {
    std::lock_guard<std::mutex> theLock(itsTextMutex);
    return itsPeer;
}

std::string oxNetObjectHandler::getDescription() const {
    std::lock_guard<std::mutex> theLock(itsTextMutex);
    return itsDescription;
}

void oxNetObjectHandler::sendError(uint16_t inCode) {
    oxNetEndpoint* theEndpoint = getNetEndpoint();
    // A missing or closed endpoint gets no error packet.
    if (!theEndpoint || !theEndpoint->isOpen()) return;
    // The packet is sent straight through the packet layer and not through sendPacket, so a cut
    // send does not stop it; its result is not checked, since the connection closes next.
    const uint32_t theLength = buildHeader(true, 0, oxNOT_Error, inCode, oxNetObjectHeader::kRequester);
    itsPacketLayer.sendPacket(itsPacket, theLength);
    closeConnection();
}

void oxNetObjectHandler::sendKeepAlive(bool inRequesterSide) {
    sendHeader(inRequesterSide, 0, oxNOT_KeepAlive, 0, oxNetObjectHeader::kLast);
}

void oxNetObjectHandler::logMessage(uint8_t inLevel, const oxMessage& inMessage) {
    oxInfoLog::logMessage(inLevel, oxMessage(inMessage));
}

// ---------------------------------------------------------------------------------------
// Error texts

void oxNetObjectHandler::applyDefaultText(oxErrorMessage& ioMessage) {
    // A message that already has a text keeps it; only a bare code gets a default text.
    if (!ioMessage.getTemplate().empty()) return;
    const uint16_t theCode = ioMessage.getErrorValue();
    switch (theCode) {
        case oxErr_noMemory:
            ioMessage.setText(kOxNoMemoryText);
            break;
        case oxErr_internal:
        case oxErr_internalAlt:
            ioMessage.setText(kOxInternalErrorAtText);
            ioMessage.addParam('f', std::string(kSourceName));
            ioMessage.addParam('l', kDefaultTextLine);
            break;
        case oxErr_unexpectedData:
            ioMessage.setText(kOxUnexpectedDataText);
            break;
        default:
            break;
    }
}

void oxNetObjectHandler::exceptionToErrorMessage(const std::exception& inException, oxErrorMessage& ioMessage) {
    if (const auto* theOx = dynamic_cast<const oxException*>(&inException)) {
        // An oxException with the same code as the message leaves the message and its parameters
        // as they are; a different code replaces the message.
        if (theOx->errorMessage.getErrorValue() != ioMessage.getErrorValue()) ioMessage = theOx->errorMessage;
    } else if (dynamic_cast<const std::out_of_range*>(&inException)) {
        // The reader throws std::out_of_range on short data, so it is reported as
        // oxErr_unexpectedData.
        ioMessage = oxErrorMessage(oxErr_unexpectedData, kOxUnexpectedDataText);
    } else if (dynamic_cast<const std::bad_alloc*>(&inException)) {
        ioMessage = oxErrorMessage(oxErr_noMemory, kOxNoMemoryText);
    } else {
        // Any other exception becomes an internal error that carries what() as its 'e' parameter.
        ioMessage = oxErrorMessage(oxErr_internal, kOxInternalErrorText, 'e', inException.what());
    }
}

void oxNetObjectHandler::handleException(const std::exception& inException) {
    // Kept as the handler's error, which failAllObjects gives to the objects that have no error of
    // their own.
    exceptionToErrorMessage(inException, itsErrorMessage);
}

// ---------------------------------------------------------------------------------------
// Sending

uint32_t oxNetObjectHandler::buildHeader(bool inRequesterSide, uint16_t inId, uint16_t inType, uint16_t inError,
                                         uint8_t inStatus) {
    // The header is written at the front of the payload, and the returned count is its size.
    oxNetWriter theWriter(itsPacket.payload(), oxNetObjectHeader::kMaxSize);
    // The requester bit comes only from inRequesterSide, whatever inStatus holds.
    uint8_t theStatus = inStatus & static_cast<uint8_t>(~oxNetObjectHeader::kRequester);
    if (inRequesterSide) theStatus |= oxNetObjectHeader::kRequester;
    oxNetObjectHeader(inId, inType, theStatus, inError).write(theWriter);
    return theWriter.count();
}

uint16_t oxNetObjectHandler::sendPacket(uint32_t inLength) {
    // Once the send has been cut, no further send is tried, because the loop is ending.
    if (itsSendCut) return oxErr_stopped;
    uint16_t theResult = oxErr_noError;
    {
        // Whatever the endpoint waits on otherwise (the wake event while reading): a send
        // ends only with the stop or a cancel, for either ends the connection.
        const CancelEventScope theScope(*getNetEndpoint(), &itsStopOrCancel);
        theResult = itsPacketLayer.sendPacket(itsPacket, inLength);
    }
    // A stop result while the thread is not stopping came from a cancel: the send was held up by a
    // peer that stopped reading, so the connection is cut.
    if (theResult == oxErr_stopped && !needsToStop()) cutConnection();
    return theResult;
}

void oxNetObjectHandler::cutConnection() {
    itsSendCut = true;
    // This message becomes the error of every object that has none of its own when failAllObjects
    // runs.
    itsErrorMessage = oxErrorMessage(oxErr_netBroken, kSendCutText);
    oxInfoLog::logText(2, aboutPeer(kSendCutText));
    closeConnection();
    // The run loop ends at its next look at the stop; every object fails with the message.
    stop(0);
}

uint16_t oxNetObjectHandler::sendOrThrowUnspecified(uint32_t inLength) {
    const uint16_t theResult = sendPacket(inLength);
    // oxErr_stopped is passed back instead of thrown, since the loop notices the stop itself.
    if (theResult != oxErr_noError && theResult != oxErr_stopped) {
        throw oxException(theResult, kOxUnspecifiedErrorText, 'e', std::to_string(theResult));
    }
    return theResult;
}

void oxNetObjectHandler::sendHeader(bool inRequesterSide, uint16_t inId, uint16_t inType, uint16_t inError,
                                    uint8_t inStatus) {
    sendOrThrowUnspecified(buildHeader(inRequesterSide, inId, inType, inError, inStatus));
}

void oxNetObjectHandler::sendErrorReply(bool inRequesterSide, uint16_t inId, uint16_t inType, uint16_t inError,
                                        const oxErrorMessage* inMessage, uint8_t inStatus) {
    uint32_t theLength = buildHeader(inRequesterSide, inId, inType, inError, inStatus);
    if (inMessage) {
        // The error message follows the header in the same packet, within itsMaxPacket bytes.
        oxNetWriter theWriter(itsPacket.payload() + theLength, itsMaxPacket);
        theWriter.putData(*inMessage);
        theLength += theWriter.count();
    }
    sendOrThrowUnspecified(theLength);
}

void oxNetObjectHandler::closeConnection() {
    itsConnected.store(false);
    itsPacketLayer.close();
}

// ---------------------------------------------------------------------------------------
// The run loop

void oxNetObjectHandler::run() {
    oxNetEndpoint* theEndpoint = getNetEndpoint();
    if (!theEndpoint) throw oxException(oxErr_handlerNotRunning, kNotRunningText);
    // Outside the read in CheckReading, the endpoint waits on the stop event alone.
    theEndpoint->setCancelEvent(getStopEvent());
    // The login grace counts from here, and postRun uses the same timer to report how long the
    // slot was held.
    itsLoginTimer.start();
    // Asked at each packet: a login on another thread lifts the limit for the read that
    // waits already.
    itsPacketLayer.setMaxPacketSizeSource([this] { return incomingPacketLimit(); });
    // A server-side endpoint runs its handshake first; if it fails, it throws and ends the thread.
    if (itsServerHandshake) runServerHandshake(*theEndpoint);
    itsIntroductionTimer.start();
    // A connection refused in advance gets only its error packet after the handshake, then closes.
    if (itsRefusal != oxErr_noError) {
        sendError(itsRefusal);
        return;
    }
    oxMultiEvent theWakeOrStop(&itsWakeEvent, getStopEvent());
    // Each turn runs the grace check, cancels and filing, due delayed objects, one packet to send,
    // a keep-alive and one read. The stop is checked between these steps, so a stop ends the turn
    // before the next step.
    while (!needsToStop()) {
        if (endIfGraceIsOver()) return;
        sendCancels();
        if (needsToStop()) break;
        startDelayedObjects();
        if (needsToStop()) break;
        sendNextObject();
        if (needsToStop()) break;
        const int32_t theKeepAlive = itsKeepAliveInterval.load();
        // A keep-alive goes out once nothing has been sent for the interval: with 30000 ms and the
        // last send 31000 ms ago, one goes out now.
        if (itsPacketLayer.msSinceLastSend() >= static_cast<uint32_t>(std::max(theKeepAlive, 0))) {
            sendHeader(false, 0, oxNOT_KeepAlive, 0, oxNetObjectHeader::kLast);
        }
        const int32_t theWait = computeWait();
        // During the read the endpoint also wakes on itsWakeEvent, so a submit or cancel from
        // another thread cuts the wait short.
        theEndpoint->setCancelEvent(&theWakeOrStop);
        CheckReading(theWait);
        theEndpoint->setCancelEvent(getStopEvent());
        // This is checked after each read, because handling a received packet is what can use up
        // the last attempt.
        if (itsLoginAttempts.isExhausted()) {
            sendError(oxErr_invalidAuthority);
            return;
        }
        // A buffer that a large packet left behind is given back; nothing refers to it now.
        if (itsPacket.payloadCapacity() > oxNetPacketLayer::kRetainedCapacity) {
            itsPacket.release(itsMaxPacket + oxNetObjectHeader::kMaxSize);
        }
        // The connection ends when no data has arrived and no request has started within the
        // limit. With a limit of 60000, a receive 70000 ms ago and a request started 20000 ms ago,
        // the silence is 20000 and the connection stays.
        if (msSilent() >= static_cast<uint32_t>(std::max(getSilenceLimit(), 0))) {
            throw oxException(oxErr_handlerNotRunning, kNotRunningText);
        }
    }
}

void oxNetObjectHandler::runServerHandshake(oxNetEndpoint& ioEndpoint) {
    // The handshake done is a step toward the login; its bytes one by one are not.
    const uint16_t theResult = ioEndpoint.acceptHandshake();
    if (theResult != oxErr_noError) {
        itsConnected.store(false);
        noteHandshakeFailure(theResult, ioEndpoint.getFailure());
        throw oxException(networkError(theResult));
    }
    itsMilestones.reach(oxLoginMilestones::Milestone::handshakeDone);
    // A secure endpoint settles compression in its handshake, and the packet layer follows its
    // choice.
    if (const auto* theSecure = dynamic_cast<const oxSecureTCPEndpoint*>(&ioEndpoint)) {
        itsPacketLayer.setCompression(theSecure->isCompressing());
    }
}

void oxNetObjectHandler::noteHandshakeFailure(uint16_t inCode, const std::string& inCause) {
    // A stop (of the server, or a close to make room) is no failure of the peer's, and a
    // connection that is refused anyway is counted as refused.
    if (!itsServerSettings || inCode == oxErr_stopped || itsRefusal != oxErr_noError) return;
    itsFailedBeforeLogin = true;
    // A timeout without a cause from the endpoint gets a readable cause for the tally.
    const std::string theCause = inCode == oxErr_timeout && inCause.empty() ? "it did not complete in time" : inCause;
    itsServerSettings->noteFailureBeforeLogin(itsPeerAddress, oxServerSettings::EarlyFailure::handshake,
                                              withCause('[' + getPeer() + "]", theCause));
}

int32_t oxNetObjectHandler::computeWait() {
    oxStMutex theLock(itsMutex);
    // The event is reset under the mutex: a submit that came earlier shows in the queues, and one
    // that comes later sets the event again and wakes the read.
    itsWakeEvent.testAndReset();
    // Queued work means no wait at all.
    if (!itsFileQueue.empty() || !itsCancelQueue.empty() || !itsSendQueue.empty()) return 0;
    const auto theKeepAlive = static_cast<uint32_t>(std::max(itsKeepAliveInterval.load(), 0));
    const uint32_t theSinceSend = itsPacketLayer.msSinceLastSend();
    // With a 30000 ms interval and the last send 12000 ms ago the wait is 18000, and a delayed
    // object due in 5000 ms lowers it to 5000.
    uint32_t theWait = theSinceSend >= theKeepAlive ? 0 : theKeepAlive - theSinceSend;
    if (!itsDelayedQueue.empty()) theWait = std::min(theWait, itsDelayedQueue.front()->getStartDelay());
    // The silence limit must be noticed too when nothing is due to be sent.
    const auto theLimit = static_cast<uint32_t>(std::max(getSilenceLimit(), 0));
    const uint32_t theSilent = msSilent();
    theWait = std::min(theWait, theSilent >= theLimit ? 0 : theLimit - theSilent);
    // So are the ends of the grace times before login.
    for (const int32_t theLeft : {loginTimeLeft(), introductionTimeLeft()}) {
        if (theLeft >= 0) theWait = std::min(theWait, static_cast<uint32_t>(theLeft));
    }
    // Capped at INT32_MAX for the signed wait of the read.
    return static_cast<int32_t>(std::min<uint32_t>(theWait, INT32_MAX));
}

int32_t oxNetObjectHandler::getSilenceLimit() const {
    const int32_t theLimit = itsSilenceLimit.load();
    // A silence limit of 0 or less falls back to the receive timeout.
    return theLimit > 0 ? theLimit : itsReceiveTimeout.load();
}

uint32_t oxNetObjectHandler::msSilent() const {
    // A stopwatch never started reads as forever: then only the receive counts.
    return std::min(itsPacketLayer.msSinceLastReceive(), itsLastRequestStart.elapsed());
}

void oxNetObjectHandler::unqueue(oxNetObject* inObj) {
    const int theState = inObj->getState();
    // The state names the only queue that can hold the object, so only that list is searched.
    if (theState == oxNOS_sending) itsSendQueue.remove(inObj);
    if (theState == oxNOS_delayed) itsDelayedQueue.remove(inObj);
}

void oxNetObjectHandler::sendCancels() {
    ObjectList theCancels;
    ObjectList theFiles;
    {
        // The queues are taken over under the mutex and worked off without it, so that no
        // lock is held while sending or while a completion callback runs.
        oxStMutex theLock(itsMutex);
        theCancels.swap(itsCancelQueue);
        theFiles.swap(itsFileQueue);
        for (oxNetObject* theObj : theCancels) {
            unqueue(theObj);
            theObj->setState(oxNOS_cancelled);
        }
    }
    // Sent without the mutex: each cancel tells the peer the id and type, then fails the object
    // here.
    for (oxNetObject* theObj : theCancels) {
        // A cancelled object that was also filed in this turn is not filed again.
        theFiles.remove(theObj);
        // The cancel event is still set: a cancel that the peer does not take ends the
        // connection, which fails the object too.
        sendHeader(true, theObj->getRefId(), theObj->getType(), 0,
                   oxNetObjectHeader::kCancel | oxNetObjectHeader::kLast);
        changeObjectState(theObj, oxNOS_failed);
    }
    {
        oxStMutex theLock(itsMutex);
        // The event is reset only when no new cancel came in meanwhile, so a cancel queued during
        // the sends keeps it set.
        if (itsCancelQueue.empty()) itsCancelEvent.reset();
    }
    while (!theFiles.empty()) {
        oxNetObject* theObj = theFiles.front();
        theFiles.pop_front();
        fileObject(theObj);
    }
}

void oxNetObjectHandler::startDelayedObjects() {
    // The queue is ordered by delay at filing, so the loop stops at the first object that still
    // has to wait.
    while (!itsDelayedQueue.empty() && itsDelayedQueue.front()->getStartDelay() == 0) {
        oxNetObject* theObj = itsDelayedQueue.front();
        itsDelayedQueue.pop_front();
        fileObject(theObj);
    }
}

void oxNetObjectHandler::fileObject(oxNetObject* inObj) {
    const int theNext = inObj->getNextState();
    if (theNext == oxNOS_sending) {
        itsSendQueue.push_back(inObj);
    } else if (theNext == oxNOS_delayed) {
        const uint32_t theDelay = inObj->getStartDelay();
        // The object goes before the first one with a longer delay, so equal delays keep their
        // arrival order: delays 100 and 300 plus a new 300 end up as 100, 300, new 300.
        auto thePlace = std::find_if(itsDelayedQueue.begin(), itsDelayedQueue.end(), [theDelay](oxNetObject* theOther) {
            return theOther->getStartDelay() > theDelay;
        });
        itsDelayedQueue.insert(thePlace, inObj);
    }
    // Any other next state, idle or final, only sets the state, and a final one also unregisters
    // the object.
    changeObjectState(inObj, theNext);
}

void oxNetObjectHandler::changeObjectState(oxNetObject* inObj, int inState) {
    if (inState == oxNOS_cancelled) {
        unqueue(inObj);
        inObj->setState(oxNOS_cancelled);
        return;
    }
    if (!oxNetObject::isFinalState(inState)) {
        inObj->setState(inState);
        return;
    }
    // A final state takes the object out of every queue and map and clears its id before the state
    // is set, because the state's callback may delete the object.
    unqueue(inObj);
    {
        oxStMutex theLock(itsMutex);
        itsCancelQueue.remove(inObj);
        itsFileQueue.remove(inObj);
        ObjectMap& theMap = inObj->isRequest() ? itsOutgoing : itsIncoming;
        auto theEntry = theMap.find(inObj->getRefId());
        // The entry is erased only when it holds this very object.
        if (theEntry != theMap.end() && theEntry->second == inObj) theMap.erase(theEntry);
        inObj->setRefId(0);
    }
    // The callback may delete the object.
    inObj->setState(inState);
}

void oxNetObjectHandler::setPeerError(oxNetObject* inObj, uint16_t inCode) {
    inObj->errorMessage().setErrorValue(inCode);
    changeObjectState(inObj, oxNOS_error);
}

void oxNetObjectHandler::sendNextObject() {
    if (itsSendQueue.empty()) return;
    oxNetObject* theObj = itsSendQueue.front();
    itsSendQueue.pop_front();

    // The header size depends on the type; the data is filled in right after the space for the
    // header, before the header is built.
    const uint32_t theHeaderSize = oxNetObjectHeader::sizeFor(theObj->getType());
    // Counted before the fill, so the first packet sees 1 and carries the new flag.
    ++theObj->itsPacketsSent;
    uint16_t theError = oxErr_noError;
    bool theLast = false;
    uint32_t theFilled = 0;
    try {
        theFilled = theObj->fillPacket(itsPacket.payload() + theHeaderSize, itsMaxPacket, theError, theLast);
    } catch (const std::exception& theException) {
        // A fill that throws leaves its error on the object, which is answered with an error reply
        // below.
        exceptionToErrorMessage(theException, theObj->errorMessage());
    }
    // The fill's code counts only when the object has no error of its own.
    if (theError != oxErr_noError && theObj->getErrorCode() == oxErr_noError) {
        theObj->errorMessage().setErrorValue(theError);
    }
    if (theObj->getErrorCode() != oxErr_noError) {
        applyDefaultText(theObj->errorMessage());
        sendErrorReply(theObj->isRequest(), theObj->getRefId(), theObj->getType(), theObj->getErrorCode(),
                       &theObj->getErrorMessage(), oxNetObjectHeader::kLast);
        changeObjectState(theObj, oxNOS_error);
        return;
    }
    // A fill that gives nothing and is not the last sends nothing; the object is filed again by
    // its next state.
    if (theFilled == 0 && !theLast) {
        fileObject(theObj);
        return;
    }
    uint8_t theStatus = theLast ? oxNetObjectHeader::kLast : 0;
    if (theObj->isRequest()) {
        // Only requests carry the requester bit, and the first packet of a request is also marked
        // new so that the peer creates its object.
        theStatus |= theObj->itsPacketsSent == 1 ? (oxNetObjectHeader::kRequester | oxNetObjectHeader::kNew)
                                                 : oxNetObjectHeader::kRequester;
    }
    const uint32_t theWritten =
        buildHeader(theObj->isRequest(), theObj->getRefId(), theObj->getType(), oxErr_noError, theStatus);
    // The built header must match the space kept for it, or the data would not follow it directly.
    if (theWritten != theHeaderSize) throw oxException(oxErr_internal, kHeaderMismatchText);
    const uint16_t theResult = sendPacket(theHeaderSize + theFilled);
    if (theResult != oxErr_noError && theResult != oxErr_stopped) {
        throw oxException(networkError(theResult));
    }
    // Only a Connect answer sent in full counts as a login step.
    if (theResult == oxErr_noError && theLast && !theObj->isRequest() && theObj->getType() == oxNOT_Connect) {
        itsMilestones.reach(oxLoginMilestones::Milestone::connectAnswered);
    }
    // The peer's time to answer a request starts when the request begins to go out.
    if (theResult == oxErr_noError && theObj->isRequest() && theObj->itsPacketsSent == 1) itsLastRequestStart.start();
    // An object whose next state is still sending goes to the back of the send queue, so objects
    // take turns one packet each.
    fileObject(theObj);
}

// ---------------------------------------------------------------------------------------
// Receiving

void oxNetObjectHandler::logUnknownPacket(const oxNetObjectHeader& inHeader) {
    oxInfoLog::log(6,
                   "oxNetObjectHandler::CheckReading REMOTE OBJECT NOT AVAILABLE <== ID: %u; type: 0x%02X; "
                   "status: 0x%02X; error: 0x%02X",
                   unsigned{inHeader.id}, unsigned{inHeader.type}, unsigned{inHeader.status}, unsigned{inHeader.error});
}

void oxNetObjectHandler::reportNetworkError(uint16_t inCode) {
    // The packet layer's failure text, if any, is added as the cause; before login the line goes
    // to the server's tally, after it to the log at level 0.
    const std::string theLine =
        withCause(oxMessage(kNetworkErrorLogText, 'e', std::to_string(inCode), 'd', getPeer()).getText(),
                  itsPacketLayer.getFailure());
    // Before login the peer may be any stranger, who can break connections at will.
    if (!countBeforeLogin(oxServerSettings::EarlyFailure::network, theLine)) oxInfoLog::logText(0, theLine);
}

void oxNetObjectHandler::CheckReading(int32_t inWaitMs) {
    uint32_t theLength = 0;
    const uint16_t theResult = itsPacketLayer.receivePacket(itsPacket, theLength, inWaitMs);
    // These results go back to the loop without an error; the loop checks the stop and the timers
    // itself.
    if (theResult == oxErr_stopped || theResult == oxErr_timeout || theResult == oxErr_noPeer) return;
    if (theResult != oxErr_noError) {
        oxErrorMessage theMessage = networkError(theResult);
        if (theResult == oxErr_netBroken) {
            theMessage = oxErrorMessage(oxErr_netBroken, kBrokenText);
            // A break between packets counts as the peer closing; a break mid-packet makes
            // earlyEnd report a fault.
            itsClosedByPeer = itsPacketLayer.brokeBetweenPackets();
        } else {
            reportNetworkError(theResult);
        }
        // The exception ends run, and postRun then fails every object.
        throw oxException(theMessage);
    }

    oxNetReader theReader(itsPacket.payload(), theLength);
    oxNetObjectHeader theHeader;
    theHeader.read(theReader);  // a short payload throws std::out_of_range: 772, connection ends
    const uint8_t* theData = itsPacket.payload() + theReader.count();
    const uint32_t theDataLength = theReader.remaining();

    if (theHeader.type == oxNOT_KeepAlive) {
        // A keep-alive from the requester side is answered with one from this side; any other is
        // only taken in.
        if (theHeader.has(oxNetObjectHeader::kRequester)) sendKeepAlive(false);
        return;
    }
    if (theHeader.type == oxNOT_Error) {
        oxErrorMessage theMessage(theHeader.error, "");
        if (theDataLength > 0) theReader.getErrorMessage(theMessage);
        // The message form carries 0xFFFF in place of a code: the header's code counts.
        if (theHeader.error != 0) theMessage.setErrorValue(theHeader.error);
        // An error packet from the peer ends the whole connection.
        throw oxException(theMessage);
    }
    const bool theFromRequester = theHeader.has(oxNetObjectHeader::kRequester);
    oxNetObject* theObj = nullptr;
    try {
        oxStMutex theLock(itsMutex);
        ObjectMap& theMap = theFromRequester ? itsIncoming : itsOutgoing;
        auto theEntry = theMap.find(theHeader.id);
        if (theEntry != theMap.end()) {
            theObj = theEntry->second;  // never null: only submitRequest and createObject fill the maps
        } else if (!theFromRequester) {
            logUnknownPacket(theHeader);
            return;
        } else if (theHeader.has(oxNetObjectHeader::kCancel) || theHeader.error != 0) {
            logUnknownPacket(theHeader);
            return;
        } else if (theHeader.has(oxNetObjectHeader::kNew)) {
            // The first Connect or Login ends the introduction grace, even when the object is then
            // refused.
            if (theHeader.type == oxNOT_Connect || theHeader.type == oxNOT_Login) itsIntroduced = true;
            theObj = createObject(theHeader.id, theHeader.type);
        } else {
            // A later packet for an unknown incoming id is dropped without a log line.
            return;
        }
    } catch (const std::exception& theException) {
        // A refused new object is answered with an error reply under its id; there is no object to
        // fail.
        handleReadFailure(theException, theHeader, nullptr, theFromRequester);
        return;
    }
    try {
        dispatch(theHeader, theObj, theData, theDataLength, theFromRequester);
    } catch (const std::exception& theException) {
        handleReadFailure(theException, theHeader, theObj, theFromRequester);
    }
}

void oxNetObjectHandler::dispatch(const oxNetObjectHeader& inHeader, oxNetObject* inObj, const uint8_t* inData,
                                  uint32_t inLength, bool inFromRequester) {
    if (auto* theThreaded = dynamic_cast<oxThreadedNetResponse*>(inObj); theThreaded && theThreaded->hasThread()) {
        // The response thread owns the object now: data after the last packet is dropped,
        // a cancel or an error first ends the work.
        if (!inHeader.has(oxNetObjectHeader::kCancel) && inHeader.error == 0) {
            logUnknownPacket(inHeader);
            return;
        }
        theThreaded->stopThread();
    }
    if (inHeader.has(oxNetObjectHeader::kCancel)) {
        // A cancel from the requester is confirmed with a cancel packet from this side; a cancel
        // from the responder needs no confirmation.
        if (inFromRequester) {
            unqueue(inObj);
            inObj->setState(oxNOS_cancelled);
            sendHeader(false, inObj->getRefId(), inObj->getType(), 0,
                       oxNetObjectHeader::kCancel | oxNetObjectHeader::kLast);
        }
        changeObjectState(inObj, oxNOS_failed);
        return;
    }
    if (inHeader.error != 0) {
        // The error message body is optional; the header's code is set as the object's error
        // either way.
        if (inLength > 0) {
            oxNetReader theReader(inData, inLength);
            theReader.getErrorMessage(inObj->errorMessage());
        }
        setPeerError(inObj, inHeader.error);
        return;
    }
    ++inObj->itsPacketsReceived;
    const bool theLast = inHeader.has(oxNetObjectHeader::kLast);
    // Only the last packet of a Login counts as receiving it.
    if (theLast && inFromRequester && inHeader.type == oxNOT_Login) {
        itsMilestones.reach(oxLoginMilestones::Milestone::loginReceived);
    }
    const uint16_t theResult = inObj->receiveData(inData, inLength, theLast);
    if (theResult == oxErr_noError) {
        // Accepted data files the object by the next state it has set.
        fileObject(inObj);
        return;
    }
    inObj->errorMessage().setErrorValue(theResult);
    applyDefaultText(inObj->errorMessage());
    // No error reply goes back to a responder whose packet already closed the exchange.
    const bool theFinalAnswer = !inFromRequester && inHeader.has(oxNetObjectHeader::kLast | oxNetObjectHeader::kCancel);
    if (!theFinalAnswer) {
        sendErrorReply(!inFromRequester, inHeader.id, inHeader.type, theResult, &inObj->getErrorMessage(),
                       oxNetObjectHeader::kLast);
    }
    setPeerError(inObj, theResult);
}

void oxNetObjectHandler::handleReadFailure(const std::exception& inException, const oxNetObjectHeader& inHeader,
                                           oxNetObject* inObj, bool inFromRequester) {
    oxErrorMessage theLocal;
    // Without an object, the message lives only for this reply.
    oxErrorMessage& theMessage = inObj ? inObj->errorMessage() : theLocal;
    exceptionToErrorMessage(inException, theMessage);
    // Failures of incoming responses are counted by the server before login and logged after it;
    // failures of this side's requests are not logged here.
    if (inObj && !inObj->isRequest()) {
        const std::string theLine = fmt::format("{}: Error (value {}): {}", inObj->getName(),
                                                unsigned{theMessage.getErrorValue()}, theMessage.getText());
        if (!countBeforeLogin(oxServerSettings::EarlyFailure::request, aboutPeer(theLine))) {
            oxInfoLog::logText(0, theLine);
        }
    }
    applyDefaultText(theMessage);
    const bool theFinalAnswer = !inFromRequester && inHeader.has(oxNetObjectHeader::kLast | oxNetObjectHeader::kCancel);
    if (!theFinalAnswer) {
        // A failure on a cancel packet is answered with cancel and last, any other with last only.
        const uint8_t theStatus = inHeader.has(oxNetObjectHeader::kCancel)
                                      ? static_cast<uint8_t>(oxNetObjectHeader::kCancel | oxNetObjectHeader::kLast)
                                      : oxNetObjectHeader::kLast;
        sendErrorReply(!inFromRequester, inHeader.id, inHeader.type, theMessage.getErrorValue(), &theMessage,
                       theStatus);
    }
    if (inObj) setPeerError(inObj, theMessage.getErrorValue());
}

oxNetObject* oxNetObjectHandler::createObject(uint16_t inId, uint16_t inType) {
    oxStMutex theLock(itsMutex);
    // The object is held by unique_ptr until it is registered, so every refusal below deletes it.
    std::unique_ptr<oxNetObject> theObj;
    auto theFactory = itsFactoryTable.find(inType);
    if (theFactory != itsFactoryTable.end() && theFactory->second) theObj.reset(theFactory->second(inType));
    // An unknown type, or a factory that returns null, is refused as unsupported.
    if (!theObj) {
        oxErrorMessage theMessage(oxErr_unsupportedRequest, kNotSupportedText, 't', std::to_string(inType));
        if (!countBeforeLogin(oxServerSettings::EarlyFailure::request, aboutPeer(theMessage.getText()))) {
            logMessage(0, theMessage);
        }
        throw oxException(theMessage);
    }
    // A request refused for want of a login is the peer's fault as an unknown one is.
    const auto theRefuseBeforeLogin = [this](uint16_t inError, const char* inText) {
        const oxErrorMessage theMessage(inError, inText);
        countBeforeLogin(oxServerSettings::EarlyFailure::request, aboutPeer(theMessage.getText()));
        throw oxException(theMessage);
    };
    // Before login, only types that need no authority are accepted.
    if (!isAuthorised() && theObj->needsAuthority())
        theRefuseBeforeLogin(oxErr_invalidAuthority, kInvalidAuthorityText);
    // Disabled incoming refuses types that need authority even after login, and this refusal is
    // not counted as an early failure.
    if (itsIncomingDisabled.load() && theObj->needsAuthority()) {
        throw oxException(oxErr_incomingDisabled, kIncomingDisabledText);
    }
    // Every open object holds buffers: an anonymous peer must not open thousands of them.
    if (!isAuthorised() && itsIncoming.size() >= kMaxAnonymousIncoming) {
        theRefuseBeforeLogin(oxErr_resFull, kTooManyAnonymousText);
    }
    // From here the handler owns the object, and its final state deletes it.
    theObj->setCompletionCallback(&oxNetObject::deleteObject);
    theObj->setNetObjectHandler(this);
    oxNetObject* theRaw = theObj.release();
    itsIncoming[inId] = theRaw;
    theRaw->setRefId(inId);
    return theRaw;
}

// ---------------------------------------------------------------------------------------
// The end of the connection

void oxNetObjectHandler::failAllObjects() {
    ObjectMap theOutgoing;
    ObjectMap theIncoming;
    {
        oxStMutex theLock(itsMutex);
        // The maps are taken over empty, so submit, cancel and schedule find nothing to act on
        // from now on.
        theOutgoing.swap(itsOutgoing);
        theIncoming.swap(itsIncoming);
        itsCancelQueue.clear();
        itsFileQueue.clear();
    }
    // The send and delayed queues belong to this thread and need no lock.
    itsSendQueue.clear();
    itsDelayedQueue.clear();
    // Failed without the mutex: completion callbacks delete incoming objects, which may
    // join their response threads.
    for (ObjectMap* theMap : {&theOutgoing, &theIncoming}) {
        for (auto& [theId, theObj] : *theMap) {
            if (!theObj) continue;
            // A response's work ends before the object is touched here.
            if (auto* theThreaded = dynamic_cast<oxThreadedNetResponse*>(theObj)) theThreaded->stopThread();
            // The id is cleared first, so cancelRequest and scheduleObject ignore the object.
            theObj->setRefId(0);
            // The handler's error goes only to objects that have no error of their own.
            if (itsErrorMessage.getErrorValue() != oxErr_noError && theObj->getErrorCode() == oxErr_noError) {
                theObj->errorMessage() = itsErrorMessage;
            }
            theObj->setState(oxNOS_failed);
        }
    }
}

void oxNetObjectHandler::postRun() {
    // Set first, so scheduleObject refuses from here and submitRequest refuses as well.
    itsStopped.store(true);
    // The failed-login line, when still owed, is written before the objects fail.
    itsLoginAttempts.logSummary(getPeer());
    {
        // Nothing is submitted once the handler is stopped.
        oxStMutex theLock(itsMutex);
        itsConnected.store(false);
    }
    failAllObjects();
    oxNetEndpoint* theEndpoint = getNetEndpoint();
    if (theEndpoint && theEndpoint->isOpen()) closeConnection();
    // A connection that only refuses is the accept loop's to count.
    if (itsServerSettings && itsRefusal == oxErr_noError && !isAuthorised()) {
        // The slot was held from the thread's start.
        const int64_t theHeldMs = itsLoginTimer.isNull() ? 0 : int64_t{itsLoginTimer.elapsed()};
        // A timer that was never started reports 0; otherwise a connection that ends 4500 ms after
        // run started reports 4500, with the kind of end that earlyEnd decides.
        itsServerSettings->noteEndBeforeLogin(itsPeerAddress, earlyEnd(), theHeldMs);
    }
    notifyEnded();
}

void oxNetObjectHandler::disconnect(oxNetObjectHandler* inHandler) {
    if (inHandler) inHandler->stopAndJoin(0);
}

void oxNetObjectHandler::executeRequest(oxNetRequest* inRequest) { executeRequest(inRequest, -1); }

void oxNetObjectHandler::executeRequest(oxNetRequest* inRequest, int32_t inTimeoutMs) {
    // The calling thread's stop event, not the handler's, lets a stopping caller give up the wait.
    oxEvent* theStop = oxThread::getCurrentThread()->getStopEvent();
    inRequest->send(this);
    bool theLate = false;
    // theLate tells a timeout apart from the caller's own stop.
    if (!inRequest->waitForCompletion(inTimeoutMs, theStop)) {
        theLate = !(theStop && theStop->isSet());
        // The handler lets go of the request at its next turn, a send under way that the
        // peer does not take ending then with the connection: this wait is short.
        inRequest->cancel();
        // The second wait has no limit and no stop event: the request must be final before it is
        // read or used again.
        inRequest->waitForCompletion(-1, nullptr);
    }
    if (theStop && theStop->isSet()) throw oxException(oxErr_stopped, "");
    if (inRequest->succeeded()) return;
    if (theLate) {
        throw oxException(oxErr_timeout, kAnswerTimeoutText, 'n', inRequest->getName());
    }
    // The request's own error comes first, then the handler's, such as a cut send, and an unknown
    // error when neither says why.
    if (inRequest->getErrorCode() != oxErr_noError) throw oxException(inRequest->getErrorMessage());
    if (itsErrorMessage.getErrorValue() != oxErr_noError) throw oxException(itsErrorMessage);
    throw oxException(oxErr_unknown, kOxUnknownErrorText);
}
