#pragma once
// The failed logins of each source address, and the penalty they earn (as OpenSSH's
// per-source penalties do): after kFailures failed logins from one address within
// kWindowMs, further logins from it are refused at once, without asking the central server,
// for kFirstPenaltyMs. Once that is over, the failure that again makes kFailures within
// kWindowMs (the first one after the penalty, while the earlier failures are recent) starts
// the next penalty, twice as long as the one before, up to kLongestPenaltyMs. An address
// without a failure for kLongestPenaltyMs after its last penalty starts again from the
// first. Failures of logins that were under way when a penalty began start none.
//
// Only the central server's refusals of a login are failures (oxIsLoginRefusal): a login
// that never got its answer (its connection closed to make room, the daemon stopping, the
// central server out of reach) proves nothing about its credentials, and an address is
// never paused for what the daemon or other addresses did.
//
// An address with failures in its window may have only as many logins under way as it
// has failures left before the penalty (one at least): a crowd of its connections cannot
// send a burst of logins to the central server the moment a penalty ends. Further logins
// of the address wait for their turn, first come first served, each within its patience
// (the time its request may take) and until its own stop (its connection closed for room,
// the daemon stopping): a turn that frees is handed to the next waiter at once, and a
// penalty that begins sends every waiter away. One without failures has no such limit
// (many users behind one address log in at the same hour).
//
// Only addresses are penalised, never a user name: a stranger who tries passwords for a
// user does not lock the user out of logins from elsewhere. IPv4 addresses count each
// alone, IPv6 addresses by their network of the prefix (one host has many addresses of
// it). At most kMaxAddresses are followed: when more fail, the one that failed longest
// ago and has neither a penalty nor a login under way is forgotten first.
//
// The penalties that begin are counted and written as at most one line a second (level 2,
// oxLogTally), with the addresses paused most often:
//
//   Logins paused after too many failures: 12 since the last such line, most from
//   [192.0.2.7] (3), [2001:db8:1:2::] (2).
//
// Any thread may use it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "debug/oxLogTally.h"
#include "threads/oxSingleEvent.h"
#include "util/oxIPv6.h"

class xmlLoginPenalty {
public:
    // Milliseconds on a clock that only goes forward; the default reads CLOCK_MONOTONIC.
    using Clock = std::function<int64_t()>;

    static constexpr uint32_t kFailures = 10;
    static constexpr int64_t kWindowMs = 60000;
    static constexpr int64_t kFirstPenaltyMs = 5000;
    static constexpr int64_t kLongestPenaltyMs = 300000;
    static constexpr std::size_t kMaxAddresses = 10000;

    // How long a login may wait for its turn (milliseconds of real time), and the event
    // that ends the wait early: the stop of the thread that waits.
    struct Patience {
        int32_t ms = 0;
        oxEvent* stop = nullptr;
    };

    // A null clock is the monotonic clock; IPv6 sources in one network of
    // inIPv6PrefixLength bits count as one (1 to 128).
    explicit xmlLoginPenalty(Clock inClock = {}, uint32_t inIPv6PrefixLength = oxIPv6::kDefaultCountedPrefixLength);
    xmlLoginPenalty(const xmlLoginPenalty&) = delete;
    xmlLoginPenalty& operator=(const xmlLoginPenalty&) = delete;

    // A login let go to the central server, under way until it fails or is destroyed.
    class Attempt {
    public:
        Attempt() = default;
        ~Attempt() { end(false); }
        Attempt(const Attempt&) = delete;
        Attempt& operator=(const Attempt&) = delete;
        // The central server refused the credentials; true when that starts a penalty.
        bool fail() { return end(true); }

    private:
        friend class xmlLoginPenalty;
        bool end(bool inFailed);

        xmlLoginPenalty* itsPenalty = nullptr;
        oxIPv6 itsAddress;
        bool itsCounted = false;  // counted among the logins under way of its address
    };

    // A login from the source: 0 once it may go to the central server (outAttempt is then
    // under way until it ends), or the milliseconds that the source's penalty still runs.
    // A login beyond the number its address may have under way waits for its turn first:
    // the gateway's time-out (ox::ws::GatewayFailure 258, "No answer to the request "Login"
    // came in time.") when no turn came within the patience, oxException 257 when the stop
    // event ended the wait.
    int64_t beginLogin(const oxIPv6& inSource, Attempt& outAttempt, const Patience& inPatience);
    // A login of a client from inSource (xmlConnection::clientSource), which inLogin takes to
    // the central server once it may go (beginLogin): 0 once inLogin ran, else the
    // milliseconds of the penalty (inLogin not run). An oxException of inLogin passes on; the
    // central server's refusal of the credentials counts as a failure of the address. A
    // client without an address (the zero address) is not counted.
    int64_t runLogin(const oxIPv6& inSource, const Patience& inPatience, const std::function<void()>& inLogin);
    // The milliseconds that the pause of the source still runs, 0 when it is not paused:
    // what its next login would hear first.
    int64_t pauseOf(const oxIPv6& inSource);

private:
    // A login waiting for its turn, on its own thread's stack while it waits.
    struct Waiter {
        oxSingleEvent turn;    // set when its turn came, or the address was paused
        bool granted = false;  // counted among the logins under way: it may go
    };
    struct Record {
        int64_t failures[kFailures] = {};  // the times of the last failures, a ring
        uint32_t next = 0;                 // where the next failure goes
        uint32_t count = 0;                // failures in the ring, kFailures at most
        uint32_t underWay = 0;             // logins let go and not yet back
        int64_t lastFailure = 0;
        int64_t penaltyEnd = 0;
        int64_t lastPenaltyMs = 0;    // 0: none yet, or forgotten
        std::deque<Waiter*> waiters;  // logins waiting for their turn, the first first
    };

    int64_t now() const { return itsClock(); }
    oxIPv6 countedAddress(const oxIPv6& inSource) const;
    // Failures of the record within the window before inNow.
    static uint32_t recentFailures(const Record& inRecord, int64_t inNow);
    // The attempt's end.
    bool endLogin(const oxIPv6& inAddress, bool inCounted, bool inFailed);
    // A failure; true when it starts a penalty.
    static bool noteFailure(Record& ioRecord, int64_t inNow);
    // Another login of the address may be under way now.
    static bool hasRoom(const Record& inRecord, int64_t inNow);
    // Hands the turns that are free to the waiters, the first first; while a penalty runs,
    // wakes every waiter to hear of it.
    static void handOutTurns(Record& ioRecord, int64_t inNow);
    static void removeWaiter(Record& ioRecord, const Waiter& inWaiter);
    // The record of the address, made room for when it is new.
    Record& recordOf(const oxIPv6& inAddress, int64_t inNow);
    void forgetOne(int64_t inNow);

    Clock itsClock;
    const uint32_t itsIPv6PrefixLength;
    // The penalties begun, for the log.
    oxLogTally itsPauses;
    std::mutex itsMutex;
    std::map<oxIPv6, Record> itsRecords;
};
