#pragma once
// The memory that the requests of the daemon may take at once: the bodies being read and
// the trees their parse will build, charged as each request asks for them and given back
// when it ends. A request that finds no room is answered busy (503) instead of being read
// or parsed, so that the daemon's memory stays bounded however many clients send their
// largest requests at once.
//
// Strangers (clients that hold no session and whose credentials the central server has
// not accepted) share a quarter of the budget: a flood of them leaves known users the rest.
//
// Refusals are written to the log at most once a second of each kind, each line with
// their number since the line before (oxLogTally). Thread-safe.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "debug/oxLogTally.h"

class xmlRequestBudget {
public:
    enum class Outcome { taken, busy, neverFits };
    // Why a request was refused, for the log.
    enum class Refusal { busy, tooLarge, abandoned };
    static constexpr size_t kRefusals = 3;

    // The budget unless the settings name another: with every slot sending its largest
    // request, the daemon stays under 1 GB.
    static constexpr uint32_t kDefaultMB = 512;
    static constexpr uint64_t kStrangerShareDivisor = 4;

    // inClock: the monotonic clock of the refusal lines, the system's unless a test brings its own.
    explicit xmlRequestBudget(uint64_t inBytes, const oxLogTally::Clock& inClock = oxLogTally::Clock());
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
        // neverFits: the request alone would take more than its share of the budget.
        Outcome raiseTo(uint64_t inBytes);
        // The request turned out to be a known user's: its bytes leave the strangers' share.
        void becomeKnown();
        void release();
        uint64_t bytes() const { return itsBytes; }
        bool isStranger() const { return itsStranger; }

    private:
        friend class xmlRequestBudget;
        Charge(xmlRequestBudget& ioBudget, bool inStranger) : itsBudget(&ioBudget), itsStranger(inStranger) {}

        xmlRequestBudget* itsBudget = nullptr;
        bool itsStranger = false;
        uint64_t itsBytes = 0;
    };

    Charge open(bool inStranger) { return Charge(*this, inStranger); }

    uint64_t getLimit() const { return itsLimit; }
    uint64_t getStrangerLimit() const { return itsStrangerLimit; }
    uint64_t getInUse() const { return itsInUse.load(); }
    uint64_t getStrangersInUse() const { return itsStrangersInUse.load(); }

    // Counts a refusal; writes the line of those of its kind when none was written in the
    // last second.
    void noteRefusal(Refusal inRefusal);

private:
    // inMore bytes more for a request that then holds inTotal.
    Outcome take(uint64_t inMore, uint64_t inTotal, bool inStranger);
    void give(uint64_t inBytes, bool inStranger);
    // Adds inMore to the counter unless it would pass inLimit.
    static bool add(std::atomic<uint64_t>& ioCounter, uint64_t inMore, uint64_t inLimit);
    void writeLine(Refusal inRefusal, const oxLogTally::Summary& inSummary) const;

    const uint64_t itsLimit;
    const uint64_t itsStrangerLimit;
    std::atomic<uint64_t> itsInUse{0};
    std::atomic<uint64_t> itsStrangersInUse{0};
    std::array<std::unique_ptr<oxLogTally>, kRefusals> itsRefusals;  // by Refusal
};
