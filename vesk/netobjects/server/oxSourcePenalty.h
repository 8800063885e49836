#pragma once
// Penalties for sources whose connections keep ending before a login, as OpenSSH's
// per-source penalties: before its handshake a stranger's connection costs a thread and
// a slot, and one that never logs in has cost them for nothing. What ended it decides
// what it costs:
//  - A fault (a failed handshake, or a connection gone before it was taken; a broken packet,
//    a refused request, a connection error sent or a connection broken off mid-packet; a
//    refused login; a grace time over; a connection closed for room or refused for want of a
//    slot) counts in full. The first kFreeEnds of them cost nothing: a peer may lose a
//    connection. The next begins a penalty of kFirstPenaltyMs: while it lasts, the accept
//    loop closes the source's new connections as it accepts them, before a thread, a slot
//    or a handshake is spent on them. Each fault after a penalty is over begins one twice
//    as long as the last, up to kLongestPenaltyMs: a source that keeps at it pays more and
//    more. Ends while a penalty lasts (of connections accepted before it) add nothing.
//  - An orderly end (the handshake done, nothing failed, and the peer closed the
//    connection between two packets: a central server's Connect exchange, keep-alives, a
//    cancel) adds to the source's account of them the time its connection held a slot,
//    kOrderlyEndMs at least; the account runs down as time passes, and only while it is
//    above kOrderlyAllowanceMs does an orderly end count as a fault. A peer may make such
//    sessions at its pace, and a burst of them; one that makes them faster than the
//    account runs down (each costs the agent a handshake), or holds slots longer than it
//    runs down, ends up under penalty as if it failed them.
//  - Once its penalty is over, a source that has had one is on probation: the caller lets
//    it hold only one connection before login at a time (probationOf), so that its next
//    connection that ends soon leads to the next penalty. (A network's one is its
//    addresses' together: the caller counts a refusal for it only against the address
//    that holds it.)
//  - A login from a source forgives its address (forgive); so does kForgetMs without an
//    end once its penalty is over.
//
// A source is an address, and the network it counts in (the slot policy's: IPv4 the
// address itself, IPv6 its network of the prefix length in use). An IPv6 address is
// penalized on its own first: the records hold one per network, and in it an account for
// each of up to kAddressesPerNetwork of its addresses. The network as a whole is under
// penalty only while kPenalizedNeighbours of those addresses are under penalty at once,
// or by its own account, which counts the ends of its further addresses (those beyond
// kAddressesPerNetwork with ends to count, as one). An address that has had no penalty
// and no more faults than are free holds no place a new address needs: it gives its place
// up (one without faults first), and what its orderly ends cost goes to the network's
// account, and its faults too, as long as they leave the network within its own free
// ones; only once no place can be given up so do further addresses count as the network.
// So the network is under penalty only for more faults than its addresses' accounts
// cover: a stranger at one address keeps no neighbour of its network out, nor do a few
// addresses with a session or a free fault each; one that hops from address to address
// in its network soon puts the network under penalty.
//
// The records of each address family are bounded apart: at most kMaxSources accounts of
// IPv4 and as many of IPv6 (a network's record with its first address counts as one, each
// further address of it as another), so that one family's flood (one IPv6 /48 holds 65,536
// /64s) leaves the other's room alone. Once a family's records are full, a new network of
// it (or a further address of a network) is kept only when one can be forgotten (they are
// looked through at most once a second); meanwhile a new network has no account at all: it
// is let in unpenalized, as OpenSSH's permissive overflow lets it, rather than counted
// with every other one that finds no room, which an attacker who filled the records could
// keep under penalty for all of them (a failover central server among them). Its slots'
// shares before login still bound it.
// Who is exempt (the central server's known addresses) is the caller's to decide.
// Thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "util/oxIPv6.h"

class oxSourcePenalty {
public:
    static constexpr uint32_t kFreeEnds = 2;
    static constexpr int64_t kFirstPenaltyMs = 1000;
    static constexpr int64_t kLongestPenaltyMs = 10 * 60 * 1000;
    static constexpr int64_t kForgetMs = kLongestPenaltyMs;
    // Each orderly end costs the agent a handshake's private-key operation: one every
    // 10 s from an address goes on for ever, 30 in a row are taken.
    static constexpr int64_t kOrderlyEndMs = 10 * 1000;
    static constexpr int64_t kOrderlyAllowanceMs = 30 * kOrderlyEndMs;
    static constexpr size_t kAddressesPerNetwork = 8;
    static constexpr size_t kPenalizedNeighbours = 3;
    // Accounts kept of each address family.
    static constexpr size_t kMaxSources = 65536;

    // The monotonic clock in milliseconds.
    using Clock = std::function<int64_t()>;

    // A peer's address and the network it counts in (the address itself for IPv4, or for
    // an IPv6 prefix length of 128).
    struct Source {
        // The source of a peer at the address, an IPv6 address counted in its network of
        // inIPv6PrefixLength bits.
        static Source of(const oxIPv6& inAddress, uint32_t inIPv6PrefixLength);

        oxIPv6 address;
        oxIPv6 network;
        // An IPv6 address in a network of more addresses than itself: it has an account of
        // its own in its network's record. Its family and the prefix decide, never whether
        // the address equals its network (fd00::/64's all-zero interface id does).
        bool countsAlone = false;
    };
    enum class End {
        fault,    // the agent ended it, or the peer got something wrong
        orderly,  // the peer closed it in order after its handshake
    };
    // Whose connections before login a source on probation holds one of at a time.
    enum class Probation { none, address, network };
    // What an end began.
    struct Begun {
        int64_t penaltyMs = 0;       // the penalty that began; 0 when none did
        bool wholeNetwork = false;   // it is the network's own (an IPv6 network's as a whole)
        bool neighboursToo = false;  // the address's, and with it its network is under penalty now
    };

    // The system's monotonic clock unless a test brings its own.
    explicit oxSourcePenalty(Clock inClock = Clock());

    // Whether the source's connections are refused now.
    bool isPenalized(const Source& inSource) const;
    // Whether the source has had a penalty and has been neither forgiven nor forgotten;
    // its address's when the address has, else its network's.
    Probation probationOf(const Source& inSource) const;
    // A connection from the source ended before a login, after holding its slot inHeldMs.
    Begun noteEnd(const Source& inSource, End inEnd, int64_t inHeldMs = 0);
    // A peer from the source logged in: its address starts from nothing again (an IPv4
    // address, or an IPv6 one counted alone, with its whole record).
    void forgive(const Source& inSource);

private:
    // The penalty state of an address, or of a network as a whole.
    struct Account {
        uint32_t ends = 0;  // faults since it was forgiven or forgotten
        int64_t lastEndMs = 0;
        int64_t penaltyMs = 0;  // the last penalty's length; 0: none yet
        int64_t penaltyEndMs = 0;
        int64_t orderlyMs = 0;  // the account of orderly ends, as of orderlyAtMs
        int64_t orderlyAtMs = 0;
    };
    struct Neighbour {
        oxIPv6 address;
        Account account;
    };
    // A network's (IPv4: an address's) record.
    struct Record {
        Account whole;
        // IPv6: the addresses with accounts of their own.
        std::vector<Neighbour> addresses;
    };
    struct Hash {
        size_t operator()(const oxIPv6& inAddress) const;
    };

    int64_t now() const;
    static bool isForgotten(const Account& inAccount, int64_t inNow);
    static bool isUnderPenalty(const Account& inAccount, int64_t inNow);
    static bool isOnProbation(const Account& inAccount, int64_t inNow);
    // The accounts a record counts for: itself with its first address, and each further one.
    static size_t accountsOf(const Record& inRecord);
    // How many of the record's addresses are under penalty.
    static size_t penalizedNeighbours(const Record& inRecord, int64_t inNow);
    // Whether connections of the address (null: another of the network) are refused.
    static bool isRefused(const Record& inRecord, const Account* inAddress, int64_t inNow);
    // What the account's orderly ends cost, as it has run down by now.
    static int64_t orderlyBalance(const Account& inAccount, int64_t inNow);
    // An orderly end of inCostMs charged to the account; whether it counts as a fault.
    static bool chargeOrderly(Account& ioAccount, int64_t inNow, int64_t inCostMs);
    // The address that gives its place in a full record up to a new one: of those without
    // a penalty whose faults the network's free ones still take (none at all, or within
    // kFreeEnds with the network's own), the one with the fewest, and of those the one
    // whose last end is longest ago; null when none is, or when the network's account of
    // orderly ends is over its allowance. The address's faults and what its orderly ends
    // cost go to the network's account.
    static Neighbour* placeGivenUp(Record& ioRecord, int64_t inNow);
    static const Neighbour* findNeighbour(const Record& inRecord, const oxIPv6& inAddress);
    // The records of one address family, bounded apart from the other's.
    struct Table {
        std::unordered_map<oxIPv6, Record, Hash> records;
        // Accounts in records (accountsOf each record).
        size_t accounts = 0;
        // When the records may next be looked through for forgotten ones.
        int64_t nextSweepMs = 0;
        bool isFull() const { return accounts >= kMaxSources; }
    };
    Table& tableOf(const oxIPv6& inNetwork);
    const Table& tableOf(const oxIPv6& inNetwork) const;
    // The network's record; null when it has none.
    const Record* findRecord(const oxIPv6& inNetwork) const;
    // The network's record, a new one when its family's table has room; null when it has
    // none and there is no room.
    Record* recordOf(const oxIPv6& inNetwork, int64_t inNow);
    // The account that the source's ends go to: its address's (a new one when the record
    // has room for it), or the record's whole.
    Account& accountOf(Record& ioRecord, const Source& inSource, int64_t inNow);
    // Drops the forgotten accounts of a table once it is full (at most once every sweep
    // interval).
    static void sweepWhenFull(Table& ioTable, int64_t inNow);

    const Clock itsClock;
    mutable std::mutex itsMutex;
    Table itsIPv4;
    Table itsIPv6;
};
