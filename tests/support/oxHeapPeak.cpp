#include "oxHeapPeak.h"

#include <gtest/gtest.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OX_SANITIZER_HEAP 1
// The sanitizer runtime's count of the bytes its allocator has handed out and not got back,
// the size of one block, and hooks called on every allocation and release.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* inPointer);
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*inAllocated)(const volatile void*, size_t),
                                                         void (*inReleased)(const volatile void*));
#else
#include <malloc.h>
#endif

namespace {

#ifdef OX_SANITIZER_HEAP
// The heap's growth since a watch began and the most it reached, while a watch is on.
std::atomic<bool> gWatching{false};
std::atomic<int64_t> gGrowth{0};
std::atomic<int64_t> gMostGrowth{0};

void onAllocated(const volatile void*, size_t inSize) {
    if (!gWatching) return;
    const int64_t theGrowth = gGrowth += static_cast<int64_t>(inSize);
    int64_t theMost = gMostGrowth.load();
    while (theGrowth > theMost && !gMostGrowth.compare_exchange_weak(theMost, theGrowth)) {
    }
}

void onReleased(const volatile void* inPointer) {
    if (gWatching && inPointer) gGrowth -= static_cast<int64_t>(__sanitizer_get_allocated_size(inPointer));
}
#endif

}  // namespace

uint64_t oxtest::heapInUse() {
#ifdef OX_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 theInfo = mallinfo2();
    return theInfo.uordblks + theInfo.hblkhd;
#endif
}

uint64_t oxtest::peakHeapOf(const std::function<void()>& inWork) {
#ifdef OX_SANITIZER_HEAP
    static const bool theHooks = __sanitizer_install_malloc_and_free_hooks(onAllocated, onReleased) > 0;
    EXPECT_TRUE(theHooks);
    gGrowth = 0;
    gMostGrowth = 0;
    gWatching = true;
    inWork();
    gWatching = false;
    return static_cast<uint64_t>(gMostGrowth.load());
#else
    const uint64_t theBefore = heapInUse();
    inWork();
    return heapInUse() - theBefore;
#endif
}
