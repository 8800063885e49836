#pragma once
// The heap a piece of work takes: what the allocator holds, and the most it held while the
// work ran (measured with the sanitizer's allocator hooks where there is a sanitizer; without
// one only what the work holds when it ends).

#include <cstdint>
#include <functional>

namespace oxtest {

// The heap in use: what the sanitizer's allocator hands out, or glibc's arena and mapped
// chunks without one.
uint64_t heapInUse();
// The most heap that inWork takes while it runs, what it holds when it ends included
// (without a sanitizer: only what it holds when it ends).
uint64_t peakHeapOf(const std::function<void()>& inWork);

}  // namespace oxtest
