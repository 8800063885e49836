#pragma once
// Penalties for sources whose connections keep ending before a login, as OpenSSH's
// per-source penalties: before its handshake a stranger's connection costs a thread and
// a slot, and one that never logs in (closed for room, past its grace time, a failed
// handshake, dropped by its peer) has cost them for nothing. A source is an address as the
// slot policy counts it (IPv4: the address; IPv6: its network).
//  - The first kFreeEnds ends of a source cost it nothing: a peer may lose a connection.
//  - The next end begins a penalty of kFirstPenaltyMs: while it lasts, the accept loop
//    closes the source's new connections as it accepts them, before a thread, a slot or a
//    handshake is spent on them.
//  - Each end after a penalty is over begins one twice as long as the last, up to
//    kLongestPenaltyMs: a source that keeps at it pays more and more. Ends while a
//    penalty lasts (of connections accepted before it) add nothing.
//  - Once its penalty is over, a source that has had one is on probation: the caller
//    lets it hold only one connection before login at a time (isOnProbation), so that
//    its next connection that ends soon leads to the next penalty.
//  - A login from a source forgives it (forgive); so does kForgetMs without an end once
//    its penalty is over.
//  - At most kMaxSources are kept; once that many are, a new source is kept only when
//    one can be forgotten (they are looked through at most once a second). Meanwhile the
//    sources that find no room count as one source: an attacker with more networks than
//    there is room for (one IPv6 /48 holds 65,536 /64s) cannot fill the records and then
//    go unpenalized from the rest.
// Who is exempt (the central server's known addresses) is the caller's to decide.
// Thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "util/oxIPv6.h"

class oxSourcePenalty {
public:
    static constexpr uint32_t kFreeEnds = 2;
    static constexpr int64_t kFirstPenaltyMs = 1000;
    static constexpr int64_t kLongestPenaltyMs = 10 * 60 * 1000;
    static constexpr int64_t kForgetMs = kLongestPenaltyMs;
    static constexpr size_t kMaxSources = 65536;

    // The monotonic clock in milliseconds.
    using Clock = std::function<int64_t()>;

    // The system's monotonic clock unless a test brings its own.
    explicit oxSourcePenalty(Clock inClock = Clock());

    // Whether the source's connections are refused now.
    bool isPenalized(const oxIPv6& inSource) const;
    // Whether the source has had a penalty and has been neither forgiven nor forgotten.
    bool isOnProbation(const oxIPv6& inSource) const;
    // A connection from the source ended before a login; the length of the penalty that
    // begins with it, 0 when none does.
    int64_t noteEnd(const oxIPv6& inSource);
    // A peer from the source logged in: it starts from nothing again.
    void forgive(const oxIPv6& inSource);

private:
    struct Record {
        uint32_t ends = 0;           // since it was forgiven or forgotten
        int64_t lastEndMs = 0;
        int64_t penaltyMs = 0;       // the last penalty's length; 0: none yet
        int64_t penaltyEndMs = 0;
    };
    struct Hash {
        size_t operator()(const oxIPv6& inAddress) const;
    };

    int64_t now() const;
    static bool isForgotten(const Record& inRecord, int64_t inNow);
    // The record that counts for the source: its own, or while the records are full and
    // it has none, the one of the sources that found no room; null when neither.
    const Record* findRecord(const oxIPv6& inSource) const;
    // The source's record, a new one when there is room; the one of the sources that
    // found no room when there is none.
    Record* recordOf(const oxIPv6& inSource, int64_t inNow);

    const Clock itsClock;
    mutable std::mutex itsMutex;
    std::unordered_map<oxIPv6, Record, Hash> itsRecords;
    // The sources that found no room in itsRecords, counted as one.
    Record itsOverflow;
    // When the records may next be looked through for forgotten ones.
    int64_t itsNextSweepMs = 0;
};
