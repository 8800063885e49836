#pragma once
// The memory that the requests of the daemon may take at once: the bodies being read (as
// their buffers grow with the bytes that arrive) and the trees their parse builds, charged
// as each request asks for them and given back when it ends. A request that finds no room
// is answered busy (503) instead of being read further or parsed, so that the daemon's
// memory stays bounded however many clients send their largest requests at once.
//
// No one client holds more than a share:
// - Strangers (clients that hold no session and whose credentials the central server has
//   not accepted) share a quarter of the budget, and the strangers of one address (IPv6:
//   its network of the prefix length) an eighth of that quarter: a flood of strangers
//   leaves known users the rest, and a crowd at one address leaves other addresses theirs.
//   Strangers' bodies read past what a login sends (for the session that a SOAP or
//   JSON-RPC body may name) hold half of that quarter at most together, so that a few
//   addresses sending such bodies leave every other address's logins room.
// - The requests of one user (all its sessions: the login name, ignoring ASCII case, at its
//   central server, whichever kind of credentials each came with) hold an eighth of the budget
//   together; a user's only request may take more (up to the whole budget), so that a known
//   user's largest request is never refused for its share, while many requests of one user
//   share it, however many sessions it opens to send them.
//
// Refusals are written to the log at most once a second of each kind, each line with
// their number since the line before (oxLogTally). Thread-safe.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "debug/oxLogTally.h"
#include "util/oxIPv6.h"

class xmlRequestBudget {
public:
    enum class Outcome { taken, busy, neverFits };
    // Why a request was refused, for the log.
    enum class Refusal { busy, tooLarge, abandoned };
    static constexpr size_t kRefusals = 3;

    // The budget unless the settings name another: with every slot sending its largest
    // request, the daemon stays under 1 GB.
    static constexpr uint32_t kDefaultMB = 512;
    // The strangers' part of the budget, and one client's part of what its kind may hold.
    static constexpr uint64_t kStrangerShareDivisor = 4;
    static constexpr uint64_t kClientShareDivisor = 8;
    static constexpr uint64_t kPastLoginShareDivisor = 2;

    // inIPv6PrefixLength: IPv6 strangers in one network of this prefix length share one
    // address's part (1 to 128); inClock: the monotonic clock of the refusal lines, the
    // system's unless a test brings its own.
    explicit xmlRequestBudget(uint64_t inBytes, uint32_t inIPv6PrefixLength = oxIPv6::kDefaultCountedPrefixLength,
                              const oxLogTally::Clock& inClock = oxLogTally::Clock());
    xmlRequestBudget(const xmlRequestBudget&) = delete;
    xmlRequestBudget& operator=(const xmlRequestBudget&) = delete;

    // What one request holds; given back when released or destroyed.
    class Charge {
    public:
        Charge() = default;
        Charge(Charge&& ioOther) noexcept;
        Charge& operator=(Charge&& ioOther) noexcept;
        ~Charge() { release(); }

        // Raises what the request holds to inBytes in all; nothing changes unless taken.
        // neverFits: the request alone would take more than its client may ever hold.
        Outcome raiseTo(uint64_t inBytes);
        // The request turned out to run under a session of the user inUser: its bytes leave
        // the strangers' part and count toward the user's.
        void becomeKnown(const std::string& inUser);
        // A stranger's body is read past what a login sends: from now on its bytes count
        // toward the part of such bodies too, until the request ends or becomes known.
        void readPastLogin();
        void release();
        uint64_t bytes() const { return itsBytes; }
        bool isStranger() const { return itsUser.empty(); }

    private:
        friend class xmlRequestBudget;
        Charge(xmlRequestBudget& ioBudget, const oxIPv6& inAddress) : itsBudget(&ioBudget), itsAddress(inAddress) {}

        xmlRequestBudget* itsBudget = nullptr;
        oxIPv6 itsAddress;    // a stranger's, as the budget counts it
        std::string itsUser;  // empty: a stranger
        uint64_t itsBytes = 0;
        bool itsPastLogin = false;
    };

    // A stranger's request from inAddress, until it becomes known.
    Charge open(const oxIPv6& inAddress);

    uint64_t getLimit() const { return itsLimit; }
    uint64_t getStrangerLimit() const { return itsStrangerLimit; }
    // What the requests of one user, and the strangers of one address, may hold.
    uint64_t getUserShare() const { return itsLimit / kClientShareDivisor; }
    uint64_t getAddressShare() const { return itsStrangerLimit / kClientShareDivisor; }
    // What strangers' bodies read past a login's size may hold together.
    uint64_t getPastLoginLimit() const { return itsStrangerLimit / kPastLoginShareDivisor; }
    uint64_t getInUse() const { return itsInUse.load(); }
    uint64_t getStrangersInUse() const { return itsStrangersInUse.load(); }
    uint64_t getPastLoginInUse() const { return itsPastLoginInUse.load(); }
    // What the strangers of the address (as counted) and the user hold now.
    uint64_t getHeldBy(const oxIPv6& inAddress) const;
    uint64_t getHeldBy(const std::string& inUser) const;

    // Counts a refusal; writes the line of those of its kind when none was written in the
    // last second.
    void noteRefusal(Refusal inRefusal);

private:
    // What one client holds: its bytes and the charges that hold them.
    struct Holding {
        uint64_t bytes = 0;
        uint32_t charges = 0;
    };

    // inMore bytes more for the charge, which then holds inTotal (see Charge::raiseTo).
    Outcome take(const Charge& inCharge, uint64_t inMore, uint64_t inTotal);
    void give(const Charge& inCharge);
    void moveToUser(const Charge& inCharge, const std::string& inUser);
    void moveToPastLogin(const Charge& inCharge);
    // Takes the charge's bytes out of the strangers' counts.
    void dropStranger(const Charge& inCharge);
    // The holding of the charge's client, made when inMake and it has none.
    Holding* holdingOf(const Charge& inCharge, bool inMake);
    void dropWhenEmpty(const Charge& inCharge);
    oxIPv6 countedAddress(const oxIPv6& inAddress) const;
    void writeLine(Refusal inRefusal, const oxLogTally::Summary& inSummary) const;

    const uint64_t itsLimit;
    const uint64_t itsStrangerLimit;
    const uint32_t itsIPv6PrefixLength;
    // Written under the lock, read anywhere.
    std::atomic<uint64_t> itsInUse{0};
    std::atomic<uint64_t> itsStrangersInUse{0};
    std::atomic<uint64_t> itsPastLoginInUse{0};
    mutable std::mutex itsMutex;
    std::map<oxIPv6, Holding> itsAddresses;
    std::unordered_map<std::string, Holding> itsUsers;
    std::array<std::unique_ptr<oxLogTally>, kRefusals> itsRefusals;  // by Refusal
};
