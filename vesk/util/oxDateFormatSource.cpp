/*
 * Keeps the process-wide reader of the thread's date-format preference in an atomic function
 * pointer, so reads and replacements need no lock; null restores the default.
 */
#include "util/oxDateFormatSource.h"

#include <atomic>

namespace {

std::uint16_t defaultPreference() { return 1; }

std::atomic<oxDateFormatSource::Provider> gProvider{&defaultPreference};

}  // namespace

std::uint16_t oxDateFormatSource::current() { return gProvider.load(std::memory_order_acquire)(); }

oxDateFormatSource::Provider oxDateFormatSource::setProvider(Provider inProvider) {
    return gProvider.exchange(inProvider ? inProvider : &defaultPreference, std::memory_order_acq_rel);
}
