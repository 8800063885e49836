#include "protocols/oxHTTPHandler.h"

#include <algorithm>
#include <vector>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxNetEndpoint.h"
#include "net/oxQuietTraffic.h"
#include "util/oxClock.h"
#include "util/oxDateTime.h"
#include "util/oxStopCheck.h"
#include "util/oxStringUtils.h"
#include "util/oxTimer.h"

namespace {
constexpr const char* kBrokenText = "Network connection was unexpectedly broken.";
}  // namespace

oxHTTPHandler::oxHTTPHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint)
    : oxThread(inParent),
      oxHTTP(inEndpoint.get()),
      itsConnection(std::move(inEndpoint)),
      itsPeerAddress(itsConnection ? itsConnection->itsRemoteAddress : oxIPv6()) {
    if (itsConnection && !itsConnection->getCancelEvent()) itsConnection->setCancelEvent(oxThread::getStopEvent());
    if (itsConnection) itsConnection->setTrafficClock(&getTrafficClock());
    itsOpenForLooks = itsConnection != nullptr;
}

oxHTTPHandler::~oxHTTPHandler() { stopAndJoin(0); }

void oxHTTPHandler::run() {
    // Its wait for a first request begins now, not when the connection was accepted.
    getTrafficClock().noteMoved();
    itsServing.store(true);
    while (!needsToStop() && handleOneRequest()) {
    }
}

void oxHTTPHandler::postRun() {
    if (itsConnection) {
        {
            std::lock_guard theLock(itsLookMutex);
            itsOpenForLooks = false;
        }
        itsConnection->setCancelEvent(nullptr);
        itsConnection->close();
        itsConnection.reset();
        itsEndpoint = nullptr;
    }
    itsEnded.store(true);
    notifyEnded();
}

bool oxHTTPHandler::isEnding() const {
    return itsPhase.isClosing() || getStopEvent()->isSet() || getThreadState() == State::stopped;
}

oxServedConnection::Activity oxHTTPHandler::getActivity() const {
    switch (itsPhase.get()) {
        case oxRequestPhase::Phase::answering:
        case oxRequestPhase::Phase::delivering:
            return isPreparingForKnownClient() ? Activity::knownPreparing : Activity::answering;
        case oxRequestPhase::Phase::relayed:
        case oxRequestPhase::Phase::knownLogin:
            return Activity::relayed;
        case oxRequestPhase::Phase::strangerRelayed:
            return Activity::strangerRelayed;
        default:
            return getArrival();
    }
}

oxServedConnection::Activity oxHTTPHandler::getArrival() const {
    // Its client sent it in time: what keeps it from being read is the host's delay alone.
    if (itsKnownWaiting.load()) return Activity::knownReceiving;
    if (!itsServing.load()) return Activity::starting;
    const int64_t theKnownSince = itsKnownSince.load();
    // Bytes of a request's body came since the wait began: the reader counts only the
    // reads that bring them, never those of a head (oxHTTP::readMessage).
    if (getTrafficClock().getReceived() > itsReceivedAtWait.load()) {
        return theKnownSince != 0 ? Activity::knownReceiving : Activity::receiving;
    }
    const int64_t theNow = oxClock::monotonicMilliseconds();
    if (theKnownSince != 0 && theNow - theKnownSince < kKnownBodyWaitMs) return Activity::knownReceiving;
    const int64_t theHeadBegun = getHeadBegun();
    if (theHeadBegun != 0 && theNow - theHeadBegun >= kTrickledHeadMs) return Activity::waiting;
    if (!itsKeptAlive.load()) return Activity::waiting;
    return itsKnownAnswered.load() ? Activity::knownIdle : Activity::idle;
}

bool oxHTTPHandler::hasUnreadBytes() const {
    std::lock_guard theLock(itsLookMutex);
    if (!itsOpenForLooks) return false;
    const uint32_t theWaiting = itsConnection->netInputSize();
    return theWaiting != 0 && theWaiting != UINT32_MAX;
}

bool oxHTTPHandler::isPreparingForKnownClient() const {
    return itsKnownSince.load() != 0 && getTrafficClock().getSends() == itsSendsAtAnswer.load();
}

bool oxHTTPHandler::beginAnswering() {
    // Counted before the phase changes: an answer seen begun is never one that has not.
    itsSendsAtAnswer.store(getTrafficClock().getSends());
    return itsPhase.beginAnswering();
}

bool oxHTTPHandler::closeToMakeRoom() {
    if (!itsPhase.claimForClosing()) return false;
    noteCutForRoom();
    // The stop event is the endpoint's cancel event: a blocked read or send ends at once.
    stop(0);
    return true;
}

bool oxHTTPHandler::closeForStop(int64_t inEndMs) {
    itsStopEndMs.store(inEndMs);
    itsStopping.store(true);
    if (!itsPhase.claimForStop()) return false;
    itsCutForStop.store(true);
    // The stop event is the endpoint's cancel event: a blocked read or send ends at once.
    stop(0);
    return true;
}

bool oxHTTPHandler::beginWaiting() {
    if (!itsPhase.beginWaiting()) return false;
    // The stop came while the last request's answer was on its way: no other is taken
    // (the stop set its flag before it tried to claim the connection, which it could not).
    if (itsStopping.load() && itsPhase.claimForStop()) itsCutForStop.store(true);
    return !itsPhase.isClosing();
}

bool oxHTTPHandler::releaseAfterAnswer() {
    itsReleasing.store(true);
    return true;
}

void oxHTTPHandler::noteKnownClient() { itsKnownSince.store(std::max<int64_t>(1, oxClock::monotonicMilliseconds())); }

oxHTTPHandler::Relay::Relay(oxHTTPHandler& ioHandler) : itsHandler(ioHandler) {
    if (!itsHandler.itsPhase.beginRelay()) throw oxException(oxErr_stopped);
    // The stop answers what reached the central server before it: nothing goes there after
    // it began (a command after its login, say). Asked after the relay began, as the stop
    // sets its flag before it claims: one of the two sees the other.
    if (itsHandler.itsStopping.load()) {
        itsHandler.itsPhase.abandonRelay();
        itsHandler.itsCutForStop.store(true);
        throw oxException(oxErr_stopped);
    }
}

oxHTTPHandler::Relay::~Relay() {
    // The time at the central server was no waiting: the clock starts again, and only then
    // may the connection be seen answering (getProgress reads in the opposite order), or a
    // relay as long as the long wait would look like an answer stalled since the request.
    itsHandler.getTrafficClock().noteMoved();
    itsHandler.itsPhase.endRelay();
    itsHandler.closeAfterAnswerWhenStopping();
}

oxHTTPHandler::PreSessionRelay::PreSessionRelay(oxHTTPHandler& ioHandler, Peer inPeer)
    : itsHandler(ioHandler), itsPeer(inPeer) {
    oxRequestPhase& thePhase = itsHandler.itsPhase;
    if (!(itsPeer == Peer::knownLogin ? thePhase.beginKnownLogin() : thePhase.beginStrangerRelay())) {
        throw oxException(oxErr_stopped);
    }
    // As for a relay: nothing goes to the central server once the stop has begun (which
    // may have claimed the connection itself meanwhile).
    if (itsHandler.itsStopping.load()) {
        if (thePhase.claimForStop()) itsHandler.itsCutForStop.store(true);
        throw oxException(oxErr_stopped);
    }
}

bool oxHTTPHandler::PreSessionRelay::end() {
    if (itsEnded) return itsKept;
    itsEnded = true;
    // The answer starts now: the time at the central server does not make it look stalled.
    itsHandler.getTrafficClock().noteMoved();
    itsKept =
        itsPeer == Peer::knownLogin ? itsHandler.itsPhase.endKnownLogin() : itsHandler.itsPhase.endStrangerRelay();
    itsHandler.closeAfterAnswerWhenStopping();
    return itsKept;
}

void oxHTTPHandler::closeAfterAnswerWhenStopping() {
    if (itsStopping.load() && itsAnswerFields) itsAnswerFields->set("Connection", "close");
}

oxHTTPHeaderMap oxHTTPHandler::makeResponseHeaders() {
    oxHTTPHeaderMap theHeaders;
    theHeaders.set("Date", oxDateTime(true, true).toString(0, true, false, true));
    theHeaders.set("Server", kServerName);
    theHeaders.set("Content-Length", "0");
    return theHeaders;
}

bool oxHTTPHandler::handleOneRequest() {
    // The long passes over the request look at the stop while they run.
    const oxStopCheck::Scope theStopCheck([this] { return needsToStop(); });
    // Counted before the wait is seen: the body of the last request is no progress of this
    // one, nor was its client's being known.
    itsReceivedAtWait.store(getTrafficClock().getReceived());
    itsKnownAnswered.store(itsKnownSince.load() != 0);
    itsKnownSince.store(0);
    oxHTTPHeaderMap theResponseHeaders = makeResponseHeaders();
    const AnswerFields theAnswerFields(*this, theResponseHeaders);
    oxHTTPMessage theMessage;
    if (!beginWaiting()) return endCutOff(nullptr, theResponseHeaders);
    if (!readPart(theMessage, theResponseHeaders, [&] { readHead(theMessage); })) {
        return endCutOff(nullptr, theResponseHeaders);
    }
    // The connection waits for the last answer's client no more: this request is whose it is.
    itsKnownAnswered.store(false);
    noteHead(theMessage);
    const bool theKeepAlive = !theMessage.headers.equals("Connection", "close") &&
                              !oxStringUtils::equalString(theMessage.version, "HTTP/1.0", false);
    if (!theKeepAlive) theResponseHeaders.set("Connection", "close");

    // Claimed for closing just as the head became whole.
    if (!beginAnswering()) return endCutOff(&theMessage, theResponseHeaders);
    // What the frame saw waiting has been read: from now on the head decides whose it is.
    itsKnownWaiting.store(false);
    std::optional<uint32_t> theLimit;
    if (!answerPart([&] {
            theLimit = admitHead(theMessage, theResponseHeaders);
            if (!theLimit) drainInput(theMessage.contentLength);
        }))
        return endCutOff(&theMessage, theResponseHeaders);
    if (!theLimit) return false;  // answered from its head, its body unread

    // A body arrives as a request does: the connection waits for it again.
    const bool theHasBody = theMessage.announcesBody();
    if (theHasBody && !beginWaiting()) return endCutOff(&theMessage, theResponseHeaders);
    if (!readPart(theMessage, theResponseHeaders, [&] {
            readBody(theMessage, *theLimit, nullptr, [&] {
                if (!expectsContinue(theMessage)) return;
                sendInterim(100, "");
                // An interim answer is no answer: a cut off request is still answered.
                itsSendsAtAnswer.store(getTrafficClock().getSends());
            });
        }))
        return endCutOff(&theMessage, theResponseHeaders);
    // Claimed for closing just as the request became complete.
    if (theHasBody && !beginAnswering()) return endCutOff(&theMessage, theResponseHeaders);
    bool theKept = false;
    const bool theAnswered = answerPart([&] {
        // Asked to release its slot meanwhile: this answer is its last.
        const bool theReleased = itsReleasing.load();
        if (theReleased) theResponseHeaders.set("Connection", "close");
        closeAfterAnswerWhenStopping();
        handleRequest(theMessage, theResponseHeaders, theMessage.body ? theMessage.body : "");
        // The stop came while its request was at the central server: answered, it
        // is the connection's last.
        const bool theStopping = itsStopping.load();
        theKept = theKeepAlive && !theReleased && !theStopping;
        if (!theKept) {
            // Released for a newcomer that waits: its slot is free once its last
            // answer is out, whether or not its client takes long to close.
            if (theReleased) itsPhase.claimForClosing();
            if (theStopping) {
                // The stop waits for this connection: what its client still sends is
                // taken only as briefly as after an answer to a request cut off.
                if (itsEndpoint) drain(*itsEndpoint, kCutLingerMs, kCutLingerMs, kDrainLimit);
            } else {
                drainInput();
            }
        }
        itsKeptAlive.store(theKept);
    });
    // Cut off while the handler worked on it, however the handler took that.
    if (!theAnswered || wasCutForRoom()) return endCutOff(&theMessage, theResponseHeaders);
    // Claimed by the stop as its answer was done: nothing more is taken.
    if (itsCutForStop.load()) return false;
    return theKept;
}

void oxHTTPHandler::noteHead(const oxHTTPMessage& inHead) {
    if (const std::optional<oxIPv6> theClient = forwardedClientOf(inHead)) noteForwardedClient(*theClient);
}

std::optional<oxIPv6> oxHTTPHandler::forwardedClientOf(const oxHTTPMessage&) const { return std::nullopt; }

bool oxHTTPHandler::endCutOff(oxHTTPMessage* inHead, const oxHTTPHeaderMap& inResponseHeaders) {
    const bool theForStop = itsCutForStop.load();
    if ((!wasCutForRoom() && !theForStop) || !itsConnection) return false;
    // A request of it that the stop leaves unanswered is counted (the server says how many).
    const auto theUnanswered = [this, theForStop] {
        if (theForStop) itsCutByStop.store(true);
        return false;
    };
    // The stop that cut it off is the endpoint's cancel event: from now on the time limits
    // below alone bound what it does.
    itsConnection->setCancelEvent(nullptr);
    oxHTTPMessage theWaiting;
    if (!inHead) {
        // A head that had begun to arrive was not whole; one that waits whole in the buffers
        // has arrived all the same.
        if (hasMessageBegun()) return theUnanswered();
        const int32_t theTimeout = itsConnection->itsTimeout;
        itsConnection->itsTimeout = kCutHeadMs;
        try {
            readHead(theWaiting);
        } catch (const std::exception&) {
            itsConnection->itsTimeout = theTimeout;
            return hasMessageBegun() ? theUnanswered() : false;
        }
        itsConnection->itsTimeout = theTimeout;
        itsSendsAtAnswer.store(getTrafficClock().getSends());
        inHead = &theWaiting;
    }
    // Its answer had begun: nothing can follow it.
    if (getTrafficClock().getSends() != itsSendsAtAnswer.load()) return theUnanswered();
    oxHTTPHeaderMap theHeaders = inResponseHeaders;
    theHeaders.set("Connection", "close");
    itsConnection->itsSendTimeout = kCutAnswerMs;
    try {
        if (theForStop) {
            answerStopped(*inHead, theHeaders);
        } else {
            answerCutForRoom(*inHead, theHeaders, getRetryAfter());
        }
        flush();
    } catch (const std::exception&) {
        return theUnanswered();  // its client does not read, or has gone
    }
    const uint64_t theLimit = std::max<uint64_t>(kDrainLimit, inHead->contentLength);
    if (theForStop) {
        lingerForStop(*itsConnection, theLimit);
    } else {
        drain(*itsConnection, kCutLingerMs, kCutLingerMs, theLimit);
    }
    return false;
}

void oxHTTPHandler::answerCutForRoom(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders, int64_t inRetryAfterSeconds) {
    ioHeaders.set("Retry-After", std::to_string(inRetryAfterSeconds));
    sendError(ioHeaders, kNoRoomStatus, "");
}

void oxHTTPHandler::answerStopped(const oxHTTPMessage&, oxHTTPHeaderMap& ioHeaders) {
    sendError(ioHeaders, kNoRoomStatus, "");
}

template <typename Read>
bool oxHTTPHandler::readPart(oxHTTPMessage& ioMessage, const oxHTTPHeaderMap& inResponseHeaders, const Read& inRead) {
    try {
        inRead();
        return true;
    } catch (const std::exception& theError) {
        // A connection closed to make room goes without a word, however far its request
        // came; so does one whose request the stop cut off.
        if (itsPhase.isClosing()) return false;
        if (getStopEvent()->isSet()) {
            if (hasMessageBegun()) itsCutByStop.store(true);
            return false;
        }
        answerReadingFailure(ioMessage, inResponseHeaders, theError);
        return false;
    }
}

template <typename Answer>
bool oxHTTPHandler::answerPart(const Answer& inAnswer) {
    try {
        inAnswer();
        return true;
    } catch (const std::exception& theError) {
        // Closed to make room while answering, or stopped: its send was cut off on purpose.
        if (itsPhase.isClosing()) return false;
        if (getStopEvent()->isSet()) {
            itsCutByStop.store(true);
            return false;
        }
        logAnsweringFailure(theError);
        return false;
    }
}

std::optional<uint32_t> oxHTTPHandler::admitHead(const oxHTTPMessage&, oxHTTPHeaderMap&) { return itsMaxContentSize; }

bool oxHTTPHandler::expectsContinue(const oxHTTPMessage& inHead) {
    return inHead.announcesBody() && inHead.headers.equals("Expect", "100-continue") &&
           oxStringUtils::equalString(inHead.version, "HTTP/1.1", false);
}

void oxHTTPHandler::answerWithoutThread(std::unique_ptr<oxNetEndpoint> inEndpoint, int inStatus,
                                        const std::string& inReason) {
    if (!inEndpoint) return;
    inEndpoint->setCancelEvent(nullptr);
    oxHTTP theWriter(inEndpoint.get());
    oxHTTPHeaderMap theHeaders = makeResponseHeaders();
    theHeaders.set("Connection", "close");
    // A few hundred bytes into the empty send buffer of a new connection: no waiting.
    inEndpoint->itsSendTimeout = 0;
    try {
        theWriter.sendError(theHeaders, inStatus, inReason);
    } catch (const std::exception&) {
        return;
    }
    drain(*inEndpoint, kRefusalDrainMs, kRefusalDrainMs, kRefusalDrainLimit);
    inEndpoint->close();
}

void oxHTTPHandler::answerReadingFailure(const oxHTTPMessage& inMessage, const oxHTTPHeaderMap& inResponseHeaders,
                                         const std::exception& inError) {
    const uint16_t theCode = exceptionToErrorMessage(inError).getErrorValue();
    // Nothing of a request came (an idle connection timing out, the server stopping), or
    // the connection broke: close without a word.
    if (inMessage.method == httpNone && (theCode == oxErr_stopped || theCode == oxErr_timeout)) return;
    if (theCode >= 0x200 && theCode <= 0x2FF) return;
    std::string theText;
    const int theStatus = getStatusForException(inError, theText);
    oxHTTPHeaderMap theHeaders = inResponseHeaders;
    theHeaders.set("Connection", "close");
    sendError(theHeaders, theStatus, theText);
    drainInput(inMessage.contentLength);
}

void oxHTTPHandler::logAnsweringFailure(const std::exception& inError) {
    const oxErrorMessage theMessage = exceptionToErrorMessage(inError);
    // The client broke the connection off while its answer went out to it: the server
    // counts that (a client can do it at will) rather than a line each.
    if (theMessage.getErrorValue() == oxErr_netBroken && itsConnection && !itsConnection->getFailure().empty() &&
        noteBrokenByClient('[' + itsPeerAddress.toStringWithPort(itsConnection->itsRemotePort) +
                           "]: " + itsConnection->getFailure())) {
        return;
    }
    std::string theText = theMessage.getText();
    if (theText.empty() && theMessage.getErrorValue() == oxErr_netBroken) theText = kBrokenText;
    oxInfoLog::log(0, "Exception while handling HTTP request (0x%04X) : %s", theMessage.getErrorValue(),
                   theText.c_str());
}

void oxHTTPHandler::drainInput(uint64_t inUnread) {
    if (!itsEndpoint) return;
    const uint64_t theLimit = std::max<uint64_t>(kDrainLimit, inUnread);
    const oxTimer theTimer(1);
    const uint64_t theDrained = drain(*itsEndpoint, kDrainTimeMs, kLingerTimeMs, theLimit);
    // The stop came into the linger (its stop event ended the read): the rest within the stop.
    if (itsStopping.load() && getStopEvent()->isSet() && !wasCutForRoom() && theDrained < theLimit) {
        lingerForStop(*itsEndpoint, theLimit - theDrained, theTimer.msLeft(kLingerTimeMs));
    }
}

void oxHTTPHandler::lingerForStop(oxNetEndpoint& ioEndpoint, uint64_t inLimit, int32_t inTotalMs) {
    // From now on the time limits alone bound it: the stop, which is the endpoint's cancel
    // event, has come.
    ioEndpoint.setCancelEvent(nullptr);
    const int64_t theNow = oxClock::monotonicMilliseconds();
    oxStopLinger theLinger(theNow, std::min(itsStopEndMs.load(), theNow + inTotalMs), inLimit);
    const int64_t theLeft = theLinger.msLeft(theNow);
    if (theLeft <= 0) return;
    drain(ioEndpoint, kDrainTimeMs, static_cast<int32_t>(theLeft), inLimit, &theLinger);
}

uint64_t oxHTTPHandler::drain(oxNetEndpoint& ioEndpoint, int32_t inWaitMs, int32_t inTotalMs, uint64_t inLimit,
                              oxStopLinger* ioLinger) {
    ioEndpoint.shutdownWrite();
    const oxQuietTraffic theQuiet(ioEndpoint);
    const int32_t theSaved = ioEndpoint.itsTimeout;
    const oxTimer theTimer(1);
    std::vector<char> theScrap(static_cast<size_t>(std::min<uint64_t>(inLimit, kDrainLimit)));
    uint64_t theDrained = 0;
    while (theDrained < inLimit) {
        const int32_t theLeft = theTimer.msLeft(inTotalMs);
        if (theLeft <= 0) break;
        ioEndpoint.itsTimeout = std::min(inWaitMs, theLeft);
        auto theLength = static_cast<uint32_t>(std::min<uint64_t>(theScrap.size(), inLimit - theDrained));
        if (ioEndpoint.read(theScrap.data(), theLength) != oxErr_noError || theLength == 0) break;
        theDrained += theLength;
        if (ioLinger) {
            ioLinger->noteTaken(theLength);
            if (!ioLinger->goesOn(oxClock::monotonicMilliseconds())) break;
        }
    }
    ioEndpoint.itsTimeout = theSaved;
    return theDrained;
}

void oxHTTPHandler::handleRequest(const oxHTTPMessage&, oxHTTPHeaderMap& ioResponseHeaders, const char*) {
    sendError(ioResponseHeaders, 501, "");
}
