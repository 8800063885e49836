#pragma once
// The server frame's admission: what becomes of each connection that the accept loop takes,
// from its accept to its thread, its wait or its refusal, and what the frame counts of the
// peers on the way. The accept loop (oxServer::mainLoop) calls it; the rest of the frame
// keeps start-up, preferences, listening and the connection threads, and is asked back
// through Frame.
//
// The rule: every request that arrived gets an answer. Where each part of it lives:
// - a newcomer that gets a slot is served by its connection's thread (Frame::serveConnection),
//   one closed to make room for it first told when to come again (admit,
//   oxServedConnection::setRetryAfter and closeToMakeRoom, the time from oxSlotTurnover);
// - a newcomer for which no connection may be closed waits without a thread until a slot frees
//   or its time is up (oxWaitingNewcomers, lookAtWaitingNewcomers), and is then served or
//   refused; one that gives its seat up to a later one is refused;
// - a refused newcomer (refuseForNoSlot) is answered on the accepting thread by the daemon's
//   judge (oxNewcomerJudge::answerNoRoom) and lingers until its client has read the answer
//   (oxLingeringRefusals); one whose head has not come yet is kept until it comes
//   (oxPendingRefusals), and a known client's among them goes to the slots again, once
//   (readmitRefused); both in oxRefusedNewcomers. A server without a judge refuses it on a
//   thread of its own (Frame::refuseOnThread) while fewer than the limit of them run;
// - at the stop (settleAtStop) a waiting newcomer whose request came hears that it was not run
//   (oxNewcomerJudge::answerStopping) and lingers, one kept for its head hears its refusal when
//   the head has come; the frame waits for the lingering ones (oxServer::waitForConnections);
// - a connection for which no descriptor is left is refused by the daemon in its protocol
//   (oxServer::refuseForResources), taken with the reserve descriptor when the listener can
//   give none (oxDescriptorBudget);
// - closed without a word, by design: a peer that may not connect (Frame::isPeerAllowed), a
//   source under penalty (isSourceAdmitted, at accept), a newcomer whose client had already
//   reset it, or closed it without sending a byte, when it was accepted (countIfGone: no
//   thread is started for it), a newcomer whose peer left, one that sent no whole request in
//   time, and refusals past the limit of threads that refuse.
//
// The slots are shared out by oxSlotPolicy: an address (IPv6: its network) holds only a few
// slots with connections that have not logged in, the last slots are kept for peers from an
// address that has logged in before (noteLogin; the last such addresses are kept in the data
// directory across restarts, oxLoginAddresses), and when a limit is reached a connection that
// has not logged in gives its slot up to the newcomer: by default one of the address holding
// the most, drawn at random by the time since its peer's last step toward the login
// (oxLoginSlotChoice; one from a known address last, and only to a known newcomer). Threads
// that only refuse a connection do not count toward the limit.
//
// Penalties (oxSourcePenalty): an address whose connections keep ending before a login in
// faults (closed for room, past a grace time, a failed handshake, a broken packet, no slot),
// or in orderly ends faster than a peer needs them, is turned away for a while that doubles
// while it goes on: the accepting thread closes its new connections as it accepts them,
// before a thread or a slot is spent on them; after it, the address holds one connection
// before login at a time until it logs in (a connection refused because another address of
// its network holds the network's one costs nothing). An IPv6 network is turned away as a
// whole only when several of its addresses are, or for more faults than its addresses'
// accounts cover. Known addresses are never turned away.
//
// Refusals (oxRefusalLog): a connection from an address that may not connect, one that finds
// no slot or whose source is under penalty, one whose client had gone when it was accepted, a
// penalty that begins, and what fails before a login (a handshake, a read, a request, a login,
// a grace time) are counted, and written as at most one line a second of each kind, never one
// line each: a stranger can repeat them at will.
//
// Used by the accept loop alone, but for noteLogin, noteFailureBeforeLogin and
// noteEndBeforeLogin, which connection threads call, and the refusal log, which they note to.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/oxDescriptorBudget.h"
#include "netobjects/oxServerSettings.h"
#include "netobjects/server/oxLoginAddresses.h"
#include "netobjects/server/oxLoginSlotChoice.h"
#include "netobjects/server/oxNewcomerJudge.h"
#include "netobjects/server/oxRefusalLog.h"
#include "netobjects/server/oxRefusedNewcomers.h"
#include "netobjects/server/oxSlotPolicy.h"
#include "netobjects/server/oxSlotTurnover.h"
#include "netobjects/server/oxSourcePenalty.h"
#include "netobjects/server/oxWaitingNewcomers.h"
#include "util/oxIPv6.h"

class oxNetEndpoint;
class oxServedConnection;
class oxThread;

class oxAdmission {
public:
    using Newcomer = oxWaitingNewcomers::Newcomer;

    // What the admission asks of the server whose accept loop calls it.
    class Frame {
    public:
        // The limits for the next connection.
        virtual oxSlotPolicy::Limits getSlotLimits() = 0;
        // A peer as the slot policy sees it, a newcomer or one that holds a slot.
        virtual oxSlotPolicy::Peer describePeer(const oxIPv6& inPeer) = 0;
        // Whether a peer from the address may connect at all.
        virtual bool isPeerAllowed(const oxIPv6& inPeer) = 0;
        // Calls inVisit for each connection thread, in order, under the list's lock.
        virtual void visitConnectionThreads(const std::function<void(oxThread*)>& inVisit) = 0;
        // Starts the thread that serves the newcomer's connection, made with what was found of
        // it (its peer, the judge's notes). Throws when no thread can be started.
        virtual void serveConnection(Newcomer&& inNewcomer) = 0;
        // Starts a thread that refuses the connection, or closes it.
        virtual void refuseOnThread(std::unique_ptr<oxNetEndpoint> inEndpoint, const std::string& inPeerText) = 0;
        // When a connection thread has ended since the last call: removes the ended ones and
        // says so (a slot is free now).
        virtual bool removeEndedConnections() = 0;
        // The connection threads listed now, for the log.
        virtual uint32_t getWorkerCount() = 0;
        // Whether the server stops: what ends then counts toward no penalty.
        virtual bool isStopBegun() = 0;
        // The level of the lines written for each connection.
        virtual uint8_t getConnectionLogLevel() = 0;

    protected:
        ~Frame() = default;
    };

    explicit oxAdmission(Frame& ioFrame) : itsFrame(ioFrame) {}
    oxAdmission(const oxAdmission&) = delete;
    oxAdmission& operator=(const oxAdmission&) = delete;

    // The daemon's judge of newcomers (none: no bytes looked at, no answer without a thread).
    // Set before the accept loop runs.
    void setJudge(std::shared_ptr<oxNewcomerJudge> inJudge) { itsJudge = std::move(inJudge); }

    // --- The accept loop's calls
    // The screen at accept and again as a newcomer is admitted: false for a peer whose source
    // (its address, or its network as a whole) is under penalty and whose address is not known
    // (counted as refused).
    bool isSourceAdmitted(const oxIPv6& inPeer);
    // The connections taken from the listening queue in one round, in the order they came:
    // each gets a thread, a wait or a refusal, known clients' first, the others in their order.
    void admitRound(std::vector<std::unique_ptr<oxNetEndpoint>>&& inAccepted);
    // Gives the waiting newcomers the slots that freed, in turn; refuses those whose time is up
    // and drops those whose peer has left.
    void lookAtWaitingNewcomers();
    // The refused newcomers' look, then the slots for those it readmitted.
    void lookAtRefused();
    // Milliseconds until a look at waiting or refused newcomers is due; -1 when none is.
    int32_t msUntilDue(int64_t inNowMs) const;
    // A connection ended: the waiting newcomers are looked at at once.
    void noteSlotFreed() { itsWaitingNewcomers.noteSlotFreed(); }
    // The slot of a connection that ended is noted as freed (oxSlotTurnover), unless it only
    // refused or was closed for room (its slot went to a newcomer at once).
    void noteConnectionEnded(const oxServedConnection& inConnection, int64_t inNowMs);
    // The accept loop's end: the waiting newcomers whose request came are answered
    // (answerStopping) and linger, the others are closed; those refused before their head came
    // hear their refusal when it has come by now, else they are closed.
    void settleAtStop();
    // After the loop: the refused newcomers' looks, until no answered one lingers.
    void lookAtLingering(int64_t inNowMs) { itsRefused.look(inNowMs); }
    size_t lingering() const { return itsRefused.lingering(); }
    int32_t msUntilLingeringLook(int64_t inNowMs) const { return itsRefused.msUntilLook(inNowMs); }
    // Closes every refused newcomer still held.
    void closeRefused() { itsRefused.clear(); }

    // --- What connection threads tell (oxServerSettings)
    void noteLogin(const oxIPv6& inPeer);
    // Counted by the refusal log, each failure by its kind.
    void noteFailureBeforeLogin(const oxIPv6& inPeer, oxServerSettings::EarlyFailure inFailure,
                                const std::string& inCause);
    // Counts toward the source's penalty as inEnd says, unless the server stops or the address
    // is known; a penalty that begins is counted by the refusal log.
    void noteEndBeforeLogin(const oxIPv6& inPeer, oxServerSettings::EarlyEnd inEnd, int64_t inHeldMs);

    // Fixes the one IPv6 prefix length by which sources count: the slots, the penalties and
    // the slots' turnover. Once, before any connection's thread runs.
    void fixCountingPrefix(uint32_t inPrefixLength) { itsCountingPrefix = inPrefixLength; }
    uint32_t getCountingPrefix() const { return itsCountingPrefix; }
    // The addresses of the last logins (bound to their file at start-up).
    oxLoginAddresses& loginAddresses() { return itsLoginAddresses; }
    // Which connection before login gives its slot up (the default limits' choice).
    const oxLoginSlotChoice& loginSlotChoice() const { return itsLoginSlotChoice; }
    // The accept loop's reserve descriptor and shortage lines.
    oxDescriptorBudget& descriptors() { return itsDescriptors; }
    // Refusals and failures before login, counted.
    oxRefusalLog& refusals() { return itsRefusals; }

private:
    // The connection threads as the slot policy sees them: those that hold a slot (with the
    // thread behind each), and the counts of those that do not.
    struct SlotSnapshot {
        std::vector<oxSlotPolicy::Occupant> occupants;
        std::vector<oxServedConnection*> connections;  // null for a thread of another kind
        uint32_t refusing = 0;
        uint32_t ending = 0;
    };
    // What becomes of a newcomer: a slot (one closed for it, maybe), a wait for one (a
    // connection asked to close after its next answer for it, maybe), or a refusal.
    enum class Admission { admitted, waits, waitsForRelease, refused };
    // Who holds the share of a source on probation (oxSourcePenalty::probationOf): its one
    // connection before login, its address's alone or its network's as a whole, as the
    // probation is. Never taken for a known or exempt peer.
    enum class ShareHolder {
        none,       // the newcomer takes it, or is not on probation
        itself,     // a connection from the newcomer's own address
        neighbour,  // one from another address of its network
    };

    SlotSnapshot takeSlotSnapshot();
    // The client of a connection as the slot policy sees it (describePeer): the client that a
    // trusted proxy forwards counts under its own address, as it would without the proxy.
    oxSlotPolicy::Peer describeClient(const oxServedConnection& inConnection);
    // The slot policy's decision for the newcomer, except that a connection to be closed at
    // once because nothing moves on it (isClosedAsQuiet) on which bytes of its client wait
    // unread (hasUnreadBytes) counts as one whose thread has not begun (a busy host's delay,
    // no fault of its client): it is marked so in the snapshot and the policy decides again,
    // so that it is asked to close after its answer rather than closed without one.
    oxSlotPolicy::Decision decide(const oxSlotPolicy::Newcomer& inNewcomer, const oxSlotPolicy::Limits& inLimits,
                                  int64_t inNowMs, SlotSnapshot& ioSnapshot);
    // Whether a connection of the class and activity is closed at once for nothing moving on
    // it: one that merely waits, one that idles, or a stranger's kept alive (a known client's
    // newcomer closes it at once); never an answer that does not move.
    static bool isClosedAsQuiet(oxSlotPolicy::Standing inStanding, oxServedConnection::Activity inActivity);
    // Whether the newcomer gets a slot, weighed against the snapshot (inAwaitsRelease: a
    // connection was asked to close for it within the last second); closes the connection that
    // the policy chooses to make room (the snapshot is stale then), telling its client when to
    // come again, or asks the one it names to close after its next answer (marked so in the
    // snapshot). The rule that decided is noted on the newcomer.
    Admission admit(Newcomer& ioNewcomer, bool inAwaitsRelease, const oxSlotPolicy::Limits& inLimits,
                    SlotSnapshot& ioSnapshot);
    // Where newcomers may wait, what the newcomer's bytes tell (the judge's lookAtBytes), once
    // it has sent some; its counted address follows its peer's.
    void lookAtNewcomerBytes(Newcomer& ioNewcomer, const oxSlotPolicy::Limits& inLimits);
    // The newcomer of an accepted connection, its bytes looked at; none for a peer that may
    // not connect or whose client has gone (closed at once, counted).
    std::optional<Newcomer> receiveNewcomer(std::unique_ptr<oxNetEndpoint> inEndpoint,
                                            const oxSlotPolicy::Limits& inLimits);
    // Whether the client of the accepted connection has already reset it, or closed it without
    // sending a byte (looked at without waiting): then it is counted and gets no thread (the
    // caller closes it), and for a protocol with a login it ends before one as its failed
    // handshake would have. One that sent its request and then only ended its sending has not
    // gone: what it sent has arrived, and goes to its thread as any request does.
    bool countIfGone(oxNetEndpoint& ioEndpoint, const oxSlotPolicy::Limits& inLimits);
    // Starts the thread of the newcomer, has it wait for a slot or refuses it.
    void admitNewcomer(Newcomer&& inNewcomer, const oxSlotPolicy::Limits& inLimits);
    // admitNewcomer; a thread or pipe that cannot be had closes the one connection, logged.
    void admitGuarded(Newcomer&& inNewcomer, const oxSlotPolicy::Limits& inLimits);
    // Holds a newcomer that waits for a slot; one that gives its seat up for it, or the
    // newcomer itself when none does, is refused.
    void waitForSlot(Newcomer&& inNewcomer, const oxSlotPolicy::Limits& inLimits, uint32_t inRefusing);
    // Refuses a newcomer that gets no slot: counted (for a protocol with a login, as a
    // connection that ended before its login), then answered without a thread where the judge
    // can (told when a slot is likely: retryAfterFor) and left to linger until its client has
    // the answer, or, its head not come yet, kept until it comes; else refused by a thread
    // (Frame::refuseOnThread) while fewer than the limit of them run. inFault: the refusal
    // counts toward the newcomer's penalty (not when a neighbour holds its network's
    // probation share).
    void refuseForNoSlot(Newcomer&& inNewcomer, uint32_t inRefusing, const oxSlotPolicy::Limits& inLimits,
                         bool inFault = true);
    // Asked of a newcomer refused before its bytes told whose it is, once its head is whole: a
    // known client's goes to the slots again (once), as any known client's new connection
    // would (itsReadmitted, taken by lookAtRefused); true when it was taken so.
    bool readmitRefused(Newcomer& ioNewcomer);
    // When a client refused or cut off for room is likely to find a slot (oxSlotTurnover): once
    // as many slots of its pool as inAhead and its own have freed, a pool that freed nothing
    // lately no sooner than inWaitedMs. Its pool is its address's share (inCounted) where the
    // rule that decided was the share of its address and it is not exempt, else all the slots;
    // inBehindWaiting: the newcomers that wait in its pool count as ahead.
    int64_t retryAfterFor(oxSlotPolicy::Rule inRule, bool inExempt, const oxIPv6& inCounted, bool inBehindWaiting,
                          int64_t inWaitedMs, int64_t inNowMs) const;
    ShareHolder probationShareHolder(const oxSlotPolicy::Peer& inPeer, const oxSlotPolicy::Limits& inLimits,
                                     const SlotSnapshot& inSnapshot);
    // The peer's address and its network as the penalties count them, by the counting prefix.
    oxSourcePenalty::Source sourceOf(const oxIPv6& inPeer) const;
    static oxRefusalLog::Kind refusalKindOf(oxServerSettings::EarlyFailure inFailure);

    Frame& itsFrame;
    std::shared_ptr<oxNewcomerJudge> itsJudge;
    oxLoginAddresses itsLoginAddresses;
    oxDescriptorBudget itsDescriptors;
    oxLoginSlotChoice itsLoginSlotChoice;
    oxRefusalLog itsRefusals;
    // Newcomers that wait for a slot.
    oxWaitingNewcomers itsWaitingNewcomers;
    // Newcomers refused for want of a slot, answered without a thread (the judge's answerNoRoom)
    // or kept until their head comes.
    oxRefusedNewcomers itsRefused{[this](Newcomer& ioNewcomer, int64_t inRetryAfterSeconds) {
                                      return itsJudge && itsJudge->answerNoRoom(ioNewcomer, inRetryAfterSeconds);
                                  },
                                  [this] { return itsJudge != nullptr; },
                                  [this](Newcomer& ioNewcomer) { return readmitRefused(ioNewcomer); }};
    // Refused newcomers that turned out to be known clients', for the slots again.
    std::vector<Newcomer> itsReadmitted;
    // When slots freed, for the time a client without one is told to wait.
    oxSlotTurnover itsTurnover;
    // The sources whose connections keep ending before a login.
    oxSourcePenalty itsPenalty;
    // The IPv6 prefix length by which sources are counted.
    uint32_t itsCountingPrefix = oxIPv6::kDefaultCountedPrefixLength;
};
