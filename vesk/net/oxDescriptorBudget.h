#pragma once
// The descriptors of a server's accept loop. At start the soft limit of open files is
// raised to the hard limit. One descriptor is held in reserve: when the process has no
// descriptor left, the loop still takes the connections that wait with it and refuses
// them, so that their clients learn that the daemon is out of resources rather than wait
// in the queue. And the log of a shortage stays short however many connections come: at
// most one level-0 line a second, each with the number of connections refused since the
// line before (oxLogTally).
//
// Used by the accept loop's thread alone.

#include <cstdint>
#include <functional>
#include <memory>

#include "debug/oxLogTally.h"

class oxNetEndpoint;

class oxDescriptorBudget {
public:
    // The monotonic clock in milliseconds.
    using Clock = oxLogTally::Clock;
    // Refuses a connection taken with the reserve (and closes it).
    using Refusal = std::function<void(std::unique_ptr<oxNetEndpoint>)>;

    static constexpr int64_t kLineIntervalMs = oxLogTally::kLineIntervalMs;
    // Connections taken with the reserve in one round; the accept loop pauses between
    // rounds as it does between failed accepts.
    static constexpr uint32_t kReserveRound = 16;
    // Where the kernel says how far a limit of open files may go ("unlimited" goes no further).
    static constexpr const char* kOpenFilesCeilingPath = "/proc/sys/fs/nr_open";

    // The system's monotonic clock unless a test brings its own.
    explicit oxDescriptorBudget(Clock inClock = Clock());
    // Closes the reserve.
    ~oxDescriptorBudget();
    oxDescriptorBudget(const oxDescriptorBudget&) = delete;
    oxDescriptorBudget& operator=(const oxDescriptorBudget&) = delete;

    // The soft limit of open files raised to the hard limit; logs the limit now in force.
    static void raiseLimit();

    // Takes the reserve descriptor when it is not held (a shortage may keep it away).
    void holdReserve();
    bool holdsReserve() const { return itsReserve >= 0; }
    // After an accept on the listener found no descriptor: gives the reserve up, takes the
    // connections that wait (kReserveRound at most, without waiting for more) and hands
    // each to inRefuse. The shortage is noted with their number (none without a reserve);
    // holdReserve takes the reserve again. The number refused.
    uint32_t acceptWithReserve(oxNetEndpoint& ioListener, const Refusal& inRefuse);

    // A shortage that refused inRefused connections (0: one that left them waiting). The
    // line is written at once when none was in the last kLineIntervalMs; otherwise the
    // refusals are counted for the next line, which the process's writer of tallies
    // writes when it is due (oxLogTally).
    void noteShortage(uint32_t inRefused);

private:
    static void writeLine(const oxLogTally::Summary& inSummary);

    int itsReserve = -1;
    oxLogTally itsLines;
};
