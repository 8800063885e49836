#include "netobjects/server/oxAdmission.h"

#include <algorithm>
#include <utility>

#include "debug/oxInfoLog.h"
#include "messages/oxException.h"
#include "messages/oxMessage.h"
#include "net/oxNetEndpoint.h"
#include "net/oxServedConnection.h"
#include "threads/oxThread.h"
#include "util/oxClock.h"

namespace {

// Looks at the slots again when the connection chosen to make room was relayed or logged
// in meanwhile; after this many tries the newcomer is refused.
constexpr int kAdmitTries = 3;

// Why a connection of the class was closed for room, for the log.
const char* reasonOf(oxSlotPolicy::Standing inStanding) {
    switch (inStanding) {
        case oxSlotPolicy::Standing::waits:
            return "it has sent no whole request";
        case oxSlotPolicy::Standing::idles:
            return "it idled";
        case oxSlotPolicy::Standing::strangerAtCentral:
            return "its request, of a client not known yet, waited at the central server";
        case oxSlotPolicy::Standing::strangerReceiving:
            return "its request, of a client not known yet, was arriving";
        default:
            return "it has not logged in";
    }
}

}  // namespace

// ------------------------------------------------------------------ what connections tell

void oxAdmission::noteLogin(const oxIPv6& inPeer) {
    itsLoginAddresses.add(inPeer);
    itsPenalty.forgive(sourceOf(inPeer));
}

void oxAdmission::noteFailureBeforeLogin(const oxIPv6& inPeer, oxServerSettings::EarlyFailure inFailure,
                                         const std::string& inCause) {
    itsRefusals.note(refusalKindOf(inFailure), inPeer, inCause);
}

oxRefusalLog::Kind oxAdmission::refusalKindOf(oxServerSettings::EarlyFailure inFailure) {
    using EarlyFailure = oxServerSettings::EarlyFailure;
    switch (inFailure) {
        case EarlyFailure::handshake:
            return oxRefusalLog::Kind::failedHandshake;
        case EarlyFailure::network:
            return oxRefusalLog::Kind::networkError;
        case EarlyFailure::request:
            return oxRefusalLog::Kind::refusedRequest;
        case EarlyFailure::login:
            return oxRefusalLog::Kind::refusedLogin;
        case EarlyFailure::grace:
            return oxRefusalLog::Kind::graceOver;
    }
    return oxRefusalLog::Kind::networkError;
}

void oxAdmission::noteEndBeforeLogin(const oxIPv6& inPeer, oxServerSettings::EarlyEnd inEnd, int64_t inHeldMs) {
    // The stop ends every connection; and a known address is never turned away.
    if (itsFrame.isStopBegun() || itsLoginAddresses.contains(inPeer)) return;
    const oxSourcePenalty::Source theSource = sourceOf(inPeer);
    const oxSourcePenalty::Begun theBegun = itsPenalty.noteEnd(
        theSource,
        inEnd == oxServerSettings::EarlyEnd::orderly ? oxSourcePenalty::End::orderly : oxSourcePenalty::End::fault,
        inHeldMs);
    if (theBegun.penaltyMs == 0) return;
    const std::string theNetwork =
        "the network [" + theSource.network.toString(true) + "]/" + std::to_string(itsCountingPrefix);
    const oxIPv6& thePenalized = theBegun.wholeNetwork ? theSource.network : inPeer;
    std::string theCause = (theBegun.wholeNetwork ? theNetwork : '[' + inPeer.toString(true) + "]") + " for " +
                           std::to_string((theBegun.penaltyMs + 999) / 1000) + " s";
    if (theBegun.neighboursToo) {
        theCause += ", and with it " + theNetwork + ": " + std::to_string(oxSourcePenalty::kPenalizedNeighbours) +
                    " of its addresses are under penalty";
    }
    itsRefusals.note(oxRefusalLog::Kind::penaltyBegun, thePenalized, theCause);
}

oxSourcePenalty::Source oxAdmission::sourceOf(const oxIPv6& inPeer) const {
    return oxSourcePenalty::Source::of(inPeer, itsCountingPrefix);
}

bool oxAdmission::isSourceAdmitted(const oxIPv6& inPeer) {
    if (!itsPenalty.isPenalized(sourceOf(inPeer)) || itsLoginAddresses.contains(inPeer)) return true;
    itsRefusals.note(oxRefusalLog::Kind::penalized, inPeer);
    return false;
}

oxAdmission::ShareHolder oxAdmission::probationShareHolder(const oxSlotPolicy::Peer& inPeer,
                                                           const oxSlotPolicy::Limits& inLimits,
                                                           const SlotSnapshot& inSnapshot) {
    if (!inLimits.beforeLogin || inPeer.known || inPeer.exempt) return ShareHolder::none;
    const oxSourcePenalty::Probation theProbation = itsPenalty.probationOf(sourceOf(inPeer.address));
    if (theProbation == oxSourcePenalty::Probation::none) return ShareHolder::none;
    // An address on probation counts alone; a network on probation as a whole.
    const uint32_t thePrefix = theProbation == oxSourcePenalty::Probation::address ? 128 : inLimits.ipv6PrefixLength;
    const oxIPv6 theScope = inPeer.address.countedAddress(thePrefix);
    ShareHolder theHolder = ShareHolder::none;
    for (const oxSlotPolicy::Occupant& theOccupant : inSnapshot.occupants) {
        if (theOccupant.loggedIn || theOccupant.exempt || theOccupant.address.countedAddress(thePrefix) != theScope) {
            continue;
        }
        if (theOccupant.address == inPeer.address) return ShareHolder::itself;
        theHolder = ShareHolder::neighbour;
    }
    return theHolder;
}

// ------------------------------------------------------------------ the slots

oxSlotPolicy::Peer oxAdmission::describeClient(const oxServedConnection& inConnection) {
    const oxServedConnection::Client theClient = inConnection.getClient();
    oxSlotPolicy::Peer thePeer = itsFrame.describePeer(theClient.address);
    // Behind a trusted proxy the client counts as it would without one.
    if (theClient.forwarded) thePeer.exempt = false;
    return thePeer;
}

oxAdmission::SlotSnapshot oxAdmission::takeSlotSnapshot() {
    SlotSnapshot theSnapshot;
    itsFrame.visitConnectionThreads([this, &theSnapshot](oxThread* inThread) {
        auto* theConnection = dynamic_cast<oxServedConnection*>(inThread);
        if (theConnection && theConnection->isRefusal()) {
            ++theSnapshot.refusing;
        } else if (theConnection && theConnection->isEnding()) {
            ++theSnapshot.ending;
        } else if (theConnection) {
            const oxSlotPolicy::Peer thePeer = describeClient(*theConnection);
            const oxServedConnection::Progress theProgress = theConnection->getProgress();
            theSnapshot.occupants.push_back({thePeer.address, theConnection->hasLoggedIn(), theProgress.activity,
                                             theProgress.lastMoved, thePeer.known, thePeer.exempt,
                                             theConnection->isReleasing()});
            theSnapshot.connections.push_back(theConnection);
        } else {
            // A thread of another kind holds its slot, is no address's and is never closed.
            theSnapshot.occupants.push_back({oxIPv6(), true});
            theSnapshot.connections.push_back(nullptr);
        }
    });
    return theSnapshot;
}

oxAdmission::Admission oxAdmission::admit(Newcomer& ioNewcomer, bool inAwaitsRelease,
                                          const oxSlotPolicy::Limits& inLimits, SlotSnapshot& ioSnapshot) {
    oxSlotPolicy::Newcomer theNewcomer;
    static_cast<oxSlotPolicy::Peer&>(theNewcomer) = ioNewcomer.peer;
    // Only where newcomers may wait does it matter whether their request has begun.
    theNewcomer.hasSent = inLimits.newcomerWaitMs > 0 && ioNewcomer.hasSent();
    theNewcomer.awaitsRelease = inAwaitsRelease;
    for (int theTry = 0; theTry < kAdmitTries; ++theTry) {
        if (theTry > 0) ioSnapshot = takeSlotSnapshot();
        const SlotSnapshot& theSnapshot = ioSnapshot;
        const int64_t theNow = oxClock::monotonicMilliseconds();
        const oxSlotPolicy::Decision theDecision = decide(theNewcomer, inLimits, theNow, ioSnapshot);
        ioNewcomer.rule = theDecision.rule;
        switch (theDecision.verdict) {
            case oxSlotPolicy::Verdict::admit:
                return Admission::admitted;
            case oxSlotPolicy::Verdict::wait:
                return Admission::waits;
            case oxSlotPolicy::Verdict::refuse:
                return Admission::refused;
            case oxSlotPolicy::Verdict::release:
                // Asked once for the newcomer, whether or not its protocol can.
                if (oxServedConnection* theReleased = theSnapshot.connections[theDecision.victim]) {
                    theReleased->releaseAfterAnswer();
                }
                ioSnapshot.occupants[theDecision.victim].releasing = true;
                return Admission::waitsForRelease;
            case oxSlotPolicy::Verdict::replace:
                break;
        }
        // Connections closed to make room are bounded like threads that refuse: while as
        // many as the limit are still ending, no more are closed.
        if (theSnapshot.ending >= inLimits.total) return Admission::refused;
        // Only the accept loop deletes connection threads: the one chosen is still there.
        oxServedConnection* theVictim = theSnapshot.connections[theDecision.victim];
        if (!theVictim) continue;
        // Its client may come again as soon as its pool turns over; a pool that freed nothing
        // lately frees no sooner than a newcomer waits.
        const oxSlotPolicy::Occupant& theOccupant = theSnapshot.occupants[theDecision.victim];
        theVictim->setRetryAfter(retryAfterFor(theDecision.rule, theOccupant.exempt,
                                               theOccupant.address.countedAddress(itsCountingPrefix), false,
                                               inLimits.newcomerWaitMs, theNow));
        if (theVictim->closeToMakeRoom()) {
            // A choice by the steps toward the login is a draw, not the longest wait.
            const char* theReason = inLimits.beforeLogin ? "it has not logged in" : reasonOf(theDecision.standing);
            oxInfoLog::logMessage(
                itsFrame.getConnectionLogLevel(),
                oxMessage("Connection from [$d] closed: $r, and [$a] needs its slot.", 'd',
                          theVictim->getPeerAddress().toString(true), 'r', theReason, 'a', ioNewcomer.peerText));
            return Admission::admitted;
        }
        // It was relayed or logged in meanwhile: the slots are looked at again.
    }
    return Admission::refused;
}

oxSlotPolicy::Decision oxAdmission::decide(const oxSlotPolicy::Newcomer& inNewcomer,
                                           const oxSlotPolicy::Limits& inLimits, int64_t inNowMs,
                                           SlotSnapshot& ioSnapshot) {
    std::vector<bool> theLooked(ioSnapshot.occupants.size(), false);
    while (true) {
        const oxSlotPolicy::Decision theDecision =
            oxSlotPolicy::decide(inNewcomer, ioSnapshot.occupants, inLimits, inNowMs);
        if (theDecision.verdict != oxSlotPolicy::Verdict::replace || theLooked[theDecision.victim] ||
            !isClosedAsQuiet(theDecision.standing, ioSnapshot.occupants[theDecision.victim].activity)) {
            return theDecision;
        }
        theLooked[theDecision.victim] = true;
        const oxServedConnection* theChosen = ioSnapshot.connections[theDecision.victim];
        if (!theChosen || !theChosen->hasUnreadBytes()) return theDecision;
        // Its client has sent what its thread has not read yet: it is no connection on which
        // nothing moves, but one a busy host has not got to, as one whose thread has not
        // begun; kept alive, its client's next request has come. It is asked to close after
        // that request's answer rather than closed without one.
        oxSlotPolicy::Occupant& theOccupant = ioSnapshot.occupants[theDecision.victim];
        theOccupant.activity = oxSlotPolicy::Activity::starting;
        theOccupant.lastMovedMs = inNowMs;
    }
}

bool oxAdmission::isClosedAsQuiet(oxSlotPolicy::Standing inStanding, oxServedConnection::Activity inActivity) {
    using Standing = oxSlotPolicy::Standing;
    using Activity = oxServedConnection::Activity;
    // An answer that does not move (its reader stopped reading) goes whatever its client
    // sent behind the request: those bytes wait for the reader, not for the host.
    if (inActivity == Activity::answering) return false;
    // A stranger's connection kept alive goes at once for a known client's newcomer.
    return inStanding == Standing::waits || inStanding == Standing::idles ||
           (inStanding == Standing::recentlyAnswered && inActivity == Activity::idle);
}

void oxAdmission::noteConnectionEnded(const oxServedConnection& inConnection, int64_t inNowMs) {
    // A slot closed to make room went to a newcomer at once.
    if (inConnection.isRefusal() || inConnection.wasCutForRoom()) return;
    const oxSlotPolicy::Peer theClient = describeClient(inConnection);
    const oxIPv6 theCounted = theClient.address.countedAddress(itsCountingPrefix);
    itsTurnover.noteFreed(theClient.exempt ? nullptr : &theCounted, inNowMs);
}

int64_t oxAdmission::retryAfterFor(oxSlotPolicy::Rule inRule, bool inExempt, const oxIPv6& inCounted,
                                   bool inBehindWaiting, int64_t inWaitedMs, int64_t inNowMs) const {
    const bool theOwnPool = inRule == oxSlotPolicy::Rule::perAddress && !inExempt;
    const oxIPv6* thePool = theOwnPool ? &inCounted : nullptr;
    const size_t theAhead = inBehindWaiting ? itsWaitingNewcomers.count(thePool) : 0;
    return itsTurnover.secondsUntil(thePool, theAhead + 1, inWaitedMs, inNowMs);
}

// ------------------------------------------------------------------ newcomers

void oxAdmission::lookAtNewcomerBytes(Newcomer& ioNewcomer, const oxSlotPolicy::Limits& inLimits) {
    if (inLimits.newcomerWaitMs <= 0 || !ioNewcomer.hasSent()) return;
    if (itsJudge) itsJudge->lookAtBytes(ioNewcomer);
    ioNewcomer.counted = ioNewcomer.peer.address.countedAddress(inLimits.ipv6PrefixLength);
}

std::optional<oxAdmission::Newcomer> oxAdmission::receiveNewcomer(std::unique_ptr<oxNetEndpoint> inEndpoint,
                                                                  const oxSlotPolicy::Limits& inLimits) {
    const oxIPv6 thePeerAddress = inEndpoint->itsRemoteAddress;
    const std::string thePeer = thePeerAddress.toString(true);
    if (const uint8_t theLevel = itsFrame.getConnectionLogLevel(); !oxInfoLog::isLevelDisabled(theLevel)) {
        oxInfoLog::logMessage(theLevel, oxMessage("Connection request from [$d]. Currently $i connection(s) open.", 'd',
                                                  thePeer, 'i', std::to_string(itsFrame.getWorkerCount())));
    }
    if (!itsFrame.isPeerAllowed(thePeerAddress)) {
        // Closed before any handshake: an address that may not connect costs no thread.
        itsRefusals.note(oxRefusalLog::Kind::notAllowed, thePeerAddress);
        return std::nullopt;
    }
    if (countIfGone(*inEndpoint, inLimits)) return std::nullopt;
    Newcomer theWaiting{std::move(inEndpoint), itsFrame.describePeer(thePeerAddress),
                        thePeerAddress.countedAddress(inLimits.ipv6PrefixLength), thePeer};
    theWaiting.arrivedMs = oxClock::monotonicMilliseconds();
    theWaiting.deadlineMs = theWaiting.arrivedMs + inLimits.newcomerWaitMs;
    lookAtNewcomerBytes(theWaiting, inLimits);
    return theWaiting;
}

bool oxAdmission::countIfGone(oxNetEndpoint& ioEndpoint, const oxSlotPolicy::Limits& inLimits) {
    const oxNetEndpoint::Gone theGone = ioEndpoint.howPeerHasGone();
    if (theGone == oxNetEndpoint::Gone::no) return false;
    // A flood of connections closed as soon as they are made would otherwise start a thread
    // each, and on a busy host the threads' start is what every later connection waits behind.
    const char* theHow =
        theGone == oxNetEndpoint::Gone::reset ? "reset by its client" : "closed by its client, nothing sent";
    const oxIPv6& thePeer = ioEndpoint.itsRemoteAddress;
    itsRefusals.note(oxRefusalLog::Kind::goneBeforeServed, thePeer,
                     '[' + thePeer.toStringWithPort(ioEndpoint.itsRemotePort) + "]: " + theHow);
    if (inLimits.beforeLogin) noteEndBeforeLogin(thePeer, oxServerSettings::EarlyEnd::fault, 0);
    return true;
}

void oxAdmission::admitRound(std::vector<std::unique_ptr<oxNetEndpoint>>&& inAccepted) {
    const oxSlotPolicy::Limits theLimits = itsFrame.getSlotLimits();
    std::vector<Newcomer> theRound;
    theRound.reserve(inAccepted.size());
    for (std::unique_ptr<oxNetEndpoint>& theEndpoint : inAccepted) {
        if (std::optional<Newcomer> theNewcomer = receiveNewcomer(std::move(theEndpoint), theLimits)) {
            theRound.push_back(std::move(*theNewcomer));
        }
    }
    // Known clients first, then the others in the order they came.
    std::stable_partition(theRound.begin(), theRound.end(),
                          [](const Newcomer& inNewcomer) { return inNewcomer.peer.known; });
    for (Newcomer& theNewcomer : theRound) {
        // A connection that ended meanwhile frees its slot for the next one, and counts no
        // more among those still ending.
        itsFrame.removeEndedConnections();
        admitGuarded(std::move(theNewcomer), theLimits);
    }
}

void oxAdmission::admitGuarded(Newcomer&& inNewcomer, const oxSlotPolicy::Limits& inLimits) {
    try {
        admitNewcomer(std::move(inNewcomer), inLimits);
    } catch (const oxException& inError) {
        // No pipe or thread to be had for this one connection: it is closed, the server goes on.
        oxInfoLog::logText(1, std::string("Unable to handle the connection: ") + inError.what());
    }
}

void oxAdmission::admitNewcomer(Newcomer&& inNewcomer, const oxSlotPolicy::Limits& inLimits) {
    Newcomer theWaiting = std::move(inNewcomer);
    // A round takes every connection that waits before any of them has had the time to
    // fail: one whose source came under penalty since it was accepted is turned away as the
    // screen at accept would have, before a thread or a handshake is spent on it.
    if (!isSourceAdmitted(theWaiting.peer.address)) return;
    uint32_t theRefusing = 0;
    // While others wait for a slot, a newcomer waits behind them; a known client's does not.
    Admission theAdmission = Admission::waits;
    ShareHolder theHolder = ShareHolder::none;
    if (itsWaitingNewcomers.empty() || theWaiting.peer.known) {
        SlotSnapshot theSnapshot = takeSlotSnapshot();
        // A source that has been under penalty holds one connection before login at a time
        // until it logs in: another one finds its share taken (and so ends before a login,
        // its own fault only when its own address holds the share).
        theHolder = probationShareHolder(theWaiting.peer, inLimits, theSnapshot);
        theAdmission =
            theHolder != ShareHolder::none ? Admission::refused : admit(theWaiting, false, inLimits, theSnapshot);
        theRefusing = theSnapshot.refusing;
    }
    switch (theAdmission) {
        case Admission::admitted:
            itsFrame.serveConnection(std::move(theWaiting));
            return;
        case Admission::waitsForRelease:
            theWaiting.releaseAskedMs = oxClock::monotonicMilliseconds();
            [[fallthrough]];
        case Admission::waits:
            waitForSlot(std::move(theWaiting), inLimits, theRefusing);
            return;
        case Admission::refused:
            break;
    }
    refuseForNoSlot(std::move(theWaiting), theRefusing, inLimits, theHolder != ShareHolder::neighbour);
}

void oxAdmission::waitForSlot(Newcomer&& inNewcomer, const oxSlotPolicy::Limits& inLimits, uint32_t inRefusing) {
    if (std::optional<Newcomer> theGivenUp = itsWaitingNewcomers.seat(std::move(inNewcomer))) {
        refuseForNoSlot(std::move(*theGivenUp), inRefusing, inLimits);
    }
}

void oxAdmission::lookAtWaitingNewcomers() {
    const int64_t theNow = oxClock::monotonicMilliseconds();
    if (itsWaitingNewcomers.msUntilLook(theNow) != 0) return;
    const oxSlotPolicy::Limits theLimits = itsFrame.getSlotLimits();
    // One look at the slots serves every newcomer until one of them takes a slot. What came
    // of their requests since the last look decides their order.
    std::optional<SlotSnapshot> theSnapshot;
    const auto theLook = [&](Newcomer& ioWaiting) { lookAtNewcomerBytes(ioWaiting, theLimits); };
    for (Newcomer& theWaiting : itsWaitingNewcomers.takeInTurn(theNow, theLook)) {
        // A peer that has gone needs no slot, nor a refusal.
        if (theWaiting.endpoint->hasPeerLeft()) continue;
        if (!theSnapshot) theSnapshot = takeSlotSnapshot();
        Admission theAdmission = Admission::refused;
        if (theNow < theWaiting.deadlineMs) {
            // A release asked for it frees a slot within a second or so: the connection
            // answers its next request, or idles long enough to be closed.
            const bool theAwaits =
                theWaiting.releaseAskedMs != 0 && theNow - theWaiting.releaseAskedMs < oxSlotPolicy::kKeptAliveMs;
            theAdmission = admit(theWaiting, theAwaits, theLimits, *theSnapshot);
        }
        switch (theAdmission) {
            case Admission::admitted:
                itsFrame.serveConnection(std::move(theWaiting));
                theSnapshot.reset();
                break;
            case Admission::waitsForRelease:
                theWaiting.releaseAskedMs = theNow;
                [[fallthrough]];
            case Admission::waits:
                itsWaitingNewcomers.putBack(std::move(theWaiting));
                break;
            case Admission::refused:
                refuseForNoSlot(std::move(theWaiting), theSnapshot->refusing, theLimits);
                break;
        }
    }
}

// ------------------------------------------------------------------ refusals

void oxAdmission::refuseForNoSlot(Newcomer&& inNewcomer, uint32_t inRefusing, const oxSlotPolicy::Limits& inLimits,
                                  bool inFault) {
    const oxIPv6& thePeer = inNewcomer.peer.address;
    itsRefusals.note(oxRefusalLog::Kind::noSlot, thePeer);
    // A peer of a protocol with a login that finds no slot has its connection end before
    // a login as well.
    if (inLimits.beforeLogin && inFault) noteEndBeforeLogin(thePeer, oxServerSettings::EarlyEnd::fault, 0);
    // One whose request came is told when to come again: once as many slots as wait before
    // it (in its address's share, or in all) and its own are likely to have freed.
    const int64_t theNow = oxClock::monotonicMilliseconds();
    const int64_t theRetryAfter =
        retryAfterFor(inNewcomer.rule, inNewcomer.peer.exempt, inNewcomer.counted, true,
                      std::max(theNow - inNewcomer.arrivedMs, inLimits.newcomerWaitMs), theNow);
    std::optional<Newcomer> theLeft = itsRefused.refuse(std::move(inNewcomer), theRetryAfter, theNow);
    // Threads that only refuse are bounded too: past the limit of them the connection is
    // closed without an answer.
    if (!theLeft || inRefusing >= inLimits.total) return;
    itsFrame.refuseOnThread(std::move(theLeft->endpoint), theLeft->peerText);
}

bool oxAdmission::readmitRefused(Newcomer& ioNewcomer) {
    // Only where newcomers may wait do their bytes tell whose they are; a newcomer goes back
    // to the slots once.
    if (ioNewcomer.readmitted || ioNewcomer.peer.known) return false;
    const oxSlotPolicy::Limits theLimits = itsFrame.getSlotLimits();
    lookAtNewcomerBytes(ioNewcomer, theLimits);
    if (!ioNewcomer.peer.known) return false;
    ioNewcomer.readmitted = true;
    itsReadmitted.push_back(std::move(ioNewcomer));
    return true;
}

void oxAdmission::lookAtRefused() {
    itsRefused.look(oxClock::monotonicMilliseconds());
    if (itsReadmitted.empty()) return;
    std::vector<Newcomer> theReadmitted;
    theReadmitted.swap(itsReadmitted);
    const oxSlotPolicy::Limits theLimits = itsFrame.getSlotLimits();
    for (Newcomer& theNewcomer : theReadmitted) admitGuarded(std::move(theNewcomer), theLimits);
}

int32_t oxAdmission::msUntilDue(int64_t inNowMs) const {
    int32_t theDue = -1;
    for (const int32_t theNext : {itsWaitingNewcomers.msUntilLook(inNowMs), itsRefused.msUntilLook(inNowMs)}) {
        if (theNext >= 0 && (theDue < 0 || theNext < theDue)) theDue = theNext;
    }
    return theDue;
}

void oxAdmission::settleAtStop() {
    const int64_t theNow = oxClock::monotonicMilliseconds();
    const auto theStopping = [this](Newcomer& ioNewcomer) { return itsJudge && itsJudge->answerStopping(ioNewcomer); };
    // One refused before its head came whose head has come by now hears its refusal; a
    // known client's taken back for the slots hears that the server stops, as the waiting do.
    itsRefused.settleKept(theNow);
    itsRefused.beginStop(theNow);
    // A newcomer whose request came hears that it was not run; the others have sent no
    // whole request and are closed. Those answered linger until their clients have their
    // answers (oxServer::waitForConnections).
    for (Newcomer& theWaiting : itsWaitingNewcomers.takeInTurn(theNow)) {
        itsRefused.answerToLinger(theWaiting, theStopping, theNow);
    }
    for (Newcomer& theReadmitted : itsReadmitted) {
        itsRefused.answerToLinger(theReadmitted, theStopping, theNow);
    }
    itsWaitingNewcomers.clear();
    itsReadmitted.clear();
}
