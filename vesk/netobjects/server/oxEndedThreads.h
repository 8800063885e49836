#pragma once
// Connection threads that have ended, joined and deleted off the accepting thread: a join
// waits for the thread's last steps and gives its stack back, and the allocator's free memory
// goes back to the system (a trim walks every arena): under a flood of short connections
// these took most of the accepting thread's time, while new connections waited in the
// listening queue. The accept loop hands the ended ones over (take) and a worker of the
// server deletes them (deleteTaken), and trims at most once every kTrimIntervalMs after some
// went. Each thread is joined before it is deleted; whatever is left is deleted with the
// object. Thread-safe.

#include <cstdint>
#include <mutex>
#include <vector>

class oxThread;

class oxEndedThreads {
public:
    static constexpr int64_t kTrimIntervalMs = 1000;

    oxEndedThreads() = default;
    ~oxEndedThreads();
    oxEndedThreads(const oxEndedThreads&) = delete;
    oxEndedThreads& operator=(const oxEndedThreads&) = delete;

    // Takes the threads, which have ended or are ending (owned from now on).
    void take(std::vector<oxThread*>&& inThreads);
    // Joins and deletes every thread taken so far, with no lock held; then gives the
    // allocator's free memory back to the system when the last trim is kTrimIntervalMs ago.
    // On one thread at a time.
    void deleteTaken();

private:
    std::mutex itsMutex;
    std::vector<oxThread*> itsTaken;
    // deleteTaken's alone.
    bool itsTrimPending = false;
    int64_t itsLastTrimMs = INT64_MIN / 2;
};
