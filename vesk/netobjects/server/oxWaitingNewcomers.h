#pragma once
// The newcomers that a server holds while no slot is free for them and none may be made
// (oxSlotPolicy::Verdict::wait): each waits, without a thread of its own, until a slot
// frees or its time is up. The accept loop looks at them every kLookIntervalMs and
// whenever a connection ends, a known client's first, then those whose request has begun
// to arrive, each in the order they came. At most kSeats wait. When every seat is taken, one
// of those whose request has not begun to arrive gives its seat up to the newcomer: of the
// address holding the most seats (an exempt peer, a trusted proxy, holds none), the one that
// came first; when every one of them has begun its request, the newcomer is refused
// instead, unless it is a known client's: then a stranger's gives its seat up, chosen alike.
// Used by the accept loop alone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/oxNetEndpoint.h"
#include "netobjects/server/oxSlotPolicy.h"

class oxWaitingNewcomers {
public:
    static constexpr size_t kSeats = 64;
    static constexpr int32_t kLookIntervalMs = 20;

    // What a server keeps of a newcomer's bytes from one look at them to the next.
    class Notes {
    public:
        virtual ~Notes() = default;
    };

    struct Newcomer {
        std::unique_ptr<oxNetEndpoint> endpoint;
        // Who it is: its address (or the client a trusted proxy forwards), and whether it is a
        // known client's, by its address or by what its bytes told.
        oxSlotPolicy::Peer peer;
        // The address under which it counts (oxIPv6::countedAddress).
        oxIPv6 counted;
        std::string peerText;
        // When it came, and when its wait ends (monotonic milliseconds).
        int64_t arrivedMs = 0;
        int64_t deadlineMs = 0;
        // When a connection was last asked to close after its next answer for it (monotonic
        // milliseconds, 0: never).
        int64_t releaseAskedMs = 0;
        // The order they came in (set by seat).
        uint64_t turn = 0;
        // What the server keeps of its bytes from look to look (oxNewcomerJudge::lookAtBytes),
        // handed with it to the thread made for it.
        std::unique_ptr<Notes> notes = nullptr;
        // Refused once and then given to the slots again, its bytes showing a known client.
        bool readmitted = false;
        // The bytes of the request it announced (its head and its body's announced length; 0:
        // none known), set by the judge's answer to it: what its connection, lingering after
        // that answer, takes of its client at most (oxLingeringRefusals).
        uint64_t requestBytes = 0;
        // The rule that kept it waiting at its last look.
        oxSlotPolicy::Rule rule = oxSlotPolicy::Rule::total;

        // Bytes of its request wait to be read.
        bool hasSent() const { return endpoint->hasInputWaiting(); }
    };

    // Seats the newcomer: what gave its seat up for it (the newcomer itself when none
    // could), or nothing.
    std::optional<Newcomer> seat(Newcomer&& inNewcomer);
    // Takes every waiting newcomer out to be looked at: known clients' first, then those
    // whose request has begun to arrive, each group in the order they came, once inLook (when
    // given) has looked at each. One that still waits is put back.
    std::vector<Newcomer> takeInTurn(int64_t inNowMs, const std::function<void(Newcomer&)>& inLook = {});
    // Puts back one that takeInTurn took, in its place among those that came.
    void putBack(Newcomer&& inNewcomer);
    // Closes every waiting newcomer's connection.
    void clear() { itsSeats.clear(); }

    bool empty() const { return itsSeats.empty(); }
    // How many are seated under the counted address (null: in all).
    size_t count(const oxIPv6* inCounted) const;
    size_t size() const { return itsSeats.size(); }
    // A connection ended: a slot may be free, the next look is due at once.
    void noteSlotFreed() { itsSlotFreed = true; }
    // Milliseconds until the next look is due (kLookIntervalMs after the last, at once
    // after a slot freed), -1 while none waits.
    int32_t msUntilLook(int64_t inNowMs) const;

private:
    // The seat that gives way to a newcomer (inKnown: a known client's), or nothing.
    std::optional<size_t> seatToGiveUp(bool inKnown) const;

    std::vector<Newcomer> itsSeats;  // in the order they came
    uint64_t itsNextTurn = 0;
    int64_t itsLastLookMs = 0;
    bool itsSlotFreed = false;
};
