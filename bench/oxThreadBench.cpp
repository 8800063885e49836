// Costs of the locking and signalling primitives on their hot paths.
#include <benchmark/benchmark.h>

#include "threads/oxMemMutex.h"
#include "threads/oxSingleEvent.h"
#include "threads/oxStMutex.h"
#include "threads/oxThread.h"

// An uncontended lock: no wait-map entry, no guard.
static void BM_UncontendedScopedLock(benchmark::State& ioState) {
    oxMemMutex theMutex("bench");
    for (auto _ : ioState) {
        oxStMutex theLock(theMutex);
        benchmark::DoNotOptimize(theLock.isLocked());
    }
}
BENCHMARK(BM_UncontendedScopedLock);

// A lock the caller already holds: only the recursion count moves.
static void BM_RecursiveLock(benchmark::State& ioState) {
    oxMemMutex theMutex("bench");
    oxStMutex theOuter(theMutex);
    for (auto _ : ioState) {
        oxStMutex theLock(theMutex);
        benchmark::DoNotOptimize(theLock.isLocked());
    }
}
BENCHMARK(BM_RecursiveLock);

// Contended locking between the benchmark's threads (wait map and chain check).
static void BM_ContendedLock(benchmark::State& ioState) {
    static oxMemMutex theMutex("contended");
    for (auto _ : ioState) {
        oxStMutex theLock(theMutex);
        benchmark::DoNotOptimize(theLock.isLocked());
    }
}
BENCHMARK(BM_ContendedLock)->Threads(2)->Threads(4);

static void BM_SetAndResetWithoutWaiters(benchmark::State& ioState) {
    oxSingleEvent theEvent;
    for (auto _ : ioState) {
        theEvent.set();
        theEvent.reset();
    }
}
BENCHMARK(BM_SetAndResetWithoutWaiters);

// A wait on an event that is already set returns before touching the wake descriptor.
static void BM_WaitForSetEvent(benchmark::State& ioState) {
    oxSingleEvent theEvent;
    theEvent.set();
    for (auto _ : ioState) benchmark::DoNotOptimize(oxThread::waitForEvent(-1, &theEvent));
}
BENCHMARK(BM_WaitForSetEvent);
