#pragma once
// Connection threads that have ended: joined and deleted by the accept loop as it removes them
// from its list, and the allocator's free memory that they left given back to the system (a
// trim walks every arena: under a flood of short connections it took most of the accepting
// thread's time while new connections waited in the listening queue) by a worker of the
// server at most once every kTrimIntervalMs after some went (trimWhenDue). Each thread is
// joined before it is deleted; whatever is left is deleted with the object. Thread-safe.

#include <atomic>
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
    // Joins and deletes every thread taken so far, with no lock held; with inTrim, then
    // trimWhenDue.
    void deleteTaken(bool inTrim = true);
    // Gives the allocator's free memory back to the system when threads were deleted since
    // the last trim and that is kTrimIntervalMs ago. On one thread at a time.
    void trimWhenDue();

private:
    std::mutex itsMutex;
    std::vector<oxThread*> itsTaken;
    std::atomic<bool> itsTrimPending{false};
    // trimWhenDue's alone.
    int64_t itsLastTrimMs = INT64_MIN / 2;
};
