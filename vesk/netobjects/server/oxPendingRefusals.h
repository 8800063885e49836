#pragma once
// Newcomers refused for want of a slot before a whole request head of theirs had come. A
// client sends its request as soon as its connection is made, and the accept loop may take
// the connection before the request arrives: closed then, the client would read a broken
// connection where its request was about to be. So each is kept, without a thread of its
// own, for kHeadWaitMs, time enough to send its request: as soon as its head is
// whole it is answered (the server's answer for no room), else it is closed without a word
// when its time is up; one whose peer has left is closed at once. A connection is looked at
// again only when more of its bytes came since its last look, so the work of a look is that
// of the bytes that came. At most kMost are kept: beyond, the one that came first is looked
// at once more and goes. Used by the accept loop alone, which looks every kLookIntervalMs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/oxNetEndpoint.h"
#include "net/oxServedConnection.h"
#include "netobjects/server/oxWaitingNewcomers.h"

class oxPendingRefusals {
public:
    static constexpr size_t kMost = 64;
    // Ten whole exchanges (oxServedConnection::kExchangeMs): a client far away, or on a
    // busy host, sends its request well within it.
    static constexpr int64_t kHeadWaitMs = 10 * oxServedConnection::kExchangeMs;
    static constexpr int32_t kLookIntervalMs = 20;

    // What came of an attempt to answer: answered (the answerer has taken the endpoint), or
    // no whole head waits yet.
    enum class Outcome { answered, headNotWhole };
    // The newcomer keeps what the looks at its bytes saw, so that each byte is looked at once.
    using Answer = std::function<Outcome(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t inRetryAfterSeconds)>;

    // Keeps the refused newcomer, to be told to come again in inRetryAfterSeconds once its
    // head is whole.
    void add(oxWaitingNewcomers::Newcomer&& inNewcomer, int64_t inRetryAfterSeconds, int64_t inNowMs,
             const Answer& inAnswer);
    // Answers those whose head came, closes those whose time is up or whose peer left.
    void look(int64_t inNowMs, const Answer& inAnswer);
    // Milliseconds until the next look is due, -1 while none is kept.
    int32_t msUntilLook(int64_t inNowMs) const;
    size_t size() const { return itsPending.size(); }
    void clear() { itsPending.clear(); }

private:
    struct Pending {
        oxWaitingNewcomers::Newcomer newcomer;
        int64_t retryAfterSeconds = 0;
        int64_t sinceMs = 0;
        // How many bytes waited when its head was last found not whole.
        uint32_t lookedBytes = 0;
    };
    // Whether it is done: answered, its peer left, or its time up (inLast: this is its last
    // look).
    static bool settle(Pending& ioPending, int64_t inNowMs, bool inLast, const Answer& inAnswer);

    std::vector<Pending> itsPending;  // in the order they came
    int64_t itsLastLookMs = 0;
};
