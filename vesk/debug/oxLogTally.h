#pragma once
// Events of one kind that a stranger can repeat at will (a refused connection, a failed
// handshake) or that come in bursts (connections refused for want of descriptors): they
// are counted and written as at most one line a second, never one line each. The first
// event after a quiet second is written at once; those that follow within the second are
// counted for the next line, which is written when it is due: with the next event, when
// the owner asks (writeDueLine; msUntilLineDue says when), or by the process's writer of
// tallies (oxLogTallyWriter), whichever comes first. A line reports the events since the
// last line, the addresses seen most often among them and the cause of the last one;
// what it says around them is the owner's (the writer).
//
// Every tally of the process is listed, from its construction to its destruction, so that
// one writer writes the line of each when it is due (writeDueLines) and every pending
// line at stop (writeDueLines with inNow): no owner has to note or ask again for its
// count to appear. The list is process-wide, as the log is. A tally is destroyed only
// while no writer writes its line (its destructor waits for that), so an owner's writer
// may use the owner's members declared before the tally.
//
// The addresses are counted in kCountedAddresses places (the Space-Saving count of
// frequent items): memory stays the same however many addresses come, an address seen
// more often than one event in kCountedAddresses is always among them, and a count may
// be too high by at most what the address took over from the one it pushed out.
//
// Any thread may note events and ask for a due line; the writer runs outside the lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/oxIPv6.h"

class oxEvent;

class oxLogTally {
public:
    // The monotonic clock in milliseconds.
    using Clock = std::function<int64_t()>;
    struct AddressCount {
        oxIPv6 address;
        uint64_t count = 0;
    };
    // What one line reports.
    struct Summary {
        // Events since the last line (an event may count none: see note).
        uint64_t count = 0;
        // The addresses seen most often, the most frequent first; at most kNamedAddresses.
        std::vector<AddressCount> addresses;
        // The cause given with the last event that had one.
        std::string lastCause;
    };
    using Writer = std::function<void(const Summary&)>;

    static constexpr int64_t kLineIntervalMs = 1000;
    static constexpr size_t kCountedAddresses = 16;
    static constexpr size_t kNamedAddresses = 3;

    // The system's monotonic clock unless a test brings its own.
    explicit oxLogTally(Writer inWriter, Clock inClock = Clock());
    // Taken off the list of the process's tallies; a pending line is not written.
    ~oxLogTally();
    oxLogTally(const oxLogTally&) = delete;
    oxLogTally& operator=(const oxLogTally&) = delete;

    // An event that counts inCount (0: one that still gets its line, as a shortage of
    // descriptors that left the connections waiting).
    void note(uint64_t inCount);
    // One event from the address, with what caused it (empty: nothing said).
    void note(const oxIPv6& inAddress, const std::string& inCause = std::string());
    // Milliseconds until the line of the events noted since the last one is due; -1 when
    // none was noted.
    int32_t msUntilLineDue() const;
    // Writes the line of the events noted since the last one when it is due, or at once
    // with inNow (when the owner stops).
    void writeDueLine(bool inNow = false);

    // The addresses of a summary as a line names them: "[10.0.0.7] (12), [::1] (3)".
    static std::string describeAddresses(const Summary& inSummary);

    // --- Every tally of the process, for its writer
    // Milliseconds until the first line of any tally is due; -1 when none is pending.
    static int32_t msUntilAnyLineDue();
    // Writes the line of every tally that is due, or with inNow every pending one.
    static void writeDueLines(bool inNow = false);
    // The event is set whenever a tally has a line that is not written at once (its
    // second is not over): a writer waits on it. Not owned; removed before it goes.
    static void addWake(oxEvent* inWake);
    static void removeWake(oxEvent* inWake);

private:
    int64_t now() const;
    // Records the event under the lock; the summary of a line that is due now. outWaits:
    // the event began a line that waits for its second to end.
    std::optional<Summary> record(uint64_t inCount, const oxIPv6* inAddress, const std::string& inCause,
                                  bool& outWaits);
    // Writes the line the event made due, or tells the writers of one that waits.
    void finishNote(const std::optional<Summary>& inLine, bool inWaits);
    void countAddress(const oxIPv6& inAddress);
    // The summary of the events since the last line, which starts the next one; under the lock.
    Summary takeSummary(int64_t inNow);
    bool isDue(int64_t inNow) const;

    const Writer itsWriter;
    const Clock itsClock;
    mutable std::mutex itsMutex;
    // When the last line was written.
    std::optional<int64_t> itsLastLine;
    // Since the last line: whether an event was noted, what they counted, their addresses
    // and the last cause.
    bool itsPending = false;
    uint64_t itsCount = 0;
    std::vector<AddressCount> itsAddresses;
    std::string itsLastCause;
};
